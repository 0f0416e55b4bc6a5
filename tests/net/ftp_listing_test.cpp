// File times from LIST lines (TZ=UTC, so local time is UTC) and the FTP
// reply reader on memory streams.
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "ftp_listing.h"
#include "ftp_reply.h"
#include "util.h"
#include "util_streams.h"

namespace {

using test_support::operator<<;

time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

struct ListingCase {
  const char* name;
  const wchar_t* line;
  long expected;
};

class Listing : public ::testing::TestWithParam<ListingCase> {};

// Now is 27 December 2026, noon.
TEST_P(Listing, GivesTheTime) {
  EXPECT_EQ(Util::detail::ListingTime(GetParam().line, Utc(2026, 12, 27, 12, 0, 0)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Listing,
    ::testing::Values(
        ListingCase{"unix_year", L"-rw-r--r--   1 owner group 1234 Sep 16  2003 file.txt",
                    Utc(2003, 9, 16, 0, 0, 1)},
        ListingCase{"unix_year_tabs", L"-rw-r--r--\t1\towner\tgroup\t1234\tSep\t16\t2003\tfile.txt",
                    Utc(2003, 9, 16, 0, 0, 1)},
        ListingCase{"unix_time_this_year", L"-rw-r--r--    1 0        0            5000 Dec 27 13:45 file.bin",
                    Utc(2026, 12, 27, 13, 45, 0)},
        ListingCase{"unix_time_within_a_day", L"-rw-r--r-- 1 u g 1 Dec 28 11:59 f", Utc(2026, 12, 28, 11, 59, 0)},
        ListingCase{"unix_time_previous_year", L"-rw-r--r-- 1 u g 1 Dec 29 13:45 f", Utc(2025, 12, 29, 13, 45, 0)},
        ListingCase{"unix_time_early_in_year", L"-rw-r--r-- 1 u g 1 Feb  3 08:00 f", Utc(2026, 2, 3, 8, 0, 0)},
        ListingCase{"dos_morning", L"08-09-07  09:30AM  1234 file.txt", Utc(2007, 8, 9, 9, 30, 0)},
        ListingCase{"dos_afternoon", L"09-16-03 01:05PM 1 f", Utc(2003, 9, 16, 13, 5, 0)},
        ListingCase{"dos_midnight", L"08-09-07  12:15AM  1234 file.txt", Utc(2007, 8, 9, 0, 15, 0)},
        ListingCase{"dos_noon", L"08-09-07  12:15PM  1234 file.txt", Utc(2007, 8, 9, 12, 15, 0)},
        ListingCase{"dos_year_31", L"01-02-31 10:00AM 1 f", Utc(2031, 1, 2, 10, 0, 0)},
        ListingCase{"dos_year_32", L"01-02-32 10:00AM 1 f", Utc(1932, 1, 2, 10, 0, 0)},
        ListingCase{"dos_four_digit_year", L"01-02-2010 10:00AM 1 f", Utc(2010, 1, 2, 10, 0, 0)},
        ListingCase{"dos_month_13", L"13-02-07 10:00AM 1 f", -1},
        ListingCase{"dos_hour_13_pm", L"01-02-07 13:00PM 1 f", -1},
        ListingCase{"dos_year_too_big", L"01-02-10000 10:00AM 1 f", -1},
        ListingCase{"no_form", L"total 12", -1},
        ListingCase{"empty", L"", -1}),
    ::testing::PrintToStringParamName());

struct Input {
  explicit Input(const std::string& bytes)
      : stream(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), Util::MemStream::ReadOnly,
               Util::TypeAscii),
        buffer(stream) {}
  Util::MemStream stream;
  Util::StreamBuffer buffer;
};

// The codes of the replies in bytes, then the failure that ended them ("" at
// the end of the input).
std::pair<std::vector<long>, std::wstring> Replies(const std::string& bytes) {
  Input in(bytes);
  std::vector<long> codes;
  long n;
  while (in.buffer.PeekBuffer(&n) != nullptr) {
    try {
      codes.push_back(Util::detail::ReadFtpReply(in.buffer));
    } catch (const Util::BaseException& e) {
      return {codes, e.what()};
    }
  }
  return {codes, L""};
}

struct ReplyCase {
  const char* name;
  std::string bytes;
  std::vector<long> codes;
  const wchar_t* failure;
};

class Reply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, IsReadWhole) {
  auto got = Replies(GetParam().bytes);
  EXPECT_EQ(got.first, GetParam().codes);
  EXPECT_EQ(got.second, GetParam().failure);
}

const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, Reply,
    ::testing::Values(
        ReplyCase{"single", "220 ready\r\n331 pass\r\n", {220, 331}, L""},
        ReplyCase{"multi_line", "220-Welcome\r\nmore text\r\n220-still more\r\n220 ready\r\n200 ok\r\n", {220, 200},
                  L""},
        ReplyCase{"bare_lf_and_lone_cr", "220-a\nb\r220 c\r200 d\n", {220, 200}, L""},
        ReplyCase{"no_text", "220\r\n", {}, L"Error:220 Unknown FTP response"},
        ReplyCase{"odd_fourth_character", "220x\r\n331 later\r\n", {}, L"Error:220 Unknown FTP response"},
        ReplyCase{"short_garbage", "ab\r\n", {}, L"Error:0 Unknown FTP response"},
        ReplyCase{"empty_input_line", "\r\n", {}, L"Error:0 Unknown FTP response"},
        ReplyCase{"end_inside_multi_line", "220-Welcome\r\nmore\r\n", {}, L"Error:220 Unknown FTP response"},
        ReplyCase{"long_line", "200 " + kLong + "\r\n331 next\r\n", {200, 331}, L""},
        ReplyCase{"long_line_in_multi_line", "220-" + kLong + "\r\n" + kLong + "\r\n220 ok\r\n150 go\r\n",
                  {220, 150}, L""},
        ReplyCase{"ff_is_a_character", "220 caf\xff\r\n200 ok\r\n", {220, 200}, L""}),
    ::testing::PrintToStringParamName());

}  // namespace
