// Runs xmlscript scripts, either through the real runner (a child process)
// or in this process with the runner's three globals stood in for, so a test
// can put many files through one script quickly.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const EXAMPLES = path.resolve(__dirname, '../../examples');

// The runner's readFile: a byte-order mark selects UTF-8, UTF-16LE or
// UTF-16BE and is removed; otherwise UTF-8, invalid bytes becoming U+FFFD.
function readFileLikeRunner(file) {
  const bytes = fs.readFileSync(file);
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    return bytes.subarray(3).toString('utf8');
  }
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return bytes.subarray(2).toString('utf16le');
  if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    const swapped = Buffer.from(bytes.subarray(2));
    swapped.swap16();
    return swapped.toString('utf16le');
  }
  return bytes.toString('utf8');
}

// Compiles a script once; the result runs it with the given arguments and
// answers { output, error } (output as print wrote it, error the uncaught one).
function compileInProcess(scriptPath) {
  const source = fs.readFileSync(scriptPath, 'utf8');
  // A classic script: sloppy mode, so 'arguments' may be a parameter name.
  const body = new Function('print', 'readFile', 'arguments', source);
  return (args) => {
    let output = '';
    const print = (...parts) => { output += parts.map(String).join(' ') + '\n'; };
    try {
      body(print, readFileLikeRunner, Array.from(args));
      return { output, error: null };
    } catch (error) {
      return { output, error };
    }
  };
}

// Runs SCRIPT ARGS... through build/xmlscript; answers { status, stdout, stderr }.
function runScript(script, args = [], options = {}) {
  return new Promise((resolve) => {
    childProcess.execFile(process.env.XMLSCRIPT, [script, ...args],
                          { encoding: 'buffer', maxBuffer: 64 << 20, ...options },
                          (error, stdout, stderr) => {
                            resolve({ status: error ? error.code : 0, stdout, stderr: stderr.toString() });
                          });
  });
}

module.exports = { EXAMPLES, readFileLikeRunner, compileInProcess, runScript };
