// Util::BaseException and its subclasses.
#include <stdarg.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "util.h"

namespace {

using Util::BaseException;

// Expected wherever an exception has no text of its own: built without arguments, or emptied
// because its message went to another object.
const wchar_t kNoMessage[] = L"BaseException: No message.";
// Takes the place of the whole message. Text that was there before a refused append is lost as
// well.
const wchar_t kTooLong[] = L"BaseException:: format string too long!";

TEST(BaseException, WithoutMessageGivesTheFallback) {
  BaseException e;
  EXPECT_STREQ(e.what(), kNoMessage);
}

// An empty text counts as a message. The fallback is only for an object that was never given one.
TEST(BaseException, EmptyFormatGivesEmptyTextNotTheFallback) {
  BaseException e;
  e.print(L"");
  EXPECT_STREQ(e.what(), L"");
  EXPECT_STREQ(BaseException(L"").what(), L"");
}

TEST(BaseException, FormatsWithTheWidePrintfRules) {
  BaseException e(L"Error:%i Unable to connect socket %ls", 42, L"h\u00e9st");
  EXPECT_STREQ(e.what(), L"Error:42 Unable to connect socket h\u00e9st");
}

// The limit is on the format string, not on the formatted result: 511 characters pass and 512 are
// refused. Results may be far longer, as the tests on long text show.
TEST(BaseException, FormatLengthLimitIs511Characters) {
  struct Case {
    const char* name;
    size_t length;
    bool fits;
  };
  const Case cases[] = {{"511_fits", 511, true}, {"512_refused", 512, false},
                        {"600_refused", 600, false}};
  for (const Case& c : cases) {
    const std::wstring format(c.length, L'x');
    const std::wstring expected = c.fits ? format : kTooLong;
    // One side is a std::wstring, so this compares the characters and not the two pointers.
    EXPECT_EQ(BaseException(format.c_str()).what(), expected) << c.name << " constructor";
    BaseException e(L"start ");
    e.append(format.c_str());
    // For a refused append the expected text has no "start " in front, since the notice replaces
    // everything.
    EXPECT_EQ(e.what(), c.fits ? L"start " + format : std::wstring(kTooLong)) << c.name << " append";
  }
}

TEST(BaseException, PrintThenAppendConcatenatesAndPrintStartsOver) {
  BaseException e;
  e.print(L"one %d", 1);
  e.append(L", two %ls", L"2");
  EXPECT_STREQ(e.what(), L"one 1, two 2");
  // Unlike append, a second print discards what the earlier calls built up.
  e.print(L"again");
  EXPECT_STREQ(e.what(), L"again");
}

void PrintForwarded(BaseException& e, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // Passes a real va_list on, which has to select the va_list form. Taken as an ordinary variadic
  // argument, it would be formatted as if it were the first value.
  e.print(format, args);
  va_end(args);
}

void AppendForwarded(BaseException& e, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  e.append(format, args);
  va_end(args);
}

// A literal 0 (or NULL, nullptr) as the first argument is an argument, not a
// va_list; a real va_list still reaches the va_list forms.
TEST(BaseException, ZeroFirstArgumentAndVaListForwarders) {
  // Each row builds its text through a callback, so one loop covers print, append, the forwarders
  // and the constructors. "(nil)" is how glibc prints a null pointer. The constructor rows assign
  // from a temporary, whose text must outlive it.
  struct Row {
    const char* name;
    std::function<void(BaseException&)> build;
    const wchar_t* expected;
  } rows[] = {
      {"print_zero", [](BaseException& e) { e.print(L"%d", 0); }, L"0"},
      {"print_code_zero", [](BaseException& e) { e.print(L"code %d", 0); }, L"code 0"},
      {"print_zero_long", [](BaseException& e) { e.print(L"%ld-%d", 0L, 5); }, L"0-5"},
      {"print_null_pointer", [](BaseException& e) { e.print(L"%p", nullptr); }, L"(nil)"},
      {"print_no_arguments", [](BaseException& e) { e.print(L"plain"); }, L"plain"},
      {"append_zero", [](BaseException& e) { e.print(L"x"); e.append(L" n=%d", 0); }, L"x n=0"},
      {"append_no_arguments", [](BaseException& e) { e.print(L"x"); e.append(L"y"); }, L"xy"},
      {"print_forwarded", [](BaseException& e) { PrintForwarded(e, L"%d %ls", 0, L"z"); }, L"0 z"},
      {"append_forwarded",
       [](BaseException& e) { e.print(L"a"); AppendForwarded(e, L"%d%d", 0, 1); }, L"a01"},
      {"constructor_zero", [](BaseException& e) { e = BaseException(L"c %d", 0); }, L"c 0"},
      {"prefix_constructor_zero", [](BaseException& e) { e = BaseException("d/f.cpp", 0, L"%d", 0); },
       L"(f.cpp 0) 0"},
  };
  for (const Row& r : rows) {
    BaseException e;
    r.build(e);
    EXPECT_STREQ(e.what(), r.expected) << r.name;
  }
  // The subclasses are checked separately, because the choice between the two forms is made again
  // in their own constructors.
  EXPECT_STREQ(Util::SocketException(L"s %d", 0).what(), L"s 0");
  EXPECT_STREQ(Util::FileException(L"f %d", 0).what(), L"f 0");
}

// reset does no formatting, so percent signs stay as they are and no arguments are looked for.
TEST(BaseException, ResetTakesTheTextLiterally) {
  BaseException e(L"old");
  e.reset(L"100% sure %d %ls");
  EXPECT_STREQ(e.what(), L"100% sure %d %ls");
}

TEST(BaseException, LongTextIsCutTo16383Characters) {
  std::wstring text(20000, L'a');
  // The repeating alphabet makes a shifted or misplaced piece visible, which 20000 equal letters
  // would hide. The format itself is just "%ls" and so stays well below its own limit.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<wchar_t>(L'a' + i % 26);
  BaseException e(L"%ls", text.c_str());
  const std::wstring got = e.what();
  EXPECT_EQ(got.size(), 16383u);
  EXPECT_EQ(got, text.substr(0, 16383));
}

TEST(BaseException, AppendFillsOnlyTheRoomThatIsLeft) {
  const std::wstring head(16380, L'h');
  BaseException e(L"%ls", head.c_str());
  // 16380 characters are in use and the maximum is 16383, so exactly "abc" of the six still fits.
  e.append(L"%ls", L"abcdef");
  EXPECT_EQ(std::wstring(e.what()), head + L"abc");
  // A full buffer stays full and terminated.
  e.append(L"more");
  EXPECT_EQ(std::wstring(e.what()).size(), 16383u);
}

// The prefix keeps what follows the last slash or backslash. A separator at the very end does not
// count as a split, so "dir/name/" gives "name/" and "/" stays whole. A name that is valid UTF-8
// is decoded (C3 A9 becomes one character); otherwise each byte becomes the character of the same
// value, E9 giving U+00E9.
TEST(BaseException, FileAndLinePrefix) {
  struct Case {
    const char* name;
    const char* file;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"three_components", "src/lib/name", L"(name 12) text 7"},
      {"no_separator", "name.cpp", L"(name.cpp 12) text 7"},
      {"empty", "", L"( 12) text 7"},
      {"backslashes", "c:\\src\\name.cpp", L"(name.cpp 12) text 7"},
      {"mixed", "a\\b/c", L"(c 12) text 7"},
      {"trailing_separator_stays", "dir/name/", L"(name/ 12) text 7"},
      {"root_only", "/", L"(/ 12) text 7"},
      {"utf8_name", "d/\xC3\xA9.cpp", L"(\u00e9.cpp 12) text 7"},
      {"not_utf8_keeps_bytes", "d/\xE9.cpp", L"(\u00e9.cpp 12) text 7"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(BaseException(c.file, 12, L"text %d", 7).what(), c.expected) << c.name;
  }
}

// The format is already at its limit of 511. If the 13 characters of "(file.cpp 3) " counted
// towards it, the message would be refused.
TEST(BaseException, PrefixCountsTowardsTheMessageNotTheFormat) {
  const std::wstring format(511, L'f');
  BaseException e("dir/file.cpp", 3, format.c_str());
  EXPECT_EQ(std::wstring(e.what()), L"(file.cpp 3) " + format);
}

// Copying hands the text over instead of duplicating it, so the source is changed and falls back
// to having no message. Code that copies an exception must not read the text from the original
// afterwards.
TEST(BaseException, CopyTransfersTheMessage) {
  BaseException source(L"text %d", 1);
  BaseException copy(source);
  EXPECT_STREQ(copy.what(), L"text 1");
  EXPECT_STREQ(source.what(), kNoMessage);
  // The source can still be used and gets a buffer of its own.
  source.print(L"again");
  EXPECT_STREQ(source.what(), L"again");
  EXPECT_STREQ(copy.what(), L"text 1");
}

TEST(BaseException, AssignmentTransfersAndFreesTheOldMessage) {
  BaseException target(L"old text");
  BaseException source(L"new text");
  target = source;
  EXPECT_STREQ(target.what(), L"new text");
  EXPECT_STREQ(source.what(), kNoMessage);
  // Assigning from an object without message leaves none.
  BaseException empty;
  // The transfer also applies to having no message: the target does not keep "new text".
  target = empty;
  EXPECT_STREQ(target.what(), kNoMessage);
}

TEST(BaseException, SelfAssignmentKeepsTheMessage) {
  BaseException e(L"mine");
  BaseException& same = e;
  // Freeing the old text before taking over the new one would destroy the only copy when both
  // sides are the same object.
  e = same;
  EXPECT_STREQ(e.what(), L"mine");
}

TEST(BaseException, ThrownCopyKeepsItsText) {
  try {
    // The thrown object may be initialised by a copy of the temporary. As copies transfer the
    // text, it has to arrive in the object that the handler sees.
    throw BaseException(L"thrown %d", 5);
  } catch (const BaseException& e) {
    EXPECT_STREQ(e.what(), L"thrown 5");
  }
}

TEST(BaseException, RethrowWithTheSameMessageKeepsPercentSigns) {
  try {
    try {
      throw Util::FileException(L"Read failed for file: %ls.", L"100%d.txt");
    } catch (const BaseException& inner) {
      // The inner text goes in as an argument. Used as the format, its "%d" would be expanded with
      // a value that was never passed.
      throw BaseException(L"%ls", inner.what());
    }
  } catch (const BaseException& outer) {
    EXPECT_STREQ(outer.what(), L"Read failed for file: 100%d.txt.");
  }
}

TEST(Subclasses, FormatTheirMessages) {
  EXPECT_STREQ(Util::FileException(L"file %ls", L"a").what(), L"file a");
  EXPECT_STREQ(Util::MutexException(L"mutex %d", 2).what(), L"mutex 2");
  EXPECT_STREQ(Util::MessageException(L"message %ls", L"m").what(), L"message m");
  EXPECT_STREQ(Util::SocketException(L"Error:%i Unable to connect socket", 111).what(),
               L"Error:111 Unable to connect socket");
  EXPECT_STREQ(Util::SocketException().what(), kNoMessage);
  EXPECT_STREQ(Util::SocketException("net/socket.cpp", 9, L"at %d", 1).what(), L"(socket.cpp 9) at 1");
}

// Caught by reference, so no copy is made in the handler that would take the text away from the
// exception in flight.
TEST(Subclasses, AreCaughtAsTheBase) {
  try {
    throw Util::SocketException(L"refused");
  } catch (const BaseException& e) {
    EXPECT_STREQ(e.what(), L"refused");
  }
}

TEST(Subclasses, CopyAndAssignmentTransferToo) {
  Util::FileException a(L"first");
  Util::FileException b(a);
  EXPECT_STREQ(b.what(), L"first");
  EXPECT_STREQ(a.what(), kNoMessage);
  // The two codes differ, so that a code left behind by the assignment would show as 1. Afterwards
  // q has both the code 29 and its text, and p has lost its message.
  Util::PipeException p(29), q(1);
  q = p;
  EXPECT_EQ(q.GetErrorCode(), 29);
  EXPECT_STREQ(q.what(), L"Interface not available");
  EXPECT_STREQ(p.what(), kNoMessage);
}

// The text is derived from the code alone. A code without an entry still gives a message that
// shows its class and code in hex, ffff twice for -1.
TEST(PipeException, CarriesTheCodeAndItsText) {
  struct Case {
    const char* name;
    long code;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"no_error", 0, L"No Error"},
      {"standard", 29, L"Interface not available"},
      {"unlisted", -1, L"Unknown error - Class: ffff Code:ffff"},
  };
  for (const Case& c : cases) {
    Util::PipeException e(c.code);
    EXPECT_EQ(e.GetErrorCode(), c.code) << c.name;
    EXPECT_STREQ(e.what(), c.text) << c.name;
  }
}

TEST(PipeException, ThrowIfErrorThrowsOnlyForNonZero) {
  EXPECT_NO_THROW(Util::PipeException::ThrowIfError(0));
  try {
    Util::PipeException::ThrowIfError(-1);
    // Without this the test would pass silently if nothing were thrown, as all the checks are in
    // the handler.
    FAIL() << "no exception";
  } catch (const Util::PipeException& e) {
    EXPECT_EQ(e.GetErrorCode(), -1);
    EXPECT_STREQ(e.what(), L"Unknown error - Class: ffff Code:ffff");
  }
}

}  // namespace
