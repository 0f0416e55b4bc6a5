// Prints an XML file in canonical form, the one the xmltest suite's out/
// files use: no XML declaration and no document type, attributes sorted by
// name, &, <, >, ", TAB, LF and CR written as references in text and
// attribute values, empty elements as start-end pairs, processing
// instructions as <?target data?>, comments left out.
//
//   xmlscript canonical.js FILE
//
// print ends the text with a line feed; the canonical form itself has none.
//
// The parser hands references to internal entities to defaultHandler
// unexpanded ("&name;"), so the script expands them itself from the
// declarations it sees in the document type. Notation declarations, and the
// notation name of an unparsed entity, go to their own handlers instead, so
// the script writes them back into the document type it rebuilds.

if (arguments.length < 1) {
  throw new Error("usage: xmlscript canonical.js FILE");
}

const file = arguments[0];
const references = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;",
                     "\t": "&#9;", "\n": "&#10;", "\r": "&#13;" };
let out = "";
let prolog = "";       // everything before the root element that no handler took
let entities = null;   // name -> replacement text, or null for an external entity
const open = new Set();

function escape(s) {
  return s.replace(/[&<>"\t\n\r]/g, (c) => references[c]);
}

// A system or public literal as written: quoted with " unless it holds one.
function literal(s) {
  return s.includes('"') ? "'" + s + "'" : '"' + s + '"';
}

function externalId(systemId, publicId) {
  if (publicId === "") return "SYSTEM " + literal(systemId);
  return "PUBLIC " + literal(publicId) + (systemId === "" ? "" : " " + literal(systemId));
}

function expandCharRefs(s) {
  return s.replace(/&#x([0-9a-fA-F]+);|&#([0-9]+);/g,
                   (m, hex, dec) => String.fromCodePoint(hex ? parseInt(hex, 16) : parseInt(dec, 10)));
}

// The general entity declarations of the internal subset; the first one of a
// name counts. Literals of other declarations are skipped whole so that text
// inside them is never taken for a declaration.
function declaredEntities() {
  const table = new Map();
  const dtd = prolog.replace(/\r\n?/g, "\n");
  const token = /"[^"]*"|'[^']*'|<!ENTITY\s+(%\s+)?([^\s"'>]+)\s+(?:"([^"]*)"|'([^']*)')?/g;
  let m;
  while ((m = token.exec(dtd)) !== null) {
    if (m[2] === undefined || m[1] !== undefined || table.has(m[2])) continue;
    const literal = m[3] !== undefined ? m[3] : m[4];
    table.set(m[2], literal === undefined ? null : expandCharRefs(literal));
  }
  return table;
}

function fail(parser) {
  const code = parser.getErrorCode();
  throw new Error(file + ": error: " + parser.getErrorString(code) + " at line " +
                  parser.getCurrentLineNumber() + ", column " +
                  parser.getCurrentColumnNumber());
}

function expand(name) {
  if (entities === null) entities = declaredEntities();
  const text = entities.get(name);
  if (text === undefined || text === null || open.has(name)) return;
  if (!/[<&]/.test(text)) {
    out += escape(text);
    return;
  }
  // Replacement text with markup is parsed as the content of a wrapper
  // element under the same document type, so that defaulted attributes and
  // nested references work as in the document. A CR in replacement text came
  // from a character reference and must stay a CR, not become a line end.
  const content = text.replace(/\r/g, "&#13;")
                      .replace(/[\u{10000}-\u{10FFFF}]/gu,
                               (c) => "&#x" + c.codePointAt(0).toString(16) + ";");
  open.add(name);
  const parser = canonicalParser(true);
  if (parser.parse(prolog + "<wrapper>" + content + "</wrapper>", true) !== 1) fail(parser);
  open.delete(name);
}

function canonicalParser(fragment) {
  const parser = new XmlParser("UTF-8");
  let depth = 0;
  const shown = () => !fragment || depth > 1;

  parser.startElementHandler = function (name, attributes) {
    depth++;
    if (!shown()) return;
    const pairs = [];
    for (let i = 0; i + 1 < attributes.length; i += 2) {
      pairs.push([attributes[i], attributes[i + 1]]);
    }
    pairs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    out += "<" + name + pairs.map(([n, v]) => " " + n + '="' + escape(v) + '"').join("") + ">";
  };
  parser.endElementHandler = function (name) {
    if (shown()) out += "</" + name + ">";
    depth--;
  };
  parser.characterDataHandler = function (data) {
    out += escape(data);
  };
  parser.processingInstructionHandler = function (target, data) {
    out += "<?" + target + " " + data + "?>";
  };
  // Absent identifiers arrive as "", and a notation always has one of them.
  parser.notationDeclHandler = function (name, base, systemId, publicId) {
    if (!fragment) prolog += "<!NOTATION " + name + " " + externalId(systemId, publicId) + ">";
  };
  // The rest of the declaration, up to "NDATA ", has reached defaultHandler.
  parser.unparsedEntityDeclHandler = function (name, base, systemId, publicId, notationName) {
    if (!fragment) prolog += notationName;
  };
  parser.defaultHandler = function (data) {
    if (depth === 0) {
      if (!fragment) prolog += data;
      return;
    }
    const m = /^&([^;]+);$/.exec(data);
    if (m) expand(m[1]);
  };
  return parser;
}

const parser = canonicalParser(false);
if (parser.parse(readFile(file), true) !== 1) fail(parser);
print(out);
