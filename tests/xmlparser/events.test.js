// Every parse-event bridge: which script method is called, with which
// arguments, in which order.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadXmlParser, USUAL, record, merged, parsePieces } = require('../support/xml_events.js');

const { XmlParser } = loadXmlParser();

const WITH_DEFAULT = [...USUAL, 'defaultHandler'];
const NS = ['UTF-8', '|'];

// args: constructor arguments; pieces: the text as fed (the last final);
// methods: event methods recorded; want: the log with text runs joined.
const cases = [
  {
    name: 'element without attributes',
    xml: '<a/>',
    want: [['start', 'a', []], ['end', 'a']],
  },
  {
    name: 'attributes in tag order, names and values alternating',
    xml: '<a x="1" y="2"></a>',
    want: [['start', 'a', ['x', '1', 'y', '2']], ['end', 'a']],
  },
  {
    name: 'nested elements and text',
    xml: '<a>one<b>two</b>three</a>',
    want: [['start', 'a', []], ['text', 'one'], ['start', 'b', []], ['text', 'two'],
           ['end', 'b'], ['text', 'three'], ['end', 'a']],
  },
  {
    name: 'non-ASCII names, values and text',
    xml: '<café prix="3 €">Müsli 日本</café>',
    want: [['start', 'café', ['prix', '3 €']], ['text', 'Müsli 日本'], ['end', 'café']],
  },
  {
    name: 'predefined and character references expanded in text',
    xml: '<a>&lt;&amp;&gt;&quot;&apos;&#233;&#x65E5;</a>',
    want: [['start', 'a', []], ['text', '<&>"\'é日'], ['end', 'a']],
  },
  {
    name: 'characters above U+FFFF from expat reach the script as the empty string',
    xml: '<a v="&#x10000;">&#x1F600;</a>',
    want: [['start', 'a', ['v', '']], ['text', ''], ['end', 'a']],
  },
  {
    name: 'attribute values normalised',
    xml: '<a v="x&#10;y\tz &amp; &#x41;"/>',
    want: [['start', 'a', ['v', 'x\ny z & A']], ['end', 'a']],
  },
  {
    name: 'line ends in text become LF',
    xml: '<a>1\r\n2\r3</a>',
    want: [['start', 'a', []], ['text', '1\n2\n3'], ['end', 'a']],
  },
  {
    name: 'processing instructions with and without data',
    xml: '<?go now please?><a><?x?></a>',
    want: [['pi', 'go', 'now please'], ['start', 'a', []], ['pi', 'x', ''], ['end', 'a']],
  },
  {
    name: 'comments inside and outside the root',
    xml: '<!-- before --><a><!--in--></a><!--after-->',
    want: [['comment', ' before '], ['start', 'a', []], ['comment', 'in'], ['end', 'a'],
           ['comment', 'after']],
  },
  {
    name: 'CDATA section: no-argument brackets around its text',
    xml: '<a><![CDATA[<b>&amp;</b>]]></a>',
    want: [['start', 'a', []], ['cdataStart'], ['text', '<b>&amp;</b>'], ['cdataEnd'],
           ['end', 'a']],
  },
  {
    name: 'empty CDATA section',
    xml: '<a><![CDATA[]]></a>',
    want: [['start', 'a', []], ['cdataStart'], ['cdataEnd'], ['end', 'a']],
  },
  {
    name: 'default handler gets the markup no other method takes',
    xml: '<?xml version="1.0"?>\n<!DOCTYPE a>\n<a/>\n',
    methods: WITH_DEFAULT,
    want: [['default', '<?xml version="1.0"?>\n<!DOCTYPE a>\n'], ['start', 'a', []],
           ['end', 'a'], ['default', '\n']],
  },
  {
    name: 'internal entity reference reaches the default handler unexpanded',
    xml: '<!DOCTYPE a [<!ENTITY i "in<b/>">]><a>&i;</a>',
    methods: WITH_DEFAULT,
    want: [['default', '<!DOCTYPE a [<!ENTITY i "in<b/>">]>'], ['start', 'a', []],
           ['default', '&i;'], ['end', 'a']],
  },
  {
    name: "the class's do-nothing methods still take the events a script leaves alone",
    xml: '<a>t&amp;<!--c--></a>',
    methods: ['defaultHandler'],
    want: [],
  },
  {
    name: 'external entity reference without public identifier',
    xml: '<!DOCTYPE a [<!ENTITY e SYSTEM "e.xml">]><a>&e;</a>',
    want: [['start', 'a', []], ['extRef', 'e', '', 'e.xml', ''], ['end', 'a']],
  },
  {
    name: 'external entity reference with public identifier and base',
    xml: '<!DOCTYPE a [<!ENTITY e PUBLIC "-//E//EN" "e.xml">]><a>&e;</a>',
    base: 'http://example.org/dir/',
    want: [['start', 'a', []], ['extRef', 'e', 'http://example.org/dir/', 'e.xml', '-//E//EN'],
           ['end', 'a']],
  },
  {
    name: 'notation and unparsed entity declarations',
    xml: '<!DOCTYPE a [<!NOTATION n SYSTEM "n.bin"><!NOTATION m PUBLIC "-//M//EN">' +
         '<!ENTITY u SYSTEM "u.bin" NDATA n><!ENTITY v PUBLIC "-//V//EN" "v.bin" NDATA m>]><a/>',
    base: 'b/',
    want: [['notation', 'n', 'b/', 'n.bin', ''], ['notation', 'm', 'b/', '', '-//M//EN'],
           ['unparsed', 'u', 'b/', 'u.bin', '', 'n'], ['unparsed', 'v', 'b/', 'v.bin', '-//V//EN', 'm'],
           ['start', 'a', []], ['end', 'a']],
  },
  {
    name: 'namespace declarations with a separator',
    args: NS,
    xml: '<r xmlns="urn:d" xmlns:p="urn:p"><p:x p:a="1" b="2"/></r>',
    want: [['nsStart', '', 'urn:d'], ['nsStart', 'p', 'urn:p'], ['start', 'urn:d|r', []],
           ['start', 'urn:p|x', ['urn:p|a', '1', 'b', '2']], ['end', 'urn:p|x'], ['end', 'urn:d|r'],
           ['nsEnd', 'p'], ['nsEnd', '']],
  },
  {
    name: 'namespace declarations with the empty separator (byte 0)',
    args: ['UTF-8', ''],
    xml: '<r xmlns="urn:d" xmlns:p="urn:p"><p:x p:a="1"/></r>',
    want: [['nsStart', '', 'urn:d'], ['nsStart', 'p', 'urn:p'], ['start', 'urn:dr', []],
           ['start', 'urn:px', ['urn:pa', '1']], ['end', 'urn:px'], ['end', 'urn:dr'],
           ['nsEnd', 'p'], ['nsEnd', '']],
  },
  {
    name: 'only the first character of the separator counts',
    args: ['UTF-8', '#!', 'ignored'],
    xml: '<p:x xmlns:p="urn:p"/>',
    want: [['nsStart', 'p', 'urn:p'], ['start', 'urn:p#x', []], ['end', 'urn:p#x'], ['nsEnd', 'p']],
  },
  {
    name: 'without a separator xmlns is a plain attribute',
    args: ['UTF-8'],
    xml: '<p:x xmlns:p="urn:p"/>',
    want: [['start', 'p:x', ['xmlns:p', 'urn:p']], ['end', 'p:x']],
  },
  {
    name: 'pieces split inside a tag, a reference and a character',
    pieces: ['<a x="1', '"><b>caf', 'é &am', 'p; 日', '本</b>', '</a>'],
    want: [['start', 'a', ['x', '1']], ['start', 'b', []], ['text', 'café & 日本'], ['end', 'b'],
           ['end', 'a']],
  },
];

