'use strict';
// Errors thrown by script functions that the plug-in called (its handlers):
// the plug-in goes on parsing, so the runner reports each distinct error at a
// place once, counts the repeats, and sums them up when the script ends. Any
// engine that hands such errors to record() gets the same reports.

// Beyond this many distinct errors the rest are only counted, so a document
// whose every event fails differently cannot flood stderr.
const MAX_SHOWN = 20;
// Places named in the summary line.
const MAX_PLACES = 10;

// The message of a thrown value on one line: "Name: message", or its text.
function describe(err) {
  let text;
  try {
    if (err instanceof Error || (err !== null && typeof err === 'object' && 'message' in err)) {
      text = (err.name ? `${err.name}: ` : '') + err.message;
    } else {
      text = String(err);
    }
  } catch (_) {
    text = '(unprintable error)';
  }
  return text.replace(/[\r\n]+/g, ' ');
}

// "file:line:column" of a stack line "    at name (file:line:column)" or
// "    at file:line:column"; null for any other line.
function frameLocation(line) {
  const at = /^\s+at (?:.* \()?(.+?):(\d+):(\d+)\)?$/.exec(line);
  return at ? { file: at[1], place: `${at[1]}:${at[2]}:${at[3]}` } : null;
}

// Where err was made: the first frame of its stack inside the script, else
// its first frame at all, else the script alone.
function placeOf(err, scriptPath) {
  let stack = '';
  try {
    if (err !== null && typeof err === 'object' && typeof err.stack === 'string') stack = err.stack;
  } catch (_) {
    stack = '';
  }
  // The script's path is looked for literally: a greedy frame pattern would
  // split a path that itself holds " (".
  const escaped = scriptPath.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const own = new RegExp(`(?:^|[ (])${escaped}:(\\d+):(\\d+)\\)?$`, 'm').exec(stack);
  if (own !== null) return `${scriptPath}:${own[1]}:${own[2]}`;
  let first = null;
  for (const line of stack.split('\n')) {
    const frame = frameLocation(line);
    if (frame === null) continue;
    if (frame.file === scriptPath) return frame.place;
    if (first === null) first = frame.place;
  }
  return first !== null ? first : scriptPath;
}

class HandlerErrors {
  constructor(scriptPath, write) {
    this.scriptPath = scriptPath;
    this.write = write;       // takes one line of text, without its line feed
    this.total = 0;
    this.byError = new Map(); // place + message -> count
    this.byPlace = new Map(); // place -> count
  }

  record(err) {
    const place = placeOf(err, this.scriptPath);
    const message = describe(err);
    const key = `${place}\n${message}`;
    this.total += 1;
    this.byPlace.set(place, (this.byPlace.get(place) || 0) + 1);
    const seen = this.byError.get(key);
    if (seen !== undefined) {
      this.byError.set(key, seen + 1);
      return;
    }
    // Past the cap a new error is only counted: keeping every distinct text
    // would let a long document grow memory without bound.
    if (this.byError.size > MAX_SHOWN) return;
    this.byError.set(key, 1);
    if (this.byError.size <= MAX_SHOWN) {
      this.write(`${place}: ${message} (in a handler)`);
    } else if (this.byError.size === MAX_SHOWN + 1) {
      this.write(`xmlscript: more handler errors; from here on they are only counted`);
    }
  }

  get failed() {
    return this.total > 0;
  }

  // One line: how many handler calls failed, and where.
  summary() {
    if (this.total === 0) return null;
    const places = [...this.byPlace].slice(0, MAX_PLACES).map(([place, n]) => `${n} at ${place}`);
    if (this.byPlace.size > MAX_PLACES) places.push(`${this.byPlace.size - MAX_PLACES} more places`);
    const calls = this.total === 1 ? 'handler call' : 'handler calls';
    return `xmlscript: ${this.total} ${calls} failed (${places.join(', ')})`;
  }
}

module.exports = { HandlerErrors, describe };
