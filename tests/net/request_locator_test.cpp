// Util::SimpleQVTParser: pieces, decoded parameters and the refusals, with
// urllib.parse as the reference for plain locators.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "run_program.h"
#include "thrown_message.h"
#include "util.h"
#include "util_net.h"

namespace {

using test_support::operator<<;
using Util::SimpleQVTParser;

std::wstring Info(const SimpleQVTParser& p, const wchar_t* key) {
  const wchar_t* v = p.GetQvtInfo(key);
  return v == nullptr ? L"(null)" : v;
}

// Does for parameters what Info does for pieces, so "a=" (empty value) and a parameter that was
// not given read differently.
std::wstring Param(const SimpleQVTParser& p, const wchar_t* name) {
  const wchar_t* v = p.GetParam(name);
  return v == nullptr ? L"(null)" : v;
}

// The message of the exception that parsing url throws ("" when none).
std::wstring FailureOf(const wchar_t* url) {
  // The parser is built and dropped at once; only the constructor's exception matters. The pointer
  // is captured as it is, so a null locator reaches the constructor too.
  return test_support::ThrownMessage([url] { SimpleQVTParser p(url); });
}

// The root is the first path segment with its leading slash, and the relative part is what follows
// the second slash. That part is then cut at "?" into script and query. The port is "80" because
// the locator has none.
TEST(RequestLocator, SplitsAllPieces) {
  SimpleQVTParser p(L"http://img/root/getimage?id=7&size=small");
  EXPECT_EQ(Info(p, Util::KeyURL), L"http://img/root/getimage?id=7&size=small");
  EXPECT_EQ(Info(p, Util::KeyHostname), L"img");
  EXPECT_EQ(Info(p, Util::KeyPort), L"80");
  EXPECT_EQ(Info(p, Util::KeyImageServerRoot), L"/root");
  EXPECT_EQ(Info(p, Util::KeyRelativeUrl), L"getimage?id=7&size=small");
  EXPECT_EQ(Info(p, Util::KeyScriptName), L"getimage");
  EXPECT_EQ(Info(p, Util::KeyQuery), L"id=7&size=small");
  EXPECT_EQ(Param(p, L"id"), L"7");
  EXPECT_EQ(Param(p, L"size"), L"small");
  // Names come back in the order in which they first appear in the query.
  EXPECT_EQ(p.GetParamNames(), (std::vector<std::wstring>{L"id", L"size"}));
  EXPECT_EQ(Param(p, L"other"), L"(null)");
}

struct PieceCase {
  const char* name;
  const wchar_t* url;
  const wchar_t* hostname;
  const wchar_t* port;
  const wchar_t* script;  // (null) when not set
  // Empty when there is a script but no query, "(null)" when the relative part is empty and
  // nothing was split.
  const wchar_t* query;
};

class Pieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Pieces, AreSplit) {
  const PieceCase& c = GetParam();
  SimpleQVTParser p(c.url);
  EXPECT_EQ(Info(p, Util::KeyHostname), c.hostname);
  EXPECT_EQ(Info(p, Util::KeyPort), c.port);
  EXPECT_EQ(Info(p, Util::KeyScriptName), c.script);
  EXPECT_EQ(Info(p, Util::KeyQuery), c.query);
}

// A "?" is looked for first, so in "d/s?x=a/b=c" the later slash stays in the query. Without one,
// the last slash before the first "=" divides script from query: "dir/run/a=1&b=2" gives "dir/run"
// and "a=1&b=2". With no such slash the whole text "a=1" is the script. In the host part the last
// colon counts, so "a:b:9" is host "a:b" and port "9"; a colon with nothing after it leaves the
// port empty rather than "80".
INSTANTIATE_TEST_SUITE_P(
    Cases, Pieces,
    ::testing::Values(PieceCase{"port", L"http://srv:8080/r/s", L"srv", L"8080", L"s", L""},
                      PieceCase{"empty_port", L"http://srv:/r/s", L"srv", L"", L"s", L""},
                      PieceCase{"empty_host", L"http:///r/s", L"", L"80", L"s", L""},
                      PieceCase{"last_colon", L"http://a:b:9/r/s", L"a:b", L"9", L"s", L""},
                      PieceCase{"slash_before_equals", L"http://h/r/dir/run/a=1&b=2", L"h", L"80", L"dir/run",
                                L"a=1&b=2"},
                      PieceCase{"no_slash_before_equals", L"http://h/r/a=1", L"h", L"80", L"a=1", L""},
                      PieceCase{"empty_relative", L"http://h/r/", L"h", L"80", L"(null)", L"(null)"},
                      PieceCase{"script_decoded_alone", L"http://h/r/get%20image?id=7", L"h", L"80", L"get image",
                                L"id=7"},
                      PieceCase{"script_stops_at_ampersand", L"http://h/r/a&b?x=1", L"h", L"80", L"a", L"x=1"},
                      PieceCase{"question_mark_first", L"http://h/r/d/s?x=a/b=c", L"h", L"80", L"d/s",
                                L"x=a/b=c"}),
    ::testing::PrintToStringParamName());

