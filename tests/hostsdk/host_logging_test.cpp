// The log level wrappers and the pipe-object metadata helpers against the
// stand-in host.
#include <string.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "host_fixture.h"
#include "pipe_metadata.h"

namespace {

using test_support::operator<<;

using Wrapper = void (*)(const wchar_t*, ...);
// One wrapper with the numeric level it must hand to the host; name serves only as the test's
// suffix.
struct LevelCase {
  const char* name;
  Wrapper wrapper;
  int32_t level;
};

class LogWrappers : public HostTest, public ::testing::WithParamInterface<LevelCase> {};

// The host formats the text itself, so "count 42 of x" proves that the variable arguments arrived
// in order and with their types intact, not just that a call was made.
TEST_P(LogWrappers, PassTheirLevelFormatAndArguments) {
  InstallHost();
  GetParam().wrapper(L"count %d of %ls", 42, L"x");
  const auto entries = ovhost::LogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, GetParam().level);
  EXPECT_EQ(entries[0].text, L"count 42 of x");
}

INSTANTIATE_TEST_SUITE_P(Levels, LogWrappers,
                         ::testing::Values(LevelCase{"debug", OvSDK_LogDebug, 64},
                                           LevelCase{"info", OvSDK_LogInfo, 32},
                                           LevelCase{"warning", OvSDK_LogWarning, 16},
                                           LevelCase{"status", OvSDK_LogStatus, 8},
                                           LevelCase{"error", OvSDK_LogError, 4},
                                           LevelCase{"severe", OvSDK_LogSevere, 2},
                                           LevelCase{"always", OvSDK_LogAlways, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, LogWrapperHandsOnTheSameFormatPointer) {
  InstallHost();
  // With services off the host keeps the raw arguments instead of formatting, which makes the
  // pointer itself visible.
  ovhost::SetServices(false);
  // A named static array has one address, so the comparison below tests for the very same pointer
  // and not for equal text.
  static const wchar_t kFormat[] = L"%d";
  OvSDK_LogWarning(kFormat, 7);
  const auto args = ovhost::SlotArgs(L"Util", 5);
  // At least two, because the arguments behind level and format may be recorded as well.
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], 16u);
  EXPECT_EQ(args[1], ovhost::Raw(kFormat));
}

TEST_F(HostTest, LogWrappersDoNothingWithoutUtil) {
  InstallHost();
  ovhost::SetMissing(L"Util");
  OvSDK_LogError(L"lost %d", 1);
  EXPECT_EQ(ovhost::SlotCalls(L"Util", 5), 0);
  EXPECT_TRUE(ovhost::LogEntries().empty());
}

// Builds a block in the size-prefixed layout: a 4-byte count in native byte order, then that many
// bytes. A count of 3 gives seven bytes, with 1, 2, 3 after the prefix. The fill wraps at 256, so
// long blocks repeat the pattern.
std::vector<unsigned char> Prefixed(uint32_t count) {
  std::vector<unsigned char> block(4 + count);
  memcpy(block.data(), &count, 4);
  for (uint32_t i = 0; i < count; ++i) block[4 + i] = static_cast<unsigned char>(i + 1);
  return block;
}

struct CopyCase {
  const char* name;
  uint32_t count;
};
// Runs the copy callback on a block that is only a prefix, a short one and one of several thousand
// bytes.
class SizePrefixedCopy : public HostTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(SizePrefixedCopy, CopiesCountPlusFourBytes) {
  InstallHost();
  const auto block = Prefixed(GetParam().count);
  void* copy = ovsdk::detail::sizePrefixedMetaCopyFn(block.data());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(ovhost::IsLiveBlock(copy));
  // Slot 0 of Util is OvSDK_Malloc, so its argument is the size requested: 4 for the empty block,
  // 14 for ten bytes and 5004 for the big one.
  EXPECT_EQ(ovhost::SlotArgs(L"Util", 0).at(0), GetParam().count + 4u);
  EXPECT_EQ(memcmp(copy, block.data(), block.size()), 0);
  // The copy belongs to the caller. Without this release the fixture's tear-down would report a
  // leaked host block.
  ovsdk::detail::sizePrefixedMetaDestructFn(copy);
}

