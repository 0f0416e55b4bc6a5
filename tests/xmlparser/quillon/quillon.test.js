// The Quillon helpers against the engine stand-in, through a test extension.
// A native function that answers no value gives undefined.
'use strict';
const test = require('node:test');
const assert = require('node:assert');

const engine = require(process.env.XMLSCRIPT_ENGINE);
engine.loadExtension(process.env.QUILLON_EXTENSION);

test('CreateScriptEaseArray makes an Array of the given length', () => {
  for (const length of [0, 3]) {
    const array = qMakeArray(length);
    assert.ok(Array.isArray(array), `length ${length}`);
    assert.strictEqual(array.length, length);
  }
});

test('CreateScriptEaseObject constructs a global class with the arguments', () => {
  const date = qMakeObject('Date', '2020-01-02T03:04:05Z');
  assert.ok(date instanceof Date);
  assert.strictEqual(date.toISOString(), '2020-01-02T03:04:05.000Z');
  assert.ok(qMakeObjectNoArgs('Object') instanceof Object);
});

test('CreateScriptEaseObject of an unknown class answers null and frees the stack', () => {
  const before = engine.stats();
  assert.strictEqual(qMakeObject('NoSuchClass', 'a', 'b'), undefined);
  assert.strictEqual(qMakeObjectNoArgs('NoSuchClass'), undefined);
  const after = engine.stats();
  assert.strictEqual(after.liveStacks, before.liveStacks);
  assert.strictEqual(after.liveHandles, before.liveHandles);
});

test('CreateScriptEaseObject of a throwing constructor answers null', () => {
  globalThis.Failing = function Failing() { throw new Error('no'); };
  assert.strictEqual(qMakeObject('Failing'), undefined);
  delete globalThis.Failing;
});

test('GetMemberCaseInsensitive finds the first member regardless of case', () => {
  const cases = [
    { obj: { length: 'l' }, name: 'LENGTH', want: 'l' },
    { obj: { Alpha: 1, alpha: 2, ALPHA: 3 }, name: 'alpha', want: '1' },
    { obj: { b: 1 }, name: 'a', want: undefined },
    { obj: {}, name: 'x', want: undefined },
  ];
  for (const c of cases) {
    assert.strictEqual(qMemberValue(c.obj, c.name), c.want, JSON.stringify(c));
  }
});

test('QlUtilErrorPrintf raises the formatted text, percent signs kept', () => {
  assert.throws(() => qRaise('failed: %ls', '100% sure %d %s'),
                (e) => e.message === 'failed: 100% sure %d %s');
});