struct ValueCase {
  const char* name;
  const wchar_t* rel;
  // The expected names and decoded values, in the order GetParamNames must return them.
  std::vector<std::pair<std::wstring, std::wstring>> params;
};

class Values : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Values, AreDecoded) {
  const ValueCase& c = GetParam();
  SimpleQVTParser p((std::wstring(L"http://h/r/") + c.rel).c_str());
  std::vector<std::wstring> names;
  for (const auto& nv : c.params) {
    EXPECT_EQ(Param(p, nv.first.c_str()), nv.second) << "parameter " << std::string(nv.first.begin(), nv.first.end());
    names.push_back(nv.first);
  }
  // Comparing the whole list also catches extra parameters and a wrong order, which the lookups
  // above would miss.
  EXPECT_EQ(p.GetParamNames(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Values,
    ::testing::Values(
        ValueCase{"plus_and_escapes", L"x?a=1+2&b=%41%u0042", {{L"a", L"1 2"}, {L"b", L"AB"}}},
        ValueCase{"upper_u", L"x?a=%U00e9", {{L"a", L"\u00e9"}}},
        ValueCase{"quotes_keep_ampersand", L"x?a='p&q'&b=2", {{L"a", L"'p&q'"}, {L"b", L"2"}}},
        ValueCase{"double_quotes", L"x?a=\"p&q\"&b=2", {{L"a", L"\"p&q\""}, {L"b", L"2"}}},
        ValueCase{"repeated_name_keeps_place", L"x?a=1&b=3&a=2", {{L"a", L"2"}, {L"b", L"3"}}},
        ValueCase{"trailing_ampersand", L"x?a=1&", {{L"a", L"1"}}},
        ValueCase{"empty_value", L"x?a=&b=1", {{L"a", L""}, {L"b", L"1"}}},
        ValueCase{"decoded_plus_is_plus", L"x?a=1%2B2", {{L"a", L"1+2"}}},
        ValueCase{"decoded_percent_is_percent", L"x?a=%2541", {{L"a", L"%41"}}},
        ValueCase{"decoded_ampersand_is_literal", L"x?a=p%26q&b=1", {{L"a", L"p&q"}, {L"b", L"1"}}},
        ValueCase{"decoded_quote_toggles", L"x?a=%22p&q%22&b=1", {{L"a", L"\"p&q\""}, {L"b", L"1"}}},
        ValueCase{"backslash_keeps_next", L"x?a=\\+b", {{L"a", L"\\+b"}}},
        ValueCase{"backslash_then_escape", L"x?a=\\%26b", {{L"a", L"\\&b"}}},
        ValueCase{"decoded_backslash_escapes", L"x?a=%5C+b", {{L"a", L"\\+b"}}},
        ValueCase{"names_not_decoded", L"x?a%41=1", {{L"a%41", L"1"}}}),
    ::testing::PrintToStringParamName());

struct RefusalCase {
  const char* name;
  const wchar_t* url;
  // The full text, including the tail that shows where parsing stopped.
  const wchar_t* message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheText) { EXPECT_EQ(FailureOf(GetParam().url), GetParam().message); }

// The tail after "at" is the input not yet consumed. For "%4G" the 4 has been taken, so it is "G";
// for "%zz" no digit fitted, so it is "zz". A zero code is noticed on its last digit, hence
// "0&b=1" for "%00&b=1". A tail that is empty means the text ran out. Prefix and slash failures
// quote the whole locator instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"capital_prefix", L"HTTP://h/r/s", L"Invalid QVT: HTTP://h/r/s"},
        RefusalCase{"no_slash_after_host", L"http://h", L"Invalid QVT: http://h"},
        RefusalCase{"ends_with_first_slash", L"http://h/", L"Invalid QVT: http://h/"},
        RefusalCase{"no_second_slash", L"http://h/root", L"Invalid QVT: http://h/root"},
        RefusalCase{"escape_before_end", L"http://h/r/x?a=\\&b", L"Illegal escape at &b"},
        RefusalCase{"escape_at_end", L"http://h/r/x?a=\\", L"Illegal escape at "},
        RefusalCase{"bad_hex", L"http://h/r/x?a=%4G", L"Illegal url encoding at G"},
        RefusalCase{"escape_cut_short", L"http://h/r/x?a=%4", L"Illegal url encoding at "},
        RefusalCase{"nul_code", L"http://h/r/x?a=%00&b=1", L"Illegal url encoding at 0&b=1"},
        RefusalCase{"nul_code_u", L"http://h/r/x?a=%u0000", L"Illegal url encoding at 0"},
        RefusalCase{"missing_value", L"http://h/r/x?a=1&b", L"Missing value for x?a=1&b at b"},
        RefusalCase{"empty_name", L"http://h/r/x?=1", L"Invalid url x?=1 at =1"},
        RefusalCase{"bad_script_escape", L"http://h/r/%zz?a=1", L"Illegal url encoding at zz"}),
    ::testing::PrintToStringParamName());

