'use strict';
// The xmlscript runner with the XmlParser plug-in, run as a user runs it:
// how it reports handlers that throw, its exit status, and a reader that
// closes standard output early.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RUNNER = process.env.XMLSCRIPT;
const DEADLINE = { timeout: 60000 };

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'runner-test-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

let scripts = 0;
function writeScript(lines) {
  const file = path.join(dir, `script${++scripts}.js`);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

function run(file, args = []) {
  return spawnSync(RUNNER, [file, ...args], { encoding: 'utf8', cwd: dir, maxBuffer: 64 << 20, timeout: 120000 });
}

test('a throwing handler is reported once per error and place, parsing goes on, status 1', DEADLINE, () => {
  const file = writeScript([
    'const p = new XmlParser("UTF-8");',
    'const seen = [];',
    'p.startElementHandler = function (name) {',
    '  seen.push(name);',
    '  if (name === "b") throw new Error("no b here");',
    '  if (name === "c") null.x;',
    '};',
    'print(p.parse("<a><b/><c/><b/><b/><d/></a>", true), seen.join(","));',
  ]);
  const r = run(file);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stdout, '1 a,b,c,b,b,d\n');
  assert.equal(r.stderr, [
    `${file}:5:27: Error: no b here (in a handler)`,
    `${file}:6:26: TypeError: Cannot read properties of null (reading 'x') (in a handler)`,
    `xmlscript: 4 handler calls failed (3 at ${file}:5:27, 1 at ${file}:6:26)`,
    '',
  ].join('\n'));
});

test('the place is the script\'s own frame, also when the error comes from a global', DEADLINE, () => {
  const file = writeScript([
    'const p = new XmlParser("UTF-8");',
    'p.characterDataHandler = function (text) {',
    '  readFile("no-such-file.xml");',
    '};',
    'p.parse("<a>x</a>", true);',
  ]);
  const r = run(file);
  assert.equal(r.status, 1, r.stderr);
  assert.match(r.stderr, new RegExp(`^${escape(file)}:3:3: Error: readFile: cannot read 'no-such-file\\.xml': .* \\(in a handler\\)\\n`));
  assert.match(r.stderr, new RegExp(`xmlscript: 1 handler call failed \\(1 at ${escape(file)}:3:3\\)\\n$`));
});

test('distinct messages at one place each get their line; a flood is only counted', DEADLINE, () => {
  const file = writeScript([
    'const p = new XmlParser("UTF-8");',
    'p.startElementHandler = function (name) { if (name !== "r") throw name; };',
    'let doc = "<r>";',
    'for (let i = 0; i < 30; i++) doc += "<e" + i + "/><e" + i + "/>";',
    'p.parse(doc + "</r>", true);',
    'print("done");',
  ]);
  const r = run(file);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stdout, 'done\n');
  const lines = r.stderr.trimEnd().split('\n');
  // A thrown string has no stack: the script alone is the place.
  for (let i = 0; i < 20; i++) assert.equal(lines[i], `${file}: e${i} (in a handler)`);
  assert.equal(lines[20], 'xmlscript: more handler errors; from here on they are only counted');
  assert.equal(lines[21], `xmlscript: 60 handler calls failed (60 at ${file})`);
  assert.equal(lines.length, 22);
});

test('handler errors of later parses count, and an uncaught error is reported beside them', DEADLINE, () => {
  const later = writeScript([
    'const p = new XmlParser("UTF-8");',
    'p.endElementHandler = function () { throw new RangeError("late"); };',
    'setTimeout(() => { print(p.parse("<a/>", true)); }, 1);',
  ]);
  let r = run(later);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stdout, '1\n');
  assert.equal(r.stderr, `${later}:2:43: RangeError: late (in a handler)\n` +
                         `xmlscript: 1 handler call failed (1 at ${later}:2:43)\n`);

  const both = writeScript([
    'const p = new XmlParser("UTF-8");',
    'p.commentHandler = function () { throw new Error("in comment"); };',
    'p.parse("<a><!--x--></a>", true);',
    'throw new Error("after parsing");',
  ]);
  r = run(both);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stderr, `${both}:2:40: Error: in comment (in a handler)\n` +
                         `${both}:4: Error: after parsing\n` +
                         `xmlscript: 1 handler call failed (1 at ${both}:2:40)\n`);
});

