// Documents of the XML test suite that the design itself keeps from passing,
// with the reason. Keep each reason true: xmltest.test.js fails when a listed
// document passes.
'use strict';

// The parser hands a reference to an internal entity to defaultHandler as
// written and never parses the replacement text, so what is wrong only in
// the expanded text goes unseen.
const UNEXPANDED = 'internal entity references reach defaultHandler unexpanded, so ';

// valid/sa: file -> why examples/canonical.js cannot print its canonical form.
const valid = {
  '052.xml': 'U+10000 and U+10FFFD written in the document: a character above U+FFFF ' +
             'reaches the library as two surrogate units, and expat refuses the text',
  '064.xml': 'the references &#x10000; and &#x10FFFD;: characters above U+FFFF in ' +
             "expat's answers reach the script as the empty string",
};

// not-wf/sa: file -> why parse accepts it.
const notWf = {
  '071.xml': UNEXPANDED + 'the recursion e1 -> e2 -> e3 -> e1 is never followed',
  '074.xml': UNEXPANDED + 'the replacement text </foo><foo> never breaks the nesting',
  '090.xml': UNEXPANDED + "the '<' in an attribute value of the replacement text goes unseen",
  '092.xml': UNEXPANDED + "the bare '&' in an attribute value of the replacement text goes unseen",
  '103.xml': UNEXPANDED + 'the unclosed start tag <foo> of the replacement text goes unseen',
  '116.xml': UNEXPANDED + "the replacement text '&#9' never meets the '7;' after the reference",
  '117.xml': UNEXPANDED + "the replacement text '&' never meets the '#97;' after the reference",
  '119.xml': UNEXPANDED + "the replacement text '&' never meets the '#38;' after the reference",
  '120.xml': UNEXPANDED + "the bare '&' of the replacement text goes unseen",
  '140.xml': UNEXPANDED + 'the element name starting with U+309A in the replacement text goes unseen',
  '141.xml': UNEXPANDED + 'the element name holding U+0E5C in the replacement text goes unseen',
  '153.xml': UNEXPANDED + 'the text declaration <?xml ...?> in the replacement text goes unseen',
  '182.xml': UNEXPANDED + 'the comment opened in the replacement text and closed outside goes unseen',
  // Scripts hand the parser strings, not bytes: readFile has already turned
  // the invalid UTF-8 into U+FFFD, a legal character.
  '168.xml': 'readFile decodes the UTF-8 form of a surrogate (ED A0 80) as U+FFFD',
  '169.xml': 'readFile decodes the UTF-8 form of a surrogate (ED B0 80) as U+FFFD',
  '170.xml': 'readFile decodes the four-byte sequence F7 80 80 80 (beyond U+10FFFF) as U+FFFD',
};

module.exports = { valid, notWf };
