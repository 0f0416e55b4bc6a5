// Raising the exceptions of the stream classes from one place, so every
// message is formatted the same way (the arguments of the fixed texts).
#pragma once

#include <wchar.h>

namespace Util {
namespace detail {

// Util::BaseException with the formatted message.
[[noreturn]] void ThrowBase(const wchar_t* format, ...);
// Util::FileException with the formatted message.
[[noreturn]] void ThrowFile(const wchar_t* format, ...);
// Util::SocketException with the formatted message.
[[noreturn]] void ThrowSocket(const wchar_t* format, ...);

}  // namespace detail
}  // namespace Util
