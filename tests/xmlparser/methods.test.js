// The XmlParser methods: parsing in pieces, errors and positions, base,
// encodings, parameter-entity parsing, argument counts, foreign objects and
// nested parse calls.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadXmlParser, record, merged, parsePieces } = require('../support/xml_events.js');

const { XmlParser } = loadXmlParser();

function elementEvents(log) {
  return log.filter((e) => e[0] === 'start' || e[0] === 'end');
}

test('a complete one-element document parses', () => {
  const parser = new XmlParser();
  assert.strictEqual(parser.parse('<a/>', true), 1);
  assert.strictEqual(parser.getErrorCode(), 0);
});

test('a document in two pieces gives the same status and element events as in one', () => {
  const xml = '<?xml version="1.0"?><doc a="1"><x>é</x><y>text</y><z/></doc>';
  for (let cut = 1; cut < xml.length; cut++) {
    const one = new XmlParser();
    const oneLog = record(one);
    const oneStatus = one.parse(xml, true);
    const two = new XmlParser();
    const twoLog = record(two);
    const twoStatus = parsePieces(two, [xml.slice(0, cut), xml.slice(cut)]);
    assert.deepStrictEqual(twoStatus, [1, oneStatus], `cut at ${cut}`);
    assert.deepStrictEqual(elementEvents(twoLog), elementEvents(oneLog), `cut at ${cut}`);
    assert.deepStrictEqual(merged(twoLog), merged(oneLog), `cut at ${cut}`);
  }
});

test('a text longer than expat takes at once is parsed whole, characters cut at a piece edge intact', () => {
  // About 17 MB of UTF-8: more than one 16 MiB piece, with three-byte
  // characters straddling the piece boundary.
  const count = 5800000;
  const parser = new XmlParser('UTF-8');
  let chars = 0;
  let other = 0;
  parser.characterDataHandler = (text) => {
    for (const c of text) { if (c === '\u4e00') chars++; else other++; }
  };
  assert.strictEqual(parser.parse('<a>' + '\u4e00'.repeat(count) + '</a>', true), 1);
  assert.strictEqual(parser.getErrorCode(), 0);
  assert.strictEqual(chars, count);
  assert.strictEqual(other, 0);
});

test('a parse after the final piece returns expat\'s status for that state', () => {
  const parser = new XmlParser();
  assert.strictEqual(parser.parse('<a/>', true), 1);
  assert.strictEqual(parser.parse('<b/>', true), 0);
  assert.notStrictEqual(parser.getErrorCode(), 0);
});

// Lines count from 1, columns from 0, both in characters; the byte index
// counts UTF-8 bytes from the start of the document.
const errors = [
  { name: 'mismatched tag', xml: '<a><b></a>', code: 7, text: 'mismatched tag',
    line: 1, column: 8, byte: 8 },
  { name: 'mismatched tag on a later line', xml: '<a>\n  <b>\n</a>', code: 7,
    text: 'mismatched tag', line: 3, column: 2, byte: 12 },
  { name: 'columns count characters, the byte index bytes', xml: '<a>日本</b>', code: 7,
    text: 'mismatched tag', line: 1, column: 7, byte: 11 },
  { name: 'unclosed element', xml: '<a>x', code: 3, text: 'no element found',
    line: 1, column: 4, byte: 4 },
  { name: 'empty text', xml: '', code: 3, text: 'no element found', line: 1, column: 0,
    byte: -1 },
  { name: 'invalid token', xml: '<a>&</a>', code: 4, text: 'not well-formed (invalid token)',
    line: 1, column: 4, byte: 4 },
  { name: 'undefined entity', xml: '<a>&nope;</a>', code: 11, text: 'undefined entity',
    line: 1, column: 3, byte: 3 },
  { name: 'junk after the root', xml: '<a/><b/>', code: 9, text: 'junk after document element',
    line: 1, column: 4, byte: 4 },
  // The library's UTF-8 covers U+0000..U+FFFF: the two surrogate units of
  // U+1F600 reach expat as two invalid sequences.
  { name: 'character above U+FFFF in the text', xml: '<a>\u{1F600}</a>', code: 4,
    text: 'not well-formed (invalid token)', line: 1, column: 3, byte: 3 },
];

