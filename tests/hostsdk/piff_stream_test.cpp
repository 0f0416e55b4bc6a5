// OvSDK_PiffStream over real files of the stand-in host.
#include <string>

#include "host_fixture.h"
#include "ovsdk.h"
#include "temp_dir.h"
#include "thrown_message.h"
#include "util.h"

namespace {

// Every test works on f.bin in its own TempDir and opens it with wb first, because that mode
// creates the file a later rb open reads.
class PiffStreamTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    InstallHost();
    path_ = test_support::Wide(dir_.Join("f.bin"));
  }
  OvSDK_FileHandle Open(const wchar_t* mode) {
    OvSDK_FileHandle h = nullptr;
    // EXPECT does not stop the test, so a failed open is recorded here and the caller goes on with
    // whatever h holds.
    EXPECT_EQ(OvSDK_FOpenNative(&h, path_.c_str(), mode), 0);
    return h;
  }
  test_support::TempDir dir_;
  std::wstring path_;
};

TEST_F(PiffStreamTest, IsABinaryRandomAccessStream) {
  OvSDK_FileHandle h = Open(L"wb");
  OvSDK_PiffStream s(h);
  EXPECT_EQ(s.streamType, Util::TypeBinary);
  EXPECT_EQ(s.crlf, 0);
  EXPECT_EQ(s.randomAccess, 1);
  EXPECT_EQ(s.handle, h);
  OvSDK_FClose(h);
}

TEST_F(PiffStreamTest, DestroyingTheLastCopyLeavesTheHandleOpen) {
  OvSDK_FileHandle h = Open(L"wb");
  {
    OvSDK_PiffStream s(h);
    EXPECT_EQ(s.BlockWrite("hello", 5), 5);
  }
  OvSDK_FClose(h);
  h = Open(L"rb");
  {
    // The original is deleted while its copy is still in use, so a destructor that closed the
    // handle would make the read below fail.
    auto* heap = new OvSDK_PiffStream(h);
    OvSDK_PiffStream copy(*heap);
    delete heap;
    char b[2];
    EXPECT_EQ(copy.BlockRead(b, 2), 2);
  }
  char rest[8];
  // Two of the five bytes went through the stream, so three remain: the stream and the raw calls
  // share one file position.
  EXPECT_EQ(OvSDK_FRead(rest, 1, 8, h), 3);
  EXPECT_EQ(std::string(rest, 3), "llo");
  EXPECT_EQ(ovhost::OpenFiles(), 1);
  OvSDK_FClose(h);
}

TEST_F(PiffStreamTest, ZeroByteWriteCallsTheHostWithZero) {
  OvSDK_FileHandle h = Open(L"wb");
  OvSDK_PiffStream s(h);
  EXPECT_EQ(s.BlockWrite("", 0), 0);
  // A shortcut that returned 0 without calling the host would leave this count at 0.
  EXPECT_EQ(ovhost::SlotCalls(L"Piff", 3), 1);
  EXPECT_EQ(ovhost::SlotArgs(L"Piff", 3).at(2), 0u);
  OvSDK_FClose(h);
}

TEST_F(PiffStreamTest, SeekToTheEndThenTellGivesTheLength) {
  OvSDK_FileHandle h = Open(L"wb");
  OvSDK_PiffStream w(h);
  w.BlockWrite("0123456789", 10);
  OvSDK_FClose(h);
  h = Open(L"rb");
  OvSDK_PiffStream s(h);
  EXPECT_EQ(s.Seek(0, 2), 0);
  EXPECT_EQ(s.Tell(), 10);
  EXPECT_EQ(s.Seek(4, 0), 0);
  char b[3];
  EXPECT_EQ(s.BlockRead(b, 3), 3);
  EXPECT_EQ(std::string(b, 3), "456");
  // The read of 456 ended at offset 7, so one back is 6. Three bytes from there reach offset 9,
  // which leaves one digit for the next read and none for the last.
  EXPECT_EQ(s.Seek(-1, 1), 0);
  EXPECT_EQ(s.Tell(), 6);
  EXPECT_EQ(s.BlockRead(b, 3), 3);
  EXPECT_EQ(s.BlockRead(b, 3), 1);
  EXPECT_EQ(s.BlockRead(b, 3), 0);
  OvSDK_FClose(h);
}

TEST_F(PiffStreamTest, FailuresThrowTheirTexts) {
  OvSDK_FileHandle h = Open(L"wb");
  OvSDK_PiffStream s(h);
  // The host takes 2 of the 3 bytes, and a partial write counts as a failure.
  ovhost::Piff().maxWrite = 2;
  EXPECT_EQ(test_support::ThrownMessage([&] { s.BlockWrite("abc", 3); }), L"OvSDK_PiffStream: write failed");
  ovhost::Piff().failSeek = true;
  EXPECT_EQ(test_support::ThrownMessage([&] { s.Seek(0, 0); }), L"OvSDK_PiffStream: Seek failed");
  // With the knob still on, the next Seek would fail for the wrong reason and its range check
  // would go untested.
  ovhost::Piff().failSeek = false;
  // Outside the host's 32-bit offsets: refused rather than truncated.
  EXPECT_EQ(test_support::ThrownMessage([&] { s.Seek(1L << 40, 0); }), L"OvSDK_PiffStream: Seek failed");
  ovhost::Piff().failTell = true;
  EXPECT_EQ(s.Tell(), -1);
  OvSDK_FClose(h);
}

TEST_F(PiffStreamTest, NegativeReadIsAnErrorNotALength) {
  OvSDK_FileHandle h = Open(L"wb");
  OvSDK_FClose(h);
  h = Open(L"rb");
  OvSDK_PiffStream s(h);
  ovhost::Piff().failRead = true;
  char b[4];
  EXPECT_EQ(test_support::ThrownMessage([&] { s.BlockRead(b, 4); }), L"OvSDK_PiffStream: read failed");
  OvSDK_FClose(h);
}

TEST_F(PiffStreamTest, WorksUnderAStreamBuffer) {
  OvSDK_FileHandle h = Open(L"wb");
  {
    // The scope ends the buffer and its stream before the handle they write to is closed.
    OvSDK_PiffStream s(h);
    Util::StreamBuffer8 out(s, 0);
    out.Write("line one\nline two\n");
    out.Flush();
  }
  OvSDK_FClose(h);
  h = Open(L"rb");
  OvSDK_PiffStream s(h);
  Util::StreamBuffer8 in(s, 0);
  std::string line;
  EXPECT_EQ(in.ReadLine(line), 1);
  EXPECT_EQ(line, "line one");
  OvSDK_FClose(h);
}

}  // namespace
