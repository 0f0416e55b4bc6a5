"""An independent encoder and decoder of the message wire format and of the
entry record format, written from the format's rules alone (standard
library only).

Messages: a header line "ZOLT2.0 <command> <major>.<minor>", string
parameters "name:value" with CR, LF and backslash escaped, block parameters
"name@size" and file parameters "name@size@filename", each followed by size
raw bytes, and the end line ":". Characters are encoded by the stream type;
lines are read the way the library's stream buffer reads them (LF, CR or
CR LF; a character 0 or the end of input ends a line only at the start of a
1,023-character piece).

Entry records: the float 1.0 (3F 80 00 00), isString, isFile and size as
big-endian 32-bit words, then the data (text as big-endian 32-bit units with
a terminating 0; block bytes raw).
"""
import os
import struct

BINARY, ASCII, UTF8, UTF8BOM, UTF16BE, UTF16LE = 2, 3, 4, 5, 6, 7
TYPES = (BINARY, ASCII, UTF8, UTF8BOM, UTF16BE, UTF16LE)
WHITE = " \t\n\v\f\r"
INT32_MAX = 2**31 - 1


class Refused(Exception):
    """A failure, carrying the library's message text."""


# ---------------------------------------------------------------------------
# Encoding
# ---------------------------------------------------------------------------

def highest_unit(t):
    return 0xFE if t == ASCII else 0xFFFF


def encode_char(c, t):
    if t == ASCII:
        return bytes([c & 0xFF])
    if t in (UTF8, UTF8BOM):
        if c > 0xFFFF:
            c = 0xFFFD
        if c < 0x80:
            return bytes([c])
        if c < 0x800:
            return bytes([0xC0 | (c >> 6), 0x80 | (c & 0x3F)])
        return bytes([0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)])
    if t in (UTF16BE, BINARY):
        return bytes([(c >> 8) & 0xFF, c & 0xFF])
    if t == UTF16LE:
        return bytes([c & 0xFF, (c >> 8) & 0xFF])
    raise Refused("Unknown Stream Type %d" % t)


def encode_text(s, t):
    return b"".join(encode_char(ord(ch), t) for ch in s)


def line_end(t, crlf):
    return encode_text("\r\n" if crlf else "\n", t)


FIELD = {"command": "command", "name": "parameter name", "block": "parameter name",
         "file": "file name", "value": "parameter value"}


def check_text(field, text, t):
    what = FIELD[field]
    if text == "" and field != "value":
        raise Refused("Empty message %s" % what)
    for ch in text:
        u = ord(ch)
        bad = u == 0 or u > highest_unit(t)
        if field != "value":
            bad = bad or ch in "\r\n"
            if field != "command":
                bad = bad or ch == ":"
            if field == "block":
                bad = bad or ch == "@"
            if field == "command":
                bad = bad or ch in WHITE
        if bad:
            raise Refused("Illegal character U+%04X in message %s" % (u, what))


def check_size(name, size):
    if size < 0 or size > INT32_MAX:
        raise Refused("Illegal message size %d for parameter %s" % (size, name))


def int32(v):
    v &= 0xFFFFFFFF
    return v - 2**32 if v >= 2**31 else v


def header_line(command, major, minor):
    return "ZOLT2.0 %s %d.%d" % (command, int32(major), int32(minor))


def escape_value(value):
    return value.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def string_param(name, value, t):
    return encode_text(name + ":" + escape_value(value), t) + encode_text("\n", t)


def data_header(name, size, file_name, t, crlf):
    text = "%s@%d" % (name, size)
    if file_name is not None:
        text += "@" + file_name
    return encode_text(text, t) + line_end(t, crlf)


def encode_message(command, major, minor, params, t, crlf=False):
    """A whole message as Message::Send writes it: parameters (kind, name,
    value) with kind "s" (text) or "b" (bytes) sorted by name, a later
    parameter replacing an earlier one of the same name."""
    by_name = {}
    for kind, name, value in params:
        by_name[name] = (kind, value)
    check_text("command", command, t)
    for name in sorted(by_name):
        kind, value = by_name[name]
        check_text("name" if kind == "s" else "block", name, t)
        if kind == "s":
            check_text("value", value, t)
    out = encode_text(header_line(command, major, minor), t) + line_end(t, crlf)
    for name in sorted(by_name):
        kind, value = by_name[name]
        if kind == "s":
            out += string_param(name, value, t)
        else:
            out += data_header(name, len(value), None, t, crlf) + value
    return out + encode_text(":", t) + line_end(t, crlf)


