// What the plug-in exports: the class's entry and table functions, never the
// bridges, whose expat-callback names would clash with a host's own symbols.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const childProcess = require('node:child_process');
const { EVENTS } = require('../support/xml_events.js');

function exportedNames(file) {
  const out = childProcess.execFileSync('nm', ['-D', '--defined-only', file], { encoding: 'utf8' });
  return new Set(out.split('\n').map((line) => line.trim().split(/\s+/)[2]).filter(Boolean));
}

test('entry points and table functions are exported, the bridges are not', () => {
  const names = exportedNames(process.env.XMLSCRIPT_PLUGIN);
  for (const wanted of ['ExtensionLoadFunc', 'LoadLibrary_XmlParser', 'XmlParserFuncTable',
                        'XmlParserParse', 'XmlParserDestructor', 'XmlParserStartElementHandler']) {
    assert.ok(names.has(wanted), `${wanted} is not exported`);
  }
  const bridges = Object.keys(EVENTS).filter((bridge) => names.has(bridge));
  assert.deepStrictEqual(bridges, []);
});