test('handlers that do not throw leave the status 0 and stderr empty', DEADLINE, () => {
  const file = writeScript([
    'const p = new XmlParser("UTF-8");',
    'p.startElementHandler = function (name) { try { null.x; } catch (e) { print("caught"); } };',
    'print(p.parse("<a/>", true));',
  ]);
  const r = run(file);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'caught\n1\n');
  assert.equal(r.stderr, '');
});

// Runs file with a reader that takes the first chunk of output and closes
// the pipe; answers { status, signal, first, stderr }.
function runUntilClosed(file) {
  return new Promise((resolve, reject) => {
    const child = spawn(RUNNER, [file], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    let first = null;
    let stderr = '';
    child.stdout.once('data', (chunk) => {
      first = chunk.toString('utf8');
      child.stdout.destroy();
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, first, stderr }));
  });
}

test('a reader that closes standard output ends the run quietly with status 0', DEADLINE, async () => {
  const rows = [
    { name: 'print', lines: ['for (let i = 0; i < 1e6; i++) print("line " + i);'] },
    { name: 'console.log', lines: ['for (let i = 0; i < 1e6; i++) console.log("line " + i);'] },
    { name: 'print in a handler', lines: [
      'const p = new XmlParser("UTF-8");',
      'p.startElementHandler = function (name) { print(name); };',
      'p.parse("<r>" + "<e/>".repeat(1e6) + "</r>", true);',
    ] },
  ];
  for (const row of rows) {
    const r = await runUntilClosed(writeScript(row.lines));
    assert.equal(r.signal, null, row.name);
    assert.equal(r.status, 0, `${row.name}: ${r.stderr}`);
    assert.equal(r.stderr, '', row.name);
    assert.ok(r.first !== null && r.first.length > 0, row.name);
  }
});

test('a closed output does not hide handlers that failed before it', DEADLINE, async () => {
  const file = writeScript([
    'const p = new XmlParser("UTF-8");',
    'p.startElementHandler = function (name) { if (name === "r") throw new Error("root"); print(name); };',
    'p.parse("<r>" + "<e/>".repeat(1e6) + "</r>", true);',
  ]);
  const r = await runUntilClosed(file);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stderr, `${file}:2:67: Error: root (in a handler)\n` +
                         `xmlscript: 1 handler call failed (1 at ${file}:2:67)\n`);
});

function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

test('a script whose path holds " (" is placed by its whole path', DEADLINE, () => {
  const sub = path.join(dir, 'a (1)');
  fs.mkdirSync(sub);
  const file = path.join(sub, 'throw.js');
  fs.writeFileSync(file, [
    'const p = new XmlParser("UTF-8");',
    'p.startElementHandler = function () { throw new Error("boom"); };',
    'p.parse("<a/>", true);',
  ].join('\n') + '\n');
  const r = run(file);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stderr, `${file}:2:45: Error: boom (in a handler)\n` +
                         `xmlscript: 1 handler call failed (1 at ${file}:2:45)\n`);
});

