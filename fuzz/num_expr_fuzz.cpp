// Evaluates arbitrary text (one byte per character) with the three evaluator
// entry points and checks that every call ends with a number, a known
// expr_error and the same answer each time, whatever the nesting or length.

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "cu.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) text += static_cast<wchar_t>(data[i]);
  }
  const double v = CuNumExprEval(text.c_str());
  const int error = expr_error;
  FUZZ_CHECK(error == 0 || error == -1 || error == -2);

  const double again = CuNumExprEval(text.c_str());
  FUZZ_CHECK(expr_error == error);
  FUZZ_CHECK((isnan(v) && isnan(again)) || v == again);

  const long asLong = CuNumExprEvalAsLong(text.c_str());
  FUZZ_CHECK(asLong >= INT32_MIN && asLong <= INT32_MAX);
  FUZZ_CHECK(CuNumExprEvalAsInt(text.c_str()) == static_cast<int>(asLong));
  if (!isnan(v) && v > -2147483648.0 && v < 2147483647.0) FUZZ_CHECK(asLong == static_cast<long>(v));
  return 0;
}
