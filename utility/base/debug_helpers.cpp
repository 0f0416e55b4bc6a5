// Helpers for the debugger: texts shown as UTF-8 from a static buffer per
// function, and the memory-debugging hooks of other platforms, which do
// nothing here.
#include <string.h>
#include <wchar.h>

#include <string>

#include "cu.h"
#include "utf8.h"

namespace {

constexpr size_t kRoom = 4096;

// UTF-8 of the n units at text into buf, whole characters up to kRoom - 1 bytes.
const char* putWide(char (&buf)[kRoom], const wchar_t* text, size_t n) {
  unsigned char* out = reinterpret_cast<unsigned char*>(buf);
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t len = cu::detail::Utf8UnitLength(text[i]);
    if (used + len > kRoom - 1) break;
    cu::detail::Utf8PutUnit(out + used, text[i]);
    used += len;
  }
  buf[used] = 0;
  return buf;
}

const char* putWide(char (&buf)[kRoom], const wchar_t* text) {
  return putWide(buf, text != nullptr ? text : L"", text != nullptr ? wcslen(text) : 0);
}

}  // namespace

const char* gdbP(const char* text) {
  static char buf[kRoom];
  if (text == nullptr) text = "";
  size_t n = strnlen(text, kRoom - 1);
  // Do not leave half a UTF-8 sequence at the cut.
  if (text[n] != 0) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(buf, text, n);
  buf[n] = 0;
  return buf;
}

const char* gdbP(const wchar_t* text) {
  static char buf[kRoom];
  return putWide(buf, text);
}

const char* gdbP2(const wchar_t* text) {
  static char buf[kRoom];
  return putWide(buf, text);
}

const char* gdbP3(const std::wstring& text) {
  static char buf[kRoom];
  return putWide(buf, text.data(), text.size());
}

const char* gdbP(const std::wstring& text) {
  static char buf[kRoom];
  return putWide(buf, text.data(), text.size());
}

void CuCrtDebugEnable(long) {}
void CuCrtDebugDumpMemoryLeaks(void) {}
void CuCrtDebugSetBreakAlloc(long) {}
