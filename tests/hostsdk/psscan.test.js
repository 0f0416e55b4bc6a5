'use strict';
// psscan as a user runs it: its usage, what it says about a file it cannot
// open, and the error text beside a failed scan's fields.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const PSSCAN = process.env.PSSCAN;
const USAGE = 'usage: psscan FILE [--copy]\n';
const DEADLINE = { timeout: 60000 };

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'psscan-test-'));
test.after(() => {
  fs.chmodSync(dir, 0o700);
  fs.rmSync(dir, { recursive: true, force: true });
});

// psscan's temporary folders (and copies) land in dir as well.
function psscan(...args) {
  return spawnSync(PSSCAN, args, { encoding: 'utf8', env: { ...process.env, TMPDIR: dir }, timeout: 120000 });
}

function put(name, text) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, text);
  return file;
}

function fields(stdout) {
  return new Map(stdout.trimEnd().split('\n').map((line) => {
    const space = line.indexOf(' ');
    return [line.slice(0, space), line.slice(space + 1)];
  }));
}

test('usage: no file, -h, --help, an unknown option or a second file', DEADLINE, () => {
  const rows = [
    { name: 'nothing', args: [], stderr: USAGE },
    { name: '-h', args: ['-h'], stderr: USAGE },
    { name: '--help', args: ['--help'], stderr: USAGE },
    { name: 'help beside a file', args: [put('u.ps', '%!PS\n'), '--help'], stderr: USAGE },
    { name: 'only --copy', args: ['--copy'], stderr: USAGE },
    { name: 'unknown option', args: ['-x', 'file.ps'], stderr: "psscan: unknown option '-x'\n" + USAGE },
    { name: 'two files', args: ['a.ps', 'b.ps'], stderr: USAGE },
  ];
  for (const row of rows) {
    const r = psscan(...row.args);
    assert.equal(r.status, 2, row.name);
    assert.equal(r.stdout, '', row.name);
    assert.equal(r.stderr, row.stderr, row.name);
  }
});

test('a file that cannot be opened is named with the reason, and nothing is scanned', DEADLINE, async () => {
  const socketPath = path.join(dir, 'socket.ps');
  const server = net.createServer();
  await new Promise((resolve) => server.listen(socketPath, resolve));
  // A FIFO with no writer would block the scan's reads for ever.
  const fifo = path.join(dir, 'fifo.ps');
  assert.equal(spawnSync('/usr/bin/mkfifo', [fifo]).status, 0);
  try {
    const rows = [
      { name: 'missing', file: path.join(dir, 'absent.ps'), reason: 'No such file or directory' },
      { name: 'folder', file: dir, reason: 'Is a directory' },
      { name: 'socket', file: socketPath, reason: 'No such device or address' },
      { name: 'fifo', file: fifo, reason: 'not a regular file' },
    ];
    if (process.getuid() !== 0) {
      const locked = put('locked.ps', '%!PS\n');
      fs.chmodSync(locked, 0);
      rows.push({ name: 'not readable', file: locked, reason: 'Permission denied' });
    }
    for (const row of rows) {
      const r = psscan(row.file);
      assert.equal(r.status, 1, row.name);
      assert.equal(r.stdout, '', row.name);
      assert.equal(r.stderr, `psscan: ${row.file}: ${row.reason}\n`, row.name);
    }
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
});

test('a failed scan keeps its fields and names the error on stderr', DEADLINE, () => {
  const rows = [
    { name: 'too short', text: 'ab', result: 4, error: 'File Too Short' },
    { name: 'mangled profile', text: '%!PS\n%%BeginICCProfile: x\n',
      result: 6, error: 'File Mangled' },
  ];
  for (const row of rows) {
    const file = put(`${row.result}.ps`, row.text);
    const r = psscan(file);
    assert.equal(r.status, 1, row.name);
    const f = fields(r.stdout);
    assert.equal(f.size, 13, row.name);
    assert.equal(f.get('result'), String(row.result), row.name);
    assert.equal(r.stderr, `psscan: ${file}: ${row.error} (${row.result})\n`, row.name);
  }
});

test('a scan that succeeds prints its fields and nothing on stderr', DEADLINE, () => {
  const file = put('good.ps', '%!PS\n%%Pages: 2\n0 0 1 1 rectclip\n');
  let r = psscan(file);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');
  assert.equal(fields(r.stdout).get('pages'), '2');

  r = psscan('--copy', file);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');
  const copy = fields(r.stdout).get('copy');
  assert.ok(copy.startsWith(dir + '/'), copy);
  assert.equal(fs.readFileSync(copy, 'utf8'), '%!PS\n%%Pages: 2\n0 0 1 1 rectclip initclip\n');
});
