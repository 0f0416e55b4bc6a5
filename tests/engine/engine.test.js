'use strict';
// The engine stand-in seen from scripts: the test extension's rows exercise
// every operation; the runner is driven as a child process.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const engine = require('../support/engine.js');

const EXTENSION = path.resolve(process.env.XMLSCRIPT_PLUGIN);
const RUNNER = process.env.XMLSCRIPT;
const SANITIZED = /asan/.test(process.env.LD_PRELOAD || '');

// Calls fn and checks that it leaves no handle, stack or frame behind.
function clean(fn) {
  const before = engine.stats();
  const out = fn();
  const after = engine.stats();
  assert.equal(after.liveHandles, before.liveHandles, 'live handles');
  assert.equal(after.liveStacks, before.liveStacks, 'live stacks');
  assert.equal(after.frames, 0, 'frames');
  return out;
}

// Every folder made here goes when the tests end, however they end.
const tempDirs = [];
test.after(() => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'engine-test-'));
  tempDirs.push(dir);
  return dir;
}

test('argument counts are enforced before the native runs', () => {
  const rows = [
    { name: 'below minimum', call: () => teArgCount(1), error: /at least 2 arguments, got 1/ },
    { name: 'minimum', call: () => teArgCount(1, 2), answer: 2 },
    { name: 'maximum', call: () => teArgCount(1, 2, 3), answer: 3 },
    { name: 'above maximum', call: () => teArgCount(1, 2, 3, 4), error: /at most 3 arguments, got 4/ },
    { name: 'no limit', call: () => teAnyCount(...new Array(40).fill(0)), answer: 40 },
    { name: 'none at all', call: () => teAnyCount(), answer: 0 },
  ];
  for (const row of rows) {
    engine.resetCounters();
    if (row.error) {
      assert.throws(row.call, (err) => err instanceof TypeError && row.error.test(err.message), row.name);
      assert.equal(engine.callCount('CreateVariable'), 0, `${row.name}: native not called`);
    } else {
      assert.equal(clean(row.call), row.answer, row.name);
    }
  }
});

test('a class row makes a constructor that needs new, with methods on its prototype', () => {
  assert.equal(typeof TestObj, 'function');
  assert.throws(() => TestObj(1), TypeError);
  const obj = clean(() => new TestObj(7));
  assert.ok(obj instanceof TestObj);
  assert.equal(obj.getId(), 7);
  assert.equal(Object.getPrototypeOf(obj).getId, TestObj.prototype.getId);
  assert.ok(!Object.keys(TestObj.prototype).includes('getId'), 'methods are not enumerable');
  assert.equal(TestObj.prototype.getId.call({}), -1, 'no object data on a plain object');
  assert.equal(typeof globalThis.getId, 'undefined', 'methods are not globals');
});

test('a native returns a value, a number through ReturnNumber, or nothing', () => {
  assert.equal(clean(() => teReturnTwice(21)), 42);
  assert.equal(clean(() => teNoValue()), undefined);
  assert.deepEqual(clean(() => teNewObject()), { made: 'here' });
  assert.equal(clean(() => teArray(3)).length, 3);
  assert.equal(clean(() => teArray(0)).length, 0);
});

test('strings travel unit by unit', () => {
  const rows = [
    { name: 'empty', text: '' },
    { name: 'ascii', text: 'hello' },
    { name: 'latin and bmp', text: 'x\u00e9\u4e2d\uffff' },
    { name: 'non-bmp pair', text: 'a\u{1F600}b' },
    { name: 'lone high surrogate', text: 'a\ud800b' },
    { name: 'lone low surrogate', text: '\udc00' },
    { name: 'reversed pair', text: '\udc00\ud800' },
  ];
  for (const row of rows) {
    assert.equal(clean(() => teEcho(row.text)), row.text, row.name);
    assert.deepEqual(clean(() => teUnits(row.text)), [...row.text].flatMap((c) =>
      c.length === 2 ? [c.charCodeAt(0), c.charCodeAt(1)] : [c.charCodeAt(0)]), row.name);
  }
  assert.equal(teLength('a\0b'), 3, 'the length counts every unit');
  assert.equal(teEcho('a\0b'), 'a', 'wide text put back ends at its first NUL');
});

