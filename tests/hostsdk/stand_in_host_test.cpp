// The stand-in host's services, reached the way the library reaches them:
// through the forwarders.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/stat.h>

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

TEST_F(StandInHost, ReadAndAppendModesOpenAsStdioWould) {
  test_support::TempDir dir;
  const std::wstring path = std::wstring(dir.path().begin(), dir.path().end()) + L"/m.bin";
  OvSDK_FileHandle file = nullptr;
  ASSERT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"ab"), 0);
  EXPECT_EQ(OvSDK_FWrite("abc", 1, 3, file), 3);
  EXPECT_EQ(OvSDK_FClose(file), 0);
  ASSERT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"a"), 0);
  EXPECT_EQ(OvSDK_FWrite("de", 1, 2, file), 2);
  EXPECT_EQ(OvSDK_FClose(file), 0);
  ASSERT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"r+b"), 0);
  EXPECT_EQ(OvSDK_FWrite("X", 1, 1, file), 1);
  EXPECT_EQ(OvSDK_FClose(file), 0);
  EXPECT_EQ(readAll(dir.Join("m.bin")), "Xbcde");
  ASSERT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"rb"), 0);
  EXPECT_EQ(OvSDK_FWrite("Y", 1, 1, file), 0) << "read only";
  EXPECT_EQ(OvSDK_FClose(file), 0);
  EXPECT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L"x"), 3);
  EXPECT_EQ(OvSDK_FOpenNative(&file, path.c_str(), L""), 3);
  EXPECT_EQ(ovhost::OpenFiles(), 0);
}

// A host may cancel a thread blocked in its open (a FIFO without a writer);
// the unwinding must pass the stand-in's frames whatever compiled them.
TEST_F(StandInHost, OpenBlockedOnAFifoCanBeCancelled) {
  test_support::TempDir dir;
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Job {
    std::wstring path;
    bool returned;
  } job{std::wstring(fifo.begin(), fifo.end()), false};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  OvSDK_FileHandle file = nullptr;
                  (void)OvSDK_FOpenNative(&file, j->path.c_str(), L"rb");
                  j->returned = true;
                  return nullptr;
                },
                &job),
            0);
  ASSERT_EQ(pthread_cancel(thread), 0);
  void* status = nullptr;
  ASSERT_EQ(pthread_join(thread, &status), 0);
  EXPECT_EQ(status, PTHREAD_CANCELED);
  EXPECT_FALSE(job.returned);
  EXPECT_EQ(ovhost::OpenFiles(), 0);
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
