// Collections in the middle of parses change nothing: James Clark's suite fed
// in 7-character pieces gives the same outcome and event log per document
// with gc() called from the handlers every 300 events under
// --stress-compaction as in a plain run.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SUITE_DIR = process.env.XMLTEST_DIR;
const SUITE = path.join(SUITE_DIR || '', 'xmltest');
const SCRIPT = path.join(__dirname, 'gc_stress_events.js');

function skipReason() {
  if (!SUITE_DIR) return 'XMLTEST_DIR is not set';
  if (fs.existsSync(SUITE)) return false;
  const skipped = path.join(SUITE_DIR, 'SKIPPED');
  return fs.existsSync(skipped) ? fs.readFileSync(skipped, 'utf8').trim() : false;
}

function digests(flags, env) {
  const run = spawnSync(process.execPath, [...flags, SCRIPT, SUITE], {
    env: { ...process.env, ...env }, encoding: 'utf8', maxBuffer: 64 << 20, timeout: 600000,
  });
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split('\n').filter(Boolean);
}

test('event logs do not depend on when collections run', { skip: skipReason() }, () => {
  const plain = digests([], {});
  assert.ok(plain.length > 500, `${plain.length} documents`);
  const stressed = digests(['--expose-gc', '--stress-compaction'], { GC_EVERY: '300' });
  assert.deepEqual(stressed, plain);
});
