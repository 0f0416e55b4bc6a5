// The example scripts, run through build/xmlscript as a user would.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { EXAMPLES, runScript } = require('../support/script_runner.js');

const OUTLINE = path.join(EXAMPLES, 'outline.js');
const CANONICAL = path.join(EXAMPLES, 'canonical.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'xmlparser-examples-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

function writeDocument(name, content) {
  const file = path.join(tmp, name);
  fs.writeFileSync(file, content);
  return file;
}

test('outline.js prints the catalogue tree', async () => {
  const r = await runScript(OUTLINE, [path.join(EXAMPLES, 'catalog.xml')]);
  assert.strictEqual(r.stderr, '');
  assert.strictEqual(r.status, 0);
  assert.strictEqual(r.stdout.toString('utf8'), [
    '<?xml-stylesheet type="text/xsl" href="catalog.xsl"?>',
    '<!-- A small shop catalogue: the default namespace names the catalogue, the pr: prefix the price list. -->',
    'catalog xmlns="urn:example:catalog" xmlns:pr="urn:example:prices" version="2"',
    '  title',
    '    "Spring selection"',
    '  item id="c1" lang="fr"',
    '    name',
    '      "Café crème"',
    '    pr:price currency="€"',
    '      "3.20"',
    '  item id="c2" lang="de"',
    '    name',
    '      "Müsli mit Früchten"',
    '    pr:price currency="€"',
    '      "4.90"',
    '  item id="c3" lang="ja"',
    '    name',
    '      "日本茶"',
    '    pr:price currency="¥" tax="incl"',
    '      "480"',
    '    note',
    '      CDATA "Served hot & fresh: <best> before 10 minutes."',
    '  <?audit checked="2024-03-01"?>',
    '',
  ].join('\n'));
});

test('outline.js reports a parse error with its place and fails', async () => {
  const file = writeDocument('broken.xml', '<a>\n  <b>\n</a>\n');
  const r = await runScript(OUTLINE, [file]);
  assert.strictEqual(r.status, 1);
  assert.strictEqual(r.stdout.toString('utf8'),
                     'a\n  b\nerror: mismatched tag at line 3, column 2\n');
  assert.match(r.stderr, /not well-formed/);
});

test('outline.js without a file argument prints its usage and fails', async () => {
  const r = await runScript(OUTLINE, []);
  assert.strictEqual(r.status, 1);
  assert.match(r.stderr, /usage: xmlscript outline\.js FILE/);
});

test('outline.js names a file it cannot read', async () => {
  const missing = path.join(tmp, 'no-such-file.xml');
  const r = await runScript(OUTLINE, [missing]);
  assert.strictEqual(r.status, 1);
  assert.ok(r.stderr.includes(missing), r.stderr);
});

// name, document, canonical form (print adds the final line feed).
const canonicalCases = [
  ['empty element as a start-end pair', '<doc/>', '<doc></doc>'],
  ['declaration, document type and comments left out',
   '<?xml version="1.0"?>\n<!DOCTYPE doc [\n<!ELEMENT doc ANY>\n]>\n<!--c--><doc><!--d--></doc>\n',
   '<doc></doc>'],
  ['attributes sorted by name, values escaped',
   '<doc z="1" a="&lt;&amp;&quot;&#9;&#10;&#13;" m=\'>\'/>',
   '<doc a="&lt;&amp;&quot;&#9;&#10;&#13;" m="&gt;" z="1"></doc>'],
  ['text escaped, line ends as &#10;', '<doc>a&amp;b<![CDATA[<>"]]>\r\n\t&#13;</doc>',
   '<doc>a&amp;b&lt;&gt;&quot;&#10;&#9;&#13;</doc>'],
  ['processing instructions, with a space before empty data', '<?a?><doc><?b  c d?></doc><?e f?>',
   '<?a ?><doc><?b c d?></doc><?e f?>'],
  ['defaulted attributes', '<!DOCTYPE doc [<!ATTLIST doc b CDATA "2">]><doc a="1"/>',
   '<doc a="1" b="2"></doc>'],
  ['internal entities expanded, nested and with markup',
   '<!DOCTYPE doc [<!ENTITY t "x&#13;y"><!ENTITY m "<e a=\'1\'>&t;</e>"><!ENTITY o "[&m;]">]>' +
   '<doc>&o;&t;</doc>',
   '<doc>[<e a="1">x&#13;y</e>]x&#13;y</doc>'],
  ['non-ASCII text', '<doc>é € 日本</doc>', '<doc>é € 日本</doc>'],
  // Notation and unparsed-entity declarations reach their own handlers, not
  // defaultHandler; the internal subset rebuilt for an entity's replacement
  // text must still hold them.
  ['entities expanded beside notation and unparsed-entity declarations',
   '<!DOCTYPE d [\n<!NOTATION gif SYSTEM "image/gif">\n<!ENTITY logo SYSTEM "logo.gif" NDATA gif>\n' +
   '<!ENTITY co "A &amp; B">\n]>\n<d>&co;</d>\n',
   '<d>A &amp; B</d>'],
  ['notations with public identifiers, an unparsed entity used in an attribute',
   '<!DOCTYPE d [<!NOTATION p PUBLIC "-//X//p"><!NOTATION q PUBLIC \'-//X//q\' \'a"b\'>' +
   '<!NOTATION r SYSTEM "it\'s"><!ENTITY u PUBLIC "-//X//u" "u.bin" NDATA q>' +
   '<!ATTLIST d src ENTITY #IMPLIED><!ENTITY m "<e>&amp;</e>">]><d src="u">&m;</d>',
   '<d src="u"><e>&amp;</e></d>'],
];

for (const [name, xml, want] of canonicalCases) {
  test(`canonical.js: ${name}`, async () => {
    const file = writeDocument(`${name.replace(/\W+/g, '_')}.xml`, xml);
    const r = await runScript(CANONICAL, [file]);
    assert.deepStrictEqual([r.status, r.stderr, r.stdout.toString('utf8')], [0, '', `${want}\n`]);
  });
}

test('canonical.js reads UTF-16 with a byte-order mark', async () => {
  const file = writeDocument('utf16.xml', Buffer.concat([
    Buffer.from([0xff, 0xfe]),
    Buffer.from('<?xml version="1.0" encoding="UTF-16"?><doc>é日</doc>', 'utf16le')]));
  const r = await runScript(CANONICAL, [file]);
  assert.deepStrictEqual([r.status, r.stderr, r.stdout.toString('utf8')], [0, '', '<doc>é日</doc>\n']);
});

test('canonical.js fails on a document that is not well-formed', async () => {
  const file = writeDocument('bad.xml', '<doc><a></doc>');
  const r = await runScript(CANONICAL, [file]);
  assert.strictEqual(r.status, 1);
  assert.match(r.stderr, /mismatched tag at line 1, column 10/);
  assert.strictEqual(r.stdout.length, 0);
});