def encode_stream(command, major, minor, params, t, crlf=False):
    """A message as MessageSource writes it, in the order given; kinds "s",
    "b" and "f" (file: (name, file name, bytes)). A refused parameter ends
    the output with its message (what was written before stays)."""
    check_text("command", command, t)
    out = encode_text(header_line(command, major, minor), t) + line_end(t, crlf)
    for p in params:
        try:
            if p[0] == "s":
                check_text("name", p[1], t)
                check_text("value", p[2], t)
                out += string_param(p[1], p[2], t)
            elif p[0] == "b":
                check_text("block", p[1], t)
                check_size(p[1], len(p[2]))
                out += data_header(p[1], len(p[2]), None, t, crlf) + p[2]
            else:
                check_text("block", p[1], t)
                check_text("file", p[2], t)
                out += data_header(p[1], len(p[3]), p[2], t, crlf) + p[3]
        except Refused as e:
            return out, str(e)
    return out + encode_text(":", t) + line_end(t, crlf), None


def encode_entry(kind, value):
    """The record of an entry: kind "s" (text), "f" (path; "" for the empty
    file entry) or "b" (bytes)."""
    if kind == "b":
        data = value
        flags = (0, 0)
    else:
        data = b"" if (kind == "f" and value == "") else b"".join(
            struct.pack(">I", ord(ch)) for ch in value + "\0")
        flags = (1, 0) if kind == "s" else (0, 1)
    return bytes.fromhex("3f800000") + struct.pack(">IIi", flags[0], flags[1], len(data)) + data


# ---------------------------------------------------------------------------
# Decoding
# ---------------------------------------------------------------------------

class Reader:
    """Characters, lines and raw bytes of a byte string, by stream type."""

    PIECE = 1023

    def __init__(self, data, t):
        self.data = data
        self.pos = 0
        self.t = t
        self.push = -1
        self.last = -1

    def byte(self):
        if self.pos >= len(self.data):
            return -1
        b = self.data[self.pos]
        self.pos += 1
        return b

    def _char(self):
        t = self.t
        if t == ASCII:
            b = self.byte()
            return -1 if b == 0xFF else b
        if t in (UTF8, UTF8BOM):
            b = self.byte()
            if b < 0 or b == 0xFF:
                return -1
            if b < 0x80:
                return b
            if b < 0xC0 or b >= 0xF0:
                raise Refused("Invalid UTF8 multibyte char found")
            seq = [b]
            for _ in range(1 if b < 0xE0 else 2):
                d = self.byte()
                if d < 0 or (d & 0xC0) != 0x80:
                    raise Refused("Invalid UTF8 multibyte char found")
                seq.append(d)
            if len(seq) == 2:
                v = ((seq[0] << 6) & 0x7C0) | (seq[1] & 0x3F)
                return 0xFFFF if v < 0x80 else v
            v = ((seq[0] << 12) & 0xF000) | ((seq[1] << 6) & 0xFC0) | (seq[2] & 0x3F)
            return 0xFFFF if v < 0x800 else v
        if t in (UTF16BE, UTF16LE):
            b0 = self.byte()
            if b0 < 0:
                return -1
            b1 = self.byte()
            if b1 < 0:
                return -1
            return (b0 << 8) | b1 if t == UTF16BE else b0 | (b1 << 8)
        if t == BINARY:
            b0 = self.byte()
            b1 = self.byte()
            if b0 < 0 or b1 < 0:
                return -1
            return (b0 << 8) | b1
        raise Refused("Invalid Stream Type %d" % t)

    def char(self):
        if self.push != -1:
            c, self.push = self.push, -1
        else:
            c = self._char()
        self.last = c
        return c

    def line(self):
        """The next line, or None when none could be read."""
        out = []
        piece = 0
        while True:
            c = self.char()
            if c <= 0:
                if piece == 0:
                    return "".join(out) if out else None
                piece = 0
                continue
            if c == 13:
                d = self.char()
                if d > 0 and d != 10:
                    self.push = d
                return "".join(out)
            if c == 10:
                return "".join(out)
            out.append(chr(c))
            piece += 1
            if piece == self.PIECE:
                piece = 0

    def raw(self, n):
        """Up to n raw bytes (the pushed-back character is not among them)."""
        got = self.data[self.pos:self.pos + n]
        self.pos += len(got)
        return got


