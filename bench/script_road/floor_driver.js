'use strict';
// node floor_driver.js FLOOR_ADDON SCRIPT [ARGS...]
//
// Runs a counting script the way xmlscript does (classic script, globals
// print, readFile and arguments), but with an XmlParser made of the floor
// addon alone, so the very same script and handlers run on both roads.
// FLOOR_LOOKUP_EACH_EVENT=1 makes the addon look the handlers up on every
// event, as the library does.

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const [addonPath, scriptPath, ...args] = process.argv.slice(2);
if (!addonPath || !scriptPath) {
  process.stderr.write('usage: node floor_driver.js FLOOR_ADDON SCRIPT [ARGS...]\n');
  process.exit(2);
}
const floor = require(path.resolve(addonPath));
const lookupEachEvent = process.env.FLOOR_LOOKUP_EACH_EVENT === '1';

// The runner's decoding for a file without a byte-order mark.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

class XmlParser {
  constructor(encoding) {
    this.parser = floor.create(encoding === undefined ? undefined : String(encoding));
  }

  parse(text, isFinal) {
    return floor.parse(this.parser, this, String(text), Boolean(isFinal), lookupEachEvent);
  }

  getErrorCode() {
    return floor.errorCode(this.parser);
  }

  getErrorString(code) {
    return floor.errorString(Number(code));
  }

  // Like the library's class: events without a script handler go to these.
  startElementHandler() {}
  endElementHandler() {}
  characterDataHandler() {}
}

const define = (name, value) => Object.defineProperty(globalThis, name, {
  value, writable: true, configurable: true, enumerable: false,
});
define('print', (...items) => process.stdout.write(items.map(String).join(' ') + '\n'));
define('readFile', (file) => decoder.decode(fs.readFileSync(String(file))));
define('arguments', args);
define('XmlParser', XmlParser);

const file = path.resolve(scriptPath);
vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
