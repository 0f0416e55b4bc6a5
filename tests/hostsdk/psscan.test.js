'use strict';
// psscan as a user runs it: its usage, what it says about a file it cannot
// open, the error text beside a failed scan's fields, the fields of each
// kind of file, and what it leaves in its temporary folder.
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
    assert.equal(f.size, 12, row.name);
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

const PS_FIELDS = ['result', 'isPdf', 'cmykProcess', 'cyanPlate', 'magentaPlate', 'yellowPlate', 'blackPlate',
  'pages', 'boundingBox', 'hiResBoundingBox', 'imageData', 'iccProfileLength'];

test('each kind of file shows only the fields its scan reads', DEADLINE, () => {
  const pdf = put('k.pdf', '%PDF-1.4\n%%Pages: 3\n<< /Type /Page /Rotate 90 /MediaBox [0 0 612 792] >>\n');
  const ps = put('k.ps', '%!PS\n%%Pages: 3\n%%BoundingBox: 1 2 3 4\n');
  const rows = [
    { name: 'pdf', args: [pdf], keys: ['result', 'isPdf', 'rotate', 'boundingBox'] },
    { name: 'pdf asked for a copy', args: ['--copy', pdf], keys: ['result', 'isPdf', 'rotate', 'boundingBox'] },
    { name: 'postscript', args: [ps], keys: PS_FIELDS },
  ];
  for (const row of rows) {
    const r = psscan(...row.args);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual([...fields(r.stdout).keys()], row.keys, row.name);
  }
  const f = fields(psscan(pdf).stdout);
  assert.equal(f.get('isPdf'), '1');
  assert.equal(f.get('rotate'), '90');
  assert.equal(f.get('boundingBox'), '0 0 612 792');
  assert.equal(fields(psscan(ps).stdout).get('pages'), '3');
});

// A copy that cannot be written (the file size limit stands in for a full
// disk) fails the scan, and its partial copy goes with psscan's folder.
test('a failed copy leaves no temporary folder behind', DEADLINE, () => {
  const own = fs.mkdtempSync(path.join(dir, 'full-'));
  const file = put('big.ps', '%!PS\n' + '0 0 moveto 10 10 lineto clip stroke\n'.repeat(40000));
  const limited = (...args) => spawnSync('/bin/sh',
    ['-c', 'trap "" XFSZ; ulimit -f 16 && exec "$0" "$@"', PSSCAN, ...args],
    { encoding: 'utf8', env: { ...process.env, TMPDIR: own }, timeout: 120000 });
  const r = limited('--copy', file);
  assert.equal(r.status, 1, r.stderr);
  const f = fields(r.stdout);
  assert.equal(f.get('result'), '5');
  assert.ok(r.stdout.endsWith('\ncopy \n'), r.stdout);
  assert.equal(r.stderr, `psscan: ${file}: Disk Full (5)\n`);
  assert.deepEqual(fs.readdirSync(own), []);
  // Under the same limit a scan without a copy succeeds and leaves nothing.
  assert.equal(limited(file).status, 0);
  assert.deepEqual(fs.readdirSync(own), []);
});