test('wide characters beyond one unit become pairs or U+FFFD', () => {
  const rows = [
    { name: 'bmp', units: [0x41, 0xffff], text: 'A\uffff' },
    { name: 'non-bmp', units: [0x1f600, 0x10ffff], text: '\u{1F600}\u{10FFFF}' },
    { name: 'beyond unicode', units: [0x110000], text: '\ufffd' },
    { name: 'negative', units: [-1], text: '\ufffd' },
    { name: 'surrogate unit', units: [0xd800, 0x41], text: '\ud800A' },
  ];
  for (const row of rows) assert.equal(clean(() => teFromUnits(row.units)), row.text, row.name);
});

test('values of other types convert with ToNumber, ToBoolean and ToString', () => {
  const rows = [
    { name: 'numeric string', value: '12', out: [12, 1, '12'] },
    { name: 'empty string', value: '', out: [0, 0, ''] },
    { name: 'word', value: 'abc', out: [NaN, 1, 'abc'] },
    { name: 'zero', value: 0, out: [0, 0, '0'] },
    { name: 'fraction', value: 1.5, out: [1.5, 1, '1.5'] },
    { name: 'NaN', value: NaN, out: [NaN, 0, 'NaN'] },
    { name: 'true', value: true, out: [1, 1, 'true'] },
    { name: 'null', value: null, out: [0, 0, 'null'] },
    { name: 'undefined', value: undefined, out: [NaN, 0, 'undefined'] },
    { name: 'array', value: [7], out: [7, 1, '7'] },
    { name: 'object', value: {}, out: [NaN, 1, '[object Object]'] },
    { name: 'function', value: function f() {}, out: [NaN, 1, 'function f() {}'] },
    { name: 'throwing toString', value: { toString() { throw new Error('no'); } }, out: [NaN, 1, ''] },
  ];
  for (const row of rows) assert.deepEqual(clean(() => teConvert(row.value)), row.out, row.name);
});

test('member handles are deduplicated per call and write into the object', () => {
  assert.equal(clean(() => teIdentities({ x: 1, other: 2, 0: 'z' }, 'x')), 31);
  assert.equal(clean(() => teMember({ a: 'v' }, 'a')), 'v');
  assert.equal(clean(() => teMember({}, 'a')), '<absent>');
  assert.equal(clean(() => teMember(Object.create({ inherited: 3 }), 'inherited')), 3);
  assert.equal(clean(() => teMember('text', 'length')), 4, 'members of a primitive');

  const obj = { keep: 1 };
  assert.equal(clean(() => teMemberWrite(obj, 'name', 'v\u{1F600}')), 'v\u{1F600}');
  clean(() => teMemberWriteNumber(obj, 'n', 2.5));
  const array = [];
  clean(() => teIndexWrite(array, 2, 'two'));
  assert.deepEqual(obj, { keep: 1, name: 'v\u{1F600}', n: 2.5 });
  assert.deepEqual(array, [, , 'two']); // eslint-disable-line no-sparse-arrays

  const created = {};
  const types = [['u', 0, undefined], ['z', 1, null], ['b', 2, false], ['o', 3, {}], ['s', 4, ''], ['n', 5, 0]];
  for (const [name, type] of types) assert.equal(clean(() => teMemberCreate(created, name, type)), undefined);
  assert.deepEqual(created, Object.fromEntries(types.map(([name, , value]) => [name, value])));
});

test('members are enumerated in the engine order, own enumerable string keys only', () => {
  const base = { inherited: 1 };
  const obj = Object.create(base);
  obj.b = 1;
  obj[10] = 2;
  obj.a = 3;
  obj[2] = 4;
  obj[Symbol('s')] = 5;
  Object.defineProperty(obj, 'hidden', { value: 6, enumerable: false });
  assert.deepEqual(clean(() => teKeys(obj)), ['2', '10', 'b', 'a']);
  assert.deepEqual(clean(() => teKeys({})), []);
  assert.deepEqual(clean(() => teKeys(['x', 'y'])), ['0', '1']);
});

