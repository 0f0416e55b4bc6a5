'use strict';
// ./build.sh run as a user meets it: started from any folder, it runs the
// script with relative paths meaning what they mean there; JOBS is checked.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BUILD_SH = path.resolve(__dirname, '../../build.sh');
const DEADLINE = { timeout: 120000 };

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'build-script-test-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

function buildSh(args, env = {}) {
  return spawnSync(BUILD_SH, args, { cwd: dir, encoding: 'utf8', env: { ...process.env, ...env }, timeout: 600000 });
}

test('run resolves a relative script and its arguments in the caller\'s folder', DEADLINE, () => {
  fs.mkdirSync(path.join(dir, 'docs'));
  fs.writeFileSync(path.join(dir, 'docs', 'doc.xml'), '<a><b/></a>');
  fs.writeFileSync(path.join(dir, 'names.js'), [
    'const p = new XmlParser("UTF-8");',
    'p.startElementHandler = (name) => print(name);',
    'print(arguments.join("|"));',
    'print(p.parse(readFile(arguments[0]), true));',
  ].join('\n'));
  const r = buildSh(['run', 'names.js', 'docs/doc.xml', 'plain word']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'docs/doc.xml|plain word\na\nb\n1\n');
});

test('run without a script runs the example from anywhere', DEADLINE, () => {
  const r = buildSh(['run']);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^<\?xml-stylesheet /);
  assert.match(r.stdout, /^catalog xmlns=/m);
});

test('JOBS must be a positive number', DEADLINE, () => {
  for (const jobs of ['0', 'x', '-3', '2 3']) {
    const r = buildSh(['run'], { JOBS: jobs });
    assert.equal(r.status, 2, jobs);
    assert.equal(r.stdout, '', jobs);
    assert.equal(r.stderr, `build.sh: JOBS must be a positive number, not '${jobs}'\n`, jobs);
  }
  const r = buildSh(['run', path.join(dir, 'names.js'), path.join(dir, 'docs', 'doc.xml')], { JOBS: '2' });
  assert.equal(r.status, 0, r.stderr);
});
