// Decodes arbitrary bytes in every stream type through ReadChar, ReadLine,
// Read, the integer readers and ReadAll over a memory stream, and checks
// that a stream delivering a few bytes per read (as a socket may) gives
// exactly the same results as one delivering everything at once.
//
// Input: byte 0 picks the stream type and the buffer size, byte 1 seeds the
// sizes of the short reads; the rest is the stream's content.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "short_read_stream.h"
#include "util.h"
#include "util_streams.h"

namespace {

const long kTypes[] = {Util::TypeBinary,  Util::TypeAscii,   Util::TypeUTF8,
                       Util::TypeUTF8BOM, Util::TypeUTF16BE, Util::TypeUTF16LE};

template <typename Buffer, typename Char, typename Text>
std::string Transcript(Buffer& sb, bool wide) {
  std::string out;
  auto note = [&](long v) {
    out += std::to_string(v);
    out.push_back(',');
  };
  for (int round = 0; round < 64; ++round) {
    try {
      switch (round % 6) {
        case 0: {
          long c = sb.ReadChar();
          FUZZ_CHECK(c >= -1 && c <= (wide ? 0xFFFF : 0xFF));
          note(c);
          break;
        }
        case 1: {
          Char buf[5];
          note(sb.ReadLine(buf, 5, nullptr));
          for (const Char* p = buf; *p; ++p) note(static_cast<long>(*p));
          break;
        }
        case 2: {
          Text line;
          note(sb.ReadLine(line, nullptr));
          for (auto ch : line) note(static_cast<long>(ch));
          break;
        }
        case 3: {
          unsigned char raw[7];
          long n = sb.Read(raw, 7);
          FUZZ_CHECK(n >= 0 && n <= 7);
          note(n);
          for (long i = 0; i < n; ++i) note(raw[i]);
          break;
        }
        case 4: {
          uint16_t a[3];
          long n = sb.ReadLEUInt16(a, 3);
          FUZZ_CHECK(n >= 0 && n <= 3);
          for (long i = 0; i < n; ++i) note(a[i]);
          uint32_t b[2];
          n = sb.ReadHEUInt32(b, 2);
          FUZZ_CHECK(n >= 0 && n <= 2);
          for (long i = 0; i < n; ++i) note(static_cast<long>(b[i]));
          break;
        }
        default: {
          const Char term[] = {'a', 'b', 0};
          Char buf[9];
          note(sb.ReadLine(buf, 9, term));
          for (const Char* p = buf; *p; ++p) note(static_cast<long>(*p));
        }
      }
    } catch (const Util::BaseException& e) {
      out += "!";
    }
  }
  try {
    Text rest;
    sb.ReadAll(rest);
    note(static_cast<long>(rest.size()));
  } catch (const Util::BaseException&) {
    out += "!";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const long type = kTypes[data[0] % 6];
  const long bufSize = 1 + (data[0] / 6) % 40;
  const uint8_t seed = data[1];
  data += 2;
  size -= 2;

  Util::MemStream whole(data, size, Util::MemStream::ReadOnly, type);
  ShortReadStream trickle(data, size, type, seed);
  {
    Util::StreamBuffer a(whole, bufSize);
    Util::StreamBuffer b(trickle, bufSize);
    FUZZ_CHECK((Transcript<Util::StreamBuffer, wchar_t, std::wstring>(a, true)) ==
               (Transcript<Util::StreamBuffer, wchar_t, std::wstring>(b, true)));
  }
  if (type == Util::TypeBinary || type == Util::TypeAscii) {
    Util::MemStream whole8(data, size, Util::MemStream::ReadOnly, type);
    ShortReadStream trickle8(data, size, type, seed);
    Util::StreamBuffer8 a(whole8, bufSize);
    Util::StreamBuffer8 b(trickle8, bufSize);
    FUZZ_CHECK((Transcript<Util::StreamBuffer8, char, std::string>(a, false)) ==
               (Transcript<Util::StreamBuffer8, char, std::string>(b, false)));
  }
  return 0;
}
