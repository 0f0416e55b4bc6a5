// The table-driven argument parser: switches and positional arguments, the
// conversions, and every failure with its messages.

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"

namespace {

// A parse with the messages it wrote, through a real stream.
struct Parsed {
  int result;
  std::string messages;
};

// The parser expects the program name in first place, as in main, so "prog" is put before the
// arguments. The vector is taken by value, which keeps that insertion out of the caller's list.
Parsed Parse(std::vector<const char*> args, CuParseArgsEntry* entries, int count) {
  args.insert(args.begin(), "prog");
  char* text = nullptr;
  size_t size = 0;
  FILE* err = open_memstream(&text, &size);
  const int r = CuParseArgs(static_cast<int>(args.size()), args.data(), entries, count, err);
  // The memory stream sets text and size for good only when flushed or closed, so it is closed
  // before they are read. The buffer then belongs to the caller and is released with free, after
  // its copy into p.
  fclose(err);
  Parsed p{r, std::string(text, size)};
  free(text);
  return p;
}

class TableParse : public ::testing::Test {
 protected:
  // The parser writes its results into the table itself, so the table is filled anew before each
  // test. Key 0 marks a positional argument. The types are 0 for a flag, 1 for an integer, 2 for a
  // double and 3 for text.
  void SetUp() override {
    entries_[0].key = 'n';
    entries_[0].type = 1;
    entries_[0].value.i = -1;
    entries_[1].key = 0;
    entries_[1].type = 3;
    entries_[1].value.s = nullptr;
    entries_[2].key = 'r';
    entries_[2].type = 2;
    entries_[2].value.d = 0;
    entries_[3].key = 'v';
    entries_[3].type = 0;
    entries_[3].value.i = 0;
  }
  CuParseArgsEntry entries_[4];
};

TEST_F(TableParse, SwitchesAndPositionalArguments) {
  const Parsed p = Parse({"-n", "42", "file", "-r", "2.5", "-v"}, entries_, 4);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(entries_[0].value.i, 42);
  EXPECT_STREQ(entries_[1].value.s, "file");
  EXPECT_EQ(entries_[2].value.d, 2.5);
  EXPECT_EQ(entries_[3].value.i, 1);
}

// "-verbose" is looked up as 'v', and the rest of the word is ignored.
TEST_F(TableParse, OnlyTheSecondCharacterNamesTheSwitch) {
  EXPECT_EQ(Parse({"-verbose"}, entries_, 4).result, 1);
  EXPECT_EQ(entries_[3].value.i, 1);
}

TEST_F(TableParse, NoArgumentsTouchNothing) {
  EXPECT_EQ(Parse({}, entries_, 4).result, 1);
  // A value set before the parse acts as the default when its switch is not given.
  EXPECT_EQ(entries_[0].value.i, -1);
}

TEST_F(TableParse, LoneDashIsTheSwitchWithKeyZero) {
  // Key 0 is also the first positional entry: its text becomes the value.
  const Parsed p = Parse({"-", "x"}, entries_, 4);
  EXPECT_EQ(p.result, 1);
  EXPECT_STREQ(entries_[1].value.s, "x");
}

// 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits. The last parse shows that a word
// after a value switch is taken as its value even when it starts with a dash.
TEST_F(TableParse, IntegersSaturateToThirtyTwoBits) {
  EXPECT_EQ(Parse({"-n", "4294967297"}, entries_, 4).result, 1);
  EXPECT_EQ(entries_[0].value.i, 2147483647);
  EXPECT_EQ(Parse({"-n", "-4294967297"}, entries_, 4).result, 1);
  EXPECT_EQ(entries_[0].value.i, -2147483647 - 1);
  EXPECT_EQ(Parse({"-n", "-17"}, entries_, 4).result, 1);
  EXPECT_EQ(entries_[0].value.i, -17);
}

struct FailCase {
  const char* name;
  std::vector<const char*> args;
  const char* messages;
};

class TableParseFails : public TableParse, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TableParseFails, ReportsAndAnswersZero) {
  const Parsed p = Parse(GetParam().args, entries_, 4);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages, GetParam().messages);
}

// A failed conversion writes two lines, first from the conversion and then from the parser; the
// other failures write one. A value switch in last place has no value to show, so the message
// names the switch. "b" is refused because the table has a single positional entry, already used
// by "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, TableParseFails,
    ::testing::Values(
        FailCase{"integer_left_over", {"-n", "4x"},
                 "Could not completely parse 4x as integer\nInvalid value 4x\n"},
        FailCase{"double_left_over", {"-r", "1.5q"},
                 "Could not completely parse 1.5q as double\nInvalid value 1.5q\n"},
        FailCase{"unknown_switch", {"-q"}, "Invalid switch -q\n"},
        FailCase{"digit_is_a_switch", {"-5"}, "Invalid switch -5\n"},
        FailCase{"second_positional", {"a", "b"}, "Invalid parameter b\n"},
        FailCase{"value_switch_last", {"-n"}, "Invalid value -n\n"},
        FailCase{"double_switch_last", {"a", "-r"}, "Invalid value -r\n"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST(TableParseEntries, NoEntriesAndOddTypes) {
  EXPECT_EQ(Parse({"-x"}, nullptr, 0).messages, "Invalid switch -x\n");
  EXPECT_EQ(Parse({"x"}, nullptr, 0).messages, "Invalid parameter x\n");
  CuParseArgsEntry e[2] = {};
  e[0].key = 0;
  e[0].type = 0;  // a positional switch has no value
  e[1].key = 'z';
  e[1].type = 7;
  // The unusable type shows only when an argument reaches the entry, and the message names that
  // argument. In the next check it is the value "v", not the switch.
  EXPECT_EQ(Parse({"x"}, e, 2).messages, "Invalid value x\n");
  EXPECT_EQ(Parse({"-z", "v"}, e, 2).messages, "Invalid value v\n");
}

TEST(TableParseEntries, FirstEntryWithAKeyWinsAndNullStreamIsSilent) {
  CuParseArgsEntry e[2] = {};
  e[0].key = 'a';
  e[0].type = 0;
  e[1].key = 'a';
  e[1].type = 1;
  const char* argv[] = {"prog", "-a", "-q"};
  // The unknown -q makes the parse fail, but the flag stored for -a before it remains: a failed
  // parse can leave the table partly filled.
  EXPECT_EQ(CuParseArgs(3, argv, e, 2, nullptr), 0);
  EXPECT_EQ(e[0].value.i, 1);
  // The second entry with key 'a' is never reached and keeps its zero.
  EXPECT_EQ(e[1].value.i, 0);
}

}  // namespace