for (const e of errors) {
  test(`error: ${e.name}`, () => {
    const parser = new XmlParser();
    assert.strictEqual(parser.parse(e.xml, true), 0);
    const code = parser.getErrorCode();
    assert.deepStrictEqual(
      [code, parser.getErrorString(code), parser.getCurrentLineNumber(),
       parser.getCurrentColumnNumber(), parser.getCurrentByteIndex()],
      [e.code, e.text, e.line, e.column, e.byte]);
  });
}

test('an error in the second piece is found at its place in the whole document', () => {
  const parser = new XmlParser();
  assert.deepStrictEqual(parsePieces(parser, ['<a>\n<b>1</b>\n', '<c></a>']), [1, 0]);
  assert.deepStrictEqual([parser.getErrorCode(), parser.getCurrentLineNumber(),
                          parser.getCurrentColumnNumber(), parser.getCurrentByteIndex()],
                         [7, 3, 5, 18]);
});

test('positions inside handlers name the current event', () => {
  const parser = new XmlParser();
  const seen = [];
  const where = (what) => seen.push([what, parser.getCurrentLineNumber(),
                                     parser.getCurrentColumnNumber(),
                                     parser.getCurrentByteIndex()]);
  parser.startElementHandler = (name) => where(`start ${name}`);
  parser.endElementHandler = (name) => where(`end ${name}`);
  parser.commentHandler = () => where('comment');
  assert.strictEqual(parser.parse('<a>\n  <bé/>\n<!--x--></a>', true), 1);
  assert.deepStrictEqual(seen, [
    ['start a', 1, 0, 0],
    ['start bé', 2, 2, 6],
    ['end bé', 2, 7, 12],  // an empty-element tag ends where it ends
    ['comment', 3, 0, 13],
    ['end a', 3, 8, 21],
  ]);
});

const errorStrings = [
  { name: 'zero', code: 0, want: '' },
  { name: 'a known code', code: 4, want: 'not well-formed (invalid token)' },
  { name: 'a fraction truncated toward zero', code: 4.7, want: 'not well-formed (invalid token)' },
  { name: 'mismatched tag', code: 7, want: 'mismatched tag' },
  { name: 'negative', code: -1, want: '' },
  { name: 'beyond the list', code: 1000, want: '' },
  { name: 'NaN', code: NaN, want: '' },
  { name: 'infinite', code: Infinity, want: '' },
  { name: 'minus infinite', code: -Infinity, want: '' },
  { name: 'beyond 32 bits, not wrapped', code: 2 ** 32 + 4, want: '' },
  { name: 'a numeric string', code: '7', want: 'mismatched tag' },
];

for (const e of errorStrings) {
  test(`getErrorString: ${e.name}`, () => {
    assert.strictEqual(new XmlParser().getErrorString(e.code), e.want);
  });
}

test('getErrorString needs no parser: any this gives the same text', () => {
  const getErrorString = XmlParser.prototype.getErrorString;
  const targets = [XmlParser.prototype, {}, Object.create(XmlParser.prototype), undefined, 7];
  for (const target of targets) {
    assert.strictEqual(getErrorString.call(target, 4), 'not well-formed (invalid token)', String(target));
    assert.strictEqual(getErrorString.call(target, 0), '', String(target));
  }
  assert.strictEqual(XmlParser.prototype.getErrorString(7), 'mismatched tag');
});

test('getBase is empty before setBase and gives back what was set', () => {
  const parser = new XmlParser();
  assert.strictEqual(parser.getBase(), '');
  for (const base of ['http://example.org/dir/', 'file:///tmp/café/日本/', '']) {
    assert.strictEqual(parser.setBase(base), undefined);
    assert.strictEqual(parser.getBase(), base);
  }
});

const encodings = [
  { name: 'the default reads UTF-8', args: [], xml: '<a>é</a>', want: 'é' },
  { name: 'a constructor encoding is used', args: ['ISO-8859-1'], xml: '<a>é</a>', want: 'Ã©' },
  { name: 'setEncoding before parsing is used', args: [], set: 'ISO-8859-1', xml: '<a>é</a>',
    want: 'Ã©' },
  { name: 'a constructor encoding overrides the declaration', args: ['UTF-8'],
    xml: '<?xml version="1.0" encoding="ISO-8859-1"?><a>é</a>', want: 'é' },
  { name: 'the declaration counts without one',  args: [],
    xml: '<?xml version="1.0" encoding="ISO-8859-1"?><a>é</a>', want: 'Ã©' },
];