test('calls pass the stack as arguments and keep the result until the next call', () => {
  assert.equal(clean(() => teCall((a, b) => a + b, 2, 3)), 5);
  assert.equal(clean(() => teCall((...args) => args.length)), 0);
  const obj = { value: 'o', method(x) { return `${this.value}:${x}`; } };
  assert.equal(clean(() => teCallMethod(obj, 'method', 'arg')), 'o:arg');
  assert.equal(clean(() => teCallMethod({ f() { return arguments.length; } }, 'f')), 0, 'null stack');
  const target = { m: 21 };
  assert.equal(clean(() => tePassMember((x) => x * 2, target, 'm')), 42, 'member handed to a stack');
  assert.equal(clean(() => teGetFunction('teNoValue')), undefined);
  assert.equal(clean(() => teGetFunction('noSuchFunction')), 'none');
  globalThis.notAFunction = 3;
  assert.equal(clean(() => teGetFunction('notAFunction')), 'none');
});

test('constructor calls build new objects', () => {
  class Point { constructor(x, y) { this.x = x; this.y = y; } }
  globalThis.Point = Point;
  const p = clean(() => teConstruct('Point', 1, 2));
  assert.ok(p instanceof Point);
  assert.deepEqual({ ...p }, { x: 1, y: 2 });
  assert.equal(clean(() => teConstruct('Array', 3)).length, 3);
  assert.equal(clean(() => teConstruct('NoSuchClass')), 'construct failed');
  globalThis.Refuses = class { constructor() { throw new Error('no construction'); } };
  assert.equal(clean(() => teConstruct('Refuses')), 'construct failed');
  assert.equal(engine.lastCallError(), 'no construction');
});

test('a string argument outlives the recycling of working scopes, and the call itself on a stack', () => {
  const long = 'x\u00e9'.repeat(50000) + 'end';
  assert.equal(clean(() => teArgAfterRecycles(long)), long);
  assert.equal(clean(() => teArgAfterRecycles('short')), 'short');
  // Long enough to be read in place on engines that read a string only from
  // its start; every kind of unit comes back as it was.
  const mixed = 'a\u00ff\u0100\uffff\ud83d\ude00\udc00'.repeat(20000);
  assert.equal(clean(() => teArgAfterRecycles(mixed)), mixed);
  // Handed to a stack that is used after the call that made it has returned
  // (the stack and its handle stay alive in between, on purpose).
  const before = engine.stats();
  teStackArg('kept ' + long);
  assert.equal(teCallWithStackArg((text) => text.length), long.length + 5);
  teStackArg('kept');
  assert.equal(teCallWithStackArg((text) => text), 'kept');
  const after = engine.stats();
  assert.equal(after.liveHandles, before.liveHandles, 'live handles');
  assert.equal(after.liveStacks, before.liveStacks, 'live stacks');
});

test('an empty Array filled element by element is one Array with its elements defined', () => {
  assert.deepEqual(clean(() => teArrayOf()), []);
  assert.deepEqual(clean(() => teArrayOf('id', '1', 'class', 'x\u00e9', '')), ['id', '1', 'class', 'x\u00e9', '']);
  const edited = clean(() => teArrayEdits());
  assert.equal(edited.length, 7);
  assert.deepEqual(edited, ['A', 'b', '', , 'e', 5, 'a']);
  assert.ok(!(3 in edited), 'index 3 is a hole');
  // The elements are the Array's own, as in an array literal: a setter on
  // the prototype does not take them.
  let taken = 0;
  Object.defineProperty(Array.prototype, '0', { set() { taken++; }, configurable: true });
  try {
    const made = clean(() => teArrayOf('x', 'y'));
    assert.deepEqual(Object.getOwnPropertyNames(made), ['0', '1', 'length']);
    assert.equal(made[0], 'x');
    assert.equal(taken, 0);
  } finally {
    delete Array.prototype[0];
  }
});

test('an error in a called function is reported, cleared, and the native goes on', () => {
  engine.resetCounters();
  assert.equal(engine.lastCallError(), undefined);
  let ran = false;
  const answer = clean(() => teCallBoth(() => { throw new Error('first fails'); }, () => { ran = true; }));
  assert.equal(answer, 11, 'first call answers 0, second 1, result undefined after the error');
  assert.ok(ran);
  assert.equal(engine.lastCallError(), 'first fails');
  assert.equal(clean(() => teCall(() => { throw 'plain value'; })), 'call failed');
  assert.equal(engine.lastCallError(), 'plain value');
});

