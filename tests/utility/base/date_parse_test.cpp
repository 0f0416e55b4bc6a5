// CuDateParse against Python's calendar.timegm, time.mktime and
// email.utils.parsedate_tz and against GNU date, in UTC and in a zone with
// daylight saving, so that any mix-up of UTC and local time shows. Rows where
// this library's rules differ from the peers are checked against its own
// rules (computed by the peers from the fields those rules give).

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "run_program.h"

namespace {

// One date text with the value expected from the peers. The expected field is evaluated by the
// Python script in AgreesWithPythonPeers, and the date field is used by AgreesWithGnuDate.
struct Row {
  const char* name;
  std::wstring text;
  // A Python expression for the expected seconds: utc(...) or local(...) of
  // the fields, mail() of the text through email.utils, or -1. (parsedate_tz
  // takes a text without zone as UTC; such rows are local time here.)
  std::string expected;
  // Text for GNU date -d, or empty when date does not take part.
  std::string date;
};

std::vector<Row> Rows() {
  const std::wstring longMonth = L"Nov" + std::wstring(60, L'x');  // 63 units: fits the word room
  // The rows fix these rules. A time counts as UTC when the text ends in exactly GMT; "UTC", "-
  // GMT" and the asctime form, even with GMT after it, are local. A day past the month's end
  // carries over: 31 February 2004 is 2 March, as that February has 29 days. Hour 24 and second 60
  // are refused. Two-digit years up to 31 mean 20xx and from 32 on 19xx; Python changes over at 69
  // instead, so years 32 and 68 are given as explicit utc() fields and not as mail().
  return {
      {"numeric_gmt", L"2004-02-29-12-00-00-GMT", "utc(2004,2,29,12,0,0)", "2004-02-29 12:00:00 UTC"},
      {"numeric_local", L" \t2004-02-29-12-00-00", "local(2004,2,29,12,0,0)", "2004-02-29 12:00:00"},
      {"numeric_summer", L"2005-07-04-12-30-00", "local(2005,7,4,12,30,0)", "2005-07-04 12:30:00"},
      {"numeric_gmt_not_exact", L"2004-02-29-12-00-00- GMT", "local(2004,2,29,12,0,0)", ""},
      {"numeric_month_13", L"2004-13-01-00-00-00", "-1", ""},
      {"numeric_day_carries", L"2004-02-31-00-00-00", "local(2004,3,2,0,0,0)", "2004-03-02 00:00:00"},
      {"numeric_hour_24", L"2004-01-01-24-00-00", "-1", ""},
      {"numeric_second_60", L"2004-01-01-00-00-60", "-1", ""},
      {"numeric_too_few", L"2004-01-01-00-00", "-1", ""},
      {"numeric_negative_day", L"2004-01--1-00-00-00", "-1", ""},
      {"numeric_overflow", L"99999999999-01-01-00-00-00-GMT", "-1", ""},
      {"numeric_year_2100", L"2100-01-01-00-00-00-GMT", "utc(2100,1,1,0,0,0)", "2100-01-01 00:00:00 UTC"},
      {"numeric_year_1800", L"1800-06-01-00-00-00-GMT", "utc(1800,6,1,0,0,0)", "1800-06-01 00:00:00 UTC"},
      {"rfc1123", L"Sun, 06 Nov 1994 08:49:37 GMT", "mail()", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"rfc1123_full_month", L"Sun, 06 November 1994 08:49:37 GMT", "mail()", ""},
      {"rfc1123_local", L"Mon, 04 Jul 2005 12:00:00", "local(2005,7,4,12,0,0)", "Mon, 04 Jul 2005 12:00:00"},
      {"rfc1123_utc_is_local", L"Sun, 06 Nov 1994 08:49:37 UTC", "local(1994,11,6,8,49,37)", ""},
      {"rfc1123_year_2100", L"Fri, 01 Jan 2100 00:00:00 GMT", "mail()", "Fri, 01 Jan 2100 00:00:00 GMT"},
      {"rfc1123_space_before_colon", L"Sun, 06 Nov 1994 08 :49:37 GMT", "-1", ""},
      {"rfc1123_leap_second", L"Sun, 06 Nov 1994 08:49:60 GMT", "-1", ""},
      {"rfc1123_negative_day", L"Sun, -6 Nov 1994 08:49:37 GMT", "-1", ""},
      {"rfc1123_day_overflow", L"Sun, 99999999999 Nov 1994 08:49:37 GMT", "-1", ""},
      {"rfc1123_bad_month", L"Sun, 06 Noc 1994 08:49:37 GMT", "-1", ""},
      {"rfc1123_high_byte_word", L"Sun, 06 Nov\u00E9 1994 08:49:37 GMT", "utc(1994,11,6,8,49,37)", ""},
      {"rfc1123_word_fits", L"Sun, 06 " + longMonth + L" 1994 08:49:37 GMT", "utc(1994,11,6,8,49,37)", ""},
      {"rfc1123_word_too_long", L"Sun, 06 " + longMonth + L"x 1994 08:49:37 GMT", "-1", ""},
      {"rfc850", L"Sunday, 06-Nov-94 08:49:37 GMT", "mail()", ""},
      {"rfc850_day_8", L"Sunday, 08-Nov-94 08:49:37 GMT", "mail()", ""},
      {"rfc850_year_31", L"Sunday, 06-Nov-31 08:49:37 GMT", "mail()", ""},
      {"rfc850_year_32", L"Sunday, 06-Nov-32 08:49:37 GMT", "utc(1932,11,6,8,49,37)", ""},
      {"rfc850_year_68", L"Sunday, 06-Nov-68 08:49:37 GMT", "utc(1968,11,6,8,49,37)", ""},
      {"rfc850_year_69", L"Sunday, 06-Nov-69 08:49:37 GMT", "mail()", ""},
      {"rfc850_four_digits", L"Sunday, 06-Nov-1994 08:49:37 GMT", "utc(1994,11,6,8,49,37)", ""},
      {"rfc850_four_digits_2031", L"Sunday, 06-Nov-2031 08:49:37 GMT", "utc(2031,11,6,8,49,37)", ""},
      {"rfc850_local", L"Monday, 04-Jul-05 12:00:00", "local(2005,7,4,12,0,0)", ""},
      {"rfc850_runs_of_dashes", L"Sunday, --06--Nov---94 08:49:37 GMT", "utc(1994,11,6,8,49,37)", ""},
      {"rfc850_missing_year", L"Sunday, 06-Nov 08:49:37 GMT", "-1", ""},
      {"rfc850_day_zero", L"Sunday, 00-Nov-94 08:49:37 GMT", "-1", ""},
      {"rfc850_year_overflow", L"Sunday, 06-Nov-99999999999 08:49:37 GMT", "-1", ""},
      {"rfc850_no_comma", L"Sunday 06-Nov-94 08:49:37 GMT", "-1", ""},
      {"rfc850_word_too_long", L"Sunday, 06-" + longMonth + L"-94 08:49:37 GMT", "-1", ""},
      {"asctime", L"Sun Nov  6 08:49:37 1994", "local(1994,11,6,8,49,37)", "Sun Nov  6 08:49:37 1994"},
      {"asctime_summer", L"Mon Jul  4 12:00:00 2005", "local(2005,7,4,12,0,0)", "Mon Jul  4 12:00:00 2005"},
      {"asctime_gmt_ignored", L"Sun Nov  6 08:49:37 1994 GMT", "local(1994,11,6,8,49,37)", ""},
      {"asctime_high_byte_word", L"Sun Nov\u00FF  6 08:49:37 1994", "local(1994,11,6,8,49,37)", ""},
      {"lower_case_day", L"sun, 06 Nov 1994 08:49:37 GMT", "-1", ""},
      {"day_name_alone", L"Sun", "-1", ""},
      {"empty", L"", "-1", ""},
      {"blanks", L"  \t ", "-1", ""},
  };
}

std::string Utf8(const std::wstring& w) {
  char* u = CuStrDupUTF8(w.c_str());
  std::string out(u);
  CuFree(u);
  return out;
}

// Runs every row in the zone given by the test's parameter.
class DateParse : public ::testing::TestWithParam<const char*> {
 protected:
  // Puts the process into the zone under test. The old value is copied into a string because
  // setenv may invalidate the pointer from getenv, and tzset makes the C library take up the new
  // zone.
  void SetUp() override {
    const char* old = getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  // Restores TZ for the tests that follow. A variable that was not set is removed again, since an
  // empty TZ does not mean the same as a missing one.
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Gives the peer programs the same zone as this process, so local times are comparable.
  std::vector<std::string> Env() const { return {std::string("TZ=") + GetParam()}; }

 private:
  // Tells a TZ that was unset from one that was set to an empty text; oldTz_ is empty in both
  // cases.
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_P(DateParse, AgreesWithPythonPeers) {
  const std::vector<Row> rows = Rows();
  std::string input;
  // One line per row: the text, a tab and the expression. Some texts contain tabs themselves, so
  // the script splits at the last tab.
  for (const Row& r : rows) input += Utf8(r.text) + "\t" + r.expected + "\n";
  // The -1 at the end of the mktime tuple lets the C library decide whether daylight saving
  // applies. mail is a lambda so that the text goes through email.utils just for rows that ask for
  // it; on a malformed text parsedate_tz returns None, and mktime_tz would then stop the script.
  const test_support::ProgramResult peer = test_support::RunPython(
      "import calendar,email.utils,sys,time\n"
      "def utc(*f): return calendar.timegm(f)\n"
      "def local(*f): return int(time.mktime(f+(0,0,-1)))\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
      "  text,expr=line.rsplit('\\t',1)\n"
      "  mail=lambda: email.utils.mktime_tz(email.utils.parsedate_tz(text))\n"
      "  print(int(eval(expr)))\n",
      input, Env());
  ASSERT_EQ(peer.status, 0);
  const std::vector<std::string> lines = test_support::OutputLines(peer.out);
  // Stops before the loop, which indexes lines by row. A single missing line would otherwise shift
  // the comparisons after it.
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const long expected = std::stol(lines[i]);
    EXPECT_EQ(static_cast<long>(CuDateParse(r.text.c_str())), expected) << r.name << " in " << GetParam();
  }
}

TEST_P(DateParse, AgreesWithGnuDate) {
  for (const Row& r : Rows()) {
    // Skips the rows that GNU date would read differently or refuse.
    if (r.date.empty()) continue;
    // date reads a text without a zone in the zone given by Env(), just as the parser takes it as
    // local time.
    const test_support::ProgramResult peer = test_support::RunProgram({"/usr/bin/date", "-d", r.date, "+%s"}, "", Env());
    ASSERT_EQ(peer.status, 0) << r.date;
    EXPECT_EQ(static_cast<long>(CuDateParse(r.text.c_str())), std::stol(peer.out)) << r.name << " in " << GetParam();
  }
}

TEST_P(DateParse, KnownValues) {
  // These fixed numbers do not depend on a peer and hold in both zones, as the texts name GMT. The
  // two rfc850 values differ by 172800 seconds, which is two days: "08" has to be read as decimal,
  // while an octal reading would stop at the 8.
  EXPECT_EQ(CuDateParse(L"2004-02-29-12-00-00-GMT"), 1078056000);
  EXPECT_EQ(CuDateParse(L"Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(CuDateParse(L"Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(CuDateParse(L"Sunday, 08-Nov-94 08:49:37 GMT"), 784284577);
  EXPECT_EQ(CuDateParse(nullptr), -1);
}

// The second zone is five hours behind UTC, with daylight saving from the second Sunday in March
// to the first Sunday in November, so noon on 4 July 2005 is 16:00 UTC there. Its text has commas
// and dots, which a test name cannot contain, so the names are chosen by index.
INSTANTIATE_TEST_SUITE_P(Zones, DateParse, ::testing::Values("UTC", "EST5EDT,M3.2.0,M11.1.0"),
                         [](const auto& info) { return std::string(info.index == 0 ? "utc" : "est5edt"); });

TEST(DateParseState, LeavesTheCallersTokenizingAlone) {
  // A writable array, because the tokenizer puts terminators into the text it splits.
  wchar_t list[] = L"one,two,three";
  wchar_t* first = wcstok2(list, L",");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CuDateParse(L"Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  // A null text continues from the position that wcstok2 remembers. If CuDateParse moved that
  // position, this call would not find "two".
  wchar_t* second = wcstok2(nullptr, L",");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::wstring(second), L"two");
}

TEST(DateParseState, LowByteZeroEndsTheScannedText) {
  // U+0100 narrows to a 0 byte: the year after it is never read.
  EXPECT_EQ(CuDateParse(L"Sun, 06 Nov \u0100 1994 08:49:37 GMT"), -1);
  // Here the cut comes after the seconds, when the date and time are already complete, so the
  // result equals that of the plain GMT text.
  EXPECT_EQ(CuDateParse(L"Sun, 06 Nov 1994 08:49:37 \u0100GMT"), 784111777);
}

}  // namespace
