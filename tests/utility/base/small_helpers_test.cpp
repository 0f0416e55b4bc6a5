// The path conversions, the rectangle union and the debugging helpers.
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "cu.h"

namespace {

// Neither direction changes a separator: "/a/b\c" comes back as it was from both. With a null
// buffer the result is a new block for CuFree; with a buffer, the text goes there and the buffer
// is returned. A null source counts as empty text in both forms.
TEST(NativePath, BothDirectionsCopy) {
  using Convert = wchar_t* (*)(const wchar_t*, wchar_t*);
  for (Convert convert : {&CuUnixToNativePath, &CuNativeToUnixPath}) {
    wchar_t* copy = convert(L"/a/b\\c", nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"/a/b\\c");
    CuFree(copy);

    wchar_t buf[16];
    EXPECT_EQ(convert(L"x/y", buf), buf);
    EXPECT_STREQ(buf, L"x/y");

    copy = convert(nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"");
    CuFree(copy);
    EXPECT_STREQ(convert(nullptr, buf), L"");
  }
}

struct RectCase {
  const char* name;
  CcRect a, b, sum;
};

bool Same(const CcRect& p, const CcRect& q) {
  return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
}

TEST(CcRect, AddGivesTheBoundingBox) {
  // In "left of", x runs from -5 to 10, so the width is 15. In "empty counts" the zero-sized
  // rectangle still pulls the box out to 10. In "saturates" the span from INT32_MIN to INT32_MAX
  // does not fit the width, which stops at INT32_MAX. In "far edge" the right edge itself is past
  // 32 bits.
  const RectCase cases[] = {
      {"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {"left of", {0, 0, 10, 10}, {-5, 2, 3, 3}, {-5, 0, 15, 10}},
      {"empty counts", {10, 10, 0, 0}, {0, 0, 1, 1}, {0, 0, 10, 10}},
      {"saturates", {INT32_MIN, 0, 0, 1}, {INT32_MAX - 1, 0, 1, 1}, {INT32_MIN, 0, INT32_MAX, 1}},
      {"far edge", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {0, 0, 1, 1},
       {0, 0, INT32_MAX, INT32_MAX}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    CcRect r = c.a;
    CcRect other = c.b;
    r.Add(other);
    EXPECT_TRUE(Same(r, c.sum)) << r.x << " " << r.y << " " << r.width << " " << r.height;
  }
}

// Here the argument is the object being changed, so a field written too early would spoil a later
// read of the same field.
TEST(CcRect, AddingARectangleToItselfChangesNothing) {
  CcRect r{3, -4, 10, 20};
  r.Add(r);
  EXPECT_TRUE(Same(r, CcRect{3, -4, 10, 20}));
}

TEST(DebugHelpers, WideTextComesOutAsUtf8) {
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it.
  EXPECT_STREQ(gdbP(L"gr\u00fc\u00dfe \u20ac"), "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
  EXPECT_STREQ(gdbP2(L"\u00e9"), "\xc3\xa9");
  EXPECT_STREQ(gdbP3(std::wstring(L"\u00e9t\u00e9")), "\xc3\xa9t\xc3\xa9");
  EXPECT_STREQ(gdbP(std::wstring(L"abc")), "abc");
  EXPECT_STREQ(gdbP("plain"), "plain");
}

TEST(DebugHelpers, NullGivesTheEmptyText) {
  EXPECT_STREQ(gdbP(static_cast<const char*>(nullptr)), "");
  EXPECT_STREQ(gdbP(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_STREQ(gdbP2(nullptr), "");
}

TEST(DebugHelpers, LongTextIsCutOnACharacterBoundary) {
  // 2,047 two-byte characters (4,094 bytes), then a three-byte one that
  // would pass 4,095.
  std::wstring w(2047, L'\u00e9');
  w += L"\u20ac";
  // 4,094 + 3 = 4,097 is over the limit, so the whole last character is dropped. Plain ASCII has
  // no such boundary and fills all 4,095 bytes.
  const char* out = gdbP(w);
  EXPECT_EQ(strlen(out), 4094u);
  EXPECT_EQ(strlen(gdbP3(std::wstring(5000, L'a'))), 4095u);

  std::string narrow(4094, 'a');
  narrow += "\xc3\xa9";  // the cut would fall inside this character
  EXPECT_EQ(strlen(gdbP(narrow.c_str())), 4094u);
}

// Both results are read after both calls, so a shared buffer would show "two" twice.
TEST(DebugHelpers, EachFunctionKeepsItsOwnBuffer) {
  const char* one = gdbP(L"one");
  const char* two = gdbP2(L"two");
  EXPECT_STREQ(one, "one");
  EXPECT_STREQ(two, "two");
  EXPECT_NE(static_cast<const void*>(one), static_cast<const void*>(two));
}

TEST(CrtDebug, HooksDoNothing) {
  CuCrtDebugEnable(1);
  CuCrtDebugSetBreakAlloc(42);
  CuCrtDebugDumpMemoryLeaks();
}

}  // namespace