test('LibErrorPrintf is thrown as an Error once the native has returned', () => {
  const rows = [
    { name: 'formatted', call: () => teError('thing', 7), message: 'bad thing (7)' },
    { name: 'percent in an argument', call: () => teError('100% %d', -1), message: 'bad 100% %d (-1)' },
    { name: 'non-bmp argument', call: () => teError('\u{1F600}', 0), message: 'bad \u{1F600} (0)' },
    { name: 'longer than the first buffer', call: () => teLongError(5000), message: 'x'.repeat(5000) + '!' },
    { name: 'long', call: () => teLongError(200000), message: 'x'.repeat(200000) + '!' },
  ];
  for (const row of rows) {
    assert.throws(() => clean(() => {
      try { return row.call(); } finally { assert.equal(engine.stats().frames, 0); }
    }), (err) => err instanceof Error && err.message === row.message, row.name);
  }
});

test('siblings outlive the call until they are handed to a stack', () => {
  const before = engine.stats();
  const obj = { q: 1 };
  teKeep(obj);
  teKeep('text');
  teKeep(2.5);
  let now = engine.stats();
  assert.equal(now.liveSiblings, before.liveSiblings + 3);
  assert.equal(now.liveHandles, before.liveHandles + 3);
  assert.equal(clean(() => teKept(0)), obj, 'the same object');
  assert.equal(clean(() => teKept(1)), 'text');
  assert.equal(clean(() => teKept(2)), 2.5);
  teDropKept();
  now = engine.stats();
  assert.equal(now.liveSiblings, before.liveSiblings);
  assert.equal(now.liveHandles, before.liveHandles);
});

test('failNext makes an operation answer its failure value', () => {
  const rows = [
    { op: 'CreateVariable', call: () => teArgCount(1, 2), answer: undefined },
    { op: 'CallFunctionEx', call: () => teCall(() => { throw new Error('must not run'); }), answer: 'call failed' },
    { op: 'MemberInternal', call: () => teMember({ a: 1 }, 'a'), answer: '<absent>' },
    { op: 'GetStringDatum', call: () => teEcho('lost'), answer: '' },
    { op: 'GetNumberDatum', call: () => teReturnTwice(2), answer: NaN },
    { op: 'GetCurrentThisVariable', call: () => new TestObj(3).getId(), answer: -1 },
  ];
  for (const row of rows) {
    engine.resetCounters();
    engine.failNext(row.op);
    try {
      assert.deepEqual(clean(row.call), row.answer, row.op);
      assert.ok(engine.callCount(row.op) >= 1, `${row.op} counted`);
    } finally {
      engine.resetCounters();
    }
  }
  engine.resetCounters();
  engine.failNext('CreateVariable', 2);
  assert.equal(teArgCount(1, 2), undefined);
  assert.equal(teArgCount(1, 2), undefined);
  assert.equal(teArgCount(1, 2), 2, 'only the next two calls fail');
  assert.equal(engine.callCount('CreateVariable'), 3);
  engine.resetCounters();
  assert.equal(engine.callCount('CreateVariable'), 0);
  assert.throws(() => engine.failNext('NoSuchOp'), /unknown operation/);
});

test('every operation failing all the time leaves the engine sound', () => {
  const ops = ['AddLibrary', 'CreateVariable', 'PutString', 'PutNumber', 'PutLong', 'ReturnNumber',
    'GetCurrentThisVariable', 'GetObjectData', 'SetObjectData', 'SetObjectCallbacks', 'GetStringDatum',
    'GetBooleanDatum', 'GetNumberDatum', 'MemberInternal', 'IndexMemberEx', 'GetNextMemberEx',
    'GlobalObjectEx', 'CreateStack', 'Push', 'DestroyStack', 'CallFunctionEx', 'CreateSiblingVariable',
    'GetFunction', 'GetString', 'LibErrorPrintf'];
  const calls = [
    () => teEcho('x'), () => teUnits('ab'), () => teConvert('1'), () => teKeys({ a: 1, b: 2 }),
    () => teIdentities({ x: 1, other: 2 }, 'x'), () => teMemberWrite({}, 'a', 'b'),
    () => teCall((a) => a, 1), () => teConstruct('Array', 2), () => teCallBoth(() => 1, () => 2),
    () => tePassMember((x) => x, { m: 1 }, 'm'), () => teError('e', 1), () => teGetFunction('teNoValue'),
    () => new TestObj(1).getId(), () => teArray(2), () => teNewObject(),
  ];
  // A variable given to a failing Push is released at once; only a stack that
  // cannot be destroyed stays (with what it holds) until teardown.
  const keepsSome = new Set(['DestroyStack']);
  for (const op of ops) {
    const before = engine.stats();
    try {
      engine.resetCounters();
      engine.failNext(op, 1e9);
      for (const call of calls) {
        try { call(); } catch (err) { assert.ok(err instanceof Error, `${op}: ${err}`); }
      }
    } finally {
      engine.resetCounters();
    }
    const after = engine.stats();
    assert.equal(after.frames, 0, op);
    if (!keepsSome.has(op)) {
      assert.equal(after.liveHandles, before.liveHandles, `${op}: handles`);
      assert.equal(after.liveStacks, before.liveStacks, `${op}: stacks`);
    }
  }
  assert.equal(clean(() => teEcho('works again')), 'works again');
});

