// Util::SimpleQVTParser: takes a request locator
// ("http://host[:port]/root/script?name=value&...") apart into its named
// pieces and its decoded parameters. Every piece is decoded from its own
// substring, so one piece never spills into the next.

#include <stdint.h>
#include <wchar.h>

#include <string>

#include "util.h"
#include "util_net.h"

namespace Util {

// Splits a locator in two passes, both run by the constructor. The first checks the shape and
// stores host, port, server root and the remaining text in the info map. The second reads that
// remaining text back from the map, so it must run after the first, and separates script from
// query. It then fills the parameter map and the list of names. A malformed locator leaves the
// constructor as a BaseException.
const wchar_t KeyURL[] = L"url";
const wchar_t KeyHostname[] = L"hostname";
const wchar_t KeyPort[] = L"port";
const wchar_t KeyImageServerRoot[] = L"imageServerRoot";
const wchar_t KeyRelativeUrl[] = L"relUrl";
const wchar_t KeyScriptName[] = L"script";
const wchar_t KeyQuery[] = L"query";
const wchar_t UrlPathStart[] = L"http://";

namespace {

// Returns -1 for a non-digit, so that the digit 0 stays distinct from a failure.
long hexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads the escape whose '%' cursor has just passed; leaves cursor on the
// escape's last digit. The code is never 0.
wchar_t decodeEscape(const wchar_t*& cursor) {
  // "%41" has two digits and "%u0041" four; both give 'A'.
  long digits = 2;
  if (*cursor == L'u' || *cursor == L'U') {
    digits = 4;
    ++cursor;
  }
  uint32_t code = 0;
  for (long i = 0; i < digits; ++i) {
    long v = hexValue(cursor[i]);
    // The terminator is no hex digit either, so a cut-off escape throws here before anything past
    // the end is read.
    if (v < 0) throw BaseException(L"Illegal url encoding at %ls", cursor + i);
    code = code * 16 + static_cast<uint32_t>(v);
  }
  cursor += digits - 1;
  if (code == 0) throw BaseException(L"Illegal url encoding at %ls", cursor);
  return static_cast<wchar_t>(code);
}

}  // namespace

SimpleQVTParser::SimpleQVTParser() {}

SimpleQVTParser::SimpleQVTParser(const wchar_t* qvt) {
  validateUrl(qvt);
  ParseQvt();
}

// The pointer refers to text held in the map, so setting the same key again may invalidate it.
const wchar_t* SimpleQVTParser::GetQvtInfo(const wchar_t* key) const {
  if (key == nullptr) return nullptr;
  auto it = info.find(key);
  return it == info.end() ? nullptr : it->second.c_str();
}

void SimpleQVTParser::SetQvtInfo(const wchar_t* key, const wchar_t* value) {
  if (key == nullptr || value == nullptr) return;
  info[key] = value;
}

const wchar_t* SimpleQVTParser::GetParam(const wchar_t* name) const {
  if (name == nullptr) return nullptr;
  auto it = params.find(name);
  return it == params.end() ? nullptr : it->second.c_str();
}

void SimpleQVTParser::SetParam(const wchar_t* name, const wchar_t* value) {
  if (name == nullptr || value == nullptr) return;
  params[name] = value;
  // A repeated name takes the newest value but keeps its first place in the list: "a=1&b=2&a=3"
  // leaves a as "3" and the names a, b.
  if (paramNameSet.insert(name).second) paramNames.push_back(name);
}

std::vector<std::wstring> SimpleQVTParser::GetParamNames() const { return paramNames; }

void SimpleQVTParser::validateUrl(const wchar_t* qvt) {
  if (qvt == nullptr) throw BaseException(L"NULL QVT in constructor");
  SetQvtInfo(KeyURL, qvt);
  const std::wstring url(qvt);
  const size_t prefix = wcslen(UrlPathStart);
  if (url.compare(0, prefix, UrlPathStart) != 0) throw BaseException(L"Invalid QVT: %ls", qvt);
  const size_t first = url.find(L'/', prefix);
  if (first == std::wstring::npos || first + 1 >= url.size()) throw BaseException(L"Invalid QVT: %ls", qvt);
  const size_t second = url.find(L'/', first + 1);
  if (second == std::wstring::npos) throw BaseException(L"Invalid QVT: %ls", qvt);

  const std::wstring hostPart = url.substr(prefix, first - prefix);
  const size_t colon = hostPart.rfind(L':');
  if (colon == std::wstring::npos) {
    SetQvtInfo(KeyHostname, hostPart.c_str());
    SetQvtInfo(KeyPort, L"80");
  } else {
    SetQvtInfo(KeyHostname, hostPart.substr(0, colon).c_str());
    SetQvtInfo(KeyPort, hostPart.substr(colon + 1).c_str());
  }
  SetQvtInfo(KeyImageServerRoot, url.substr(first, second - first).c_str());
  SetQvtInfo(KeyRelativeUrl, url.substr(second + 1).c_str());
}

void SimpleQVTParser::ParseQvt() {
  const wchar_t* stored = GetQvtInfo(KeyRelativeUrl);
  // With no relative part, the script and query keys stay unset and there are no parameters.
  if (stored == nullptr || *stored == 0) return;
  // A copy: SetQvtInfo below may replace the stored text.
  const std::wstring rel(stored);

  size_t scriptEnd = rel.size();
  size_t queryStart = rel.size();
  size_t afterSlash = std::wstring::npos;
  // The first '?' or '=' decides the split. In "app/run/x=1" the '=' comes first, so the query
  // starts after the last slash before it: script "app/run", query "x=1". An '=' with no slash
  // before it leaves the whole text as the script and the query empty.
  for (size_t i = 0; i < rel.size(); ++i) {
    if (rel[i] == L'/') {
      afterSlash = i + 1;
    } else if (rel[i] == L'?') {
      scriptEnd = i;
      queryStart = i + 1;
      break;
    } else if (rel[i] == L'=') {
      if (afterSlash != std::wstring::npos) {
        scriptEnd = afterSlash - 1;
        queryStart = afterSlash;
      }
      break;
    }
  }

  const std::wstring script = rel.substr(0, scriptEnd);
  const wchar_t* scriptCursor = script.c_str();
  SetQvtInfo(KeyScriptName, decodeParam(scriptCursor).c_str());
  SetQvtInfo(KeyQuery, rel.c_str() + queryStart);

  const wchar_t* const end = rel.c_str() + rel.size();
  const wchar_t* cursor = rel.c_str() + queryStart;
  // Each pass moves beyond an '=', and decodeParam stops either after an '&' or on the terminator,
  // which is end. A trailing '&' therefore adds no parameter.
  while (cursor < end) {
    const wchar_t* equals = wcschr(cursor, L'=');
    if (equals == nullptr) throw BaseException(L"Missing value for %ls at %ls", rel.c_str(), cursor);
    if (equals == cursor) throw BaseException(L"Invalid url %ls at %ls", rel.c_str(), cursor);
    // The name is taken as written; only the value is decoded.
    const std::wstring name(cursor, static_cast<size_t>(equals - cursor));
    cursor = equals + 1;
    const std::wstring value = decodeParam(cursor);
    SetParam(name.c_str(), value.c_str());
  }
}

// Decodes from cursor up to an unquoted '&', which is consumed but not returned, or up to the
// terminator. Quotes stay in the result and merely shield '&': from "'b&c'&d=1" it returns "'b&c'"
// and leaves cursor on 'd'.
std::wstring SimpleQVTParser::decodeParam(const wchar_t*& cursor) {
  std::wstring out;
  bool singleQuoted = false;
  bool doubleQuoted = false;
  for (;;) {
    wchar_t c = *cursor;
    if (c == 0) {
      // The cursor stays on the terminator: nothing after it is ever read.
      return out;
    }
    ++cursor;
    bool decoded = false;
    if (c == L'%') {
      c = decodeEscape(cursor);
      ++cursor;
      decoded = true;
    }
    // Tested after decoding, so "%5C" works as a backslash too. The backslash is kept and the next
    // character is added untouched: a quote does not toggle quoting and a '+' stays '+'. A literal
    // '&' cannot follow, but "%26" can.
    if (c == L'\\') {
      out += c;
      wchar_t next = *cursor;
      if (next == 0 || next == L'&') throw BaseException(L"Illegal escape at %ls", cursor);
      ++cursor;
      if (next == L'%') {
        next = decodeEscape(cursor);
        ++cursor;
      }
      out += next;
      continue;
    }
    if (decoded) {
      // A decoded '&', '+' or '%' is that character; decoded quotes still
      // count as quotes.
      if (c == L'\'' && !doubleQuoted) singleQuoted = !singleQuoted;
      if (c == L'"' && !singleQuoted) doubleQuoted = !doubleQuoted;
      out += c;
      continue;
    }
    switch (c) {
      case L'&':
        if (!singleQuoted && !doubleQuoted) return out;
        out += c;
        break;
      case L'+':
        out += L' ';
        break;
      case L'\'':
        // A quote of one kind inside the other kind is plain text, so it does not change the
        // quoting state.
        if (!doubleQuoted) singleQuoted = !singleQuoted;
        out += c;
        break;
      case L'"':
        if (!singleQuoted) doubleQuoted = !doubleQuoted;
        out += c;
        break;
      default:
        out += c;
        break;
    }
  }
}

}  // namespace Util
