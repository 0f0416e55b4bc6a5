"""Compares the message classes (through the message_dump tool) with the
Python reference on the cases of the format, on generated messages of every
stream type with and without CR LF, and on mutated bytes; every reading
case also runs as a trickle of one byte per read.

usage: compare_ref.py MESSAGE_DUMP_TOOL [--count N]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import message_ref as ref  # noqa: E402

BIG = 1 << 30


def hx(b):
    return b.hex() if b else "-"


def recipe_text(command, major, minor, params):
    lines = ["command %s %d %d" % (hx(command.encode("utf-8")), major, minor)]
    for p in params:
        fields = [p[0]]
        for v in p[1:]:
            fields.append(hx(v if isinstance(v, bytes) else v.encode("utf-8")))
        lines.append(" ".join(fields))
    return "\n".join(lines) + "\n"


class Cases:
    def __init__(self, root):
        self.root = root
        self.items = []  # (header, payload, expected, label)
        self.dirs = 0

    def fresh_dirs(self):
        self.dirs += 1
        a = os.path.join(self.root, "py%d" % self.dirs)
        b = os.path.join(self.root, "cc%d" % self.dirs)
        os.makedirs(a)
        os.makedirs(b)
        return a, b

    def add(self, header, payload, expected, label):
        self.items.append((header + " %d" % len(payload), payload, expected, label))

    def reading(self, data, t, label, sink=True):
        """Receive (and sink) of data, whole and as a trickle."""
        try:
            expected = ref.dump_message(ref.decode_message(data, t))
        except ref.Refused as e:
            expected = "error: %s\n" % e
        for step in (BIG, 1):
            self.add("receive %d %d" % (t, step), data, expected, label + " receive/%d" % step)
        if not sink:
            return
        for step in (BIG, 1):
            pydir, ccdir = self.fresh_dirs()
            try:
                expected = ref.dump_message(ref.decode_message(data, t, pydir, sink=True), pydir)
            except ref.Refused as e:
                expected = "error: %s\n" % e
            self.add("sink %d %d %s" % (t, step, ccdir), data, expected, label + " sink/%d" % step)

    def restoring(self, record, label):
        try:
            expected = ref.dump_entry(ref.decode_entry(record))
        except ref.Refused as e:
            expected = "error: %s\n" % e
        for step in (BIG, 1):
            self.add("restore %d" % step, record, expected, label + " restore/%d" % step)


def run_tool(tool, cases):
    stdin = b"".join(h.encode() + b"\n" + p for h, p, _, _ in cases.items)
    out = subprocess.run([tool], input=stdin, stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
    results = out.split("==end==\n")
    return results[:-1]


HEAD = b"ZOLT2.0 Ping 1.0\n"

# The cases the format's description names, as bytes on a UTF-8 stream.
PART_CASES = [
    HEAD + b"v:a\\\\b\n:\n", HEAD + b"v:x\\r\\ny\n:\n", HEAD + b"v:\n:\n", HEAD + b"v:k:v@w\n:\n",
    HEAD + b"v:a\\\n:\n", HEAD + b"v:a\\tb\n:\n", b"ZOLT2.5 Ping 3.1\n:\n", b"ZOLT 2.0 Ping 1.0\n:\n",
    b"ZOLT3.0 Ping 1.0\n:\n", b"zolt2.0 Ping 1.0\n:\n", b"ZOLTx Ping 1.0\n:\n", b"ZOLT2.0 Ping 1.2\n:\n",
    b"ZOLT2.0 Ping 2\n:\n", b"ZOLT2.0 Ping\n:\n", b"ZOLT2.0\n:\n", HEAD + b"data@0\n:\n",
    HEAD + b"data@0x10\n0123456789abcdef:\n", HEAD + b"data@\n:\n", HEAD + b"data@-1\n:\n", HEAD + b":",
    HEAD + b"v:1\n", b"", HEAD + b"d@4\n:\n\n:\n:\n", HEAD + b"v:1\nv:2\n:\n",
    b"ZOLT2.0 Ping 1.0\r\nb@2\r\n12s:x\n:\r\n", HEAD + b"doc@5@a/b.txt\nhello:\n", HEAD + b"d@5@x/../y\nhello:\n",
    HEAD + b"d@5@/y\nhello:\n", HEAD + b"d@5@../y\nhello:\n", HEAD + b"d@5@a/../../y\nhello:\n",
    HEAD + b"d@5@a\\..\\..\\y\nhello:\n", HEAD + b"d@0@e\n:\n", HEAD + b"d@1@g\n1d@1@g\n2:\n",
    HEAD + "d@1@\u012e\u012e\u012fy\n1:\n".encode("utf-8"), HEAD + b"d@1@a\x01b\n1:\n",
    HEAD + b"x@2147483647", HEAD + b"x@2147483648\n:\n", HEAD + b"data@2\rab:\n", HEAD + b"v:1\r:\n",
    b"ZOLTnan Ping 1.0\n:\n", b"ZOLT1e999 Ping 1.0\n:\n", b"ZOLT2.0 Ping -1.4294967295\n:\n",
    HEAD + b"\x00v:1\n:\n", HEAD + b"v:1\x00\xff2\n:\n", HEAD + b"v:" + b"a" * 1022 + b"\x00b\n:\n",
    HEAD + b"v:" + b"a" * 1023 + b"\x00b\n:\n", HEAD + b"v:\xc3\n:\n", HEAD + b"v:\xe0\x80\xaf\n:\n",
]

CHARS = [chr(c) for c in range(0x20, 0x7F)] + ["\t", "\u00e9", "\u00fe", "\u20ac", "\u4e2d", "\u0100", "\u010a"]


def random_text(rng, n, extra=""):
    pool = CHARS + list(extra)
    return "".join(rng.choice(pool) for _ in range(n))


def random_name(rng):
    return random_text(rng, rng.randint(0, 6)).replace(":", "_").replace("@", "_") or "n"


def generate(rng, t):
    command = random_text(rng, rng.randint(1, 8)).replace(" ", "_") if rng.random() > 0.05 else "bad cmd"
    params = []
    for _ in range(rng.randint(0, 6)):
        r = rng.random()
        if r < 0.5:
            name = random_name(rng) if rng.random() > 0.05 else "bad:name"
            params.append(("s", name, random_text(rng, rng.randint(0, 12), "\r\n\\:@")))
        elif r < 0.8:
            params.append(("b", random_name(rng), bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))))
        else:
            fname = rng.choice(["f.txt", "a/b.c", "x/../y", "/abs", "d/e/f", "\u00e9t\u00e9"])
            params.append(("f", random_name(rng), fname, bytes(rng.randrange(256) for _ in range(rng.randint(0, 30)))))
    major, minor = rng.randrange(0, 2**32), rng.randrange(0, 12)
    return command, major, minor, params


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        op = rng.randrange(6)
        at = rng.randrange(len(data) + 1)
        if op == 0 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif op == 1:
            data[at:at] = bytes([rng.choice([0x0D, 0x0A, 0x3A, 0x40, 0x5C, 0x00, 0xFF, 0x2E, 0x2F])])
        elif op == 2 and data:
            del data[min(at, len(data) - 1)]
        elif op == 3:
            data = data[:at]
        elif op == 4:
            data[at:at] = rng.choice([b"@", b"@9", b"@-3", b"@0x7fffffff", b"\r", b"..", b"\\"])
        else:
            data[at:at] = data[rng.randrange(len(data) + 1):][:rng.randint(0, 8)]
    return bytes(data)


def main():
    tool = sys.argv[1]
    count = int(sys.argv[sys.argv.index("--count") + 1]) if "--count" in sys.argv else 150
    rng = random.Random(8086)
    root = tempfile.mkdtemp(prefix="msgref_")
    try:
        cases = Cases(root)
        for i, data in enumerate(PART_CASES):
            cases.reading(data, ref.UTF8, "part#%d" % i)
        encoded = []
        for i in range(count):
            t = ref.TYPES[i % len(ref.TYPES)]
            crlf = (i // len(ref.TYPES)) % 2 == 1
            command, major, minor, params = generate(rng, t)
            whole = [p for p in params if p[0] != "f"]
            recipe = recipe_text(command, major, minor, whole)
            try:
                data = ref.encode_message(command, major, minor, whole, t, crlf)
                expected = "bytes %s\n" % data.hex()
                encoded.append((data, t))
            except ref.Refused as e:
                expected = "error: %s\n" % e
            cases.add("send %d %d" % (t, int(crlf)), recipe.encode(), expected, "gen#%d send" % i)
            recipe = recipe_text(command, major, minor, params)
            try:
                data, err = ref.encode_stream(command, major, minor, params, t, crlf)
                if err is not None:
                    data += ref.encode_text(":", t) + ref.line_end(t, crlf)
                expected = "bytes %s\n" % data.hex() + ("error: %s\n" % err if err else "")
                encoded.append((data, t))
            except ref.Refused as e:
                expected = "bytes \nerror: %s\n" % e
            cases.add("source %d %d" % (t, int(crlf)), recipe.encode(), expected, "gen#%d source" % i)
        for i, (data, t) in enumerate(encoded):
            cases.reading(data, t, "enc#%d" % i)
            for k in range(2):
                cases.reading(mutate(rng, data), t, "mut#%d.%d" % (i, k))
        for i in range(count):
            kind = rng.choice("sfb")
            if kind == "b":
                value = bytes(rng.randrange(256) for _ in range(rng.randint(0, 20)))
                recipe = "b %s\n" % hx(value)
            else:
                value = random_text(rng, rng.randint(1 if kind == "f" else 0, 10))
                recipe = "%s %s\n" % (kind, hx(value.encode("utf-8")))
            record = ref.encode_entry(kind, value)
            cases.add("store", recipe.encode(), "bytes %s\n" % record.hex(), "entry#%d store" % i)
            cases.restoring(record, "entry#%d" % i)
            cases.restoring(mutate(rng, record), "entry#%d mutated" % i)
        results = run_tool(tool, cases)
        failures = 0
        if len(results) != len(cases.items):
            print("tool gave %d results for %d cases" % (len(results), len(cases.items)))
            return 1
        for (header, payload, expected, label), got in zip(cases.items, results):
            if got != expected:
                failures += 1
                if failures <= 10:
                    print("MISMATCH %s\n  header: %s\n  input: %s\n  reference: %r\n  library:   %r"
                          % (label, header, payload.hex(), expected, got))
        print("%d cases, %d mismatches" % (len(cases.items), failures))
        return 1 if failures else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
