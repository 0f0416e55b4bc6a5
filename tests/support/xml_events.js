// Shared helpers of the XmlParser tests: load the plug-in into this Node
// process, and record a parser's events as a log of plain arrays that
// assert.deepStrictEqual can compare.
'use strict';

// The engine module, with the plug-in loaded once per process.
function loadXmlParser() {
  const engine = require(process.env.XMLSCRIPT_ENGINE);
  if (typeof globalThis.XmlParser !== 'function') {
    engine.loadExtension(process.env.XMLSCRIPT_PLUGIN);
  }
  return { engine, XmlParser: globalThis.XmlParser };
}

// Event method -> short name used in the logs.
const EVENTS = {
  startElementHandler: 'start',
  endElementHandler: 'end',
  characterDataHandler: 'text',
  processingInstructionHandler: 'pi',
  commentHandler: 'comment',
  startCdataSectionHandler: 'cdataStart',
  endCdataSectionHandler: 'cdataEnd',
  defaultHandler: 'default',
  externalEntityRefHandler: 'extRef',
  unknownEncodingHandler: 'unknownEncoding',
  startNamespaceDeclHandler: 'nsStart',
  endNamespaceDeclHandler: 'nsEnd',
  unparsedEntityDeclHandler: 'unparsed',
  notationDeclHandler: 'notation',
};

// The methods a recorder installs unless told otherwise: all but the default
// handler, whose raw markup would crowd every log, and the unknown-encoding
// handler, whose presence changes how expat treats an encoding.
const USUAL = Object.keys(EVENTS).filter(
  (m) => m !== 'defaultHandler' && m !== 'unknownEncodingHandler');

// Installs logging event methods on the parser instance. Every argument is
// logged as passed (an Array copied into a plain array), so the log shows the
// argument count too.
function record(parser, methods = USUAL, log = []) {
  for (const method of methods) {
    const short = EVENTS[method];
    if (short === undefined) throw new Error(`no such event method: ${method}`);
    parser[method] = function (...args) {
      log.push([short, ...args.map((a) => (Array.isArray(a) ? Array.from(a) : a))]);
    };
  }
  return log;
}

// Joins runs of text and of default data: expat may split character data at
// any line end, reference or buffer boundary.
function merged(log) {
  const out = [];
  for (const event of log) {
    const last = out[out.length - 1];
    if (last && (event[0] === 'text' || event[0] === 'default') && last[0] === event[0] &&
        event.length === 2 && last.length === 2) {
      last[1] += event[1];
    } else {
      out.push(event.slice());
    }
  }
  return out;
}

// Feeds the pieces to the parser, the last as the final one; answers the
// status of every call.
function parsePieces(parser, pieces) {
  return pieces.map((piece, i) => parser.parse(piece, i === pieces.length - 1));
}

module.exports = { loadXmlParser, EVENTS, USUAL, record, merged, parsePieces };
