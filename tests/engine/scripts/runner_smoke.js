// Run by ctest through xmlscript: the globals the runner gives a script and
// the test extension's classes, checked from inside the script.
function check(condition, what) {
  if (!condition) throw new Error('failed: ' + what);
}

check(typeof print === 'function', 'print is a function');
check(typeof readFile === 'function', 'readFile is a function');
check(arguments.length === 2 && arguments[0] === 'first' && arguments[1] === 'second arg', 'arguments');
check(readFile('scripts/runner_smoke.js').includes('check(typeof print'), 'readFile reads the script');

var obj = new TestObj(12);
check(obj.getId() === 12, 'a plug-in class');
var seen = [];
obj.startElementHandler = function (name, attrs) { seen.push(name + ':' + attrs.join(',')); };
obj.characterDataHandler = function () {};
check(obj.events(2) === 2, 'events');
check(seen.join(' ') === 'even:id,1,class,x\u00e9 odd:id,1,class,x\u00e9', 'event arguments: ' + seen);
print('runner smoke ok');
