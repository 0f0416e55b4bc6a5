// The expression evaluator: grammar, literals, names, reports and expr_error,
// the 32-bit conversions, and values checked against Python's arithmetic.

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "run_program.h"

namespace {

using test_support::operator<<;

// One text with the value and expr_error expected from it. A failed evaluation still returns a
// value, so that is checked in error rows too: "2+" gives 2 with error -1.
struct EvalCase {
  const char* name;
  const wchar_t* text;
  double value;
  int error;
  const char* report;  // standard output, or null when not checked
};

class Evaluate : public ::testing::TestWithParam<EvalCase> {};

TEST_P(Evaluate, ValueErrorAndReport) {
  const EvalCase& c = GetParam();
  ::testing::internal::CaptureStdout();
  const double v = CuNumExprEval(c.text);
  // This call also ends the capture. It must come before the next CaptureStdout, because
  // googletest allows only one capture of a stream at a time.
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Allows four units in the last place, and compares infinities as equal, which the 1/0 row
  // needs.
  EXPECT_DOUBLE_EQ(v, c.value);
  EXPECT_EQ(expr_error, c.error);
  if (c.report != nullptr) {
    EXPECT_EQ(out, c.report);
  }
  // Success must be silent, even in rows that give no report of their own. A row with an error and
  // a null report leaves the output unchecked.
  if (c.error == 0) {
    EXPECT_EQ(out, "");
  }
}

// In a report the brackets enclose the part of the text complained about. Some values traced:
// 2^3^2 is 2^9 = 512; -2^2 is (-2)^2 = 4; -7 % 3 is -7 - 3*floor(-7/3) = -7 + 9 = 2. An exponent
// scales by the literal's own radix, so the octal 01e2 is 1*8*8 = 64, while in 0x1e2 the e is a
// digit and the value is 482. In pow(2 3) the 3 is taken for the comma, the second argument is
// then missing and counts as 0, and 2^0 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Evaluate,
    ::testing::Values(
        EvalCase{"precedence", L"1+2*3", 7, 0, nullptr},
        EvalCase{"parentheses", L"(1+2)*3", 9, 0, nullptr},
        EvalCase{"power_groups_right", L"2^3^2", 512, 0, nullptr},
        EvalCase{"sign_binds_tighter", L"-2^2", 4, 0, nullptr},
        EvalCase{"negative_exponent", L"2^-1", 0.5, 0, nullptr},
        EvalCase{"double_minus", L"- -3", 3, 0, nullptr},
        EvalCase{"sign_run", L"- + - -3", -3, 0, nullptr},
        EvalCase{"floored_mod_neg_a", L"-7 % 3", 2, 0, nullptr},
        EvalCase{"floored_mod_neg_b", L"7 % -3", -2, 0, nullptr},
        EvalCase{"mod_fraction", L"5.5 % 2", 1.5, 0, nullptr},
        EvalCase{"hex", L"0x1F", 31, 0, nullptr},
        EvalCase{"hex_upper_x", L"0X1F", 0, -1, "expr: garbage in expression: 0[X]1F\n"},
        EvalCase{"octal", L"017", 15, 0, nullptr},
        EvalCase{"octal_bad_digit", L"08", 0, -1, "expr: garbage in expression: 0[8]\n"},
        EvalCase{"decimal_prefix", L"0t08", 8, 0, nullptr},
        EvalCase{"radix_two", L"0b2:101", 5, 0, nullptr},
        EvalCase{"radix_sixteen", L"0b16:ff", 255, 0, nullptr},
        EvalCase{"radix_no_colon", L"0b2 101", 0, -1, nullptr},
        EvalCase{"leading_point", L".5", 0.5, 0, nullptr},
        EvalCase{"zero_point", L"0.25", 0.25, 0, nullptr},
        EvalCase{"exponent", L"1e3", 1000, 0, nullptr},
        EvalCase{"negative_exponent_literal", L"1.5e-2", 0.015, 0, nullptr},
        EvalCase{"exponent_in_radix", L"01e2", 64, 0, nullptr},
        EvalCase{"exponent_without_digits", L"7e", 7, 0, nullptr},
        EvalCase{"hex_e_is_a_digit", L"0x1e2", 482, 0, nullptr},
        EvalCase{"pi", L"pi", 3.141592653589793, 0, nullptr},
        EvalCase{"e", L"e", 2.718281828459045, 0, nullptr},
        EvalCase{"sind", L"sind(90)", 1, 0, nullptr},
        EvalCase{"datan2", L"datan2(1, 1)", 45, 0, nullptr},
        EvalCase{"pow", L"pow(2, 10)", 1024, 0, nullptr},
        EvalCase{"white_space", L" \t1 +\n2 ", 3, 0, nullptr},
        EvalCase{"case_matters", L"PI", 0, -2, "expr: bad numerical expression: [PI]\n"},
        EvalCase{"unknown_name", L"abc", 0, -2, "expr: bad numerical expression: [abc]\n"},
        EvalCase{"missing_operand", L"2+", 2, -1, "expr: syntax error: 2+[]\n"},
        EvalCase{"trailing_garbage", L"3 4", 3, -1, "expr: garbage in expression: 3 [4]\n"},
        EvalCase{"missing_close", L"sqrt(4", 2, -1, "expr: expected ')': sqrt(4[]\n"},
        // The character found instead of ',' is skipped as if it were one.
        EvalCase{"missing_comma", L"pow(2 3)", 1, -1,
                 "expr: expected ',': pow(2 [3])\nexpr: syntax error: pow(2 3[)]\n"},
        EvalCase{"missing_open", L"sqrt 4", 0, -1,
                 "expr: expected '(': sqrt [4]\nexpr: syntax error: sqrt 4[]\nexpr: expected ')': sqrt 4[]\n"},
        EvalCase{"two_reports", L"abc def", 0, -1,
                 "expr: bad numerical expression: [abc] def\nexpr: garbage in expression: abc [d]ef\n"},
        EvalCase{"empty", L"", 0, -2, "expr: syntax error: []\n"},
        // An operand that cannot start is reported, then left as trailing text.
        EvalCase{"not_ascii", L"\u00e9", 0, -2,
                 "expr: syntax error: [\xC3\xA9]\nexpr: garbage in expression: [\xC3\xA9]\n"},
        EvalCase{"division_by_zero", L"1/0", INFINITY, 0, nullptr},
        EvalCase{"huge_exponent_is_quick", L"1e2000000000", INFINITY, 0, nullptr},
        EvalCase{"tiny_exponent", L"1e-2000000000", 0, 0, nullptr}));

