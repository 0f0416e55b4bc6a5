'use strict';
// xmlscript SCRIPT [ARGS...]: loads the engine addon and the plug-in, gives the
// script print, readFile and arguments, and runs it as a classic script in the
// global scope. Exit status: 0 normal end, 1 uncaught error, 2 usage error.

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const USAGE = 'usage: xmlscript SCRIPT [ARGS...]';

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

function readText(file) {
  return decodeText(fs.readFileSync(file));
}

function print(...items) {
  process.stdout.write(items.map((item) => String(item)).join(' ') + '\n');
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

function describe(err) {
  if (err instanceof Error || (err !== null && typeof err === 'object' && 'message' in err)) {
    const name = err.name ? `${err.name}: ` : '';
    return name + err.message;
  }
  try {
    return String(err);
  } catch (_) {
    return '(unprintable error)';
  }
}

function main(argv) {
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

  const enginePath = process.env.XMLSCRIPT_ENGINE;
  const pluginPath = process.env.XMLSCRIPT_PLUGIN;
  if (!enginePath) {
    fail(1, 'xmlscript: XMLSCRIPT_ENGINE names no engine addon');
    return;
  }
  try {
    const engine = require(path.resolve(enginePath));
    if (pluginPath) {
      const answer = engine.loadExtension(path.resolve(pluginPath));
      if (!answer) throw new Error(`the plug-in '${pluginPath}' refused to load`);
    }
    // The stand-in host's script global ovsdkMainInterface, when it is built.
    const hostScript = process.env.OVSDK_HOST_SCRIPT;
    if (hostScript && fs.existsSync(hostScript)) engine.loadExtension(path.resolve(hostScript));
  } catch (err) {
    fail(1, `xmlscript: ${err.message}`);
    return;
  }

  const define = (name, value) => Object.defineProperty(globalThis, name, {
    value, writable: true, configurable: true, enumerable: false,
  });
  define('print', print);
  define('readFile', readFile);
  define('arguments', argv.slice(1));

  const report = (err) => {
    fail(1, `${scriptLocation(err, scriptPath)}: ${describe(err)}`);
  };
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
