// The message protocol's wire format: fixed texts, writer checks, escaping,
// numbers and the reading loop's line handling.
//
// Numbers of the format are printed and parsed in the C locale, whatever
// locale the host runs in. Version and size numbers keep their 32-bit
// meaning on the wire.

#include "wire_format.h"

#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <wchar.h>

#include <climits>
#include <string>

#include "cu.h"

namespace Util {
namespace detail {

const wchar_t kHeader[] = L"ZOLT%d.%d %ls %d.%d";
const wchar_t kLastLine[] = L":";

namespace {

const wchar_t* fieldName(WireField f) {
  switch (f) {
    case WireField::Command:
      return L"command";
    case WireField::Name:
    case WireField::BlockName:
      return L"parameter name";
    case WireField::FileName:
      return L"file name";
    case WireField::Value:
      return L"parameter value";
  }
  return L"text";
}

bool isHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

bool isWhite(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r'; }

// The highest unit a stream type carries through a line and back; 0 for
// types the stream buffer refuses anyway.
uint32_t highestUnit(long streamType) {
  switch (streamType) {
    case TypeAscii:
      return 0xFE;  // 0xFF reads as the end of input
    case TypeBinary:
    case TypeUTF8:
    case TypeUTF8BOM:
    case TypeUTF16BE:
    case TypeUTF16LE:
      return 0xFFFF;
    default:
      return 0;
  }
}

// Runs f with the C locale as the thread's locale.
template <class F>
auto inCLocale(F f) -> decltype(f()) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t old = uselocale(c);
  struct Restore {
    locale_t old;
    ~Restore() { uselocale(old); }
  } restore{old};
  return f();
}

}  // namespace

void CheckWireText(WireField field, const wchar_t* text, size_t n, long streamType) {
  const wchar_t* what = fieldName(field);
  if (n == 0 && field != WireField::Value) throw BaseException(L"Empty message %ls", what);
  if (n > kFieldLimit && field != WireField::Value)
    throw BaseException(L"Message %ls longer than %d characters", what, static_cast<int>(kFieldLimit));
  const uint32_t highest = highestUnit(streamType);
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = text[i];
    const uint32_t u = static_cast<uint32_t>(c);
    bool bad = u == 0 || (highest != 0 && u > highest);
    if (field != WireField::Value) {
      bad = bad || c == L'\r' || c == L'\n';
      // A ':' makes any line a string parameter; '@' ends a data line's name.
      if (field != WireField::Command) bad = bad || c == L':';
      if (field == WireField::BlockName) bad = bad || c == L'@';
      if (field == WireField::Command) bad = bad || isWhite(c);
    }
    if (bad) throw BaseException(L"Illegal character U+%04lX in message %ls", static_cast<unsigned long>(u), what);
  }
}

void CheckWireSize(const wchar_t* name, long size) {
  if (size < 0 || size > INT32_MAX) throw BaseException(L"Illegal message size %ld for parameter %ls", size, name);
}

std::wstring HeaderLine(const std::wstring& command, unsigned long major, unsigned long minor) {
  // kHeader spelled out by concatenation: a formatted text would be cut at
  // the formatter's limit, and a long command with it. Versions are %d of
  // their 32 bits, as every version on the wire.
  std::wstring line = L"ZOLT" + FormatLong(kProtocolMajor) + L"." + FormatLong(kProtocolMinor) + L" ";
  line += command;
  line += L" " + FormatLong(static_cast<int32_t>(static_cast<uint32_t>(major))) + L"." +
          FormatLong(static_cast<int32_t>(static_cast<uint32_t>(minor)));
  return line;
}

void WriteStringParam(StreamBuffer& out, const wchar_t* name, const wchar_t* value, size_t length) {
  out.Write(name);
  out.WriteChar(L':');
  for (size_t i = 0; i < length; ++i) {
    const wchar_t c = value[i];
    if (c == L'\r') {
      out.WriteChar(L'\\');
      out.WriteChar(L'r');
    } else if (c == L'\n') {
      out.WriteChar(L'\\');
      out.WriteChar(L'n');
    } else if (c == L'\\') {
      out.WriteChar(L'\\');
      out.WriteChar(L'\\');
    } else {
      out.WriteChar(c);
    }
  }
  // A single LF on every stream, whatever its line-end flag.
  out.WriteChar(L'\n');
}

void WriteBlockHeader(StreamBuffer& out, const wchar_t* name, const wchar_t* fileName, long size) {
  out.Write(name);
  out.WriteChar(L'@');
  std::wstring rest = FormatLong(static_cast<int32_t>(size));
  if (fileName != nullptr) {
    rest.push_back(L'@');
    rest += fileName;
  }
  out.WriteLine(rest.c_str());
}

std::wstring FormatLong(long value) {
  std::wstring s;
  Util::Printf(s, L"%ld", value);
  return s;
}

std::wstring FormatULong(unsigned long value) {
  std::wstring s;
  Util::Printf(s, L"%lu", value);
  return s;
}

std::wstring FormatDouble(double value) {
  return inCLocale([value] {
    std::wstring s;
    Util::Printf(s, L"%f", value);
    return s;
  });
}

long LeadingInteger(const wchar_t* text) {
  const wchar_t* p = text;
  while (isWhite(*p)) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  unsigned base = 10;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && isHexDigit(p[2])) {
    base = 16;
    p += 2;
  } else if (p[0] == L'0') {
    base = 8;
  }
  // Saturates at one past LONG_MAX so LONG_MIN stays reachable.
  const uint64_t limit = static_cast<uint64_t>(LONG_MAX) + 1;
  uint64_t v = 0;
  for (;; ++p) {
    unsigned d;
    const wchar_t c = *p;
    if (c >= L'0' && c <= L'9') d = static_cast<unsigned>(c - L'0');
    else if (c >= L'a' && c <= L'f') d = static_cast<unsigned>(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F') d = static_cast<unsigned>(c - L'A' + 10);
    else break;
    if (d >= base) break;
    v = v > limit / base ? limit : v * base + d;
    if (v > limit) v = limit;
  }
  if (negative) return v >= limit ? LONG_MIN : -static_cast<long>(v);
  return v >= limit ? LONG_MAX : static_cast<long>(v);
}

double LeadingDouble(const wchar_t* text) {
  return inCLocale([text] { return wcstod(text, nullptr); });
}

long ParseWireSize(const std::wstring& text) {
  const long size = LeadingInteger(text.c_str());
  if (size < 0 || size > INT32_MAX) throw MessageException(L"Illegal block size");
  return size;
}

void CheckParamRoom(const Message::Params& params, const std::wstring& key) {
  if (params.size() >= kParamLimit && params.find(key) == params.end())
    throw MessageException(L"Too many message parameters");
}

bool MessageReader::readPiece() {
  // Pieces as StreamBuffer::ReadLine(std::wstring&) reads them, so a line
  // ends where it ends there (a 0 or the end of input opening a piece).
  const long r = in->ReadLine(piece, kPiece);
  pieceLength = wcslen(piece);
  pos = 0;
  ended = r == 1 || pieceLength == 0;
  return r == 1 || pieceLength > 0;
}

bool MessageReader::readWholeLine() {
  line.clear();
  for (;;) {
    if (!readPiece()) return !line.empty();
    line.append(piece, pieceLength);
    if (line.size() > kLineLimit) throw MessageException(L"Message line too long");
    if (ended) return true;
  }
}

MessageReader::Head MessageReader::readHead() {
  line.clear();
  for (;;) {
    if (!readPiece()) return line.empty() ? Head::None : Head::Plain;
    const wchar_t* colon = wmemchr(piece, L':', pieceLength);
    const size_t take = colon != nullptr ? static_cast<size_t>(colon - piece) : pieceLength;
    line.append(piece, take);
    if (line.size() > kLineLimit) throw MessageException(L"Message line too long");
    if (colon != nullptr) {
      pos = take + 1;
      return Head::String;
    }
    if (ended) return Head::Plain;
  }
}

MessageEntry MessageReader::readValue() {
  // The value is unescaped straight into the entry's block, which grows by
  // a quarter: a large block grows by remapping, so the value costs about
  // its wide text and nothing else.
  const size_t most = static_cast<size_t>(INT32_MAX) / sizeof(wchar_t);  // units, terminator included
  struct Block {
    wchar_t* text = nullptr;
    ~Block() { CuFree(text); }
  } block;
  size_t room = 0, n = 0;
  bool escape = false;
  for (;;) {
    const size_t need = n + (pieceLength - pos) + 1;
    if (need > room) {
      if (need > most) throw MessageException(L"Message line too long");
      size_t next = room < 256 ? 256 : room + room / 4;
      if (next < need) next = need;
      if (next > most) next = most;
      void* p = CuRealloc(block.text, static_cast<unsigned int>(next * sizeof(wchar_t)));
      if (p == nullptr)
        throw BaseException(L"No memory for a message block of %ld bytes", static_cast<long>(next * sizeof(wchar_t)));
      block.text = static_cast<wchar_t*>(p);
      room = next;
    }
    for (; pos < pieceLength; ++pos) {
      wchar_t c = piece[pos];
      if (escape) {
        escape = false;
        if (c == L'n') c = L'\n';
        else if (c == L'r') c = L'\r';
        else if (c != L'\\') throw MessageException(L"Illegal escape char %d", static_cast<int>(c));
      } else if (c == L'\\') {
        escape = true;
        continue;
      }
      block.text[n++] = c;
    }
    if (ended || !readPiece()) break;
  }
  if (escape) throw MessageException(L"Illegal escape char %d", 0);
  block.text[n] = 0;
  const size_t bytes = (n + 1) * sizeof(wchar_t);
  if (room > n + 1) {
    void* p = CuRealloc(block.text, static_cast<unsigned int>(bytes));
    if (p != nullptr) block.text = static_cast<wchar_t*>(p);
  }
  wchar_t* text = block.text;
  block.text = nullptr;
  return AdoptText(text, static_cast<long>(bytes));
}

void MessageReader::checkDataLineEnd() const {
  // A lone CR ends the line only after the next character was read and kept
  // back for the next text read (or dropped, when it was a 0); raw data
  // would start after it, shifted.
  const long last = in->GetLastChar();
  if (last >= 0 && last != L'\n') throw MessageException(L"Illegal parameter");
}

}  // namespace detail
}  // namespace Util
