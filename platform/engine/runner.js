'use strict';
// xmlscript SCRIPT [ARGS...]: loads the engine addon and the plug-in, gives the
// script print, readFile and arguments, and runs it as a classic script in the
// global scope. Exit status: 0 normal end, 1 uncaught error or a failed
// handler, 2 usage error. A reader that closes standard output early (head)
// ends the run quietly.
//
// The xmlscript wrapper sets XMLSCRIPT_ENGINE_DIR to the folder of the engine
// addons it was built or installed with, where the engine names are looked up.

const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { HandlerErrors, describe } = require('./handler_errors.js');

const USAGE = 'usage: xmlscript SCRIPT [ARGS...]';
const ENGINES = ['v8', 'napi'];

function help() {
  return [
    'usage: xmlscript [-h | --help] SCRIPT [ARGS...]',
    '',
    'Runs the JavaScript file SCRIPT with the XmlParser plug-in; the script gets',
    'print, readFile and arguments (the ARGS). Exit status: 0 normal end, 1 an',
    'uncaught error or a failed handler, 2 a usage error.',
    '',
    'Environment:',
    `  XMLSCRIPT_ENGINE  the engine: ${ENGINES.join(' or ')} (built here: ${builtEngines().join(', ') || 'none'}),`,
    '                    or the path of an engine addon',
    '  XMLSCRIPT_PLUGIN  the path of the plug-in to load instead of the usual one',
    '',
  ].join('\n');
}

function engineFile(name) {
  return path.join(process.env.XMLSCRIPT_ENGINE_DIR || __dirname, `engine_${name}.node`);
}

function builtEngines() {
  return ENGINES.filter((name) => fs.existsSync(engineFile(name)));
}

class UsageError extends Error {}

// XMLSCRIPT_ENGINE is an engine's name or an addon's path; a bare word that
// is neither names no file here, so it is refused rather than handed to
// require, whose "Cannot find module" would not say what the choices are.
function enginePath(choice) {
  if (ENGINES.includes(choice)) {
    const file = engineFile(choice);
    if (!fs.existsSync(file)) {
      throw new Error(`the ${choice} engine is not built here (built: ${builtEngines().join(', ') || 'none'})`);
    }
    return file;
  }
  if (choice.includes('/') || fs.existsSync(choice)) return path.resolve(choice);
  throw new UsageError(`XMLSCRIPT_ENGINE is '${choice}': it takes ${ENGINES.join(', ')} ` +
                       'or the path of an engine addon');
}

function fail(status, message) {
  process.stderr.write(message + '\n');
  process.exitCode = status;
}

// BOM-aware decoding: the mark picks UTF-8, UTF-16LE or UTF-16BE and is not
// part of the text; without one the bytes are UTF-8, invalid ones U+FFFD.
function decodeText(bytes) {
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(3));
  }
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) {
    return new TextDecoder('utf-16le', { ignoreBOM: true }).decode(bytes.subarray(2));
  }
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) {
    // Swapped into little-endian order so no ICU big-endian decoder is needed.
    const body = Buffer.from(bytes.subarray(2));
    const even = body.length - (body.length % 2);
    for (let i = 0; i < even; i += 2) {
      const t = body[i];
      body[i] = body[i + 1];
      body[i + 1] = t;
    }
    return new TextDecoder('utf-16le', { ignoreBOM: true }).decode(body);
  }
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
}

// The engine's reader, once it is loaded, when it has one: it decodes a
// piece at a time and keeps the text outside the heap.
let readUtf8 = null;

// A file without a byte-order mark is read and decoded in one step (by the
// engine, or by node), so no copy of its bytes is left for the collector
// while a script works on the text (a large document would count twice).
function readText(file) {
  const fd = fs.openSync(file, 'r');
  let head;
  try {
    head = Buffer.alloc(3);
    head = head.subarray(0, fs.readSync(fd, head, 0, 3, 0));
  } finally {
    fs.closeSync(fd);
  }
  const marked = (head.length >= 3 && head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf) ||
    (head.length >= 2 && ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff)));
  if (marked) return decodeText(fs.readFileSync(file));
  return readUtf8 !== null ? readUtf8(file) : fs.readFileSync(file, 'utf8');
}

// Standard output is gone: nothing more can be shown, so the run ends with
// the status it has so far and without a word about the pipe.
function outputClosed() {
  process.exit();
}

// A reader on a socket (node's own child pipes are socket pairs) that closes
// with output still unread makes the write fail with ECONNRESET instead.
function isClosedOutput(err) {
  return err !== null && typeof err === 'object' && (err.code === 'EPIPE' || err.code === 'ECONNRESET');
}

