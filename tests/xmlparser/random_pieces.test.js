// Generated documents (fixed seed) fed in random pieces: the events and the
// final state must not depend on where the text was cut.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadXmlParser, record, merged } = require('../support/xml_events.js');

const { XmlParser } = loadXmlParser();

const SEED = 0x5eed1234;
const DOCUMENTS = 150;
const SPLITS = 4;

// mulberry32: small, fast and the same on every machine.
function generator(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

const NAMES = ['a', 'b', 'item', 'x1', 'café', '日本', 'p:el', '_u', 'long-name.with.dots'];
// [as written, as reported]
const TEXT_BITS = [
  ['abc', 'abc'], [' ', ' '], ['XYZ 09', 'XYZ 09'], ['é', 'é'], ['€', '€'], ['日本', '日本'],
  ['&amp;', '&'], ['&lt;', '<'], ['&gt;', '>'], ['>', '>'], ['&quot;', '"'], ["'", "'"],
  ['&#233;', 'é'], ['&#x20AC;', '€'], ['\n', '\n'], ['\r\n', '\n'], ['\t', '\t'],
];
// Inside attribute values white space characters become spaces.
const VALUE_BITS = TEXT_BITS.filter(([w]) => w !== '"' && w !== '>')
  .map(([w, r]) => [w, r.replace(/[\n\t]/g, ' ')]);
const RAW_BITS = ['abc', ' ', 'é€', '日本', '<', '&', '>', ']', 'x-y', '\n', '?', '-'];

function makeDocument(rng) {
  let xml = '';
  const want = [];
  const text = (bits, n) => {
    let w = '';
    let r = '';
    for (let i = 0; i < n; i++) {
      const [bw, br] = rng.pick(bits);
      w += bw;
      r += br;
    }
    return [w, r];
  };
  const raw = (n, bad) => {
    let s = '';
    for (let i = 0; i < n; i++) s += rng.pick(RAW_BITS);
    while (bad.test(s)) s = s.replace(bad, 'z');
    return s;
  };
  const misc = () => {
    if (rng.next() < 0.5) {
      const c = raw(rng.int(4), /--|-$/);
      xml += `<!--${c}-->`;
      want.push(['comment', c]);
    } else {
      const target = rng.pick(['pi', 'tgt', 'x-y']);
      const data = raw(rng.int(4), /\?>|^\s+/).replace(/\r/g, '');
      xml += data === '' ? `<?${target}?>` : `<?${target} ${data}?>`;
      want.push(['pi', target, data]);
    }
  };
  const element = (depth) => {
    const name = rng.pick(NAMES);
    const attributes = [];
    let tag = `<${name}`;
    const used = new Set();
    for (let i = rng.int(4); i > 0; i--) {
      const an = rng.pick(NAMES);
      if (used.has(an)) continue;
      used.add(an);
      const [w, r] = text(VALUE_BITS, rng.int(4));
      tag += ` ${an}="${w}"`;
      attributes.push(an, r);
    }
    want.push(['start', name, attributes]);
    if (rng.next() < 0.2) {
      xml += `${tag}/>`;
    } else {
      xml += `${tag}>`;
      for (let i = rng.int(depth < 4 ? 5 : 2); i > 0; i--) {
        const kind = rng.next();
        if (kind < 0.4) {
          const [w, r] = text(TEXT_BITS.filter(([b]) => b !== '>' ), 1 + rng.int(5));
          xml += w;
          want.push(['text', r]);
        } else if (kind < 0.6 && depth < 4) {
          element(depth + 1);
        } else if (kind < 0.75) {
          const c = raw(rng.int(4), /]]>/).replace(/\r/g, '');
          xml += `<![CDATA[${c}]]>`;
          want.push(['cdataStart']);
          if (c !== '') want.push(['text', c.replace(/\r\n?/g, '\n')]);
          want.push(['cdataEnd']);
        } else {
          misc();
        }
      }
      xml += `</${name}>`;
    }
    want.push(['end', name]);
  };
  if (rng.next() < 0.5) xml += '<?xml version="1.0" encoding="UTF-8"?>\n';
  for (let i = rng.int(3); i > 0; i--) misc();
  element(0);
  for (let i = rng.int(2); i > 0; i--) misc();
  return { xml, want: merged(want) };
}

// Cuts the text at random places, sometimes giving empty pieces.
function randomPieces(rng, xml) {
  const cuts = [];
  for (let i = 1 + rng.int(6); i > 0; i--) cuts.push(rng.int(xml.length + 1));
  cuts.sort((x, y) => x - y);
  const pieces = [];
  let at = 0;
  for (const c of cuts) {
    pieces.push(xml.slice(at, c));
    at = c;
  }
  pieces.push(xml.slice(at));
  return pieces;
}

// Feeds the pieces until one fails, as a script would: once expat has
// reported an error, further calls may move the reported position.
function run(pieces) {
  const parser = new XmlParser();
  const log = record(parser);
  let status = 1;
  let fed = 0;
  while (status === 1 && fed < pieces.length) {
    status = parser.parse(pieces[fed], fed === pieces.length - 1);
    fed++;
  }
  return {
    status,
    early: fed < pieces.length ? 'failed early' : 'ok',
    log: merged(log),
    error: [parser.getErrorCode(), parser.getCurrentLineNumber(),
            parser.getCurrentColumnNumber(), parser.getCurrentByteIndex()],
  };
}

test('well-formed documents: pieces give the generated events', () => {
  const rng = generator(SEED);
  for (let d = 0; d < DOCUMENTS; d++) {
    const { xml, want } = makeDocument(rng);
    const whole = run([xml]);
    assert.strictEqual(whole.status, 1, `document ${d}: ${JSON.stringify(xml)}`);
    assert.deepStrictEqual(whole.log, want, `document ${d}: ${JSON.stringify(xml)}`);
    for (let s = 0; s < SPLITS; s++) {
      const pieces = randomPieces(rng, xml);
      const split = run(pieces);
      assert.deepStrictEqual(split, whole, `document ${d} as ${JSON.stringify(pieces)}`);
    }
  }
});

test('broken documents: pieces give the same error at the same place', () => {
  const rng = generator(SEED ^ 0xbad);
  for (let d = 0; d < DOCUMENTS; d++) {
    let { xml } = makeDocument(rng);
    const how = rng.int(3);
    if (how === 0) {
      xml = xml.slice(0, rng.int(xml.length));          // cut short
    } else if (how === 1) {
      const at = rng.int(xml.length);                    // a stray '<'
      xml = xml.slice(0, at) + '<' + xml.slice(at);
    } else {
      xml = xml.replace(/<\/[^>]+>(?![\s\S]*<\/)/, '</wrong>');   // the last end tag
    }
    const whole = run([xml]);
    if (whole.status === 1) continue;  // the damage happened to leave it well-formed
    assert.notStrictEqual(whole.error[0], 0, JSON.stringify(xml));
    for (let s = 0; s < SPLITS; s++) {
      const pieces = randomPieces(rng, xml);
      const split = run(pieces);
      assert.deepStrictEqual([split.status, split.error], [whole.status, whole.error],
                             `document ${d} as ${JSON.stringify(pieces)}`);
      // Events up to the error are the same, except that an early failure
      // (before the final piece) may stop short of the final text run.
      if (split.early === 'ok') assert.deepStrictEqual(split.log, whole.log, JSON.stringify(pieces));
    }
  }
});