// Names, values and texts of 255 to 257 bytes, the last character two or
// three bytes long, around where the bridges stop widening on the stack.
for (const bytes of [255, 256, 257]) {
  for (const last of ['é', '日']) {
    const s = 'n'.repeat(bytes - Buffer.byteLength(last)) + last;
    cases.push({
      name: `${bytes}-byte name, value and text ending in ${last}`,
      xml: `<${s} ${s}="${s}">${s}</${s}>`,
      want: [['start', s, [s, s]], ['text', s], ['end', s]],
    });
  }
}
cases.push({
  name: 'a character above U+FFFF empties a long value too',
  xml: `<a v="${'v'.repeat(300)}&#x1F600;" w="${'w'.repeat(300)}"/>`,
  want: [['start', 'a', ['v', '', 'w', 'w'.repeat(300)]], ['end', 'a']],
});

for (const c of cases) {
  test(c.name, () => {
    const parser = new XmlParser(...(c.args || []));
    if (c.base !== undefined) parser.setBase(c.base);
    const log = record(parser, c.methods);
    const statuses = parsePieces(parser, c.pieces || [c.xml]);
    assert.deepStrictEqual(statuses, statuses.map(() => 1), `statuses ${statuses}`);
    assert.strictEqual(parser.getErrorCode(), 0);
    assert.deepStrictEqual(merged(log), c.want);
  });
}

