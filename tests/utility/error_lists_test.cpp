// Error lists: the standard table, the miss text and the list registry.
#include <gtest/gtest.h>

#include <string>

#include "cu_errors.h"

namespace {

// Registered from a static initialiser, before the registry's own file could
// have run one: it works because the registry is made on first use. It is
// the process's first list, so it holds slot 0 and the tests start at slot 1.
OvSDK_ErrorListEntry sEarlyList[] = {{9, L"registered early"}, {0, nullptr}};
// Slot n answers the base (n + 1) << 16, so slot 0 gives 0x10000 and class 0 stays with the
// standard list. This list is never removed, which keeps slot 0 taken for the whole run.
const long sEarlyBase = CuErrListAdd(sEarlyList);
// Bases of slots 1 and 2, seen by callers as classes 2 and 3. The expectations hold only while
// each test removes the lists it added; a list left behind would push the next test to another
// slot.
constexpr long kSlot1 = 0x20000;
constexpr long kSlot2 = 0x30000;

TEST(ErrorLists, FirstListGetsClassOneEvenFromAStaticInitialiser) {
  EXPECT_EQ(sEarlyBase, 0x10000);
  EXPECT_STREQ(CuErrToString(0x10009), L"registered early");
}

struct Row {
  const char* name;
  long code;
  const wchar_t* text;
};

// Code 40 has no row between 39 and 41, so a lookup that took the code as a row index would go
// wrong from 41 on.
TEST(ErrorLists, StandardRowsAnswerTheirOwnText) {
  const Row rows[] = {
      {"no_error", 0, L"No Error"},
      {"interface_not_available", 29, L"Interface not available"},
      {"adjustment_layer", 39, L"Format unsupported - adjustment layer found"},
      {"after_the_gap", 41, L"No appropriate file system was found"},
      {"last_row_keeps_its_typo", 60, L"The XML document does is invalid."},
      {"quote_inside", 26, L"Object already 'got' by someone"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(CuErrToString(row.code), row.text) << row.name;
  }
}

// A code splits into a class in the high 16 bits and a row code in the low 16, both printed in
// lowercase hex without padding: 40 gives 28, and -1 gives ffff twice. The class 2 row also needs
// slot 1 to be empty at this point.
TEST(ErrorLists, MissesAnswerTheClassAndCodeInHex) {
  const Row rows[] = {
      {"gap_in_the_table", 40, L"Unknown error - Class: 0 Code:28"},
      {"past_the_end", 61, L"Unknown error - Class: 0 Code:3d"},
      {"all_bits", -1, L"Unknown error - Class: ffff Code:ffff"},
      {"unregistered_class", 0x70002, L"Unknown error - Class: 7 Code:2"},
      {"class_past_the_registry", 0x20001, L"Unknown error - Class: 2 Code:1"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(CuErrToString(row.code), row.text) << row.name;
  }
}

// The second miss overwrites the text the first one returned, so a caller that wants to keep a
// miss text must copy it before the next lookup.
TEST(ErrorLists, MissTextIsOneSharedBufferRowsAreNot) {
  const wchar_t* first = CuErrToString(61);
  const wchar_t* second = CuErrToString(62);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, L"Unknown error - Class: 0 Code:3e");
  EXPECT_NE(CuErrToString(29), first);
}

TEST(ErrorLists, RegisteredListAnswersItsClass) {
  // The rows are deliberately out of order: a list needs no sorting. 0x20005 splits into class 2,
  // which is slot 1, and row code 5.
  OvSDK_ErrorListEntry list[] = {{5, L"five"}, {1, L"one"}, {0, nullptr}};
  ASSERT_EQ(CuErrListAdd(list), kSlot1);
  EXPECT_STREQ(CuErrToString(0x20005), L"five");
  EXPECT_STREQ(CuErrToString(0x20001), L"one");
  EXPECT_STREQ(CuErrToString(0x20002), L"Unknown error - Class: 2 Code:2");
  // Class 0 is still the standard list.
  EXPECT_STREQ(CuErrToString(5), L"Disk Full");
  CuErrListRemove(list);
}

TEST(ErrorLists, RowCodeNamingAnotherClassStillMatchesOnItsLowBits) {
  // Only the low 16 bits of a row's code are compared: 0x30005 counts as 5 here, and the class
  // comes from the slot the list was given.
  OvSDK_ErrorListEntry list[] = {{0x30005, L"low bits count"}, {0, nullptr}};
  ASSERT_EQ(CuErrListAdd(list), kSlot1);
  EXPECT_STREQ(CuErrToString(0x20005), L"low bits count");
  CuErrListRemove(list);
}

TEST(ErrorLists, FirstMatchingRowWinsAndTheEndRowStopsTheWalk) {
  // The row with code 0 and null text ends the list, so code 4 behind it is a miss. A base has its
  // low 16 bits clear, so base | 3 is the same as adding 3.
  OvSDK_ErrorListEntry list[] = {{3, L"first"}, {3, L"second"}, {0, nullptr}, {4, L"hidden"}};
  const long base = CuErrListAdd(list);
  EXPECT_STREQ(CuErrToString(base | 3), L"first");
  EXPECT_STREQ(CuErrToString(base | 4), L"Unknown error - Class: 2 Code:4");
  CuErrListRemove(list);
}

TEST(ErrorLists, AddingTwiceKeepsTheSlot) {
  OvSDK_ErrorListEntry a[] = {{1, L"a"}, {0, nullptr}};
  OvSDK_ErrorListEntry b[] = {{1, L"b"}, {0, nullptr}};
  EXPECT_EQ(CuErrListAdd(a), kSlot1);
  EXPECT_EQ(CuErrListAdd(b), kSlot2);
  EXPECT_EQ(CuErrListAdd(a), kSlot1);
  EXPECT_EQ(CuErrListAdd(b), kSlot2);
  // One removal per list is enough although each was added twice: adds are not counted, and the
  // next test relies on slot 1 being free again.
  CuErrListRemove(a);
  CuErrListRemove(b);
}

TEST(ErrorLists, RemovingFreesTheSlotForTheNextList) {
  OvSDK_ErrorListEntry a[] = {{1, L"a"}, {0, nullptr}};
  OvSDK_ErrorListEntry b[] = {{1, L"b"}, {0, nullptr}};
  // List c goes into the hole that a leaves in slot 1, although b still holds slot 2. A class
  // number therefore identifies a list only while that list is registered.
  OvSDK_ErrorListEntry c[] = {{1, L"c"}, {0, nullptr}};
  ASSERT_EQ(CuErrListAdd(a), kSlot1);
  ASSERT_EQ(CuErrListAdd(b), kSlot2);
  EXPECT_EQ(CuErrListRemove(a), 0);
  EXPECT_STREQ(CuErrToString(0x20001), L"Unknown error - Class: 2 Code:1");
  // The other list keeps its slot.
  EXPECT_STREQ(CuErrToString(0x30001), L"b");
  // The freed slot is reused before a new one is appended.
  EXPECT_EQ(CuErrListAdd(c), kSlot1);
  EXPECT_STREQ(CuErrToString(0x20001), L"c");
  CuErrListRemove(b);
  CuErrListRemove(c);
}

TEST(ErrorLists, RemovingAnUnknownListChangesNothing) {
  OvSDK_ErrorListEntry a[] = {{1, L"a"}, {0, nullptr}};
  OvSDK_ErrorListEntry never[] = {{1, L"never"}, {0, nullptr}};
  ASSERT_EQ(CuErrListAdd(a), kSlot1);
  // The answer is 0 as for a real removal, so the return value does not tell whether the list was
  // found.
  EXPECT_EQ(CuErrListRemove(never), 0);
  EXPECT_STREQ(CuErrToString(0x20001), L"a");
  EXPECT_EQ(CuErrListAdd(never), kSlot2);
  CuErrListRemove(a);
  CuErrListRemove(never);
}

}  // namespace
