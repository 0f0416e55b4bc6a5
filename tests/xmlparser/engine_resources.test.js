// What the bridges ask of the engine: handles and stacks given back, the
// attribute Array failing softly, the delete callback when parsers die.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadXmlParser, record } = require('../support/xml_events.js');

const { engine, XmlParser } = loadXmlParser();

// A document that reaches every bridge that has a default method.
const EVERY_EVENT =
  '<!DOCTYPE r [<!NOTATION n SYSTEM "n"><!ENTITY u SYSTEM "u" NDATA n>' +
  '<!ENTITY x SYSTEM "x.xml"><!ENTITY i "internal">]>' +
  '<?pi data?><r xmlns:p="urn:p" a="1" b="2"><!--c--><p:e p:x="y">t&i;&x;é</p:e>' +
  '<![CDATA[cd]]></r>';

function live() {
  const s = engine.stats();
  return { liveHandles: s.liveHandles, liveStacks: s.liveStacks, liveSiblings: s.liveSiblings };
}

test('parsing gives back every handle, stack and sibling it made', () => {
  const parser = new XmlParser('UTF-8', '|');
  const log = record(parser, [
    'startElementHandler', 'endElementHandler', 'characterDataHandler',
    'processingInstructionHandler', 'commentHandler', 'startCdataSectionHandler',
    'endCdataSectionHandler', 'defaultHandler', 'externalEntityRefHandler',
    'startNamespaceDeclHandler', 'endNamespaceDeclHandler', 'unparsedEntityDeclHandler',
    'notationDeclHandler']);
  const before = live();
  assert.strictEqual(parser.parse(EVERY_EVENT, true), 1);
  assert.deepStrictEqual(live(), before);
  const kinds = new Set(log.map((e) => e[0]));
  assert.strictEqual(kinds.size, 13, [...kinds].join(' '));
});

test('the class\'s own do-nothing methods give back their handles too', () => {
  const parser = new XmlParser('UTF-8', '|');
  const before = live();
  for (let i = 0; i < 3; i++) {
    const p = i === 0 ? parser : new XmlParser('UTF-8', '|');
    assert.strictEqual(p.parse(EVERY_EVENT, true), 1);
  }
  assert.deepStrictEqual(live(), before);
});

test('a failing error path gives back its handles', () => {
  const parser = new XmlParser();
  record(parser);
  const before = live();
  assert.strictEqual(parser.parse('<a x="1"><b>text</c>', true), 0);
  assert.deepStrictEqual(live(), before);
});

test('when the attribute Array cannot be made the start event gets the name alone', () => {
  const parser = new XmlParser();
  const calls = [];
  parser.startElementHandler = function (...args) {
    calls.push(args.map((a) => (Array.isArray(a) ? Array.from(a) : a)));
  };
  const before = live();
  // The first engine call of the parse is the Array constructor of the first
  // start tag; the method call itself goes through.
  engine.resetCounters();
  engine.failNext('CallFunctionEx', 1);
  assert.strictEqual(parser.parse('<a x="1"><b y="2"/></a>', true), 1);
  assert.deepStrictEqual(calls, [['a'], ['b', ['y', '2']]]);
  assert.deepStrictEqual(live(), before);
  // Per element: the Array constructor, the start method and the end method
  // (the class's do-nothing one); the refused call counts too.
  assert.strictEqual(engine.callCount('CallFunctionEx'), 6);
});

test('a start event whose arguments cannot be pushed leaves no handle behind', () => {
  const parser = new XmlParser();
  const calls = [];
  parser.startElementHandler = function (...args) { calls.push(args.length); };
  // The comment comes first: its handler makes the three pushes of the next
  // start tag fail (its name, the length given to the Array constructor, its
  // attribute Array).
  parser.commentHandler = () => engine.failNext('Push', 3);
  const before = live();
  assert.strictEqual(parser.parse('<!--c--><a x="1"><b y="2"/></a>', true), 1);
  engine.resetCounters();
  assert.deepStrictEqual(calls, [0, 2]);
  assert.deepStrictEqual(live(), before);
});

test('an object that cannot carry its parser makes the constructor throw', () => {
  const before = engine.stats();
  engine.failNext('SetObjectData', 1);
  assert.throws(() => new XmlParser('UTF-8'), /cannot attach the parser/);
  assert.strictEqual(engine.stats().liveHandles, before.liveHandles);
  // The next parser is whole again.
  assert.strictEqual(new XmlParser('UTF-8').parse('<a/>', true), 1);
});

test('dropped parsers are destroyed through the delete callback', async () => {
  assert.strictEqual(typeof global.gc, 'function', 'run node with --expose-gc');
  const count = 50;
  const before = engine.stats().deleteCallbacks;
  (function makeAndDrop() {
    for (let i = 0; i < count; i++) {
      const p = new XmlParser();
      p.parse('<a>', false);  // leave expat holding a half-parsed document
    }
  })();
  // Finalizers run after the collection, from the event loop.
  for (let round = 0; round < 100 && engine.stats().deleteCallbacks - before < count; round++) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  assert.ok(engine.stats().deleteCallbacks - before >= count,
            `${engine.stats().deleteCallbacks - before} of ${count} delete callbacks`);
});
