// Counted arrays: the block layout, zero filling, the size limit of the
// allocator, copies and string slots (against the Python model).

#include <limits.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_model.h"
#include "cu.h"

namespace {

using container_model::Words;

// The count is the first four bytes of a block. Reading it by memcpy tests the layout itself,
// independently of the struct's members.
int32_t CountAt(const void* block) {
  int32_t n;
  memcpy(&n, block, 4);
  return n;
}

// Item i starts at byte 4 + 8 * i, so item 1 is at byte 12. That is not a multiple of eight, and
// memcpy avoids a misaligned double access.
double DoubleAt(const CuArrayDouble* a, int i) {
  double d;
  memcpy(&d, reinterpret_cast<const unsigned char*>(a) + 4 + 8 * i, 8);
  return d;
}

// Same layout as the doubles, with a pointer in each slot. The returned string still belongs to
// the array; null means that the slot is empty.
wchar_t* SlotAt(const CuArrayString* a, int i) {
  wchar_t* s;
  memcpy(&s, reinterpret_cast<const unsigned char*>(a) + 4 + 8 * i, 8);
  return s;
}

TEST(CountedArrays, DoublesStartAtByteFour) {
  CuArrayDouble* a = CuArrayDoubleNew(2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CountAt(a), 2);
  EXPECT_EQ(DoubleAt(a, 0), 0.0);
  const double v = 2.5;
  memcpy(reinterpret_cast<unsigned char*>(a) + 12, &v, 8);
  const double read = a->items[1];  // the packed member reads the same bytes, by value
  EXPECT_EQ(read, 2.5);
  a->items[0] = -1.0;
  EXPECT_EQ(DoubleAt(a, 0), -1.0);
  CuArrayDouble* copy = CuArrayDoubleCopy(a);
  ASSERT_NE(copy, nullptr);
  // 20 bytes are the whole block: 4 for the count and 2 * 8 for the items.
  EXPECT_EQ(memcmp(copy, a, 20), 0);
  CuArrayDoubleFree(copy);
  CuArrayDoubleFree(a);
}

TEST(CountedArrays, S32BlocksAreZeroFilledAndCopied) {
  CuArrayS32* a = CuArrayS32New(3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->items[i], 0);
  a->items[2] = -7;
  CuArrayS32* copy = CuArrayS32Copy(a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 3);
  EXPECT_EQ(copy->items[2], -7);
  CuArrayS32Free(copy);
  CuArrayS32Free(a);
  // A count of zero is a valid request and gives a real block that has to be freed, unlike the
  // refused counts, which give null.
  CuArrayS32* empty = CuArrayS32New(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  CuArrayS32Free(empty);
}

TEST(CountedArrays, CountsWhoseBlockDoesNotFitGiveNull) {
  // 4 + 4n and 4 + 8n must fit the allocator's unsigned int: a wrapped size
  // would be a short block that the count then overruns.
  EXPECT_EQ(CuArrayS32New(UINT_MAX), nullptr);
  // This is the first count that is too large: 4 + 4 * 1073741823 is 2^32, which wraps to 0 in an
  // unsigned int.
  EXPECT_EQ(CuArrayS32New((UINT_MAX - 4) / 4 + 1), nullptr);
  EXPECT_EQ(CuArrayDoubleNew((UINT_MAX - 4) / 8 + 1), nullptr);
  EXPECT_EQ(CuArrayStringNew(0x20000000u), nullptr);  // 4 + 8n wraps to 4
  EXPECT_EQ(CuArrayStringNew(UINT_MAX), nullptr);
}

TEST(CountedArrays, NullAndNegativeCountsAreRefused) {
  EXPECT_EQ(CuArrayS32Copy(nullptr), nullptr);
  EXPECT_EQ(CuArrayDoubleCopy(nullptr), nullptr);
  EXPECT_EQ(CuArrayStringCopy(nullptr), nullptr);
  CuArrayS32Free(nullptr);
  CuArrayDoubleFree(nullptr);
  CuArrayStringFree(nullptr);
  // The setters return 0 here although nothing is stored, so a caller cannot tell success from a
  // refused call by the result.
  EXPECT_EQ(CuArrayStringSet(nullptr, 0, L"x"), 0);
  EXPECT_EQ(CuArrayStringSetC8(nullptr, 0, "x"), 0);

  CuArrayS32* a = CuArrayS32New(1);
  a->count = -1;
  EXPECT_EQ(CuArrayS32Copy(a), nullptr);
  CuArrayS32Free(a);
  CuArrayString* s = CuArrayStringNew(1);
  s->count = -1;
  EXPECT_EQ(CuArrayStringCopy(s), nullptr);
  EXPECT_EQ(CuArrayStringSet(s, 0, L"x"), 0);
  CuArrayStringFree(s);  // does nothing for a negative count
  // With the count put back, this second call releases the block that the first one left alone.
  s->count = 1;
  CuArrayStringFree(s);
}

TEST(CountedArrays, StringSetIndexAndNull) {
  CuArrayString* a = CuArrayStringNew(2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SlotAt(a, 0), nullptr);
  EXPECT_EQ(CuArrayStringSet(a, 0, L"one"), 0);
  EXPECT_EQ(std::wstring(SlotAt(a, 0)), L"one");
  EXPECT_EQ(CuArrayStringSet(a, 2, L"past"), 0);  // i equal to the count
  EXPECT_EQ(CuArrayStringSet(a, -1, L"before"), 0);
  // The neighbouring slot is still null, so neither the index past the end nor the negative one
  // was redirected into the array.
  EXPECT_EQ(SlotAt(a, 1), nullptr);
  // Setting null empties a slot that held a string.
  EXPECT_EQ(CuArrayStringSet(a, 0, nullptr), 0);
  EXPECT_EQ(SlotAt(a, 0), nullptr);
  CuArrayStringFree(a);
}

TEST(CountedArrays, StringSetC8DecodesUtf8) {
  CuArrayString* a = CuArrayStringNew(2);
  EXPECT_EQ(CuArrayStringSetC8(a, 0, "caf\xC3\xA9"), 0);
  EXPECT_EQ(std::wstring(SlotAt(a, 0)), L"caf\u00E9");
  // Malformed UTF-8 leaves an allocated empty string in the slot, which differs from the null of a
  // slot that was not set.
  EXPECT_EQ(CuArrayStringSetC8(a, 1, "\xC0\xAF"), 0);  // overlong: the empty string
  ASSERT_NE(SlotAt(a, 1), nullptr);
  EXPECT_EQ(std::wstring(SlotAt(a, 1)), L"");
  EXPECT_EQ(CuArrayStringSetC8(a, 1, nullptr), 0);
  EXPECT_EQ(SlotAt(a, 1), nullptr);
  CuArrayStringFree(a);
}

// Runs string-array operations; arrays named in the table live in a map and
// are freed at the end.
class ArrayRunner {
 public:
  ~ArrayRunner() {
    for (auto& a : arrays_) CuArrayStringFree(a.second);
  }
  std::string Run(const std::vector<const char*>& ops) {
    std::string trace;
    for (const char* line : ops) {
      const std::vector<std::string> w = Words(line);
      if (w[0] == "anew") Put(w[1], CuArrayStringNew(static_cast<unsigned>(std::stoul(w[2]))));
      // The copy is made before Put frees whatever the target name held, so copying an array onto
      // its own name would work too.
      if (w[0] == "acopy") Put(w[1], CuArrayStringCopy(arrays_[w[2]]));
      if (w[0] == "aset") {
        // Table lines are plain words and cannot carry a null pointer, so the word "null" stands
        // for one. The result is traced even when the index is out of range.
        const int rc = w[3] == "null" ? CuArrayStringSet(arrays_[w[1]], std::stol(w[2]), nullptr)
                                      : CuArrayStringSetC8(arrays_[w[1]], std::stol(w[2]), w[3].c_str());
        trace += "aset " + std::to_string(rc) + "\n";
      }
      if (w[0] == "ashow") trace += Show(arrays_[w[1]]);
    }
    return trace;
  }

 private:
  // Takes over the array. A name used for the first time gets a null entry from the map, which
  // CuArrayStringFree accepts; a reused name has its old array freed first.
  void Put(const std::string& name, CuArrayString* a) {
    CuArrayStringFree(arrays_[name]);
    arrays_[name] = a;
  }
  // Writes the count and then the slots, with "-" for null. An empty array gives "ashow 0 " with
  // the trailing space, and the model's text has to match that exactly.
  static std::string Show(const CuArrayString* a) {
    std::string text = "ashow " + std::to_string(a->count) + " ";
    for (int i = 0; i < a->count; ++i) {
      if (i != 0) text += " ";
      const wchar_t* s = SlotAt(a, i);
      if (s == nullptr) {
        text += "-";
      } else {
        // CuStrDupUTF8 returns a new block, which is released with CuFree once its text has been
        // appended.
        char* u = CuStrDupUTF8(s);
        text += u;
        CuFree(u);
      }
    }
    return text + "\n";
  }
  std::map<std::string, CuArrayString*> arrays_;
};

TEST(CountedArrays, StringArraysAgreeWithThePythonModel) {
  // The order of the operations checks that copies are independent. Slot 0 of a is cleared after b
  // was copied, so b still shows x there; b then changes its slot 0 to w after c was copied, and c
  // keeps x. The sets at 3 and -1 on the three-slot b must leave no trace in what is shown.
  const std::vector<const char*> ops = {
      "anew a 3",   "aset a 0 x",      "aset a 2 \xC3\xBC" "ber", "acopy b a", "aset a 0 null", "aset b 1 y",
      "aset b 3 z", "aset b -1 z",     "ashow a",   "ashow b",   "acopy c b",     "aset b 0 w",
      "ashow c",    "anew e 0",        "ashow e",   "acopy f e", "ashow f"};
  ArrayRunner runner;
  EXPECT_EQ(runner.Run(ops), container_model::ModelTrace(ops));
}

TEST(CountedArrays, CopyKeepsNullSlotsAndOwnsItsStrings) {
  CuArrayString* a = CuArrayStringNew(3);
  CuArrayStringSet(a, 0, L"zero");
  CuArrayStringSet(a, 2, L"two");
  CuArrayString* copy = CuArrayStringCopy(a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SlotAt(copy, 1), nullptr);
  // Different pointers show that the strings were duplicated. With shared ones, freeing the copy
  // would leave a with dangling slots.
  EXPECT_NE(SlotAt(copy, 0), SlotAt(a, 0));
  CuArrayStringFree(copy);
  EXPECT_EQ(std::wstring(SlotAt(a, 2)), L"two");
  CuArrayStringFree(a);
}

}  // namespace