test('a closed standard error ends a run whose handlers keep failing', DEADLINE, async () => {
  const file = writeScript([
    'const p = new XmlParser("UTF-8");',
    'let n = 0;',
    'p.startElementHandler = function () { throw new Error("bad " + (n++)); };',
    'p.parse("<r>" + "<e/>".repeat(1e5) + "</r>", true);',
  ]);
  const r = await new Promise((resolve, reject) => {
    const child = spawn(RUNNER, [file], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.stderr.once('data', () => child.stderr.destroy());
    child.on('error', reject);
    child.on('close', (status, signal) => { clearTimeout(timer); resolve({ status, signal }); });
  });
  assert.equal(r.signal, null);
  assert.equal(r.status, 1);
});

// The engine addons the runner itself would load: beside the one the tests
// name, as the build lays them out.
const ENGINE_DIR = path.dirname(path.resolve(process.env.XMLSCRIPT_ENGINE));

function runWithEngine(engine, args) {
  const env = { ...process.env, XMLSCRIPT_ENGINE: engine };
  return spawnSync(RUNNER, args, { encoding: 'utf8', cwd: dir, env, timeout: 120000 });
}

// Prints the engine addon mapped into the process, so a test sees which one ran.
const loadedEngine = writeScript([
  'const p = new XmlParser("UTF-8");',
  'print(p.parse("<a/>", true));',
  'const maps = readFile("/proc/self/maps").split("\\n");',
  'print([...new Set(maps.map((l) => (/\\/(engine_\\w+\\.node)$/.exec(l) || [])[1]).filter(Boolean))].join(" "));',
]);

test('XMLSCRIPT_ENGINE takes an engine by name, or an addon by path', DEADLINE, () => {
  const rows = [
    { engine: 'napi', addon: 'engine_napi.node' },
    { engine: 'v8', addon: 'engine_v8.node' },
    { engine: path.join(ENGINE_DIR, 'engine_napi.node'), addon: 'engine_napi.node' },
  ];
  for (const row of rows) {
    if (!fs.existsSync(path.join(ENGINE_DIR, row.addon))) continue;
    const r = runWithEngine(row.engine, [loadedEngine]);
    assert.equal(r.status, 0, `${row.engine}: ${r.stderr}`);
    assert.equal(r.stdout, `1\n${row.addon}\n`, row.engine);
    assert.equal(r.stderr, '', row.engine);
  }
});

test('an engine name that is not built, or an unknown one, is refused with the choices', DEADLINE, () => {
  // A build without the V8 engine: the runner itself over a folder holding
  // only the Node-API addon.
  const napiOnly = path.join(dir, 'napi-only');
  fs.mkdirSync(napiOnly);
  fs.symlinkSync(path.join(ENGINE_DIR, 'engine_napi.node'), path.join(napiOnly, 'engine_napi.node'));
  const runner = path.resolve(__dirname, '../../platform/engine/runner.js');
  const env = { ...process.env, XMLSCRIPT_ENGINE_DIR: napiOnly, XMLSCRIPT_ENGINE: 'v8' };
  let r = spawnSync(process.execPath, [runner, loadedEngine], { encoding: 'utf8', cwd: dir, env, timeout: 120000 });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'xmlscript: the v8 engine is not built here (built: napi)\n');
  r = spawnSync(process.execPath, [runner, loadedEngine], { encoding: 'utf8', cwd: dir, env: { ...env, XMLSCRIPT_ENGINE: 'napi' }, timeout: 120000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, '1\nengine_napi.node\n');

  for (const engine of ['v9', 'NAPI', 'node']) {
    r = runWithEngine(engine, [loadedEngine]);
    assert.equal(r.status, 2, engine);
    assert.equal(r.stdout, '', engine);
    assert.equal(r.stderr, `xmlscript: XMLSCRIPT_ENGINE is '${engine}': ` +
                           'it takes v8, napi or the path of an engine addon\n', engine);
  }
});

test('-h and --help print the usage on stdout and end with status 0', DEADLINE, () => {
  for (const flag of ['-h', '--help']) {
    const r = spawnSync(RUNNER, [flag], { encoding: 'utf8', cwd: dir, timeout: 120000 });
    assert.equal(r.status, 0, `${flag}: ${r.stderr}`);
    assert.equal(r.stderr, '', flag);
    assert.match(r.stdout, /^usage: xmlscript \[-h \| --help\] SCRIPT \[ARGS\.\.\.\]\n/, flag);
    assert.match(r.stdout, /XMLSCRIPT_ENGINE.*v8.*napi/, flag);
  }
});