TEST(EvaluateNaN, DomainErrorsAreNotReported) {
  // NaN compares unequal to everything, itself included, so it needs isnan. The domain error
  // leaves expr_error at 0.
  EXPECT_TRUE(isnan(CuNumExprEval(L"sqrt(-1)")));
  EXPECT_EQ(expr_error, 0);
}

// The name is far longer than a typical fixed buffer, and the report must quote all 5000 letters.
TEST(EvaluateNames, LongNamesAreComparedWhole) {
  const std::wstring name(5000, L'q');
  ::testing::internal::CaptureStdout();
  // The unknown name counts as 0, so the sum is still 1.
  EXPECT_EQ(CuNumExprEval((L"1+" + name).c_str()), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "expr: bad numerical expression: 1+[" + std::string(5000, 'q') + "]\n");
  EXPECT_EQ(expr_error, -1);
  EXPECT_EQ(CuNumExprEval(L"sqrt16"), 0);  // a name is letters and digits: no function here
}

TEST(EvaluateOverflow, ExponentTooLargeForAnIntIsReportedAndIgnored) {
  ::testing::internal::CaptureStderr();
  // The exponent does not fit an int, so it is dropped and the 3 stands alone. The message goes to
  // standard error, unlike the reports on standard output, and does not set expr_error.
  EXPECT_EQ(CuNumExprEval(L"3e99999999999"), 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "expt: can't do negative exponents\n");
  EXPECT_EQ(expr_error, 0);
}

