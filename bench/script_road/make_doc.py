#!/usr/bin/env python3
"""Writes the script-road benchmark document: many small elements with
attributes and text, a little nesting, an entity reference per item and a
non-ASCII character now and then, so every event kind and the UTF-8
conversions are exercised. The same arguments always give the same bytes.

usage: make_doc.py OUTPUT [SIZE_BYTES]   (default 20 MiB)
"""
import os
import sys


def items(limit):
    # A fixed linear congruential sequence instead of random: the document
    # must not change between builds or machines.
    state = 12345
    written = 0
    n = 0
    group = 0
    while True:
        head = f'  <group n="{group}" label="g{group % 97}">\n'
        yield head
        written += len(head)
        for _ in range(50):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            kind = state % 13
            accent = "é" if n % 10 == 0 else "e"
            if state % 4 == 0:
                line = (f'    <item id="{n}" kind="k{kind}"><name lang="en">nam{accent} {n}</name>'
                        f'text {n} &amp; more</item>\n')
            else:
                line = f'    <item id="{n}" kind="k{kind}">text {n} &amp; mor{accent}</item>\n'
            yield line
            written += len(line.encode("utf-8"))
            n += 1
        yield "  </group>\n"
        written += 11
        group += 1
        if written >= limit:
            return


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    limit = int(argv[2]) if len(argv) == 3 else 20 * 1024 * 1024
    tail = "</catalog>\n"
    body_limit = max(0, limit - 64)
    # Written beside the target and renamed, so an interrupted build never
    # leaves a truncated document that looks finished.
    tmp = out + ".part"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n')
        if body_limit > 0:
            f.writelines(items(body_limit))
        f.write(tail)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
