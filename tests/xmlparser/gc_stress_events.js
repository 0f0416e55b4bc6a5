'use strict';
// Parses every .xml file under the folders named on the command line in
// 7-character pieces and prints one line per document: its name and a digest
// of the statuses, the error and the merged event log. With GC_EVERY=N set
// (run node with --expose-gc) a handler calls gc() every N events, so that
// collections land in the middle of parses; the output must not change.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { loadXmlParser, record, merged, parsePieces } = require('../support/xml_events.js');
const { readFileLikeRunner } = require('../support/script_runner.js');

const { XmlParser } = loadXmlParser();
const every = Number(process.env.GC_EVERY || 0);
const PIECE = 7;

function* xmlFiles(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) =>
    a.name < b.name ? -1 : a.name > b.name ? 1 : 0)) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* xmlFiles(full);
    else if (entry.name.endsWith('.xml')) yield full;
  }
}

let events = 0;
function countingRecord(parser) {
  const log = record(parser);
  const push = log.push.bind(log);
  log.push = (...items) => {
    events += items.length;
    if (every > 0 && events % every < items.length) global.gc();
    return push(...items);
  };
  return log;
}

for (const root of process.argv.slice(2)) {
  for (const file of xmlFiles(root)) {
    let text;
    try {
      text = readFileLikeRunner(file);
    } catch (e) {
      text = fs.readFileSync(file, 'latin1');  // a UTF-16 file cut mid-unit
    }
    const pieces = [];
    for (let i = 0; i < text.length; i += PIECE) pieces.push(text.slice(i, i + PIECE));
    if (pieces.length === 0) pieces.push('');
    const parser = new XmlParser();
    const log = countingRecord(parser);
    const status = parsePieces(parser, pieces);
    const outcome = JSON.stringify([status, parser.getErrorCode(), parser.getCurrentLineNumber(),
                                    parser.getCurrentColumnNumber(), merged(log)]);
    const digest = crypto.createHash('sha256').update(outcome).digest('hex').slice(0, 16);
    process.stdout.write(`${path.relative(root, file)} ${digest}\n`);
  }
}