test('defaulted attributes come after the given ones, and are not counted as specified', () => {
  const parser = new XmlParser();
  const seen = [];
  parser.startElementHandler = function (name, attributes) {
    seen.push([name, Array.from(attributes), this.getSpecifiedAttributeCount()]);
  };
  const xml = '<!DOCTYPE r [<!ATTLIST e d CDATA "dv" f CDATA "fv" g CDATA #IMPLIED>]>' +
              '<r><e g="1"/><e f="x" g="2"/><e/></r>';
  assert.strictEqual(parser.parse(xml, true), 1);
  assert.deepStrictEqual(seen, [
    ['r', [], 0],
    ['e', ['g', '1', 'd', 'dv', 'f', 'fv'], 2],
    ['e', ['f', 'x', 'g', '2', 'd', 'dv'], 4],
    ['e', ['d', 'dv', 'f', 'fv'], 0],
  ]);
});

test('event methods are called on the parser object', () => {
  const parser = new XmlParser();
  const thisValues = [];
  parser.startElementHandler = function () { thisValues.push(this); };
  parser.startCdataSectionHandler = function () { thisValues.push(this); };
  assert.strictEqual(parser.parse('<a><![CDATA[x]]></a>', true), 1);
  assert.strictEqual(thisValues.length, 2);
  for (const t of thisValues) assert.strictEqual(t, parser);
});

test('unknown encoding with a handler: the handler gets the name, parse fails', () => {
  const parser = new XmlParser();
  const log = record(parser, [...USUAL, 'unknownEncodingHandler']);
  assert.strictEqual(parser.parse('<?xml version="1.0" encoding="x-made-up"?><a/>', true), 0);
  assert.deepStrictEqual(log, [['unknownEncoding', 'x-made-up']]);
  assert.strictEqual(parser.getErrorString(parser.getErrorCode()), 'unknown encoding');
});

test('unknown encoding without a handler: parse fails the same way', () => {
  const parser = new XmlParser();
  assert.strictEqual('unknownEncodingHandler' in parser, false);
  const log = record(parser);
  assert.strictEqual(parser.parse('<?xml version="1.0" encoding="x-made-up"?><a/>', true), 0);
  assert.deepStrictEqual(log, []);
  assert.strictEqual(parser.getErrorString(parser.getErrorCode()), 'unknown encoding');
});

test('a handler that throws: parsing goes on and the error is kept by the engine', () => {
  const { engine } = loadXmlParser();
  const parser = new XmlParser();
  const log = record(parser);
  parser.characterDataHandler = function (text) {
    log.push(['text', text]);
    throw new Error(`handler failed on ${text}`);
  };
  assert.strictEqual(parser.parse('<a>x<b/>y</a>', true), 1);
  assert.deepStrictEqual(merged(log), [['start', 'a', []], ['text', 'x'], ['start', 'b', []],
                                       ['end', 'b'], ['text', 'y'], ['end', 'a']]);
  assert.match(String(engine.lastCallError()), /handler failed on y/);
});

test('a handler replaced between two parse calls: the second call uses the new one', () => {
  const parser = new XmlParser();
  const first = [];
  const second = [];
  parser.characterDataHandler = (text) => first.push(text);
  assert.strictEqual(parser.parse('<a>one', false), 1);
  parser.characterDataHandler = (text) => second.push(text);
  assert.strictEqual(parser.parse('two</a>', true), 1);
  assert.deepStrictEqual([first.join(''), second.join('')], ['one', 'two']);
});