INSTANTIATE_TEST_SUITE_P(Counts, SizePrefixedCopy,
                         ::testing::Values(CopyCase{"empty", 0}, CopyCase{"ten", 10}, CopyCase{"big", 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, SizePrefixedCountNearFourGigabytesIsRefused) {
  InstallHost();
  // In 32 bits 0xFFFFFFFE + 4 is 2, a block too small even for the prefix. No payload stands
  // behind count, so the callback has to refuse on the number alone, before allocating or copying.
  const uint32_t count = 0xFFFFFFFEu;  // + 4 would wrap in 32 bits
  EXPECT_EQ(ovsdk::detail::sizePrefixedMetaCopyFn(&count), nullptr);
  EXPECT_EQ(ovhost::SlotCalls(L"Util", 0), 0);
}

TEST_F(HostTest, CopyCallbacksGiveNullWithoutUtil) {
  InstallHost();
  ovhost::SetMissing(L"Util");
  const auto block = Prefixed(3);
  EXPECT_EQ(ovsdk::detail::sizePrefixedMetaCopyFn(block.data()), nullptr);
  EXPECT_EQ(ovsdk::detail::stringMetaCopyFn(L"abc"), nullptr);
}

TEST_F(HostTest, StringCopyIsAHostStrdup) {
  InstallHost();
  void* copy = ovsdk::detail::stringMetaCopyFn(L"caf\u00e9");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(static_cast<wchar_t*>(copy), L"caf\u00e9");
  EXPECT_EQ(ovhost::SlotCalls(L"Util", 7), 1);
  // The callback named for size-prefixed blocks also releases strings, since both copies are plain
  // blocks from the host heap.
  ovsdk::detail::sizePrefixedMetaDestructFn(copy);
  EXPECT_EQ(ovhost::LiveBlocks(), 0u);
}

// Slot 9 of PipeObj receives object, key, data, copy callback and destruct callback, in that
// order. The two helpers must differ in the fourth and agree in the fifth.
TEST_F(HostTest, AttachHelpersShareTheFreeCallbackNotTheCopy) {
  InstallHost();
  ovhost::SetSlotResult(L"PipeObj", 9, 17);
  int obj = 0;
  const auto block = Prefixed(2);
  EXPECT_EQ(OvSDK_PipeObjAttachSizePrefixedMeta(&obj, L"k1", block.data()), 17);
  // Taken before the second helper runs, because that call goes to the same slot and SlotArgs then
  // shows its arguments.
  const auto sized = ovhost::SlotArgs(L"PipeObj", 9);
  EXPECT_EQ(OvSDK_PipeObjAttachStringMeta(&obj, L"k2", L"text"), 17);
  const auto string = ovhost::SlotArgs(L"PipeObj", 9);
  ASSERT_EQ(sized.size(), 5u);
  ASSERT_EQ(string.size(), 5u);
  EXPECT_EQ(sized[0], ovhost::Raw(&obj));
  EXPECT_EQ(sized[2], ovhost::Raw(block.data()));
  EXPECT_EQ(sized[3], ovhost::Raw(&ovsdk::detail::sizePrefixedMetaCopyFn));
  EXPECT_EQ(string[3], ovhost::Raw(&ovsdk::detail::stringMetaCopyFn));
  EXPECT_EQ(sized[4], ovhost::Raw(&ovsdk::detail::sizePrefixedMetaDestructFn));
  EXPECT_EQ(string[4], sized[4]);
}

TEST_F(HostTest, AttachHelpersAnswer29WithoutPipeObj) {
  InstallHost();
  ovhost::SetMissing(L"PipeObj");
  EXPECT_EQ(OvSDK_PipeObjAttachStringMeta(nullptr, L"k", L"v"), 29);
  // A null block is acceptable here: the helper must fail with 29 and has no reason to read the
  // data.
  EXPECT_EQ(OvSDK_PipeObjAttachSizePrefixedMeta(nullptr, L"k", nullptr), 29);
}

}  // namespace
