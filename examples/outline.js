// Prints the element tree of an XML file, two spaces of indent per level:
// elements with their attributes, text (whitespace-only runs left out),
// CDATA sections, processing instructions and comments.
//
//   xmlscript outline.js FILE

if (arguments.length < 1) {
  throw new Error("usage: xmlscript outline.js FILE");
}

const file = arguments[0];
const parser = new XmlParser("UTF-8");
let depth = 0;
let text = "";

function line(s) {
  print("  ".repeat(depth) + s);
}

function quote(s) {
  return '"' + s.replace(/\\/g, "\\\\").replace(/"/g, '\\"')
                .replace(/\n/g, "\\n").replace(/\t/g, "\\t") + '"';
}

// Character data comes in chunks (one per line, one per reference), so it is
// gathered and shown once the next markup arrives.
function flushText() {
  const t = text.trim();
  text = "";
  if (t !== "") line(quote(t));
}

parser.startElementHandler = function (name, attributes) {
  flushText();
  let s = name;
  for (let i = 0; i + 1 < attributes.length; i += 2) {
    s += " " + attributes[i] + '="' + attributes[i + 1] + '"';
  }
  line(s);
  depth++;
};

parser.endElementHandler = function (name) {
  flushText();
  depth--;
};

parser.characterDataHandler = function (data) {
  text += data;
};

parser.startCdataSectionHandler = function () {
  flushText();
};

parser.endCdataSectionHandler = function () {
  line("CDATA " + quote(text));
  text = "";
};

parser.processingInstructionHandler = function (target, data) {
  flushText();
  line("<?" + target + (data === "" ? "" : " " + data) + "?>");
};

parser.commentHandler = function (data) {
  flushText();
  line("<!--" + data.replace(/\s+/g, " ") + "-->");
};

if (parser.parse(readFile(file), true) !== 1) {
  const code = parser.getErrorCode();
  print("error: " + parser.getErrorString(code) + " at line " +
        parser.getCurrentLineNumber() + ", column " + parser.getCurrentColumnNumber());
  throw new Error(file + ": not well-formed");
}
