// Message::CheckMessageHeader of arbitrary header lines (pairs of input
// bytes are the 16-bit units of the line): no crash, no undefined
// conversion of the version, and an accepted line gives a command without
// white space.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "util_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring line;
  for (size_t i = 0; i + 1 < size; i += 2) line.push_back(static_cast<wchar_t>((data[i] << 8) | data[i + 1]));
  std::wstring command = L"unchanged";
  unsigned long major = 7, minor = 7;
  try {
    Util::Message::CheckMessageHeader(line, command, major, minor);
  } catch (const Util::MessageException&) {
    return 0;
  }
  FUZZ_CHECK(line.compare(0, 4, L"ZOLT") == 0);
  FUZZ_CHECK(command.find_first_of(L" \t\n\v\f\r") == std::wstring::npos);
  FUZZ_CHECK(major <= 0xFFFFFFFFul && minor <= 0xFFFFFFFFul);
  return 0;
}
