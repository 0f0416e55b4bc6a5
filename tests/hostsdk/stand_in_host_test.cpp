// The stand-in host's services, reached the way the library reaches them:
// through the forwarders.
#include <gtest/gtest.h>
#include <stdarg.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host_fixture.h"
#include "temp_dir.h"

namespace {

void logf(int32_t level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  OvSDK_Log(level, format, args);
  va_end(args);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StandInHost : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    InstallHost();
  }
};

TEST_F(StandInHost, TrackedHeap) {
  void* block = OvSDK_Malloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(ovhost::IsLiveBlock(block));
  wchar_t* copy = OvSDK_Strdup(L"copy \u00e9");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, L"copy \u00e9");
  unsigned char* zeroed = static_cast<unsigned char*>(OvSDK_Calloc(4, 4));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed[i], 0);
  void* grown = zeroed;
  EXPECT_EQ(OvSDK_Realloc(&grown, 64), 0);
  EXPECT_EQ(ovhost::LiveBlocks(), 3u);
  OvSDK_Free(block);
  OvSDK_Free(copy);
  OvSDK_FreeZ(&grown);
  EXPECT_EQ(grown, nullptr);
  OvSDK_Free(nullptr);
  EXPECT_EQ(ovhost::LiveBlocks(), 0u);
}

TEST_F(StandInHost, FreeingAnUnknownBlockIsReported) {
  int local = 0;
  void* block = OvSDK_Malloc(4);
  OvSDK_Free(block);
  OvSDK_Free(block);  // twice
  OvSDK_Free(&local);
  EXPECT_EQ(ovhost::HeapErrors().size(), 2u);
  ovhost::Reset();
}

TEST_F(StandInHost, LeaksAreCounted) {
  OvSDK_Malloc(1);
  OvSDK_Strdup(L"x");
  EXPECT_EQ(ovhost::LiveBlocks(), 2u);
  ovhost::Reset();  // frees them
  EXPECT_EQ(ovhost::LiveBlocks(), 0u);
}

TEST_F(StandInHost, LogCapturesLevelAndText) {
  logf(16, L"warning %d: %ls", 5, L"disk");
  logf(1, L"always");
  const std::vector<ovhost::LogEntry> log = ovhost::LogEntries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].level, 16);
  EXPECT_EQ(log[0].text, L"warning 5: disk");
  EXPECT_EQ(log[1].level, 1);
  EXPECT_EQ(log[1].text, L"always");
}

TEST_F(StandInHost, PropertiesHoldWideValues) {
  ovhost::SetProperty(L"paths.TempPath", L"/tmp/\u00e9t\u00e9");
  EXPECT_STREQ(OvSDK_PropsGetValue(nullptr, L"paths.TempPath"), L"/tmp/\u00e9t\u00e9");
  EXPECT_EQ(OvSDK_PropsGetValue(nullptr, L"missing"), nullptr);
  OvSDK_PropsSetValue(nullptr, L"a", L"b");
  EXPECT_EQ(ovhost::Property(L"a"), L"b");
  OvSDK_PropsDeleteValue(nullptr, L"a");
  EXPECT_FALSE(ovhost::HasProperty(L"a"));
}

TEST_F(StandInHost, PiffFilesAreRealFiles) {
  test_support::TempDir dir;
  const std::string path = dir.Join("d\xc3\xa9j\xc3\xa0.bin");
  const std::wstring widePath = std::wstring(dir.path().begin(), dir.path().end()) + L"/d\u00e9j\u00e0.bin";
  OvSDK_FileHandle file = nullptr;
  ASSERT_EQ(OvSDK_FOpenNative(&file, widePath.c_str(), L"wb"), 0);
  EXPECT_EQ(ovhost::OpenFiles(), 1);
  EXPECT_EQ(OvSDK_FWrite("hello", 1, 5, file), 5);
  EXPECT_EQ(OvSDK_FWrite("", 1, 0, file), 0);
  EXPECT_EQ(OvSDK_FClose(file), 0);
  EXPECT_EQ(readAll(path), "hello");

  ASSERT_EQ(OvSDK_FOpen(&file, widePath.c_str(), L"rb"), 0);
  char buffer[8] = {};
  EXPECT_EQ(OvSDK_FRead(buffer, 1, 3, file), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(OvSDK_FTell(file), 3);
  EXPECT_EQ(OvSDK_FSeek(file, 0, 2), 0);
  EXPECT_EQ(OvSDK_FTell(file), 5);
  EXPECT_EQ(OvSDK_FSize(file), 5);
  EXPECT_EQ(OvSDK_FRead(buffer, 1, 8, file), 0);
  EXPECT_EQ(OvSDK_FClose(file), 0);
  EXPECT_EQ(ovhost::OpenFiles(), 0);
}

TEST_F(StandInHost, PiffKnobs) {
  test_support::TempDir dir;
  const std::wstring path = std::wstring(dir.path().begin(), dir.path().end()) + L"/k.bin";
  OvSDK_FileHandle file = reinterpret_cast<OvSDK_FileHandle>(0x55);

  ovhost::Piff().failOpen = true;
  EXPECT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"wb"), 3);
  EXPECT_EQ(file, reinterpret_cast<OvSDK_FileHandle>(0x55));
  ovhost::Piff().failOpen = false;

  ASSERT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"wb"), 0);
  ovhost::Piff().maxWrite = 3;
  EXPECT_EQ(OvSDK_FWrite("abcdef", 1, 6, file), 3);
  ovhost::Piff().maxWrite = -1;
  EXPECT_EQ(OvSDK_FWrite("XYZ", 1, 3, file), 3);
  EXPECT_EQ(OvSDK_FClose(file), 0);
  EXPECT_EQ(readAll(dir.Join("k.bin")), "abcXYZ");

  ASSERT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"rb"), 0);
  ovhost::Piff().maxRead = 2;
  char buffer[8] = {};
  EXPECT_EQ(OvSDK_FRead(buffer, 1, 6, file), 2);
  ovhost::Piff().failSeek = true;
  EXPECT_EQ(OvSDK_FSeek(file, 0, 0), -1);
  ovhost::Piff().failSeek = false;
  EXPECT_EQ(OvSDK_FSeek(file, 1, 0), 0);
  EXPECT_EQ(OvSDK_FRead(buffer, 1, 2, file), 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(OvSDK_FClose(file), 0);
}

TEST_F(StandInHost, MissingFileAndUnknownHandle) {
  OvSDK_FileHandle file = nullptr;
  EXPECT_EQ(OvSDK_FOpenNative(&file, L"/nonexistent/dir/file", L"rb"), 3);
  EXPECT_EQ(ovhost::OpenFiles(), 0);
  int notAFile = 0;
  EXPECT_EQ(OvSDK_FRead(&notAFile, 1, 1, &notAFile), 0);
  EXPECT_EQ(ovhost::FileErrors().size(), 1u);
  ovhost::Reset();
}

TEST_F(StandInHost, SlotsWithoutServicesAnswerTheirSettableValue) {
  ovhost::SetSlotResult(L"Raster", 22, 77);
  EXPECT_EQ(OvSDK_RasterGetType(nullptr), 77);
  ovhost::SetSlotResult(L"Properties", 4, ovhost::Raw(2.5));
  EXPECT_EQ(OvSDK_PropsGetAsDouble(nullptr, L"k", 1.0), 2.5);
}

}  // namespace
