// Digest strings and identifiers: CRC-32 and Adler-32 digits, the client hash
// and the request-locator hash, against Python's zlib; long blocks in slices.

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "run_program.h"

namespace {

// Checks the checksum functions that write decimal digits into a caller's buffer, and the two
// hashes that replace a wide string in place. Crc and Adler wrap the buffer calls so that tests
// can compare strings. Fixed values come first, then a batch of texts is sent to one Python run
// and its output lines are matched to the texts by position. The last test hashes a block longer
// than 32 bits can count, against values built with zlib's combine functions.
std::wstring Crc(const std::string& b, unsigned long digits) {
  // Room for the digits, the terminating NUL and one guard element, which must still be '#' after
  // the call.
  std::vector<wchar_t> out(digits + 2, L'#');
  CuCRCHash(out.data(), digits, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  EXPECT_EQ(out[digits + 1], L'#');
  return out.data();
}

std::wstring Adler(const std::string& b, unsigned long digits) {
  std::vector<wchar_t> out(digits + 2, L'#');
  CuAdlerHash(out.data(), digits, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  return out.data();
}

// Widens byte by byte, which is right only for ASCII. The script's digits, hex letters, slashes
// and underscores are all ASCII.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(Hashes, DigitsAreCutOrPadded) {
  // CRC-32 of "123456789" is 3421780262, its Adler-32 152961502.
  EXPECT_EQ(Crc("123456789", 10), L"3421780262");
  EXPECT_EQ(Crc("123456789", 12), L"003421780262");
  // The low-order digits are kept: 3421780262 cut to three gives 262.
  EXPECT_EQ(Crc("123456789", 3), L"262");
  EXPECT_EQ(Crc("123456789", 0), L"");
  EXPECT_EQ(Adler("123456789", 10), L"0152961502");
  EXPECT_EQ(Crc("", 4), L"0000");
  EXPECT_EQ(Adler("", 4), L"0001");
}

TEST(Hashes, EmptyIdentifiers) {
  std::wstring s;
  CuClientHash(s);
  // CRC 0 in plain hex is "0" and Adler 1 in eight hex digits is "00000001", nine characters
  // together.
  EXPECT_EQ(s, L"000000001");
  // The hash has replaced the text in s, so it must be emptied before the next call.
  s.clear();
  CuQVTHash(s);
  EXPECT_EQ(s, L"/000/000/0000000000_0000000001_0");
}

// The low byte of U+0100 is zero and ends the hashed bytes, so "cd" has no effect.
TEST(Hashes, ClientHashStopsAtALowByteZero) {
  std::wstring a = L"ab\u0100cd", b = L"ab";
  CuClientHash(a);
  CuClientHash(b);
  EXPECT_EQ(a, b);
}

TEST(Hashes, AgreeWithPythonZlib) {
  std::mt19937 rng(3);
  std::vector<std::wstring> texts = {L"a", L"image.tif", L"/qvt/root?x=1&y=2", L"caf\u00E9 \u4E2D\u6587", L"x\u0100y",
                                     L"\uFFFD\u0141"};
  for (int i = 0; i < 40; ++i) {
    std::wstring t;
    // Characters run from 1 to 0xD7FF: no NUL, which would end c_str early, and no surrogates,
    // which UTF-8 cannot carry.
    for (int n = rng() % 40; n > 0; --n) t.push_back(static_cast<wchar_t>(1 + rng() % 0xD7FF));
    texts.push_back(t);
  }
  std::string input;
  for (const std::wstring& t : texts) {
    char* u = CuStrDupUTF8(t.c_str());
    input += std::string(u) + "\n";
    CuFree(u);
  }
  // The locator hash covers each character as four big-endian bytes, the client hash only low
  // bytes up to the first zero. With a CRC of 3421780262 the locator starts
  // "/342/178/3421780262_". The split leaves an empty piece after the last newline, which [:-1]
  // drops.
  const test_support::ProgramResult r = test_support::RunPython(
      "import sys,zlib\n"
      "for s in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
      "  b=s.encode('utf-32-be')\n"
      "  c,a=zlib.crc32(b),zlib.adler32(b)\n"
      "  q='/%010d'%c\n"
      "  q='/'+q[1:4]+'/'+q[4:7]+'/'+q[1:]+'_%010d_0'%a\n"
      "  low=bytes(ord(ch)&255 for ch in s).split(b'\\0')[0]\n"
      "  print(q,'%x%08x'%(zlib.crc32(low),zlib.adler32(low)),'%010d'%zlib.crc32(low),'%010d'%zlib.adler32(low))\n",
      input);
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> lines = test_support::OutputLines(r.out);
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::wstring& t = texts[i];
    const std::string& line = lines[i];
    // Both hashes overwrite their argument, so each gets its own copy and t stays whole for the
    // loop below.
    std::wstring q = t, c = t;
    CuQVTHash(q);
    CuClientHash(c);
    std::string low;
    for (wchar_t ch : t) {
      if ((ch & 0xFF) == 0) break;
      low.push_back(static_cast<char>(ch & 0xFF));
    }
    // 4 + 4 for the two directories, 1 + 10 for the CRC, 1 + 10 for the Adler and 2 for "_0" make
    // 32.
    EXPECT_EQ(q.size(), 32u);
    EXPECT_EQ(q + L" " + c + L" " + Crc(low, 10) + L" " + Adler(low, 10), Wide(line));
  }
}

TEST(Hashes, BlocksAboveFourGiBGoInSlices) {
  // Zero pages cost no memory; the expected values come from zlib's combine
  // functions, doubling the length of a zero block.
  const unsigned long len = (1ul << 32) + 3;
  void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const unsigned char zeros[3] = {0, 0, 0};
  uLong crc = crc32(0, zeros, 1), adler = adler32(1, zeros, 1);  // one zero byte
  // Round k joins two zero blocks of 2^k bytes, the last argument being the second one's length.
  // After k = 31 the values stand for 2^32 bytes, and the three bytes added below complete len.
  for (int k = 0; k < 32; ++k) {
    crc = crc32_combine(crc, crc, static_cast<z_off_t>(1) << k);
    adler = adler32_combine(adler, adler, static_cast<z_off_t>(1) << k);
  }
  crc = crc32(crc, zeros, 3);
  adler = adler32(adler, zeros, 3);
  wchar_t out[11];
  // A length cut to 32 bits would hash only three bytes and give another value.
  CuCRCHash(out, 10, static_cast<const unsigned char*>(p), len);
  wchar_t want[11];
  swprintf(want, 11, L"%010lu", crc);
  EXPECT_EQ(std::wstring(out), std::wstring(want));
  CuAdlerHash(out, 10, static_cast<const unsigned char*>(p), len);
  swprintf(want, 11, L"%010lu", adler);
  EXPECT_EQ(std::wstring(out), std::wstring(want));
  munmap(p, len);
}

}  // namespace
