// OvSDK_InitFromScriptEase end to end: a script's global ovsdkMainInterface,
// as a runner offers it, installs the stand-in host's main record.
'use strict';
const test = require('node:test');
const assert = require('node:assert');

const engine = require(process.env.XMLSCRIPT_ENGINE);
engine.loadExtension(process.env.HOSTSDK_SCRIPT_EXTENSION);

test('without ovsdkMainInterface nothing is installed', () => {
  assert.strictEqual(typeof globalThis.ovsdkMainInterface, 'undefined');
  assert.strictEqual(hInit(), 0);
  assert.strictEqual(hMainAddress(), '0');
});

test('the host global installs the host main record', () => {
  engine.loadExtension(process.env.OVSDK_HOST_SCRIPT);
  const text = ovsdkMainInterface();
  assert.match(text, /^0x[0-9a-f]+$/);
  assert.strictEqual(hInit(), 1);
  assert.strictEqual(BigInt(hMainAddress()), BigInt(text));
  assert.strictEqual(hHeapRoundTrip(), 1);
});

test('script texts convert with base 0', () => {
  const hostFunction = globalThis.ovsdkMainInterface;
  const cases = [
    { name: 'hex', text: '0x1F40', address: '8000' },
    { name: 'octal', text: '017', address: '15' },
    { name: 'trailing letters', text: '12abc', address: '12' },
    { name: 'leading blanks', text: '  42', address: '42' },
    { name: 'no digits', text: '', address: '0' },
    { name: 'a number result', value: 255, address: '255' },
  ];
  try {
    for (const c of cases) {
      globalThis.ovsdkMainInterface = () => ('value' in c ? c.value : c.text);
      assert.strictEqual(hInit(), 1, c.name);
      assert.strictEqual(hMainAddress(), c.address, c.name);
    }
    // A function that throws is a failed call: the last record stays.
    globalThis.ovsdkMainInterface = () => { throw new Error('no host'); };
    assert.strictEqual(hInit(), 0);
    assert.strictEqual(hMainAddress(), '255');
  } finally {
    globalThis.ovsdkMainInterface = hostFunction;
    hUninstall();
  }
});