// Written directly, so a closed pipe is noticed at the print that meets it
// rather than as an error event after the script has run on.
function writeOut(text) {
  const bytes = Buffer.from(text, 'utf8');
  let done = 0;
  while (done < bytes.length) {
    try {
      done += fs.writeSync(1, bytes, done, bytes.length - done);
    } catch (err) {
      if (isClosedOutput(err)) outputClosed();
      if (err.code !== 'EAGAIN') throw err;
    }
  }
}

function print(...items) {
  writeOut(items.map((item) => String(item)).join(' ') + '\n');
}

function readFile(file) {
  if (arguments.length < 1) throw new TypeError('readFile: expected a path');
  const name = String(file);
  try {
    return readText(name);
  } catch (err) {
    throw new Error(`readFile: cannot read '${name}': ${err.message}`);
  }
}

// "file:line" of the first place in the error's stack that is the script.
function scriptLocation(err, scriptPath) {
  const stack = err !== null && typeof err === 'object' && typeof err.stack === 'string'
    ? err.stack : '';
  const escaped = scriptPath.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(escaped + ':(\\d+)').exec(stack);
  return match ? `${scriptPath}:${match[1]}` : scriptPath;
}

function main(argv) {
  if (argv[0] === '-h' || argv[0] === '--help') {
    writeOut(help());
    return;
  }
  if (argv.length < 1 || argv[0] === '') {
    fail(2, USAGE);
    return;
  }
  const scriptPath = path.resolve(argv[0]);
  let source;
  try {
    source = readText(scriptPath);
  } catch (err) {
    fail(2, `xmlscript: cannot read script '${argv[0]}': ${err.message}\n${USAGE}`);
    return;
  }

  const engineChoice = process.env.XMLSCRIPT_ENGINE;
  const pluginPath = process.env.XMLSCRIPT_PLUGIN;
  if (!engineChoice) {
    fail(1, 'xmlscript: XMLSCRIPT_ENGINE names no engine addon');
    return;
  }
  let engine;
  try {
    engine = require(enginePath(engineChoice));
    if (pluginPath) {
      const answer = engine.loadExtension(path.resolve(pluginPath));
      if (!answer) throw new Error(`the plug-in '${pluginPath}' refused to load`);
    }
    if (typeof engine.readUtf8 === 'function') readUtf8 = (file) => engine.readUtf8(file);
    // The stand-in host's script global ovsdkMainInterface, when it is built.
    const hostScript = process.env.OVSDK_HOST_SCRIPT;
    if (hostScript && fs.existsSync(hostScript)) engine.loadExtension(path.resolve(hostScript));
  } catch (err) {
    fail(err instanceof UsageError ? 2 : 1, `xmlscript: ${err.message}`);
    return;
  }

  const define = (name, value) => Object.defineProperty(globalThis, name, {
    value, writable: true, configurable: true, enumerable: false,
  });
  define('print', print);
  define('readFile', readFile);
  define('arguments', argv.slice(1));

  const handlerErrors = new HandlerErrors(scriptPath, (line) => process.stderr.write(line + '\n'));
  if (typeof engine.onCallError === 'function') engine.onCallError((err) => handlerErrors.record(err));
  process.on('exit', () => {
    const summary = handlerErrors.summary();
    if (summary === null) return;
    process.stderr.write(summary + '\n');
    if (!process.exitCode) process.exitCode = 1;
  });
  const report = (err) => {
    fail(1, `${scriptLocation(err, scriptPath)}: ${describe(err)}`);
  };
  // Nothing can be reported once standard error is gone; without a listener
  // its EPIPE would come back through uncaughtException and write again.
  process.stderr.on('error', () => {});
  // console.log goes through process.stdout, whose failures arrive as events.
  process.stdout.on('error', (err) => {
    if (isClosedOutput(err)) outputClosed();
    report(err);
  });
  // Making process.stdout turns a pipe non-blocking, and print's direct
  // writes would then spin on EAGAIN while a slow reader catches up.
  if (process.stdout._handle && typeof process.stdout._handle.setBlocking === 'function') {
    process.stdout._handle.setBlocking(true);
  }
  process.on('uncaughtException', report);
  process.on('unhandledRejection', report);
  try {
    vm.runInThisContext(source, { filename: scriptPath });
  } catch (err) {
    report(err);
  }
}

// No process.exit: a natural end flushes stdout and lets the environment tear
// down, which runs the delete callbacks of the objects still alive.
main(process.argv.slice(2));