TEST(EvaluateOverflow, RadixTooLargeIsReported) {
  ::testing::internal::CaptureStdout();
  // After 0b the radix is read up to the colon. The report marks the radix itself, not the digits
  // that follow it. The returned value is left unchecked.
  CuNumExprEval(L"0b99999999999:1");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "expr: bad numerical expression: 0b[99999999999]:1\n");
  EXPECT_EQ(expr_error, -1);
}

TEST(EvaluateOverflow, LongFractionStaysFinite) {
  // 2000 digits taken as one number, and the power of ten that divides them, both lie past the
  // double range of about 1.8e308. Dividing infinity by infinity would give NaN, which fails the
  // comparison; the right value is 1.111... = 1 + 1/9.
  const std::wstring text = L"1." + std::wstring(2000, L'1');
  EXPECT_NEAR(CuNumExprEval(text.c_str()), 1.0 + 1.0 / 9.0, 1e-12);
  // A larger integer part overflows the digits before the divisor does.
  const std::wstring thirds = L"3." + std::wstring(400, L'3');
  EXPECT_NEAR(CuNumExprEval(thirds.c_str()), 10.0 / 3.0, 1e-12);
}

TEST(EvaluateOverflow, ExponentPastTheDoubleRangeStillScales) {
  // Multiplying 0 by an overflowed power of ten would give NaN, so a zero mantissa has to stay 0
  // whatever the exponent.
  EXPECT_EQ(CuNumExprEval(L"0e400"), 0);
  EXPECT_EQ(CuNumExprEval(L"0e2000000000"), 0);
  // 1e310 alone is infinite, but the product 0.001 * 1e310 = 1e307 is representable and must come
  // out finite.
  EXPECT_NEAR(CuNumExprEval(L"0.001e310"), 1e307, 1e292);
  // The result is a subnormal number. The tolerance of 1e-322 is about twenty of the smallest
  // steps a double has.
  EXPECT_NEAR(CuNumExprEval(L"1e-310"), 1e-310, 1e-322);
  EXPECT_EQ(expr_error, 0);
}

TEST(EvaluateDepth, ThousandLevelsAreFine) {
  // 999 open parentheses must pass, while 1001 must fail in the next test, so these two pin the
  // limit closely from both sides.
  const std::wstring text = std::wstring(999, L'(') + L"2" + std::wstring(999, L')');
  EXPECT_EQ(CuNumExprEval(text.c_str()), 2);
  EXPECT_EQ(expr_error, 0);
  std::wstring powers = L"1";
  // Powers group to the right, so each ^1 nests one level deeper although there is no parenthesis
  // in the text.
  for (int i = 0; i < 999; ++i) powers += L"^1";
  EXPECT_EQ(CuNumExprEval(powers.c_str()), 1);
  EXPECT_EQ(expr_error, 0);
}