TEST(RequestLocator, NullLocatorIsRefused) {
  EXPECT_EQ(FailureOf(nullptr), L"NULL QVT in constructor");
}

TEST(RequestLocator, EmptyParserIsAStore) {
  SimpleQVTParser p;
  EXPECT_EQ(p.GetQvtInfo(Util::KeyURL), nullptr);
  p.ParseQvt();  // no relUrl: nothing happens
  // ParseQvt works from this one entry, so no full locator is needed to obtain script and
  // parameters.
  p.SetQvtInfo(Util::KeyRelativeUrl, L"run?k=v");
  p.ParseQvt();
  EXPECT_EQ(Info(p, Util::KeyScriptName), L"run");
  EXPECT_EQ(Param(p, L"k"), L"v");
  // Setting an existing name replaces its value in place, while a new name goes to the end of the
  // list.
  p.SetParam(L"k", L"w");
  p.SetParam(L"n", L"1");
  EXPECT_EQ(Param(p, L"k"), L"w");
  EXPECT_EQ(p.GetParamNames(), (std::vector<std::wstring>{L"k", L"n"}));
}

TEST(RequestLocator, DecodeParamPassesTheAmpersandAndStopsAtTheEnd) {
  const wchar_t text[] = L"a+b&c";
  const wchar_t* cursor = text;
  EXPECT_EQ(SimpleQVTParser::decodeParam(cursor), L"a b");
  // The cursor is passed by reference and moved on: "a+b&" is four characters, so it now stands on
  // "c", ready for the next call.
  EXPECT_EQ(cursor, text + 4);
  EXPECT_EQ(SimpleQVTParser::decodeParam(cursor), L"c");
  EXPECT_EQ(cursor, text + 5);  // on the terminator, never past it
}

// Plain locators split as urllib.parse splits them.
TEST(RequestLocator, AgreesWithUrllibOnPlainLocators) {
  // These use no quotes, backslashes or %u escapes, which this parser treats in its own way. They
  // also decode to plain ASCII without tabs or line ends, which the reading of the output below
  // relies on.
  const std::vector<std::string> urls = {
      "http://img/root/getimage?id=7&size=small",
      "http://srv:8080/iserver/dir/run?a=1&b=two+words",
      "http://10.0.0.1:81/r/s?name=%41%62c&empty=&x=1%2B1",
      "http://host/root/script",
      "http://host/root/script?q=a%20b%26c&z=%25",
  };
  // One run of the reference handles all the locators and answers with one line for each, in the
  // same order.
  std::vector<std::string> argv = {test_support::kPython, NET_TEST_SUPPORT_DIR "/locator_reference.py"};
  argv.insert(argv.end(), urls.begin(), urls.end());
  const test_support::ProgramResult reference = test_support::RunProgram(argv);
  ASSERT_EQ(reference.status, 0);
  const std::string& out = reference.out;

  size_t lineStart = 0;
  for (const std::string& url : urls) {
    size_t lineEnd = out.find('\n', lineStart);
    ASSERT_NE(lineEnd, std::string::npos) << url;
    std::vector<std::wstring> fields;
    std::string line = out.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    size_t f = 0;
    // Splits at tabs and keeps empty fields, also a last one. A locator without a query needs
    // that, since its fifth field is empty.
    for (;;) {
      size_t tab = line.find('\t', f);
      std::string field = line.substr(f, tab == std::string::npos ? std::string::npos : tab - f);
      // Widens byte by byte, which is right only for ASCII output.
      fields.emplace_back(field.begin(), field.end());
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    // Five fixed fields come first, then one name=value field for each parameter.
    ASSERT_GE(fields.size(), 5u) << url;
    SimpleQVTParser p(std::wstring(url.begin(), url.end()).c_str());
    EXPECT_EQ(Info(p, Util::KeyHostname), fields[0]) << url;
    EXPECT_EQ(Info(p, Util::KeyPort), fields[1]) << url;
    EXPECT_EQ(Info(p, Util::KeyImageServerRoot), fields[2]) << url;
    EXPECT_EQ(Info(p, Util::KeyScriptName), fields[3]) << url;
    EXPECT_EQ(Info(p, Util::KeyQuery), fields[4]) << url;
    std::vector<std::wstring> names;
    for (size_t i = 5; i < fields.size(); ++i) {
      // Only the first "=" divides, so a value may contain more of them.
      size_t eq = fields[i].find(L'=');
      std::wstring name = fields[i].substr(0, eq);
      EXPECT_EQ(Param(p, name.c_str()), fields[i].substr(eq + 1)) << url;
      names.push_back(name);
    }
    EXPECT_EQ(p.GetParamNames(), names) << url;
  }
}

}  // namespace
