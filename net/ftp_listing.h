// The modification time of a file from one line of an FTP LIST reply, in
// the Unix forms (with a year or with a time of day) and the DOS form.
#pragma once

#include <time.h>

#include <string>

namespace Util {
namespace detail {

// Seconds since the epoch (local time, as CuDateParse reads the asctime
// form), or -1 when the line is in none of the forms. now dates a listing
// that gives a time of day instead of a year.
long ListingTime(const std::wstring& line, time_t now);

}  // namespace detail
}  // namespace Util
