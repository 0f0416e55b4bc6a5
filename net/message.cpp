// Util::Message: a whole message in memory, its typed adds and getters,
// sending and receiving, and the header line check both readers use.

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <string>

#include "cu.h"
#include "param_lookup.h"
#include "wire_format.h"

namespace Util {

namespace {

bool isWhite(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r'; }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A decimal floating-point number at p (white space, sign, fraction,
// exponent); its end, or p itself when there is none. Only this grammar is
// taken, so "inf", "nan" and hexadecimal forms are no version at all.
const wchar_t* scanDecimal(const wchar_t* p, std::string& ascii) {
  const wchar_t* q = p;
  while (isWhite(*q)) ++q;
  ascii.clear();
  if (*q == L'+' || *q == L'-') ascii.push_back(static_cast<char>(*q++));
  size_t digits = 0;
  while (isDigit(*q)) ascii.push_back(static_cast<char>(*q++)), ++digits;
  if (*q == L'.') {
    ascii.push_back('.');
    ++q;
    while (isDigit(*q)) ascii.push_back(static_cast<char>(*q++)), ++digits;
  }
  if (digits == 0) return p;
  if ((*q == L'e' || *q == L'E')) {
    const wchar_t* e = q + 1;
    std::string exp = "e";
    if (*e == L'+' || *e == L'-') exp.push_back(static_cast<char>(*e++));
    if (isDigit(*e)) {
      while (isDigit(*e)) exp.push_back(static_cast<char>(*e++));
      ascii += exp;
      q = e;
    }
  }
  return q;
}

double toDouble(const std::string& ascii) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(ascii.c_str(), nullptr, c);
}

// An unsigned 32-bit number as strtoul reads it: white space, a sign (a
// '-' negates modulo 2^32), digits; saturated at 2^32 - 1; none gives 0.
uint32_t scanVersionPart(const wchar_t*& p) {
  while (isWhite(*p)) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  uint64_t v = 0;
  while (isDigit(*p)) {
    v = v * 10 + static_cast<uint64_t>(*p++ - L'0');
    if (v > UINT32_MAX) v = UINT32_MAX;
  }
  uint32_t r = static_cast<uint32_t>(v);
  return negative ? static_cast<uint32_t>(0u - r) : r;
}

// The reading loop's events for a Message.
struct Receiver {
  Message& m;
  StreamBuffer* in;
  void header(const std::wstring& line) { m.checkHeader(line); }
  void stringParam(const std::wstring& name, MessageEntry&& value) {
    detail::CheckParamRoom(m.params, name);
    m.params[name] = std::move(value);
  }
  void dataParam(const std::wstring& name, const std::wstring& rest) {
    // A file line's size stops at its second '@'; the file name is dropped.
    const long size = detail::ParseWireSize(rest);
    detail::CheckParamRoom(m.params, name);
    m.params[name] = MessageEntry(in, size);
  }
};

}  // namespace

Message::Message() : major(0), minor(0) {}

Message::Message(const wchar_t* c, unsigned long ma, unsigned long mi)
    : command(c != nullptr ? c : L""), major(ma), minor(mi) {}

Message::Message(StreamBuffer* in) : Message() { Receive(in); }

Message::~Message() = default;

void Message::AddParam(const wchar_t* name, const wchar_t* value) {
  params[name != nullptr ? name : L""] = MessageEntry(value != nullptr ? value : L"", false);
}

void Message::AddParam(const std::wstring& name, const std::wstring& value) {
  // A NUL would cut the stored text (or the name, and then replace another
  // parameter); refused here rather than lost.
  if (name.find(L'\0') != std::wstring::npos) throw BaseException(L"Illegal character U+0000 in message parameter name");
  if (value.find(L'\0') != std::wstring::npos) throw BaseException(L"Illegal character U+0000 in message parameter value");
  AddParam(name.c_str(), value.c_str());
}

void Message::AddFlagParam(const wchar_t* name, bool value) { AddParam(name, value ? L"1" : L"0"); }

void Message::AddIntParam(const wchar_t* name, long value) { AddParam(name, detail::FormatLong(value).c_str()); }

void Message::AddDoubleParam(const wchar_t* name, double value) {
  AddParam(name, detail::FormatDouble(value).c_str());
}

void Message::AddBlockParam(const wchar_t* name, const void* data, long size) {
  if (size < 0) detail::CheckWireSize(name != nullptr ? name : L"", size);
  params[name != nullptr ? name : L""] = MessageEntry(data, size);
}

void Message::AddBlockPtrParam(const wchar_t* name, void* data, long size) {
  if (size <= 0) {
    AddBlockParam(name, nullptr, size);
    return;
  }
  AddBlockParam(name, data, size);
  CuFree(data);
}

const wchar_t* Message::GetParam(const wchar_t* name) const { return detail::ParamString(params, name); }

long Message::GetParamAsInt(const wchar_t* name, long defaultValue) const {
  return detail::ParamInt(params, name, defaultValue);
}

double Message::GetParamAsDouble(const wchar_t* name, double defaultValue) const {
  return detail::ParamDouble(params, name, defaultValue);
}

bool Message::GetParamAsFlag(const wchar_t* name, bool defaultValue) const {
  return detail::ParamFlag(params, name, defaultValue);
}

const void* Message::GetParamAsBlock(const wchar_t* name, long& size) const {
  return detail::ParamBlock(params, name, size);
}

void* Message::GetParamAsBlockPtr(const wchar_t* name, long& size) { return detail::ParamBlockPtr(params, name, size); }

void detail::CheckMessage(const Message& m, long type) {
  CheckWireText(WireField::Command, m.command.c_str(), m.command.size(), type);
  for (const auto& p : m.params) {
    const MessageEntry& e = p.second;
    CheckWireText(e.IsString() ? WireField::Name : WireField::BlockName, p.first.c_str(), p.first.size(), type);
    if (e.IsString()) CheckWireText(WireField::Value, e.GetString(), type);
  }
}

void Message::Send(StreamBuffer* out) const {
  // Everything is checked before the first byte goes out.
  detail::CheckMessage(*this, out->GetStreamType());
  out->WriteLine(detail::HeaderLine(command, major, minor).c_str());
  for (const auto& p : params) {
    const MessageEntry& e = p.second;
    if (e.IsString()) {
      const wchar_t* v = e.GetString();
      detail::WriteStringParam(*out, p.first.c_str(), v, wcslen(v));
      continue;
    }
    long size = 0;
    const void* data = e.GetBlock(size);
    detail::WriteBlockHeader(*out, p.first.c_str(), nullptr, size);
    if (size > 0) out->WriteBinary(data, size);
  }
  out->WriteLine(detail::kLastLine);
  out->Flush();
}

void Message::Receive(StreamBuffer* in) {
  Receiver r{*this, in};
  detail::MessageReader(in).Run(r);
}

void Message::CheckMessageHeader(const std::wstring& line, std::wstring& cmd, unsigned long& ma, unsigned long& mi) {
  if (line.compare(0, 4, L"ZOLT") != 0) throw MessageException(L"Illegal Message");
  const wchar_t* start = line.c_str() + 4;
  std::string ascii;
  const wchar_t* p = scanDecimal(start, ascii);
  if (p == start) throw MessageException(L"Missing Message version");
  const double version = toDouble(ascii);
  if (!(version >= 2.0 && version < 3.0)) {
    // The number printed in the C locale, like every number of the format.
    std::wstring shown;
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t old = uselocale(c);
    Util::Printf(shown, L"%0.1f", version);
    uselocale(old);
    throw MessageException(L"Illegal message version %ls (expecting %d.x)", shown.c_str(), detail::kProtocolMajor);
  }
  while (isWhite(*p)) ++p;
  const wchar_t* end = p;
  while (*end != 0 && !isWhite(*end)) ++end;
  cmd.assign(p, static_cast<size_t>(end - p));
  if (*end == 0) {
    // No version after the command: read as 0.0.
    ma = 0;
    mi = 0;
    return;
  }
  p = end + 1;
  ma = scanVersionPart(p);
  mi = 0;
  if (*p == L'.') {
    ++p;
    mi = scanVersionPart(p);
  }
}

void Message::checkHeader(const std::wstring& line) { CheckMessageHeader(line, command, major, minor); }

}  // namespace Util
