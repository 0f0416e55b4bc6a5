// Makes and drops parsers in one synchronous run: what stays behind until
// the script ends is what the engine keeps per dropped parser.
var count = Number(arguments.length > 0 ? arguments[0] : 100000);
for (var i = 0; i < count; i++) new XmlParser('UTF-8').parse('<r><a x="1">t1</a></r>', true);
