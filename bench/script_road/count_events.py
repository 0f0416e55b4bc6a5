#!/usr/bin/env python3
"""count_events.py DOC: pyexpat's side of the script-road comparison, with
the same counting handlers, pieces and output as count_events.js. Attributes
come as a flat name/value list, like the script road's array."""
import sys
import time
import xml.parsers.expat


def main(path):
    started = time.perf_counter()
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        text = f.read()
    read = time.perf_counter()

    starts = ends = texts = attributes = text_units = 0

    def start(name, attrs):
        nonlocal starts, attributes
        starts += 1
        attributes += len(attrs)

    def end(name):
        nonlocal ends
        ends += 1

    def chars(data):
        nonlocal texts, text_units
        texts += 1
        # Equal to JavaScript's UTF-16 length: the document stays in U+0000..U+FFFF.
        text_units += len(data)

    parser = xml.parsers.expat.ParserCreate("UTF-8")
    parser.ordered_attributes = True
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    # The pieces of count_events.js (see there why).
    piece = 1000000
    error = None
    try:
        at = 0
        while len(text) - at > piece:
            parser.Parse(text[at:at + piece], False)
            at += piece
        parser.Parse(text[at:], True)
    except xml.parsers.expat.ExpatError as e:
        error = e
    parsed = time.perf_counter()

    print(f"events start={starts} end={ends} text={texts} "
          f"attributes={attributes} textunits={text_units}")
    print(f"times read_ms={round((read - started) * 1000)} "
          f"parse_ms={round((parsed - read) * 1000)}")
    if error is not None:
        print(f"parse failed: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: count_events.py DOC", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
