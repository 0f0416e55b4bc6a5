// Dictionaries: key order and case folding, fallback chains, copies and number
// values, checked against a Python model where a table says it best.

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "case_name.h"
#include "container_model.h"
#include "cu.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {
// While set, every operator new on this thread fails.
thread_local bool g_noMemory = false;
}  // namespace

// Out of line, so the compiler does not pair malloc and free across them.
__attribute__((noinline)) void* operator new(size_t n) {
  // A size of 0 is raised to 1 because malloc(0) may return null, which would be taken for a
  // failure, while operator new has to return a real address.
  void* p = g_noMemory ? nullptr : malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// The nothrow form reports the simulated failure by null instead of an exception, so code that
// uses either form meets it.
__attribute__((noinline)) void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return g_noMemory ? nullptr : malloc(n != 0 ? n : 1);
}
// The replaced operator new takes its memory from malloc, so the matching delete has to use free.
__attribute__((noinline)) void operator delete(void* p) noexcept { free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { free(p); }

namespace {

using container_model::Words;
using test_support::operator<<;

// Converts the table's UTF-8 words for the wide-character calls. The block from CuStrDup16 is
// copied into a string and released here, so callers have nothing to free.
std::wstring W(const std::string& utf8) {
  wchar_t* w = CuStrDup16(utf8.c_str(), 0);
  std::wstring out(w);
  CuFree(w);
  return out;
}

// The reverse of W, used to write keys and values into a trace.
std::string U(const wchar_t* w) {
  char* u = CuStrDupUTF8(w);
  std::string out(u);
  CuFree(u);
  return out;
}

// Callback for both enumerate functions. context must point to a std::string, to which "
// key=value" is appended, so the text also records the order of the calls.
void Collect(const wchar_t* key, const wchar_t* value, void* context) {
  static_cast<std::string*>(context)->append(" " + U(key) + "=" + U(value));
}

// Runs dictionary operations by name; every dictionary made, and every chain
// copy reached through CuDictGetSubordinate, is killed at the end.
class DictRunner {
 public:
  // Kills each recorded dictionary by itself, so a dictionary may be recorded just once, however
  // it is linked to others.
  ~DictRunner() {
    for (CuDict* d : owned_) CuDictKill(d);
  }
  std::string Run(const std::vector<const char*>& ops) {
    std::string trace;
    for (const char* line : ops) {
      const std::vector<std::string> w = Words(line);
      const std::string& op = w[0];
      // The number is the case flag: 1 folds case, 0 keeps spellings apart. Own records the
      // pointer separately from the name, so reusing a name later would not lose the earlier
      // dictionary.
      if (op == "new") Own(dicts_[w[1]] = CuDictNew(std::stol(w[2])));
      // The converted strings are temporaries that end with this statement, so the dictionary has
      // to keep its own copies of key and value.
      if (op == "set") CuDictSet(dicts_[w[1]], W(w[2]).c_str(), W(w[3]).c_str());
      if (op == "sets32") CuDictSetS32(dicts_[w[1]], W(w[2]).c_str(), std::stol(w[3]));
      if (op == "get") {
        const wchar_t* v = CuDictGet(dicts_[w[1]], W(w[2]).c_str());
        // A miss is written as "<miss>" to keep it apart from an entry whose value is empty.
        trace += "get " + w[2] + " " + (v != nullptr ? U(v) : "<miss>") + "\n";
      }
      if (op == "size") trace += "size " + std::to_string(CuDictGetSize(dicts_[w[1]])) + "\n";
      // "enum" lists the dictionary's own entries and "enumall" also those reached through its
      // links. Both use the same callback, with the operation's name at the start of the line.
      if (op == "enum" || op == "enumall") {
        std::string text = op;
        (op == "enum" ? CuDictEnumerate : CuDictEnumerateAll)(dicts_[w[1]], Collect, &text);
        trace += text + "\n";
      }
      // "-" removes the link by passing null.
      if (op == "sub") CuDictSetSubordinate(dicts_[w[1]], w[2] == "-" ? nullptr : dicts_[w[2]]);
      if (op == "copy") {
        CuDict* c = CuDictCopy(dicts_[w[2]]);
        dicts_[w[1]] = c;
        // Copying a dictionary also makes new copies of those it links to. The loop follows the
        // links and records each one, otherwise the destructor would kill the head alone and leak
        // the rest.
        for (; c != nullptr; c = CuDictGetSubordinate(c)) Own(c);
      }
      if (op == "clear") CuDictClear(dicts_[w[1]]);
    }
    return trace;
  }

 private:
  void Own(CuDict* d) { owned_.push_back(d); }
  std::map<std::string, CuDict*> dicts_;
  std::vector<CuDict*> owned_;
};

struct ModelCase {
  const char* name;
  std::vector<const char*> ops;
};

class DictModel : public ::testing::TestWithParam<ModelCase> {};

// The same operations go to the library and to the Python model, and the complete traces must be
// equal, including the order of enumerated entries.
TEST_P(DictModel, AgreesWithThePythonModel) {
  DictRunner runner;
  EXPECT_EQ(runner.Run(GetParam().ops), container_model::ModelTrace(GetParam().ops));
}

// The order within a table matters. In fallback_chain, d holds a=1 and links to s with a=2 and
// b=3, so d answers a with 1, b with 3 and x with a miss. In cycle_refused, a -> b -> c stands
// when c -> a is tried; as that is refused, looking up zz from a ends, while k set in c is still
// found from a. In clear_keeps_the_link, d answers a with 2 from s after the clear, until "sub d
// -" removes the link.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictModel,
    ::testing::Values(
        ModelCase{"first_spelling_kept",
                  {"new h 1", "set h Content-Type text/html", "set h CONTENT-TYPE text/xml", "get h content-type",
                   "size h", "enum h"}},
        ModelCase{"case_sensitive_keys_differ",
                  {"new h 0", "set h Content-Type a", "set h CONTENT-TYPE b", "size h", "enum h", "get h content-type"}},
        ModelCase{"insensitive_order", {"new d 1", "set d b 2", "set d A 1", "set d c 3", "set d _ 0", "enum d"}},
        ModelCase{"sensitive_order", {"new d 0", "set d b 2", "set d A 1", "set d c 3", "set d _ 0", "enum d"}},
        ModelCase{"unicode_folding",
                  {"new d 1", "set d \xC3\xA9t\xC3\xA9 1", "set d \xC3\x89T\xC3\x89 2", "set d \xC7\x85 3",
                   "get d \xC7\x84", "get d \xC3\xA9T\xC3\xA9", "set d stra\xC3\x9F" "e 4", "get d STRASSE",
                   "set d \xCF\x83 5", "get d \xCF\x82", "enum d", "size d"}},
        ModelCase{"fallback_chain",
                  {"new d 0", "new s 0", "set d a 1", "set s a 2", "set s b 3", "sub d s", "get d a", "get d b",
                   "get d x", "size d", "enum d", "enumall d"}},
        ModelCase{"each_dictionary_its_own_case",
                  {"new d 0", "new s 1", "set s Key v", "sub d s", "get d KEY", "set d KEY w", "get d KEY",
                   "get s KEY", "enumall d"}},
        ModelCase{"cycle_refused",
                  {"new a 0", "new b 0", "new c 0", "sub a b", "sub b c", "sub c a", "sub a a", "get a zz",
                   "set c k v", "get a k", "enumall a", "copy z a", "enumall z"}},
        ModelCase{"copy_is_deep",
                  {"new d 1", "new s 0", "set d K 1", "set s m 2", "sub d s", "copy c d", "set s m changed",
                   "set d k changed", "get c m", "get c K", "enumall c", "set c new 3", "enum d", "enumall c"}},
        ModelCase{"clear_keeps_the_link",
                  {"new d 0", "new s 0", "set d a 1", "set s a 2", "sub d s", "clear d", "size d", "get d a",
                   "sub d -", "get d a"}},
        ModelCase{"numbers", {"new d 0", "sets32 d n -5", "sets32 d big 4000000000", "sets32 d min -9223372036854775808",
                              "get d n", "get d big", "get d min"}},
        ModelCase{"empty_value_is_a_hit", {"new d 0", "new s 0", "set s e x", "sub d s", "set d e =", "get d e"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry with an empty value counts as found, so the fallback is not used for it. A missing key,
// a null key and a null dictionary all give the fallback, while CuDictGet without a fallback
// returns null for a miss.
TEST(Dict, EmptyValueIsAHitAndFallbackServesMisses) {
  CuDict* d = CuDictNew(0);
  CuDictSet(d, L"e", L"");
  EXPECT_EQ(std::wstring(CuDictGetD(d, L"e", L"fb")), L"");
  EXPECT_EQ(std::wstring(CuDictGetD(d, L"x", L"fb")), L"fb");
  EXPECT_EQ(std::wstring(CuDictGetD(nullptr, L"x", L"fb")), L"fb");
  EXPECT_EQ(std::wstring(CuDictGetD(d, nullptr, L"fb")), L"fb");
  EXPECT_EQ(CuDictGet(d, L"x"), nullptr);
  CuDictKill(d);
}

// The case-folding dictionary d holds one entry while the null calls run, so the checks in the
// middle show that none of them changed or added anything.
TEST(Dict, NullArgumentsDoNothing) {
  CuDict* d = CuDictNew(1);
  CuDictSet(d, L"k", L"v");
  CuDictSet(d, L"k", nullptr);  // an existing entry stays
  CuDictSet(d, nullptr, L"v");
  CuDictSet(nullptr, L"k", L"v");
  EXPECT_EQ(std::wstring(CuDictGet(d, L"K")), L"v");
  EXPECT_EQ(CuDictGetSize(d), 1);
  EXPECT_EQ(CuDictGetSize(nullptr), 0);
  // Collect would write through its null context if it were called, so this line also depends on a
  // null dictionary producing no callback.
  CuDictEnumerate(nullptr, Collect, nullptr);
  CuDictEnumerate(d, nullptr, nullptr);
  CuDictEnumerateAll(nullptr, Collect, nullptr);
  CuDictClear(nullptr);
  CuDictKill(nullptr);
  CuDictSetSubordinate(nullptr, d);
  EXPECT_EQ(CuDictGetSubordinate(nullptr), nullptr);
  EXPECT_EQ(CuDictCopy(nullptr), nullptr);
  CuDictKill(d);
}

TEST(Dict, SubordinateLinksAreReadableAndCyclesRefused) {
  CuDict* a = CuDictNew(0);
  CuDict* b = CuDictNew(0);
  CuDictSetSubordinate(a, b);
  EXPECT_EQ(CuDictGetSubordinate(a), b);
  CuDictSetSubordinate(b, a);  // would close a -> b -> a
  EXPECT_EQ(CuDictGetSubordinate(b), nullptr);
  // Linking a dictionary to itself is refused as well, and the refusal leaves the existing link to
  // b in place.
  CuDictSetSubordinate(a, a);
  EXPECT_EQ(CuDictGetSubordinate(a), b);
  EXPECT_EQ(CuDictGet(a, L"missing"), nullptr);  // ends
  CuDictSetSubordinate(a, nullptr);
  EXPECT_EQ(CuDictGetSubordinate(a), nullptr);
  CuDictKill(a);
  CuDictKill(b);
}

TEST(Dict, CopyMakesANewChain) {
  CuDict* d = CuDictNew(1);
  CuDict* s = CuDictNew(0);
  CuDictSet(s, L"x", L"1");
  CuDictSetSubordinate(d, s);
  CuDict* c = CuDictCopy(d);
  ASSERT_NE(c, nullptr);
  CuDict* cs = CuDictGetSubordinate(c);
  ASSERT_NE(cs, nullptr);
  EXPECT_NE(cs, s);
  EXPECT_EQ(CuDictGetSubordinate(cs), nullptr);
  // The originals go first. If the copy still shared entries or links with them, the lookup below
  // would read freed memory.
  CuDictKill(s);  // the copy does not depend on the original chain
  CuDictKill(d);
  EXPECT_EQ(std::wstring(CuDictGet(c, L"x")), L"1");
  CuDictSet(c, L"A", L"a");
  EXPECT_EQ(std::wstring(CuDictGet(c, L"a")), L"a");  // the copy keeps the case flag
  // c still links to cs when cs is killed, so killing c afterwards must not follow that link. Each
  // dictionary of a copied chain needs its own kill.
  CuDictKill(cs);
  CuDictKill(c);
}

// A number and the exact text it must be stored as.
struct DoubleCase {
  const char* name;
  double value;
  const wchar_t* text;
};

class DictDouble : public ::testing::TestWithParam<DoubleCase> {};

// The values reach 38 characters at 1e30, so a short fixed buffer would cut the text. 1e24 is
// written as 999999999999999983222784 because that is the exact value of the nearest double.
TEST_P(DictDouble, SixDecimalsInTheCLocaleUncut) {
  CuDict* d = CuDictNew(0);
  CuDictSetDouble(d, L"k", GetParam().value);
  EXPECT_EQ(std::wstring(CuDictGet(d, L"k")), GetParam().text);
  CuDictKill(d);
}

INSTANTIATE_TEST_SUITE_P(Cases, DictDouble,
                         ::testing::Values(DoubleCase{"half", 0.5, L"0.500000"},
                                           DoubleCase{"negative", -2.25, L"-2.250000"},
                                           DoubleCase{"rounded", 1.0 / 3, L"0.333333"},
                                           DoubleCase{"e24", 1e24, L"999999999999999983222784.000000"},
                                           DoubleCase{"e30", 1e30, L"1000000000000000019884624838656.000000"},
                                           DoubleCase{"infinity", 1.0 / 0.0, L"inf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dict, DoubleTextWithoutMemoryLeavesTheThreadLocale) {
  CuDict* d = CuDictNew(0);
  // uselocale with a null argument reports the thread's current locale without changing it.
  const locale_t before = uselocale(static_cast<locale_t>(nullptr));
  // The flag is set around this one call, because the test framework and CuDictNew allocate memory
  // too and would fail as well.
  g_noMemory = true;
  CuDictSetDouble(d, L"k", 1e30);  // its text needs a heap block
  g_noMemory = false;
  // Formatting in the C locale must be undone on the failure path too, or later code on this
  // thread would go on in the wrong locale. The failed set must also leave no half-made entry.
  EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
  EXPECT_EQ(CuDictGetSize(d), 0);
  CuDictKill(d);
}

TEST(Dict, DoubleTextIgnoresTheProcessLocale) {
  // A locale with a decimal comma: the machine's own, else one compiled from
  // the i18n sources into a temporary folder (Debian's locales package).
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  // Null means that no suitable locale has been found so far; the steps below test for it before
  // they try the next source.
  locale_t comma = static_cast<locale_t>(nullptr);
  for (const char* n : names) {
    comma = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(nullptr));
    if (comma != static_cast<locale_t>(nullptr)) break;
  }
  // Declared at this level so that the folder outlives the newlocale call that reads the compiled
  // locale from it.
  test_support::TempDir compiled;
  if (comma == static_cast<locale_t>(nullptr)) {
    const test_support::ProgramResult made = test_support::RunProgram(
        {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", compiled.Join("de_DE.UTF-8")});
    // LOCPATH makes the C library look for locales in the temporary folder. It is removed again
    // after the one newlocale call, so later lookups use the usual places.
    if (made.status == 0 && setenv("LOCPATH", compiled.path().c_str(), 1) == 0) {
#ifdef __SANITIZE_ADDRESS__
      __lsan_disable();  // the C library keeps its parsed LOCPATH for good
#endif
      comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#ifdef __SANITIZE_ADDRESS__
      __lsan_enable();
#endif
      unsetenv("LOCPATH");
    }
  }
  // Without such a locale the check would prove nothing, so the test is reported as skipped and
  // not as passed.
  if (comma == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no locale with a decimal comma available";
  // Makes sure that the locale really uses a comma; with a point, the comparison at the end would
  // succeed whatever the library did.
  ASSERT_STREQ(nl_langinfo_l(RADIXCHAR, comma), ",");
  // Switches this thread alone to the comma locale. A conversion that followed it would store
  // "0,500000".
  const locale_t old = uselocale(comma);
  CuDict* d = CuDictNew(0);
  CuDictSetDouble(d, L"k", 0.5);
  // The earlier locale is put back before the comma one is freed, since a locale must not be freed
  // while a thread is using it.
  uselocale(old);
  freelocale(comma);
  EXPECT_EQ(std::wstring(CuDictGet(d, L"k")), L"0.500000");
  CuDictKill(d);
}

}  // namespace
