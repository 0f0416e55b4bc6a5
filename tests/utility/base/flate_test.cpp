// Flate against Python's zlib module, which rests on the same zlib: the
// encoder's streams equal zlib.compress byte for byte, each side reads the
// other's, and bad input fails with zlib's code.

#include <string.h>
#include <zlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "run_program.h"
#include "util.h"

namespace {

using test_support::RunPython;

// Feeds byte strings through CuFlateEncode and CuFlateDecode and checks them against Python's zlib
// in a child process. Encode and Decode turn the calls' pointer and in/out length into plain
// strings, and the tests are built on these two. The FlatePeer tests run once for each Input,
// comparing encoded bytes, each side's reading of the other's streams, and the round trip. The
// later tests pin single rules: the stream for empty input, output far larger than the input, and
// bytes after the stream. Bad streams go to CuFlateDecode directly, because the length variable
// has to be looked at after the exception.
std::string Encode(const std::string& in) {
  unsigned long len = in.size();
  Util::SharedArray<char> out = CuFlateEncode(in.data(), &len);
  // The call has replaced len, the input size, with the output size. The explicit length also
  // keeps zero bytes inside the stream.
  return std::string(out.get(), len);
}

// The length works both ways, as in Encode. A bad stream leaves by exception, so an empty result
// means that the stream really held nothing.
std::string Decode(const std::string& in) {
  unsigned long len = in.size();
  Util::SharedArray<char> out = CuFlateDecode(in.data(), &len);
  return std::string(out.get(), len);
}

// The fixed seed gives the same bytes on each run. Random bytes do not compress, so the encoder
// must cope with output slightly longer than its input.
std::string RandomBytes(size_t n) {
  std::mt19937 gen(12345);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Text(size_t n) {
  std::string s;
  std::mt19937 gen(7);
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "<item id=\"", "\"/>"};
  while (s.size() < n) s += words[gen() % 6];
  // The loop adds whole words and may overshoot by up to nine characters, so the last word is cut
  // to give exactly n.
  s.resize(n);
  return s;
}

// The name becomes the end of the test's name, so it must be unique in its list and hold only
// letters, digits and underscores.
struct Input {
  const char* name;
  std::string bytes;
};
using test_support::operator<<;

class FlatePeer : public ::testing::TestWithParam<Input> {};

TEST_P(FlatePeer, EncodeEqualsPythonCompress) {
  const std::string& in = GetParam().bytes;
  // The script uses the buffer objects under stdin and stdout, since the text layer would try to
  // decode the bytes.
  auto py = RunPython("import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))", in);
  ASSERT_EQ(py.status, 0);
  // Comparing inside EXPECT_TRUE prints only "false" on failure, where EXPECT_EQ would dump both
  // strings, up to a megabyte of binary.
  EXPECT_TRUE(Encode(in) == py.out);
}

TEST_P(FlatePeer, PythonReadsWhatWeEncode) {
  const std::string& in = GetParam().bytes;
  auto py = RunPython("import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
                      Encode(in));
  ASSERT_EQ(py.status, 0);
  EXPECT_TRUE(py.out == in);
}

TEST_P(FlatePeer, DecodeReadsPythonStreams) {
  const std::string& in = GetParam().bytes;
  // Levels 1 and 9 give streams our own encoder never makes.
  for (int level : {1, 9}) {
    auto py = RunPython("import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), " +
                            std::to_string(level) + "))",
                        in);
    ASSERT_EQ(py.status, 0);
    EXPECT_TRUE(Decode(py.out) == in) << "level " << level;
  }
}

// Needs no Python, so a failure here lies in the encoder or decoder and not in the child process.
TEST_P(FlatePeer, RoundTrip) {
  const std::string& in = GetParam().bytes;
  EXPECT_TRUE(Decode(Encode(in)) == in);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FlatePeer,
                         ::testing::Values(Input{"empty", ""}, Input{"one_byte", "x"},
                                           Input{"zeros_1MB", std::string(1 << 20, '\0')},
                                           Input{"random_1MB", RandomBytes(1 << 20)},
                                           Input{"text_300KB", Text(300000)}),
                         [](const ::testing::TestParamInfo<Input>& i) { return std::string(i.param.name); });

TEST(Flate, EmptyInputEncodesToTheEightByteStream) {
  unsigned long len = 0;
  Util::SharedArray<char> out = CuFlateEncode("", &len);
  ASSERT_EQ(len, 8u);
  // memcmp is needed because the expected stream holds zero bytes: a string comparison would stop
  // after the first three.
  EXPECT_EQ(0, memcmp(out.get(), "\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
}

TEST(Flate, HighlyCompressibleInputExpandsFarBeyondItsSize) {
  // 16 MiB of zeros come from about 16 KiB: the output grows many times.
  const std::string zeros(16u << 20, '\0');
  const std::string packed = Encode(zeros);
  // 16777216 / 500 is about 33554, so the packed form must stay below roughly 33 KB. The decoder
  // therefore cannot size its output from the input length.
  ASSERT_LT(packed.size() * 500, zeros.size());
  EXPECT_TRUE(Decode(packed) == zeros);
}

TEST(Flate, BytesAfterTheStreamAreIgnored) {
  EXPECT_EQ(Decode(Encode("payload") + "trailing junk"), "payload");
}

struct BadStream {
  const char* name;
  std::string bytes;
  int code;
};

class FlateBad : public ::testing::TestWithParam<BadStream> {};

TEST_P(FlateBad, ThrowsTheInflateMessageAndKeepsTheLength) {
  const BadStream& c = GetParam();
  // Declared outside the try block so that it can still be compared with the input size after the
  // throw.
  unsigned long len = c.bytes.size();
  const std::wstring expected =
      L"CuFlateDecode: inflate failed (" + std::to_wstring(c.code) + L") in Stream::FlateDecode";
  try {
    CuFlateDecode(c.bytes.data(), &len);
    // FAIL returns from the test, so a decoder that does not throw is reported here. An exception
    // of another type passes the handler and fails the test through googletest.
    FAIL() << "no exception";
  } catch (const Util::BaseException& e) {
    EXPECT_EQ(std::wstring(e.what()), expected);
  }
  EXPECT_EQ(len, c.bytes.size());
}

// The stream for "abc" is 11 bytes long, the last four being its checksum. Nine bytes keep all the
// data but only half the checksum, so inflate still waits for input. Ten bytes plus 0xFF complete
// the checksum with a wrong last byte, which is a data error.
INSTANTIATE_TEST_SUITE_P(Inputs, FlateBad,
                         ::testing::Values(BadStream{"empty", "", Z_BUF_ERROR},
                                           BadStream{"cut_short", Encode(Text(10000)).substr(0, 100), Z_BUF_ERROR},
                                           BadStream{"cut_before_trailer", Encode("abc").substr(0, 9), Z_BUF_ERROR},
                                           BadStream{"garbage", "this is no zlib stream", Z_DATA_ERROR},
                                           BadStream{"bad_checksum", Encode("abc").substr(0, 10) + "\xff\xff",
                                                     Z_DATA_ERROR}),
                         [](const ::testing::TestParamInfo<BadStream>& i) { return std::string(i.param.name); });

// inflate answers Z_NEED_DICT, which is 2 and not negative like the error codes. A decoder that
// looked for negative codes alone would miss it.
TEST(Flate, PresetDictionaryThrowsWithItsCode) {
  auto py = RunPython(
      "import sys,zlib; c=zlib.compressobj(zdict=b'dictionary'); "
      "sys.stdout.buffer.write(c.compress(b'dictionary words')+c.flush())");
  ASSERT_EQ(py.status, 0);
  unsigned long len = py.out.size();
  try {
    CuFlateDecode(py.out.data(), &len);
    FAIL() << "no exception";
  } catch (const Util::BaseException& e) {
    EXPECT_STREQ(e.what(), L"CuFlateDecode: inflate failed (2) in Stream::FlateDecode");
  }
  EXPECT_EQ(len, py.out.size());
}

}  // namespace
