"""Reference model of the function face's list and dictionary: reads one
operation a line on standard input and prints the trace the C++ side must
print for the same operations.

List operations:   append X | prepend X | remove X | walk | ends   (X: a name or "null")
Dictionary ones:   new D CI | set D K V | sets32 D K N | get D K | size D |
                   enum D | enumall D | sub D S|- | copy D S | clear D
String arrays:     anew A N | aset A I V|null | acopy A B | ashow A
"""
import sys


def fold(key):
    # Per character, like a simple upper-case mapping: a character whose
    # upper case is several characters keeps its own value.
    return tuple(ord(c.upper()) if len(c.upper()) == 1 else ord(c) for c in key)


class Dict:
    def __init__(self, ci):
        self.ci = ci
        self.entries = {}  # folded key -> (stored key, value)
        self.sub = None

    def norm(self, key):
        return fold(key) if self.ci else tuple(ord(c) for c in key)

    def set(self, key, value):
        k = self.norm(key)
        stored = self.entries[k][0] if k in self.entries else key
        self.entries[k] = (stored, value)

    def get(self, key):
        d = self
        while d is not None:
            k = d.norm(key)
            if k in d.entries:
                return d.entries[k][1]
            d = d.sub
        return None

    def items(self):
        return [self.entries[k] for k in sorted(self.entries)]

    def copy(self):
        c = Dict(self.ci)
        c.entries = dict(self.entries)
        c.sub = self.sub.copy() if self.sub is not None else None
        return c


def chain_has(d, target):
    while d is not None:
        if d is target:
            return True
        d = d.sub
    return False


def main():
    items = []
    dicts = {}
    arrays = {}
    out = []
    for line in sys.stdin.read().split("\n"):
        if not line:
            continue
        op, *args = line.split(" ")
        if op == "append":
            items.append(args[0])
        elif op == "prepend":
            items.insert(0, args[0])
        elif op == "remove":
            if args[0] in items:
                items.remove(args[0])
        elif op == "walk":
            out.append(" ".join(["walk"] + items))
        elif op == "ends":
            out.append("ends %s %s" % (items[0] if items else "-", items[-1] if items else "-"))
        elif op == "new":
            dicts[args[0]] = Dict(args[1] != "0")
        elif op == "set":
            dicts[args[0]].set(args[1], args[2])
        elif op == "sets32":
            dicts[args[0]].set(args[1], "%d" % int(args[2]))
        elif op == "get":
            v = dicts[args[0]].get(args[1])
            out.append("get %s %s" % (args[1], "<miss>" if v is None else v))
        elif op == "size":
            out.append("size %d" % len(dicts[args[0]].entries))
        elif op in ("enum", "enumall"):
            d, parts = dicts[args[0]], []
            while d is not None:
                parts += ["%s=%s" % kv for kv in d.items()]
                d = d.sub if op == "enumall" else None
            out.append(op + " " + " ".join(parts))
        elif op == "sub":
            d = dicts[args[0]]
            s = None if args[1] == "-" else dicts[args[1]]
            if not chain_has(s, d):
                d.sub = s
        elif op == "copy":
            dicts[args[0]] = dicts[args[1]].copy()
        elif op == "clear":
            dicts[args[0]].entries = {}
        elif op == "anew":
            arrays[args[0]] = [None] * int(args[1])
        elif op == "aset":
            a, i = arrays[args[0]], int(args[1])
            if 0 <= i < len(a):
                a[i] = None if args[2] == "null" else args[2]
            out.append("aset 0")
        elif op == "acopy":
            arrays[args[0]] = list(arrays[args[1]])
        elif op == "ashow":
            a = arrays[args[0]]
            out.append("ashow %d %s" % (len(a), " ".join("-" if v is None else v for v in a)))
        else:
            raise SystemExit("unknown operation " + op)
    sys.stdout.write("".join(l + "\n" for l in out))


main()
