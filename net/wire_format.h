// The message protocol's wire format, shared by both writers and both
// readers: the fixed texts, the checks that keep caller text from breaking
// a line, escaping, the number rules of header and size lines, and the
// reading loop.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include <new>
#include <string>
#include <utility>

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
// Every check Message::Send makes before writing m on a stream of
// streamType.
void CheckMessage(const Message& m, long streamType);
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

// Every line but a string value is bounded: the header line, a name, a
// block or file line (name, size and file name). The writers refuse a
// command, name or file name longer than kFieldLimit, so every line they
// write fits; a file name that long is no path the system opens anyway.
constexpr size_t kFieldLimit = 4096;
constexpr size_t kLineLimit = 16384;

// A reader keeps at most this many parameters: many small lines would
// otherwise cost memory many times what was sent, without end.
constexpr size_t kParamLimit = 65536;
// Throws "Too many message parameters" when key is new and params is full.
void CheckParamRoom(const Message::Params& params, const std::wstring& key);

// The reading loop. Handler gets header(line), stringParam(name, entry) with
// the unescaped value as a string entry, dataParam(name, rest) with rest
// the text after the first '@'. Lines past kLineLimit, and values too large
// for an entry, fail with "Message line too long"; running out of memory is
// a Util::BaseException, never std::bad_alloc.
class MessageReader {
 public:
  explicit MessageReader(StreamBuffer* in) : in(in) {}
  template <class Handler>
  void Run(Handler& h);

 private:
  static constexpr long kPiece = 1024;
  enum class Head { None, Plain, String };
  bool readPiece();
  bool readWholeLine();
  Head readHead();
  MessageEntry readValue();
  void checkDataLineEnd() const;
  StreamBuffer* in;
  std::wstring line;  // the whole line, or a string line's name
  // The piece read last: its units from pos on are not taken yet; ended when
  // the line ends after them.
  wchar_t piece[kPiece];
  size_t pieceLength = 0, pos = 0;
  bool ended = false;
};

template <class Handler>
void MessageReader::Run(Handler& h) {
  try {
    if (!readWholeLine()) throw MessageException(L"Could not read from stream");
    h.header(line);
    for (;;) {
      const Head head = readHead();
      if (head == Head::None) throw MessageException(L"More data expected");
      if (head == Head::String) {
        MessageEntry value = readValue();
        if (line.empty() && *value.GetString() == 0) return;  // the end line ":"
        h.stringParam(line, std::move(value));
        continue;
      }
      size_t at = line.find(L'@');
      if (at == std::wstring::npos) throw MessageException(L"Illegal parameter");
      checkDataLineEnd();
      h.dataParam(line.substr(0, at), line.substr(at + 1));
    }
  } catch (const std::bad_alloc&) {
    throw BaseException(L"No memory to read a message");
  }
}

}  // namespace detail
}  // namespace Util