test('loadExtension names the library and the reason when it fails', () => {
  const missing = path.join(tempDir(), 'missing.so');
  assert.throws(() => engine.loadExtension(missing), (err) => err.message.includes(missing));
  const noEntry = path.resolve(process.env.XMLSCRIPT_ENGINE);
  assert.throws(() => engine.loadExtension(noEntry),
    (err) => err.message.includes(noEntry) && err.message.includes('jseLoadExtension'));
  process.env.TE_LOAD_FAIL = '1';
  try {
    assert.throws(() => engine.loadExtension(EXTENSION),
      (err) => err.message === 'test extension refused to load: TE_LOAD_FAIL is set');
  } finally {
    delete process.env.TE_LOAD_FAIL;
  }
  assert.equal(engine.stats().frames, 0);
  engine.failNext('AddLibrary');
  assert.equal(engine.loadExtension(EXTENSION), 0);
  assert.equal(engine.loadExtension(EXTENSION), 1, 'loading again registers again');
});

test('the delete callback runs once when an object is collected', async () => {
  const before = engine.stats();
  const deletedBefore = teDeleted();
  (() => { for (let i = 0; i < 20; i++) new TestObj(i); })();
  const kept = new TestObj(99);
  for (let round = 0; round < 20 && teDeleted() - deletedBefore < 20; round++) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  // Objects of earlier tests may go in the same collections.
  assert.ok(teDeleted() - deletedBefore >= 20);
  const after = engine.stats();
  // Objects whose data was never set also get their callback.
  assert.ok(after.deleteCallbacks - before.deleteCallbacks >= teDeleted() - deletedBefore);
  assert.ok(after.liveRecords <= before.liveRecords + 1, "records of collected objects are freed");
  assert.equal(kept.getId(), 99, 'a live object keeps its data');
});

test('objects dropped by a script that runs on are deleted by a collection, not on a later turn', () => {
  // No await: a runner script runs synchronously from start to end.
  const before = engine.stats();
  const deletedBefore = teDeleted();
  (() => { for (let i = 0; i < 1000; i++) new TestObj(i); })();
  global.gc();
  assert.ok(teDeleted() - deletedBefore >= 1000, `${teDeleted() - deletedBefore} deleted`);
  assert.ok(engine.stats().liveRecords <= before.liveRecords, 'records of collected objects are freed');
});

