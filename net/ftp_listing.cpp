// Reading a file's time from a LIST line. The three patterns are tried in
// order; the date is rebuilt as an asctime text (always "Sun": CuDateParse
// does not check the weekday) and read as local time.

#include "ftp_listing.h"

#include <stdlib.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "cu.h"

namespace Util {
namespace detail {

namespace {

// A Unix line with a year, one with a time of day, a DOS line. "\t" is a
// real TAB; the patterns are matched from anywhere in the line.
const wchar_t kUnixYear[] =
    L"([rwx\\-]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z]+)[ \t]+"
    L"([0-9]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z_0-9.]+)";
const wchar_t kUnixTime[] =
    L"([rwx\\-]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([a-zA-Z_0-9]+)[ \t]+([0-9]+)[ \t]+([a-zA-Z]+)[ \t]+"
    L"([0-9]+)[ \t]+([0-9:]+)[ \t]+([a-zA-Z_0-9.]+)";
const wchar_t kDos[] =
    L"([0-9]+)\\-([0-9]+)\\-([0-9]+)[ \t]+([0-9]+):([0-9]+)(AM|PM)[ \t]+([0-9]+)[ \t]+([a-zA-Z_0-9.]+)";

const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                  L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

const long kDay = 86400;

long parse(const std::wstring& text) { return static_cast<long>(CuDateParse(text.c_str())); }

std::wstring printed(long value) {
  wchar_t buf[32];
  swprintf(buf, 32, L"%ld", value);
  return buf;
}

long localYear(time_t now) {
  struct tm t;
  localtime_r(&now, &t);
  return t.tm_year + 1900L;
}

// A decimal number of at most nine digits (the groups are digits only).
long number(const std::wstring& digits) {
  if (digits.size() > 9) return -1;
  return wcstol(digits.c_str(), nullptr, 10);
}

long dosTime(const std::vector<std::wstring>& g) {
  long month = number(g[1]);
  if (month < 1 || month > 12) return -1;
  long hour = number(g[4]);
  if (hour < 0) return -1;
  if (g[6] == L"AM") {
    if (hour == 12) hour = 0;
  } else if (hour != 12) {
    hour += 12;
  }
  if (hour > 23) return -1;
  long year = number(g[3]);
  if (year < 0 || year > 9999) return -1;
  if (year < 100) year += year < 32 ? 2000 : 1900;
  return parse(L"Sun " + std::wstring(kMonths[month - 1]) + L" " + g[2] + L" " + printed(hour) + L":" + g[5] +
               L":00 " + printed(year));
}

}  // namespace

long ListingTime(const std::wstring& line, time_t now) {
  try {
    std::vector<std::wstring> g;
    for (const wchar_t* pattern : {kUnixYear, kUnixTime, kDos}) {
      CuPRegex re(pattern, 0);
      std::vector<std::pair<int, int>> m = re.match(line, 0);
      if (m.empty()) continue;
      g = CuPRegex::substr(line, m);
      g.resize(10);
      if (pattern == kUnixYear) return parse(L"Sun " + g[6] + L" " + g[7] + L" 00:00:01 " + g[8]);
      if (pattern == kUnixTime) {
        // Listings give a time of day for the last half year; one that would
        // lie more than a day ahead is from the year before.
        const std::wstring time = L"Sun " + g[6] + L" " + g[7] + L" " + g[8] + L":00 ";
        const long year = localYear(now);
        long t = parse(time + printed(year) + L"\n");
        if (t != -1 && t > static_cast<long>(now) + kDay) t = parse(time + printed(year - 1) + L"\n");
        return t;
      }
      return dosTime(g);
    }
  } catch (...) {
  }
  return -1;
}

}  // namespace detail
}  // namespace Util
