// parse_whole.js DOC: reads DOC and parses it in one parse call with
// handlers that only count; prints the counts.
(function (doc) {
  var starts = 0, ends = 0, texts = 0;
  var parser = new XmlParser("UTF-8");
  parser.startElementHandler = function (name, attrs) { starts++; };
  parser.endElementHandler = function (name) { ends++; };
  parser.characterDataHandler = function (data) { texts++; };
  var ok = parser.parse(readFile(doc), true);
  print("events start=" + starts + " end=" + ends + " text=" + texts);
  if (!ok) throw new Error("parse failed: " + parser.getErrorString(parser.getErrorCode()));
})(arguments[0]);