test('the delete callback runs at environment teardown, in the process and in a worker', () => {
  const child = `
    const engine = require(${JSON.stringify(path.resolve(__dirname, '../support/engine.js'))});
    globalThis.kept = [new TestObj(100), new TestObj(101)];
    teKeep({ sibling: true });
    teAbandon({ left: 'behind' });
    const { Worker } = require('worker_threads');
    const worker = new Worker(\`
      require(${JSON.stringify(path.resolve(__dirname, '../support/engine.js'))});
      globalThis.kept = new TestObj(200);
      teAbandon('worker');
    \`, { eval: true });
    worker.on('exit', (code) => { process.stdout.write('worker exit ' + code + '\\n'); });
  `;
  const run = spawnSync(process.execPath, ['-e', child], {
    env: { ...process.env, TE_DELETE_LOG: '1' }, encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.split('\n').filter(Boolean).sort();
  assert.deepEqual(lines, ['te-delete 100', 'te-delete 101', 'te-delete 200', 'worker exit 0']);
});

test('a delete callback reaches its native record and nothing else', () => {
  // Run where collections come while the script runs: the Node-API engine
  // finalizes inside the collector, which allows no new values.
  const child = `
    require(${JSON.stringify(path.resolve(__dirname, '../support/engine.js'))});
    for (let i = 0; i < 50; i++) new TestObj(i);
    gc();
    let keep = [];
    for (let i = 0; i < 200000; i++) keep.push({ i });
    keep = null;
    gc();
  `;
  const run = spawnSync(process.execPath, ['--expose-gc', '-e', child], {
    env: { ...process.env, TE_DELETE_PROBE: '1' }, encoding: 'utf8', timeout: 120000,
  });
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.split('\n').filter(Boolean);
  assert.equal(lines.length, 50, run.stdout);
  for (const line of lines) assert.match(line, /^te-probe \d+ refused$/);
});

// A collection that runs while an environment ends, after its last task
// turn, leaves the objects' second weak passes queued behind the engine's
// cleanup; the test addon makes that happen every time. Each delete
// callback must then run exactly once, and nothing may touch a freed record.
const TEARDOWN_GC_ADDON = process.env.TEARDOWN_GC_ADDON;
test('objects collected as the environment ends are deleted once, in the process and in a worker',
     { skip: TEARDOWN_GC_ADDON ? false : 'the teardown addon needs V8\'s headers' }, () => {
  const setup = `
    require(${JSON.stringify(path.resolve(__dirname, '../support/engine.js'))});
    const addon = require(${JSON.stringify(TEARDOWN_GC_ADDON || '')});
    // The addon holds them until its hook, which drops them just before
    // its collection.
    const doomed = (from) => Array.from({ length: 300 }, (_, i) => new TestObj(from + i));
  `;
  const child = `${setup}
    globalThis.kept = new TestObj(1000);
    addon.collectAtTeardown(doomed(0));
    const { Worker } = require('worker_threads');
    const worker = new Worker(${JSON.stringify(`${setup}
      globalThis.kept = new TestObj(3000);
      addon.collectAtTeardown(doomed(2000));
    `)}, { eval: true, resourceLimits: { maxOldGenerationSizeMb: 32 } });
    worker.on('exit', (code) => { process.stdout.write('worker exit ' + code + '\\n'); });
  `;
  const run = spawnSync(process.execPath, ['--max-old-space-size=32', '-e', child], {
    env: { ...process.env, TE_DELETE_LOG: '1' }, encoding: 'utf8', timeout: 120000,
  });
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.split('\n').filter(Boolean);
  assert.ok(lines.includes('worker exit 0'), run.stdout);
  const want = [];
  for (const from of [0, 2000]) for (let i = 0; i < 300; i++) want.push(from + i);
  want.push(1000, 3000);
  const deleted = lines.filter((l) => l.startsWith('te-delete ')).map((l) => Number(l.slice(10)));
  assert.deepEqual(deleted.sort((a, b) => a - b), want.sort((a, b) => a - b));
});

test('memory stays flat over millions of parse-like events in one native call', () => {
  const events = Number(process.env.ENGINE_SOAK_EVENTS || 2000000);
  const obj = new TestObj(1);
  const samples = [];
  let starts = 0;
  let texts = 0;
  let firstRss = 0;
  let lastRss = 0;
  obj.startElementHandler = function (name, attrs) {
    assert.equal(this, obj);
    if (starts === 0) {
      assert.equal(name, 'even');
      assert.deepEqual(attrs, ['id', '1', 'class', 'x\u00e9']);
    }
    if (++starts % 100000 === 0) {
      samples.push(engine.stats().liveHandles);
      lastRss = process.memoryUsage().rss;
      if (firstRss === 0) firstRss = lastRss;
    }
  };
  obj.characterDataHandler = (text) => { if (texts++ === 0) assert.equal(text, 'some text \u{1F600}'); };
  const before = engine.stats();
  assert.equal(obj.events(events), events);
  assert.equal(starts, events);
  assert.equal(texts, events);
  assert.equal(engine.lastCallError(), undefined, 'handlers did not throw');
  assert.ok(samples.length >= 1);
  assert.ok(samples.every((n) => n === samples[0]), `live handles stay at ${samples[0]}: ${samples}`);
  assert.ok(samples[0] < before.liveHandles + 40, `bounded: ${samples[0]}`);
  if (!SANITIZED) {
    assert.ok(lastRss - firstRss < 64 * 1024 * 1024, `rss grew by ${lastRss - firstRss}`);
  }
  const after = engine.stats();
  assert.equal(after.liveHandles, before.liveHandles);
  assert.equal(after.liveStacks, before.liveStacks);
});

// --- the runner ---

function runScript(source, args = [], options = {}) {
  const dir = tempDir();
  const file = path.join(dir, 'script.js');
  fs.writeFileSync(file, source);
  const run = spawnSync(RUNNER, [file, ...args],
    { encoding: 'utf8', cwd: dir, maxBuffer: 64 << 20, ...options });
  return { ...run, file, dir };
}

test('the runner exits 0, 1 or 2', () => {
  const rows = [
    { name: 'normal end', source: 'print("ok")', status: 0, stdout: 'ok\n' },
    { name: 'uncaught error', source: '\n\nthrow new Error("broken")', status: 1, stderr: /script\.js:3: Error: broken/ },
    { name: 'syntax error', source: 'let = = ;', status: 1, stderr: /script\.js:1: SyntaxError/ },
    { name: 'thrown value', source: 'throw 42', status: 1, stderr: /script\.js: 42/ },
    { name: 'error from a native', source: 'teError("native", 5)', status: 1, stderr: /script\.js:1: Error: bad native \(5\)/ },
    { name: 'later error', source: 'setTimeout(() => { null.x; }, 1)', status: 1, stderr: /script\.js:1: TypeError/ },
    { name: 'rejected promise', source: 'Promise.reject(new Error("async"))', status: 1, stderr: /Error: async/ },
  ];
  for (const row of rows) {
    const run = runScript(row.source);
    assert.equal(run.status, row.status, `${row.name}: ${run.stderr}`);
    if (row.stdout !== undefined) assert.equal(run.stdout, row.stdout, row.name);
    if (row.stderr) assert.match(run.stderr, row.stderr, row.name);
  }
  const none = spawnSync(RUNNER, [], { encoding: 'utf8' });
  assert.equal(none.status, 2);
  assert.match(none.stderr, /^usage: xmlscript SCRIPT/m);
  const missing = spawnSync(RUNNER, [path.join(tempDir(), 'nothing.js')], { encoding: 'utf8' });
  assert.equal(missing.status, 2);
  assert.match(missing.stderr, /cannot read script .*nothing\.js/);
  assert.match(missing.stderr, /^usage: xmlscript SCRIPT/m);
});

test('the runner reports an error inside a called script function, goes on, and exits 1', () => {
  const run = runScript('print(teCall(() => { throw new Error("inner\\nfailure"); }));\nprint("after");');
  assert.equal(run.status, 1, run.stderr);
  assert.equal(run.stdout, 'call failed\nafter\n');
  assert.equal(run.stderr, `${run.file}:1:28: Error: inner failure (in a handler)\n` +
                           `xmlscript: 1 handler call failed (1 at ${run.file}:1:28)\n`);
});

test('without a hook the engine reports a called function\'s error on stderr', () => {
  const run = spawnSync(process.execPath, ['-e', [
    `const engine = require(${JSON.stringify(path.resolve(process.env.XMLSCRIPT_ENGINE))});`,
    `engine.loadExtension(${JSON.stringify(EXTENSION)});`,
    'engine.onCallError((err) => { throw new Error("hook failed too"); });',
    'teCall(() => { throw new Error("first"); });',
    'engine.onCallError(null);',
    'teCall(() => { throw new Error("second"); });',
    'console.log(engine.lastCallError());',
  ].join('\n')], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, 'second\n');
  assert.equal(run.stderr, 'xmlscript: uncaught error in script function: first\n' +
                           'xmlscript: uncaught error in script function: second\n');
  assert.throws(() => engine.onCallError(5), /expected a function/);
});

test('print converts, joins and writes UTF-8, all of it', () => {
  const run = runScript([
    'print("a", 1, null, undefined, {}, [1, 2], true);',
    'print();',
    'print("\\u00e9\\u{1F600}\\ud800");',
    'print("x".repeat(1 << 20));',
  ].join('\n'));
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.split('\n');
  assert.equal(lines[0], 'a 1 null undefined [object Object] 1,2 true');
  assert.equal(lines[1], '');
  assert.equal(lines[2], '\u00e9\u{1F600}\ufffd');
  assert.equal(lines[3].length, 1 << 20);
  assert.equal(lines.length, 5);
});

test('readFile honours byte-order marks and replaces invalid UTF-8', () => {
  const dir = tempDir();
  const text = 'h\u00e9\u{1F600}';
  const utf16be = Buffer.from(text, 'utf16le').swap16();
  const rows = [
    { name: 'plain utf-8', bytes: Buffer.from(text), text },
    { name: 'utf-8 bom', bytes: Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(text)]), text },
    { name: 'utf-16le bom', bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]), text },
    { name: 'utf-16be bom', bytes: Buffer.concat([Buffer.from([0xfe, 0xff]), utf16be]), text },
    { name: 'invalid utf-8', bytes: Buffer.from([0x61, 0xff, 0x62, 0xc0, 0xaf]), text: 'a\ufffdb\ufffd\ufffd' },
    { name: 'cut sequence', bytes: Buffer.from([0x61, 0xe2, 0x82, 0x62, 0xe2, 0x82]), text: 'a\ufffdb\ufffd' },
    { name: 'encoded surrogate', bytes: Buffer.from([0xed, 0xa0, 0x80, 0x61]), text: '\ufffd\ufffd\ufffda' },
    { name: 'empty', bytes: Buffer.alloc(0), text: '' },
    { name: 'only a bom', bytes: Buffer.from([0xef, 0xbb, 0xbf]), text: '' },
  ];
  rows.forEach((row, i) => {
    const file = path.join(dir, `f${i}.txt`);
    fs.writeFileSync(file, row.bytes);
    const run = runScript(`print(JSON.stringify(readFile(arguments[0])));`, [file]);
    assert.equal(run.status, 0, `${row.name}: ${run.stderr}`);
    assert.equal(JSON.parse(run.stdout), row.text, row.name);
  });
  const gone = path.join(dir, 'gone.txt');
  const run = runScript(`try { readFile(arguments[0]); } catch (e) { print(e instanceof Error, e.message); }`, [gone]);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /^true readFile: cannot read '.*gone\.txt'/);
});