TEST(EvaluateDepth, DeeperNestingIsASyntaxErrorNotAStackOverflow) {
  // The first text is far past the limit and never closed. The second is balanced and only just
  // too deep, so nothing but the depth can be wrong with it.
  for (const std::wstring& text : {std::wstring(200000, L'(') + L"1",
                                   std::wstring(1001, L'(') + L"1" + std::wstring(1001, L')')}) {
    ::testing::internal::CaptureStdout();
    CuNumExprEval(text.c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The prefix is exactly 20 characters long. What follows it is the quoted text, which is too
    // long to spell out here.
    EXPECT_EQ(out.compare(0, 20, "expr: syntax error: "), 0);
    // Unwinding from a thousand levels must not add a missing ')' report for each one.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one report, then the scan ends";
    EXPECT_EQ(expr_error, -1);
  }
  std::wstring powers = L"2";
  // Each step nests through both the power and the sign in front of its operand, a route to deep
  // recursion without parentheses.
  for (int i = 0; i < 100000; ++i) powers += L"^-1";
  ::testing::internal::CaptureStdout();
  // The output is captured only to keep it out of the test log; this case checks the error code
  // alone.
  CuNumExprEval(powers.c_str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(expr_error, -1);
}

// Each report copies the whole text, so their number is bounded: ten, then
// one line, and the scan ends there.
TEST(EvaluateReports, TenAtMostThenOneLineAndTheScanEnds) {
  // Ten unknown names make ten reports, exactly the most that may be printed in full. Each counts
  // as 0, so the sum stays 1.
  std::wstring ten = L"1";
  for (int i = 0; i < 10; ++i) ten += L"+a";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CuNumExprEval(ten.c_str()), 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
  // The closing line belongs to the eleventh error and must not appear after just ten.
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  EXPECT_EQ(expr_error, -1);

  std::wstring many = L"1";
  // In every "*+" the sign is followed by another * instead of an operand, so each pair is an
  // error. A missing operand counts as 0, which makes the product 0.
  for (int i = 0; i < 20000; ++i) many += L"*+";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(CuNumExprEval(many.c_str()), 0);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11);
  // The text has 40001 characters, so eleven lines of at most that plus 40 stay below about 440
  // KB. Reporting all 20000 errors would print some 800 MB.
  EXPECT_LT(out.size(), 11 * (many.size() + 40));
  const std::string last = "expr: too many errors, the rest are dropped\n";
  // Without this guard the subtraction below would wrap around when the output is shorter than the
  // expected line.
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
  EXPECT_EQ(expr_error, -1);
}

// The value is the 32-bit result expected from both conversions, held in a long.
struct IntCase {
  const char* name;
  const wchar_t* text;
  long value;
};

class EvaluateInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(EvaluateInt, TruncatesAndSaturates) {
  const IntCase& c = GetParam();
  EXPECT_EQ(CuNumExprEvalAsInt(c.text), static_cast<int>(c.value));
  // The long form saturates at the 32-bit limits as well, even where long has 64 bits.
  EXPECT_EQ(CuNumExprEvalAsLong(c.text), c.value);
}

// Fractions are cut toward zero, so -3.9 gives -3 and not the floor, -4. 4294967297 is 2^32 + 1:
// wrapping would give 1, saturating gives 2147483647. NaN has no nearest integer and lands on the
// lower limit.
INSTANTIATE_TEST_SUITE_P(Cases, EvaluateInt,
                         ::testing::Values(IntCase{"down", L"3.9", 3}, IntCase{"toward_zero", L"-3.9", -3},
                                           IntCase{"high", L"1e10", 2147483647},
                                           IntCase{"low", L"-1e10", -2147483648L},
                                           IntCase{"max", L"2147483647", 2147483647},
                                           IntCase{"min", L"-2147483648", -2147483648L},
                                           IntCase{"past_32_bits", L"4294967297", 2147483647},
                                           IntCase{"infinite", L"1/0", 2147483647},
                                           IntCase{"nan", L"sqrt(-1)", -2147483648L}));

// ---------------------------------------------------------------------------
// Against Python: each row is our text and the same computation in Python,
// with the evaluator's own meanings spelled out where Python's differ: the
// remainder is a - b*floor(a/b) (Python's % differs for floats, 1e17 % 3),
// powers go through math.pow, radix literals through int(s, base).
// ---------------------------------------------------------------------------

struct PyCase {
  const wchar_t* ours;
  // Pasted between double quotes in the generated script, so an expression may use only single
  // quotes.
  const char* python;
};

// Python raises an error for 1/0 and for math.pow(-8, 1/3), so those rows name inf and nan
// instead. The sign binds first, so -8^(1/3) is also a root of a negative number. The factors
// 0.01745... and 57.29... are pi/180 and 180/pi. Fifty-two binary ones make 2^52 - 1, which a
// double holds exactly.
const PyCase kPyCases[] = {
    {L"1+2*3-4/5", "1+2*3-4/5"},
    {L"(1.5+2.25)*(3-7.125)/0.3", "(1.5+2.25)*(3-7.125)/0.3"},
    {L"1e17 % 3", "mod(1e17, 3)"},
    {L"-7.5 % 2.25", "mod(-7.5, 2.25)"},
    {L"10 % -3.5", "mod(10, -3.5)"},
    {L"123456.789 % 0.1", "mod(123456.789, 0.1)"},
    {L"2^0.5", "math.pow(2, 0.5)"},
    {L"(-8)^(1/3)", "nan"},
    {L"-8^(1/3)", "nan"},
    {L"2^3^2", "math.pow(2, math.pow(3, 2))"},
    {L"-2^2", "math.pow(-2, 2)"},
    {L"2^-3", "math.pow(2, -3)"},
    {L"sqrt(2)*sqrt(3)", "math.sqrt(2)*math.sqrt(3)"},
    {L"exp(1.5)-log(10)", "math.exp(1.5)-math.log(10)"},
    {L"sin(1)+cos(2)+tan(0.5)", "math.sin(1)+math.cos(2)+math.tan(0.5)"},
    {L"asin(0.5)+acos(0.25)+atan(3)", "math.asin(0.5)+math.acos(0.25)+math.atan(3)"},
    {L"floor(-2.5)+ceil(-2.5)+floor(7.9)", "math.floor(-2.5)+math.ceil(-2.5)+math.floor(7.9)"},
    {L"atan2(-1, -2)", "math.atan2(-1, -2)"},
    {L"pow(1.1, 20)", "math.pow(1.1, 20)"},
    {L"sind(30)+cosd(60)+tand(45)",
     "math.sin(30*0.017453292519943295)+math.cos(60*0.017453292519943295)+math.tan(45*0.017453292519943295)"},
    {L"dasin(0.5)+dacos(0.5)+datan(1)",
     "math.asin(0.5)*57.29577951308232+math.acos(0.5)*57.29577951308232+math.atan(1)*57.29577951308232"},
    {L"datan2(1, -1)", "math.atan2(1, -1)*57.29577951308232"},
    {L"pi*e", "math.pi*math.e"},
    {L"0x7fffFFFF + 1", "int('7fffFFFF', 16) + 1"},
    {L"0777", "int('777', 8)"},
    {L"0b36:zz", "int('zz', 36)"},
    {L"0b2:1111111111111111111111111111111111111111111111111111", "int('1'*52, 2)"},
    {L"0t0123456789", "123456789"},
    {L"1.25e2 + 2.5E-1", "125 + 0.25"},
    {L"1/3 + 1/7", "1/3 + 1/7"},
    {L"1/0", "inf"},
    {L"-1/0", "-inf"},
    {L"(2+3)*(4-(5-6)*7)/((8))", "(2+3)*(4-(5-6)*7)/((8))"},
    {L"--5 - -5 + +5", "--5 - -5 + +5"},
};

TEST(EvaluateAgainstPython, SameValues) {
  std::ostringstream script;
  // inf and nan are defined as variables so that rows can use them like any other expression.
  script << "import math\n"
            "inf = float('inf')\nnan = float('nan')\n"
            "def mod(a, b):\n    return a - b*math.floor(a/b)\n"
            "for expr in [\n";
  for (const PyCase& c : kPyCases) script << "    \"" << c.python << "\",\n";
  // repr prints enough digits for a float to read back as the same double, so nothing is lost on
  // the way through text.
  script << "]:\n    print(repr(float(eval(expr))))\n";
  int status;
  const std::string out =
      test_support::RunProgram({test_support::kPython, "-c", script.str()}, "", &status);
  // Must hold before the output is parsed: a failed script prints an error or only some of the
  // values.
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  for (const PyCase& c : kPyCases) {
    std::string line;
    // Values are paired with rows by position, one line each, in the order in which the script was
    // written.
    ASSERT_TRUE(std::getline(lines, line)) << "python answered too few values";
    const double want = line == "nan" ? NAN : line == "inf" ? INFINITY : line == "-inf" ? -INFINITY
                                                                                         : std::stod(line);
    const double got = CuNumExprEval(c.ours);
    EXPECT_EQ(expr_error, 0) << c.python;
    if (isnan(want) || isinf(want)) {
      // Both must be NaN or neither. For an infinity the sign is then compared as well, through
      // plain equality.
      EXPECT_EQ(isnan(got), isnan(want)) << c.python;
      if (isinf(want)) {
        EXPECT_EQ(got, want) << c.python;
      }
    } else {
      // The tolerance is relative, roughly two units in the last place. For an expected value of 0
      // it becomes 0 and demands an exact match.
      EXPECT_NEAR(got, want, fabs(want) * 4e-16) << c.python << " = " << line;
    }
  }
}

}  // namespace
