// The message protocol's wire format, shared by both writers and both
// readers: the fixed texts, the checks that keep caller text from breaking
// a line, escaping, the number rules of header and size lines, and the
// reading loop.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include <string>

#include "util_net.h"

namespace Util {
namespace detail {

extern const wchar_t kHeader[];    // "ZOLT%d.%d %ls %d.%d"
extern const wchar_t kLastLine[];  // ":"
constexpr int kProtocolMajor = 2;
constexpr int kProtocolMinor = 0;
// Data is read in pieces of at most this many bytes.
constexpr long kDataPiece = 65536;

// What a piece of caller text is, for the checks and their messages.
enum class WireField { Command, Name, BlockName, FileName, Value };

// Throws Util::BaseException naming the field when text (n units) would
// break the format on a stream of streamType (see util_net.h).
void CheckWireText(WireField field, const wchar_t* text, size_t n, long streamType);
inline void CheckWireText(WireField field, const wchar_t* text, long streamType) {
  CheckWireText(field, text != nullptr ? text : L"", text != nullptr ? wcslen(text) : 0, streamType);
}
// Throws when size is negative or above INT32_MAX.
void CheckWireSize(const wchar_t* name, long size);

// The header line for command and version.
std::wstring HeaderLine(const std::wstring& command, unsigned long major, unsigned long minor);
// name ':' escaped value LF.
void WriteStringParam(StreamBuffer& out, const wchar_t* name, const wchar_t* value, size_t length);
// name '@' size ['@' fileName] and the line end.
void WriteBlockHeader(StreamBuffer& out, const wchar_t* name, const wchar_t* fileName, long size);

// "%ld", "%lu" and "%f" in the C locale.
std::wstring FormatLong(long value);
std::wstring FormatULong(unsigned long value);
std::wstring FormatDouble(double value);
// The leading integer of text (white space, sign, 0x hexadecimal, 0 octal;
// none: 0), saturated to the range of long.
long LeadingInteger(const wchar_t* text);
// The leading floating-point number of text in the C locale (0 when none).
double LeadingDouble(const wchar_t* text);

// The size of a block or file line: LeadingInteger's rules, "Illegal block
// size" below 0 or above INT32_MAX.
long ParseWireSize(const std::wstring& text);

// The reading loop. Handler gets header(line), stringParam(name, value),
// dataParam(name, rest) with rest the text after the first '@'.
class MessageReader {
 public:
  explicit MessageReader(StreamBuffer* in) : in(in) {}
  template <class Handler>
  void Run(Handler& h);

 private:
  bool readLine();
  void checkDataLineEnd() const;
  StreamBuffer* in;
  std::wstring line;
};

// unescape of a string value; "Illegal escape char %d".
std::wstring Unescape(const std::wstring& text, size_t from);

template <class Handler>
void MessageReader::Run(Handler& h) {
  if (!readLine()) throw MessageException(L"Could not read from stream");
  h.header(line);
  for (;;) {
    if (!readLine()) throw MessageException(L"More data expected");
    if (line == kLastLine) return;
    size_t colon = line.find(L':');
    if (colon != std::wstring::npos) {
      h.stringParam(line.substr(0, colon), Unescape(line, colon + 1));
      continue;
    }
    size_t at = line.find(L'@');
    if (at == std::wstring::npos) throw MessageException(L"Illegal parameter");
    checkDataLineEnd();
    h.dataParam(line.substr(0, at), line.substr(at + 1));
  }
}

}  // namespace detail
}  // namespace Util
