// James Clark's XML test suite: every valid standalone document through
// examples/canonical.js against its canonical form, every not-well-formed
// standalone document refused. Documents the design keeps from passing are
// listed with the reason in xmltest_exceptions.js; a listed one that starts
// to pass fails the test too, so the list stays true.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { loadXmlParser } = require('../support/xml_events.js');
const { EXAMPLES, readFileLikeRunner, compileInProcess, runScript } =
  require('../support/script_runner.js');
const exceptions = require('./xmltest_exceptions.js');

const { XmlParser } = loadXmlParser();
const SUITE_DIR = process.env.XMLTEST_DIR;
const SUITE = path.join(SUITE_DIR || '', 'xmltest');
const CANONICAL = path.join(EXAMPLES, 'canonical.js');

function unavailable() {
  if (!SUITE_DIR) return 'XMLTEST_DIR is not set';
  if (fs.existsSync(path.join(SUITE, 'valid', 'sa', 'out'))) return null;
  const skipped = path.join(SUITE_DIR, 'SKIPPED');
  if (fs.existsSync(skipped)) return fs.readFileSync(skipped, 'utf8').trim();
  return null;  // not skipped, so missing files are a failure below
}

function documents(dir) {
  return fs.readdirSync(path.join(SUITE, dir)).filter((f) => f.endsWith('.xml')).sort();
}

// Compares the outcome with the exception list; fails on an unlisted failure,
// on a listed document that passes, and on a listed name that is no document.
function judge(t, label, results, listed) {
  const names = new Set(results.map((r) => r.file));
  const unlisted = results.filter((r) => !r.pass && !(r.file in listed));
  const nowPassing = results.filter((r) => r.pass && r.file in listed);
  const unknown = Object.keys(listed).filter((f) => !names.has(f));
  const passed = results.filter((r) => r.pass).length;
  t.diagnostic(`${label}: ${passed}/${results.length} passed, ${Object.keys(listed).length} listed as design exceptions`);
  const problems = [
    ...unlisted.map((r) => `${r.file} fails: ${r.why}`),
    ...nowPassing.map((r) => `${r.file} passes now: take it off the list ("${listed[r.file]}")`),
    ...unknown.map((f) => `${f} is listed but is no document of ${label}`),
  ];
  assert.deepStrictEqual(problems, []);
}

function firstDifference(got, want) {
  let i = 0;
  while (i < got.length && got[i] === want[i]) i++;
  return `differs at character ${i}: got ${JSON.stringify(got.slice(i, i + 40))}, ` +
         `want ${JSON.stringify(want.slice(i, i + 40))}`;
}

// print ends its output with a line feed; the canonical files have none.
function expectedOutput(file) {
  return fs.readFileSync(path.join(SUITE, 'valid', 'sa', 'out', file), 'utf8') + '\n';
}

test('valid/sa documents in canonical form', (t) => {
  const reason = unavailable();
  if (reason) return t.skip(reason);
  const canonical = compileInProcess(CANONICAL);
  const results = documents('valid/sa').map((file) => {
    const { output, error } = canonical([path.join(SUITE, 'valid', 'sa', file)]);
    if (error) return { file, pass: false, why: String(error.message) };
    const want = expectedOutput(file);
    return { file, pass: output === want, why: output === want ? '' : firstDifference(output, want) };
  });
  judge(t, 'valid/sa', results, exceptions.valid);
});

test('not-wf/sa documents are refused', (t) => {
  const reason = unavailable();
  if (reason) return t.skip(reason);
  const results = documents('not-wf/sa').map((file) => {
    const parser = new XmlParser('UTF-8');
    const status = parser.parse(readFileLikeRunner(path.join(SUITE, 'not-wf', 'sa', file)), true);
    const code = parser.getErrorCode();
    const pass = status === 0 && code !== 0;
    return { file, pass, why: `parse returned ${status}, error code ${code}` };
  });
  judge(t, 'not-wf/sa', results, exceptions.notWf);
});

// The example itself, end to end through the runner, on documents that use
// the runner's readFile (byte-order marks) and the script's entity expansion.
const END_TO_END = ['001.xml', '012.xml', '040.xml', '049.xml', '050.xml', '051.xml',
                    '068.xml', '088.xml', '097.xml', '114.xml', '115.xml'];

test('canonical.js through xmlscript', async (t) => {
  const reason = unavailable();
  if (reason) return t.skip(reason);
  const runs = await Promise.all(END_TO_END.map(async (file) => {
    const r = await runScript(CANONICAL, [path.join(SUITE, 'valid', 'sa', file)]);
    return { file, status: r.status, stderr: r.stderr, stdout: r.stdout.toString('utf8') };
  }));
  for (const r of runs) {
    assert.deepStrictEqual([r.file, r.status, r.stderr, r.stdout],
                           [r.file, 0, '', expectedOutput(r.file)]);
  }
});
