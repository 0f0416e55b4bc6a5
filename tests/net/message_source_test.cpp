// The streaming writer: its lines, its states and their errors, and the
// refusals of sizes and counts that would break the message.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "message_test_util.h"

namespace {

using net_test::Failure;
using net_test::TrickleStream;

// Each test writes through sb into the in-memory stream and compares the exact bytes. The order of
// the members matters: sb is built over stream, so stream has to be constructed first and
// destroyed last.
class MessageSourceTest : public testing::Test {
 protected:
  MessageSourceTest() : stream("", Util::TypeUTF8), sb(stream) {}
  // Returns everything written since the test began, not just the newest part. A test that wants
  // the closing ":" line ends the message first, or lets the MessageSource go out of scope.
  std::string Out() {
    sb.Flush();
    return stream.written;
  }
  TrickleStream stream;
  Util::StreamBuffer sb;
};

TEST_F(MessageSourceTest, HeaderAndLastLineOnly) {
  {
    Util::MessageSource src(&sb, L"Put", 1, 3);
    src.EndMessage();
    // Ending twice is allowed: the expected text holds a single ":" line.
    src.EndMessage();
  }
  EXPECT_EQ(Out(), "ZOLT2.0 Put 1.3\n:\n");
}

TEST_F(MessageSourceTest, TypedAddsInTheOrderGiven) {
  {
    Util::MessageSource src(&sb, L"P", 1, 0);
    src.AddIntArrayParam(L"arr", {1, -2, 3});
    src.AddIntArrayParam(L"none", {});
    src.AddUIntParam(L"u", 4294967295ul);
    // The bit pattern 0xFFFFFFFF is -1 as an int32_t, so it goes out as "-1", while the unsigned
    // add above keeps 4294967295.
    src.AddIntParam(L"i", static_cast<int32_t>(0xFFFFFFFFu));
    src.AddDoubleParam(L"d", 0.5);
    src.AddFlagParam(L"f", false);
    src.AddParam(L"b", L"x");
    src.AddParam(L"b", L"y");
    // The block is handed over with the call below, so the test does not free it.
    void* block = CuMalloc(2);
    memcpy(block, "zz", 2);
    src.AddBlockPtrParam(L"blk", block, 2);
  }
  // The writer repeats a name as often as it is given, here b. Block data has no newline of its
  // own, so the ":" that ends the message follows "zz" directly.
  EXPECT_EQ(Out(), "ZOLT2.0 P 1.0\narr:1,-2,3\nnone:\nu:4294967295\ni:-1\nd:0.500000\nf:0\nb:x\nb:y\nblk@2\nzz:\n");
}

TEST_F(MessageSourceTest, AnnouncedDataAndItsStates) {
  Util::MessageSource src(&sb, L"P", 1, 0);
  // Ten bytes are now owed. The refused calls below must not count towards them: after 11 and -1
  // are turned down, 4 + 6 still completes the block exactly.
  src.AddBlockParamHeader(L"data", 10);
  EXPECT_EQ(src.GetState(), Util::MessageSource::kStateAwaitingData);
  EXPECT_EQ(Failure([&] { src.AddParam(L"x", L"1"); }),
            L"Illegal attempt to add param before all file param data written.");
  EXPECT_EQ(Failure([&] { src.EndMessage(); }), L"Message ended before all param data written.");
  EXPECT_EQ(Failure([&] { src.WriteParamData("01234567890", 11); }), L"Too many bytes written to param.");
  EXPECT_EQ(Failure([&] { src.WriteParamData("x", -1); }), L"Illegal param data size -1.");
  src.WriteParamData("0123", 4);
  src.WriteParamData("456789", 6);
  EXPECT_EQ(src.GetState(), Util::MessageSource::kStateOpen);
  EXPECT_EQ(Failure([&] { src.WriteParamData("x", 1); }), L"Param write not expected.");
  // With nothing owed, the state is open again at once and no data call is needed.
  src.AddBlockParamHeader(L"zero", 0);
  EXPECT_EQ(src.GetState(), Util::MessageSource::kStateOpen);
  src.AddFileParamHeader(L"doc", L"a/b.txt", 5);
  src.WriteParamData("hello", 5);
  src.EndMessage();
  EXPECT_EQ(Failure([&] { src.AddParam(L"x", L"1"); }), L"Illegal attempt to add param to an ended message.");
  EXPECT_EQ(Out(), "ZOLT2.0 P 1.0\ndata@10\n0123456789zero@0\ndoc@5@a/b.txt\nhello:\n");
}

TEST_F(MessageSourceTest, RefusesWhatWouldBreakTheMessage) {
  Util::MessageSource src(&sb, L"P", 1, 0);
  // Every refusal below must come before the first byte is written, so the output is compared with
  // this copy at the end.
  const std::string before = Out();
  EXPECT_EQ(Failure([&] { src.AddBlockParam(L"b", "x", -1); }), L"Illegal message size -1 for parameter b");
  EXPECT_EQ(Failure([&] { src.AddBlockParamHeader(L"b", -5); }), L"Illegal message size -5 for parameter b");
  EXPECT_EQ(Failure([&] { src.AddFileParamHeader(L"f", L"x", -5); }), L"Illegal message size -5 for parameter f");
  EXPECT_EQ(Failure([&] { src.AddFileParamHeader(L"f", L"a:b", 1); }), L"Illegal character U+003A in message file name");
  // A newline would end the header line inside the file name.
  EXPECT_EQ(Failure([&] { src.AddFileParamHeader(L"f", L"a\nb", 1); }), L"Illegal character U+000A in message file name");
  // "@" separates the name from the size, as in "data@10", so a name cannot contain it.
  EXPECT_EQ(Failure([&] { src.AddFileParamHeader(L"f@g", L"x", 1); }),
            L"Illegal character U+0040 in message parameter name");
  EXPECT_EQ(Failure([&] { src.AddParam(L"", L""); }), L"Empty message parameter name");
  // The explicit length 3 keeps the zero inside the string; built from the bare literal it would
  // stop at "a".
  EXPECT_EQ(Failure([&] { src.AddParam(std::wstring(L"n"), std::wstring(L"a\0b", 3)); }),
            L"Illegal character U+0000 in message parameter value");
  EXPECT_EQ(Out(), before);
  EXPECT_EQ(src.GetState(), Util::MessageSource::kStateOpen);
  EXPECT_EQ(Failure([&] { Util::MessageSource bad(&sb, L"two words", 1, 0); }),
            L"Illegal character U+0020 in message command");
}

TEST_F(MessageSourceTest, DestructorSwallowsAMissingDataFailure) {
  {
    Util::MessageSource src(&sb, L"P", 1, 0);
    // Three bytes are announced and none follow, so the message cannot be ended. The destructor
    // lets no exception out and writes no ":" line.
    src.AddBlockParamHeader(L"data", 3);
  }
  EXPECT_EQ(Out(), "ZOLT2.0 P 1.0\ndata@3\n");
}

TEST_F(MessageSourceTest, NamesAreCheckedOverTheirWholeLength) {
  {
    Util::MessageSource src(&sb, L"P", 1, 0);
    EXPECT_EQ(Failure([&] { src.AddParam(std::wstring(L"a\0b", 3), std::wstring(L"v")); }),
              L"Illegal character U+0000 in message parameter name");
  }
  EXPECT_EQ(Out(), "ZOLT2.0 P 1.0\n:\n");
}

TEST_F(MessageSourceTest, RefusesFieldsLongerThanAReaderTakes) {
  // The limit is inclusive: 4096 characters pass and 4097 are the first to be refused.
  const std::wstring fits(4096, L'n'), tooLong(4097, L'n');
  {
    Util::MessageSource src(&sb, L"P", 1, 0);
    src.AddParam(fits.c_str(), L"v");
    EXPECT_EQ(Failure([&] { src.AddParam(tooLong.c_str(), L"v"); }),
              L"Message parameter name longer than 4096 characters");
    EXPECT_EQ(Failure([&] { src.AddFileParamHeader(L"f", tooLong.c_str(), 0); }),
              L"Message file name longer than 4096 characters");
  }
  // The refused adds left no trace, and the destructor still ended the message properly.
  EXPECT_EQ(Out(), "ZOLT2.0 P 1.0\n" + std::string(4096, 'n') + ":v\n:\n");
  EXPECT_EQ(Failure([&] { Util::MessageSource src(&sb, tooLong.c_str(), 1, 0); }),
            L"Message command longer than 4096 characters");
}

}  // namespace