test('the attribute Array is made by whatever Array the global object holds at that tag', () => {
  const parser = new XmlParser();
  const seen = [];
  const original = globalThis.Array;
  function Tagged() { this.made = 'tagged'; }
  parser.startElementHandler = function (name, attributes) {
    seen.push([name, attributes instanceof original ? 'Array' : attributes.made,
               Object.keys(attributes).filter((k) => /^[0-9]+$/.test(k)).map((k) => attributes[k])]);
    // Swapped during the parse: the next tag must see the other constructor.
    globalThis.Array = globalThis.Array === original ? Tagged : original;
  };
  try {
    assert.strictEqual(parser.parse('<a x="1"><b y="2"/><c z="3"/></a>', true), 1);
  } finally {
    globalThis.Array = original;
  }
  assert.deepStrictEqual(seen, [['a', 'Array', ['x', '1']], ['b', 'tagged', ['y', '2']],
                                ['c', 'Array', ['z', '3']]]);
});

test('short texts that repeat across thousands of events arrive as written', () => {
  // Texts of 1 to 30 characters, some differing only in their last
  // character or their length, repeated often enough that the engine's
  // working scopes are recycled many times in between.
  const words = [];
  for (let n = 1; n <= 30; n++) {
    words.push('x'.repeat(n), 'x'.repeat(n - 1) + 'y', 'é'.repeat(n), String(n));
  }
  const parser = new XmlParser();
  const names = [];
  const texts = [];
  const values = [];
  parser.startElementHandler = (name, attributes) => {
    names.push(name);
    values.push(attributes[1]);
  };
  parser.characterDataHandler = (text) => texts.push(text);
  const want = [];
  let xml = '<r>';
  for (let i = 0; i < 6000; i++) {
    const w = words[(i * 7) % words.length];
    const tag = 'e' + (i % 5);
    xml += `<${tag} v="${w}">${w}</${tag}>`;
    want.push([tag, w]);
  }
  xml += '</r>';
  assert.strictEqual(parser.parse(xml, true), 1);
  assert.deepStrictEqual(names.slice(1).map((n, i) => [n, values[i + 1]]), want);
  assert.deepStrictEqual(texts, want.map(([, w]) => w));
});

test("deleting an override falls back to the class's do-nothing method", () => {
  const parser = new XmlParser();
  const log = record(parser);
  delete parser.commentHandler;  // the default method of the class remains
  const proto = Object.getPrototypeOf(parser);
  assert.strictEqual(typeof proto.commentHandler, 'function');
  assert.strictEqual(parser.parse('<a><!--c--></a>', true), 1);
  assert.deepStrictEqual(log, [['start', 'a', []], ['end', 'a']]);
});

test('each event reads its handler once, as script code would', () => {
  const parser = new XmlParser();
  const seen = [];
  let reads = 0;
  Object.defineProperty(parser, 'endElementHandler', {
    get() { reads++; return (name) => seen.push(name); },
    configurable: true,
  });
  assert.strictEqual(parser.parse('<a><b/></a>', true), 1);
  assert.deepStrictEqual(seen, ['b', 'a']);
  assert.strictEqual(reads, 2);
});

test('handlers found through a Proxy on the prototype chain', () => {
  const parser = new XmlParser();
  const asked = [];
  const seen = [];
  const proto = Object.getPrototypeOf(parser);
  Object.setPrototypeOf(parser, new Proxy(proto, {
    get(target, key, receiver) {
      if (key === 'startElementHandler') {
        asked.push(key);
        return function (name) { assert.strictEqual(this, parser); seen.push(name); };
      }
      return Reflect.get(target, key, receiver);
    },
  }));
  assert.strictEqual(parser.parse('<a><b/></a>', true), 1);
  assert.deepStrictEqual(seen, ['a', 'b']);
  assert.deepStrictEqual(asked, ['startElementHandler', 'startElementHandler']);
});

test('a handler deleted or made no function during a parse stops getting events, quietly', () => {
  const { engine } = loadXmlParser();
  engine.resetCounters();
  const parser = new XmlParser();
  const texts = [];
  const ends = [];
  parser.characterDataHandler = (text) => texts.push(text);
  parser.endElementHandler = (name) => ends.push(name);
  parser.startElementHandler = function (name) {
    if (name === 'b') {
      delete this.characterDataHandler;
      this.endElementHandler = 5;
    }
  };
  assert.strictEqual(parser.parse('<a>one<b/>two</a>', true), 1);
  assert.deepStrictEqual([texts, ends], [['one'], []]);
  assert.strictEqual(engine.lastCallError(), undefined);
});
