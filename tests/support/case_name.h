// Parameterized cases print as their short name, so CTest lists
// "Cases/Suite.Test/name  # GetParam() = name" instead of a byte dump.
#pragma once

#include <ostream>

namespace test_support {

// Found by argument-dependent lookup when a test file brings it into the
// namespace of its case structs (using test_support::operator<<).
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
  return os << c.name;
}

}  // namespace test_support
