// The message of the Util::BaseException a piece of code throws.
#pragma once

#include <string>

#include "util.h"

namespace test_support {

// The message of the BaseException that f throws ("" when none).
template <typename F>
std::wstring ThrownMessage(F f) {
  try {
    f();
  } catch (const Util::BaseException& e) {
    return e.what();
  }
  return L"";
}

}  // namespace test_support
