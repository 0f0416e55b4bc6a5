'use strict';
// node op_counts.js ENGINE PLUGIN SCRIPT DOC
//
// Runs a counting script on the library's road the way xmlscript does, then
// prints how often each engine operation ran, in total and per parse event
// (the events being the script's printed counts). Where the library's time
// goes is read off this table next to a profile.

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const OPS = ['AddLibrary', 'CreateVariable', 'PutString', 'PutNumber', 'PutLong', 'ReturnNumber',
  'GetCurrentThisVariable', 'GetObjectData', 'SetObjectData', 'SetObjectCallbacks',
  'GetStringDatum', 'GetBooleanDatum', 'GetNumberDatum', 'MemberInternal', 'IndexMemberEx',
  'GetNextMemberEx', 'GlobalObjectEx', 'CreateStack', 'Push', 'DestroyStack', 'CallFunctionEx',
  'CreateSiblingVariable', 'GetFunction', 'GetString', 'LibErrorPrintf'];

const [enginePath, pluginPath, scriptPath, ...args] = process.argv.slice(2);
if (!enginePath || !pluginPath || !scriptPath) {
  process.stderr.write('usage: node op_counts.js ENGINE PLUGIN SCRIPT [ARGS...]\n');
  process.exit(2);
}
const engine = require(path.resolve(enginePath));
if (!engine.loadExtension(path.resolve(pluginPath))) throw new Error('the plug-in refused to load');

const printed = [];
const define = (name, value) => Object.defineProperty(globalThis, name, {
  value, writable: true, configurable: true, enumerable: false,
});
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
define('print', (...items) => {
  const line = items.map(String).join(' ');
  printed.push(line);
  process.stdout.write(line + '\n');
});
define('readFile', (file) => decoder.decode(fs.readFileSync(String(file))));
define('arguments', args);

engine.resetCounters();
const file = path.resolve(scriptPath);
vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });

// Events = start + end + text of the script's "events ..." line.
let events = 0;
let attributes = 0;
for (const line of printed) {
  if (!line.startsWith('events ')) continue;
  for (const item of line.split(' ').slice(1)) {
    const [key, value] = item.split('=');
    if (key === 'start' || key === 'end' || key === 'text') events += Number(value);
    if (key === 'attributes') attributes += Number(value);
  }
}
print(`operation                 calls   per event   (events ${events}, attribute strings ${attributes})`);
let all = 0;
for (const op of OPS) {
  const n = engine.callCount(op);
  all += n;
  if (n > 0) print(`${op.padEnd(22)} ${String(n).padStart(10)} ${(events ? n / events : 0).toFixed(3).padStart(10)}`);
}
print(`${'all'.padEnd(22)} ${String(all).padStart(10)} ${(events ? all / events : 0).toFixed(3).padStart(10)}`);