for (const e of encodings) {
  test(`encoding: ${e.name}`, () => {
    const parser = new XmlParser(...e.args);
    if (e.set !== undefined) assert.strictEqual(parser.setEncoding(e.set), undefined);
    let text = '';
    parser.characterDataHandler = (t) => { text += t; };
    assert.strictEqual(parser.parse(e.xml, true), 1);
    assert.strictEqual(text, e.want);
  });
}

// Whether the external subset is reported to externalEntityRefHandler tells
// which mode was selected: never, unless standalone, or always.
const paramModes = [
  { name: '0 is never', mode: 0, plain: false, standalone: false },
  { name: '1 is unless standalone', mode: 1, plain: true, standalone: false },
  { name: '2 is always', mode: 2, plain: true, standalone: true },
  { name: '7 is always', mode: 7, plain: true, standalone: true },
  { name: '1.9 counts as 1', mode: 1.9, plain: true, standalone: false },
  { name: '-0.5 counts as 0', mode: -0.5, plain: false, standalone: false },
  { name: '-1 is always', mode: -1, plain: true, standalone: true },
  { name: 'NaN is always', mode: NaN, plain: true, standalone: true },
  { name: 'infinity is always', mode: Infinity, plain: true, standalone: true },
  { name: '2^32 + 1 is always, not wrapped to 1', mode: 2 ** 32 + 1, plain: true,
    standalone: true },
];

function reportsExternalSubset(mode, standalone) {
  const parser = new XmlParser();
  assert.strictEqual(parser.setParamEntityParsing(mode), 1);
  const refs = [];
  parser.externalEntityRefHandler = (...args) => refs.push(args);
  const decl = `<?xml version="1.0" standalone="${standalone ? 'yes' : 'no'}"?>`;
  assert.strictEqual(parser.parse(`${decl}<!DOCTYPE a SYSTEM "a.dtd"><a/>`, true), 1);
  if (refs.length === 0) return false;
  assert.deepStrictEqual(refs, [['', '', 'a.dtd', '']]);
  return true;
}

for (const m of paramModes) {
  test(`setParamEntityParsing: ${m.name}`, () => {
    assert.deepStrictEqual([reportsExternalSubset(m.mode, false), reportsExternalSubset(m.mode, true)],
                           [m.plain, m.standalone]);
  });
}

test('setParamEntityParsing answers 0 once parsing has started', () => {
  const parser = new XmlParser();
  assert.strictEqual(parser.parse('<a>', false), 1);
  assert.strictEqual(parser.setParamEntityParsing(2), 0);
});

// The fewest arguments of each row of the class table; the engine refuses a
// call with fewer.
const minimumArgs = [
  ['parse', 2], ['getErrorString', 1], ['setBase', 1], ['setEncoding', 1],
  ['setParamEntityParsing', 1], ['startElementHandler', 2], ['endElementHandler', 1],
  ['characterDataHandler', 1], ['processingInstructionHandler', 2], ['commentHandler', 1],
  ['defaultHandler', 1], ['externalEntityRefHandler', 4], ['startNamespaceDeclHandler', 2],
  ['endNamespaceDeclHandler', 1], ['unparsedEntityDeclHandler', 5], ['notationDeclHandler', 4],
];

for (const [method, min] of minimumArgs) {
  test(`${method} needs at least ${min} argument(s)`, () => {
    const parser = new XmlParser();
    const args = ['<a/>', true, 'x', 'y', 'z'].slice(0, min);
    assert.throws(() => parser[method](...args.slice(0, min - 1)), TypeError);
    assert.doesNotThrow(() => parser[method](...args));
  });
}

test('the methods without a minimum run with no arguments', () => {
  const parser = new XmlParser();
  assert.deepStrictEqual(
    [parser.getErrorCode(), parser.getCurrentByteIndex(), parser.getCurrentLineNumber(),
     parser.getCurrentColumnNumber(), parser.getBase(), parser.getSpecifiedAttributeCount(),
     parser.startCdataSectionHandler(), parser.endCdataSectionHandler()],
    [0, -1, 1, 0, '', 0, undefined, undefined]);
  assert.strictEqual(new XmlParser().parse('x', true, 'more'), 0);
});

