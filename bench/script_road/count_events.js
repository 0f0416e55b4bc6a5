// count_events.js DOC: parses DOC in pieces of a million characters with
// handlers that only count, then prints the counts and where the time went.
// Runs unchanged on xmlscript and on the floor driver.
//
// Why pieces: pyexpat feeds expat at most 1 MiB of UTF-8 per call, and expat
// splits character data where a piece ends, so the roads report equal counts
// only when they cut the text at the same places. A million characters of
// this document stay under 1 MiB of UTF-8 (its non-ASCII characters are
// rare), so pyexpat does not cut them again.
(function (doc) {
  var started = Date.now();
  var text = readFile(doc);
  var read = Date.now();

  // Locals of this function rather than globals, so the handlers cost the
  // same closure-variable updates as the Python side.
  var starts = 0, ends = 0, texts = 0, attributes = 0, textUnits = 0;
  var parser = new XmlParser("UTF-8");
  parser.startElementHandler = function (name, attrs) {
    starts++;
    attributes += attrs.length;
  };
  parser.endElementHandler = function (name) {
    ends++;
  };
  parser.characterDataHandler = function (data) {
    texts++;
    textUnits += data.length;
  };
  var piece = 1000000;
  var ok = true;
  var at = 0;
  for (; ok && text.length - at > piece; at += piece) {
    ok = parser.parse(text.substring(at, at + piece), false);
  }
  if (ok) ok = parser.parse(text.substring(at), true);
  var parsed = Date.now();

  print("events start=" + starts + " end=" + ends + " text=" + texts +
        " attributes=" + attributes + " textunits=" + textUnits);
  print("times read_ms=" + (read - started) + " parse_ms=" + (parsed - read));
  if (!ok) throw new Error("parse failed: " + parser.getErrorString(parser.getErrorCode()));
})(arguments[0]);