def scan_decimal(s, i):
    """The decimal number at s[i:] (white space, sign, fraction, exponent):
    (value, end), or None."""
    j = i
    while j < len(s) and s[j] in WHITE:
        j += 1
    text = ""
    if j < len(s) and s[j] in "+-":
        text += s[j]
        j += 1
    digits = 0
    while j < len(s) and "0" <= s[j] <= "9":
        text += s[j]
        j += 1
        digits += 1
    if j < len(s) and s[j] == ".":
        text += "."
        j += 1
        while j < len(s) and "0" <= s[j] <= "9":
            text += s[j]
            j += 1
            digits += 1
    if digits == 0:
        return None
    if j < len(s) and s[j] in "eE":
        k = j + 1
        exp = "e"
        if k < len(s) and s[k] in "+-":
            exp += s[k]
            k += 1
        if k < len(s) and "0" <= s[k] <= "9":
            while k < len(s) and "0" <= s[k] <= "9":
                exp += s[k]
                k += 1
            text += exp
            j = k
    if text in ("+.", "-.", "."):
        return None
    try:
        value = float(text)
    except OverflowError:
        value = float("inf")
    return value, j


def scan_version_part(s, i):
    while i < len(s) and s[i] in WHITE:
        i += 1
    negative = False
    if i < len(s) and s[i] in "+-":
        negative = s[i] == "-"
        i += 1
    v = 0
    while i < len(s) and "0" <= s[i] <= "9":
        v = min(v * 10 + ord(s[i]) - 48, 0xFFFFFFFF)
        i += 1
    return ((-v) & 0xFFFFFFFF if negative else v), i


def check_header(line):
    if not line.startswith("ZOLT"):
        raise Refused("Illegal Message")
    found = scan_decimal(line, 4)
    if found is None:
        raise Refused("Missing Message version")
    version, i = found
    if not (2.0 <= version < 3.0):
        raise Refused("Illegal message version %.1f (expecting 2.x)" % version)
    while i < len(line) and line[i] in WHITE:
        i += 1
    end = i
    while end < len(line) and line[end] not in WHITE:
        end += 1
    command = line[i:end]
    if end == len(line):
        return command, 0, 0
    major, i = scan_version_part(line, end + 1)
    minor = 0
    if i < len(line) and line[i] == ".":
        minor, i = scan_version_part(line, i + 1)
    return command, major, minor


def leading_integer(s):
    i = 0
    while i < len(s) and s[i] in WHITE:
        i += 1
    sign = 1
    if i < len(s) and s[i] in "+-":
        sign = -1 if s[i] == "-" else 1
        i += 1
    base = 10
    hexdigits = "0123456789abcdefABCDEF"
    if s[i:i + 1] == "0" and s[i + 1:i + 2] in ("x", "X") and s[i + 2:i + 3] != "" and s[i + 2] in hexdigits:
        base = 16
        i += 2
    elif s[i:i + 1] == "0":
        base = 8
    v = 0
    while i < len(s):
        d = hexdigits.find(s[i])
        if d >= 16:
            d -= 6
        if d < 0 or d >= base:
            break
        v = v * base + d
        i += 1
    return sign * v


def parse_size(text):
    size = leading_integer(text)
    if size < 0 or size > INT32_MAX:
        raise Refused("Illegal block size")
    return size


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        if i + 1 == len(text):
            raise Refused("Illegal escape char 0")
        c = text[i + 1]
        if c == "n":
            out.append("\n")
        elif c == "r":
            out.append("\r")
        elif c == "\\":
            out.append("\\")
        else:
            raise Refused("Illegal escape char %d" % ord(c))
        i += 2
    return "".join(out)


def read_data(reader, size):
    data = reader.raw(size)
    if len(data) < size:
        raise Refused("Message read failed at byte %d of %d." % (len(data), size))
    return data


def canonical(path):
    """A path folded as the library's file names fold it, against the root:
    '/' and '\\' separate, '..' is folded before '.', a '..' above the root
    fails."""
    out = "" if path[:1] in ("/", "\\") else "/"
    after = out != ""
    for c in path:
        if c in "/\\":
            if not after:
                out += "/"
                after = True
        elif c == ":":
            out += ":/"
            after = True
        else:
            out += c
            after = False
    start = 0
    while True:
        at = out.find("/..", start)
        if at < 0:
            break
        after_at = at + 3
        if after_at < len(out) and out[after_at] != "/":
            start = at + 1
            continue
        if at == 0:
            raise Refused("Illegal path")
        prev = out.rfind("/", 0, at)
        if prev < 0:
            raise Refused("Illegal path")
        out = out[:prev] + out[after_at:]
        start = 0
    while True:
        at = out.find("/./")
        if at >= 0:
            out = out[:at + 1] + out[at + 3:]
            continue
        if len(out) >= 2 and out.endswith("/."):
            out = out[:-1]
            continue
        break
    if out == "":
        out = "/"
    elif len(out) > 1 and out.endswith("/") and out[-2] != ":":
        out = out[:-1]
    return out


