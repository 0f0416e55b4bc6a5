// The runner offers scripts the stand-in host's main record as text.
const text = ovsdkMainInterface();
if (typeof text !== 'string' || !/^0x[0-9a-fA-F]+$/.test(text) || Number(text) === 0) {
  throw new Error(`ovsdkMainInterface() gave ${JSON.stringify(text)}`);
}
print('main record at', text);