test('readFile decodes any bytes as TextDecoder does, short and long, across pieces', () => {
  const dir = tempDir();
  // Bytes drawn mostly from the ranges that make and break UTF-8 sequences.
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const pool = [0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xa0, 0xed, 0x9f, 0xef, 0xf0, 0x90,
    0xf4, 0x8f, 0xf5, 0xff, 0x00];
  const random = (n) => Buffer.from(Array.from({ length: n }, () =>
    (next() % 3 === 0 ? next() % 256 : pool[next() % pool.length])));
  const piece = 1 << 20;
  const rows = [
    { name: 'random, short', bytes: random(300) },
    { name: 'random, long', bytes: random(20000) },
    { name: 'latin-1, long', bytes: Buffer.from('\u00e9a'.repeat(5000)) },
    { name: 'wide, long', bytes: Buffer.from('\u20ac\u{1F600}x'.repeat(3000)) },
    { name: 'latin-1 then wide', bytes: Buffer.from('\u00e9'.repeat(6000) + '\u20ac') },
    { name: 'a sequence across a piece', bytes: Buffer.from('a'.repeat(piece - 1) + '\u20ac\u00e9') },
    { name: 'cut at the end of a piece', bytes: Buffer.concat([Buffer.from('a'.repeat(piece - 1)), Buffer.from([0xe2])]) },
  ];
  rows.forEach((row, i) => {
    const file = path.join(dir, `d${i}.txt`);
    fs.writeFileSync(file, row.bytes);
    const expected = new TextDecoder('utf-8', { ignoreBOM: true }).decode(row.bytes);
    const run = runScript('var t = readFile(arguments[0]); print(JSON.stringify(t));', [file]);
    assert.equal(run.status, 0, `${row.name}: ${run.stderr}`);
    assert.ok(JSON.parse(run.stdout) === expected, row.name);
  });
});

test('arguments holds the arguments after the script', () => {
  const run = runScript('print(JSON.stringify(arguments), Array.isArray(arguments));', ['one', 'two words', '\u00e9', '']);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, '["one","two words","\u00e9",""] true\n');
  const none = runScript('print(arguments.length);');
  assert.equal(none.stdout, '0\n');
});

test('the runner exposes the plug-in and a script can read a BOM-marked script', () => {
  const dir = tempDir();
  const file = path.join(dir, 'bom.js');
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]),
    Buffer.from('print(typeof TestObj, new TestObj(4).getId(), "\u00e9");')]));
  const run = spawnSync(RUNNER, [file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, 'function 4 \u00e9\n');
});