def save_name(file_name):
    """The path under the save directory of a received file name."""
    if any(ord(c) < 0x20 for c in file_name):
        raise Refused("Illegal path: " + file_name)
    try:
        folded = canonical(file_name)
    except Refused:
        raise Refused("Illegal path: " + file_name)
    if folded == "/":
        raise Refused("Illegal path: " + file_name)
    return folded[1:]


def decode_message(data, t, save_dir=None, sink=False, reader=None):
    """Reads one message. Returns (command, major, minor, params) with params
    a dict name -> ("s", text) | ("b", bytes) | ("f", relative path or None);
    the sink mode writes file data below save_dir. Raises Refused. A reader
    given is used (its pos then tells the bytes consumed)."""
    r = reader if reader is not None else Reader(data, t)
    line = r.line()
    if line is None:
        raise Refused("Could not read from stream")
    command, major, minor = check_header(line)
    params = {}
    while True:
        line = r.line()
        if line is None:
            raise Refused("More data expected")
        if line == ":":
            return command, major, minor, params
        colon = line.find(":")
        if colon >= 0:
            params[line[:colon]] = ("s", unescape(line[colon + 1:]))
            continue
        at = line.find("@")
        if at < 0:
            raise Refused("Illegal parameter")
        if r.last >= 0 and r.last != 10:
            raise Refused("Illegal parameter")
        name, rest = line[:at], line[at + 1:]
        second = rest.find("@") if sink else -1
        if second < 0:
            params[name] = ("b", read_data(r, parse_size(rest)))
            continue
        file_name = rest[second + 1:]
        rel = save_name(file_name)
        size = parse_size(rest[:second])
        if not save_dir:
            raise Refused("No file param path supplied to save incoming file to")
        target = os.path.join(save_dir, rel)
        try:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            f = open(target, "wb")
        except OSError:
            raise Refused("filesystem")
        with f:
            data_read = r.raw(size)
            f.write(data_read)
        if len(data_read) < size:
            raise Refused("Message read failed at byte %d of %d." % (len(data_read), size))
        params[name + ":" + file_name] = ("f", rel if size > 0 else None)


def decode_entry(data):
    """The entry of a record: ("s"|"f"|"b", value). Raises Refused."""
    def fail(what):
        raise Refused("MessageEntry::Restore - " + what)
    if len(data) < 4 or data[:4] != bytes.fromhex("3f800000"):
        fail("Unrecognized persistence file")
    if len(data) < 16:
        fail("Truncated persistence record")
    text, file, size = struct.unpack(">IIi", data[4:16])
    textual = text == 1 or file == 1
    if text > 1 or file > 1 or (text and file) or size < 0 or (textual and size % 4) or (text == 1 and size == 0):
        fail("Invalid persistence record")
    body = data[16:16 + size]
    if len(body) < size:
        fail("Truncated persistence record")
    if not textual:
        return "b", body
    units = [struct.unpack(">I", body[i:i + 4])[0] for i in range(0, size, 4)]
    if units and units[-1] != 0:
        fail("Invalid persistence record")
    if file and size == 0:
        return "f", None
    text_value = []
    for u in units:
        if u == 0:
            break
        text_value.append(u)
    return ("s" if text else "f"), text_value


# ---------------------------------------------------------------------------
# The canonical dump both sides print
# ---------------------------------------------------------------------------

def show(units):
    """Text as one printable line: printable ASCII stays, backslash doubles,
    everything else is \\uXXXX (or \\UXXXXXXXX)."""
    out = []
    for u in units:
        if u == 0x5C:
            out.append("\\\\")
        elif 0x20 <= u < 0x7F:
            out.append(chr(u))
        elif 0 <= u <= 0xFFFF:
            out.append("\\u%04x" % u)
        else:
            out.append("\\U%08x" % (u & 0xFFFFFFFF))
    return "".join(out)


def show_text(s):
    return show([ord(c) for c in s])


def dump_message(result, save_dir=None):
    command, major, minor, params = result
    lines = ["command " + show_text(command), "version %d.%d" % (major, minor)]
    for key in sorted(params):
        kind, value = params[key]
        if kind == "s":
            lines.append("s %s %s" % (show_text(key), show_text(value)))
        elif kind == "b":
            lines.append("b %s %s" % (show_text(key), value.hex()))
        else:
            if value is None:
                lines.append("f %s -" % show_text(key))
            else:
                with open(os.path.join(save_dir, value), "rb") as f:
                    content = f.read()
                lines.append("f %s %s %s" % (show_text(key), show_text(value), content.hex()))
    return "\n".join(lines) + "\n"


def dump_entry(entry):
    kind, value = entry
    if kind == "b":
        return "entry b %s\n" % value.hex()
    if value is None:
        return "entry f -\n"
    return "entry %s %s\n" % (kind, show(value))