test('the default event methods do nothing and answer nothing', () => {
  const parser = new XmlParser();
  assert.strictEqual(parser.startElementHandler('a', []), undefined);
  assert.strictEqual(parser.unparsedEntityDeclHandler('a', 'b', 'c', 'd', 'e'), undefined);
  assert.strictEqual(typeof XmlParser.prototype.notationDeclHandler, 'function');
  assert.strictEqual(XmlParser.prototype.unknownEncodingHandler, undefined);
});

// A method called on something that is not a parser answers 0, "" or
// nothing and leaves every real parser alone.
const foreignCalls = [
  ['parse', ['<a/>', true], 0],
  ['getErrorCode', [], 0],
  ['getCurrentByteIndex', [], 0],
  ['getCurrentLineNumber', [], 0],
  ['getCurrentColumnNumber', [], 0],
  ['setBase', ['b/'], undefined],
  ['getBase', [], ''],
  ['getSpecifiedAttributeCount', [], 0],
  ['setEncoding', ['UTF-8'], undefined],
  ['setParamEntityParsing', [2], 0],
];

for (const [method, args, want] of foreignCalls) {
  test(`${method} on a foreign object`, () => {
    const real = new XmlParser();
    real.setBase('kept/');
    const targets = [{}, XmlParser.prototype, Object.create(XmlParser.prototype), { parse() {} }];
    for (const target of targets) {
      assert.strictEqual(XmlParser.prototype[method].apply(target, args), want);
    }
    assert.strictEqual(real.getBase(), 'kept/');
    assert.strictEqual(real.parse('<a/>', true), 1);
  });
}

test('a method borrowed by a plain object does not parse', () => {
  const events = [];
  const impostor = {
    parse: XmlParser.prototype.parse,
    startElementHandler: (name) => events.push(name),
  };
  assert.strictEqual(impostor.parse('<a/>', true), 0);
  assert.deepStrictEqual(events, []);
});

test('a parse of the same parser from inside its handler returns 0 and harms nothing', () => {
  const parser = new XmlParser();
  const log = record(parser);
  const inner = [];
  parser.startElementHandler = function (name, attributes) {
    log.push(['start', name, Array.from(attributes)]);
    inner.push(this.parse('<x/>', true));
  };
  assert.strictEqual(parser.parse('<a><b/></a>', true), 1);
  assert.deepStrictEqual(inner, [0, 0]);
  assert.deepStrictEqual(log, [['start', 'a', []], ['start', 'b', []], ['end', 'b'], ['end', 'a']]);
  assert.strictEqual(parser.getErrorCode(), 0);
});

test('another parser may parse from inside a handler', () => {
  const outer = new XmlParser();
  const innerLog = [];
  outer.startElementHandler = function (name) {
    const inner = new XmlParser();
    record(inner, ['startElementHandler'], innerLog);
    innerLog.push(['status', inner.parse(`<in-${name}/>`, true)]);
  };
  assert.strictEqual(outer.parse('<a><b/></a>', true), 1);
  assert.deepStrictEqual(innerLog, [['start', 'in-a', []], ['status', 1],
                                    ['start', 'in-b', []], ['status', 1]]);
});

// parse always hands expat UTF-8, so only a parser told "UTF-8" reads a
// document whatever its declaration says (what the README tells users).
test('"UTF-8" at construction overrides the declared encoding', () => {
  const rows = [
    { encoding: undefined, declared: 'UTF-16', status: 0, text: '' },
    { encoding: undefined, declared: 'ISO-8859-1', status: 1, text: 'caf\u00c3\u00a9' },
    { encoding: 'UTF-8', declared: 'UTF-16', status: 1, text: 'caf\u00e9' },
    { encoding: 'UTF-8', declared: 'ISO-8859-1', status: 1, text: 'caf\u00e9' },
  ];
  for (const row of rows) {
    const parser = row.encoding === undefined ? new XmlParser() : new XmlParser(row.encoding);
    let text = '';
    parser.characterDataHandler = (data) => { text += data; };
    const status = parser.parse(`<?xml version="1.0" encoding="${row.declared}"?><a>caf\u00e9</a>`, true);
    const name = `${row.encoding} / ${row.declared}`;
    assert.strictEqual(status, row.status, name);
    assert.strictEqual(text, row.text, name);
  }
});
