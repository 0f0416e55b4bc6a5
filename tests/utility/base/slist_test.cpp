// Singly linked lists: order, removal, iteration and the kill callback,
// checked against a Python model of the same operations.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "container_model.h"
#include "cu.h"

namespace {

using container_model::Words;
using test_support::operator<<;

// Items are the addresses of named strings kept by this runner; "null" is
// the null item.
class ListRunner {
 public:
  // The list holds bare pointers into names_, so the destructor kills it with a null callback and
  // leaves the strings alone. names_ is destroyed after the destructor body, so the strings
  // outlive the list.
  ListRunner() : list_(CuSListNew()) {}
  ~ListRunner() { CuSListKill(list_, nullptr); }

  // Applies the lines in order to one list; only walk and ends add to the trace. The text must
  // equal the model's letter for letter: append B, append C, prepend A, walk, ends gives the lines
  // "walk A B C" and "ends A C".
  std::string Run(const std::vector<const char*>& ops) {
    std::string trace;
    for (const char* line : ops) {
      const std::vector<std::string> w = Words(line);
      if (w[0] == "append") CuSListAppend(list_, Item(w[1]));
      if (w[0] == "prepend") CuSListPrepend(list_, Item(w[1]));
      if (w[0] == "remove") CuSListRemove(list_, Item(w[1]));
      if (w[0] == "walk") trace += "walk" + Walk() + "\n";
      if (w[0] == "ends") trace += "ends " + NameOf(CuSListGetFirst(list_)) + " " + NameOf(CuSListGetLast(list_)) + "\n";
    }
    return trace;
  }

 private:
  void* Item(const std::string& name) {
    if (name == "null") return nullptr;
    // emplace keeps an existing entry, so one name gives one address and remove can find an item
    // appended earlier. Map entries do not move when others are added, so pointers already in the
    // list stay valid.
    return &names_.emplace(name, name).first->second;
  }
  // "-" means there is no node at all; "null" means a node whose item is null.
  static std::string NameOf(CuSListNode* node) {
    if (node == nullptr) return "-";
    return node->item != nullptr ? *static_cast<std::string*>(node->item) : "null";
  }
  std::string Walk() {
    std::string text;
    CuSListIterator* it = CuSListNewIterator(list_);
    // The loop must ask CuSListHaveNext, because a null from CuSListGetNext may be a stored item
    // and not the end.
    while (CuSListHaveNext(it)) {
      void* item = CuSListGetNext(it);
      text += " " + (item != nullptr ? *static_cast<std::string*>(item) : std::string("null"));
    }
    CuSListKillIterator(it);
    return text;
  }

  CuSList* list_;
  std::map<std::string, std::string> names_;
};

struct ModelCase {
  const char* name;
  std::vector<const char*> ops;
};

class ListModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ListModel, AgreesWithThePythonModel) {
  ListRunner runner;
  EXPECT_EQ(runner.Run(GetParam().ops), container_model::ModelTrace(GetParam().ops));
}

// The ends after a removal show whether the tail was moved back: in remove_tail_then_append, C
// must be linked behind A. With the twins A B A, the walk tells which one went: B A if it was the
// first, A B if it was the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListModel,
    ::testing::Values(
        ModelCase{"append_prepend", {"append B", "append C", "prepend A", "walk", "ends"}},
        ModelCase{"remove_tail_then_append", {"append A", "append B", "remove B", "ends", "append C", "walk", "ends"}},
        ModelCase{"remove_head_and_only", {"append A", "remove A", "ends", "walk", "prepend B", "ends"}},
        ModelCase{"remove_first_of_twins", {"append A", "append B", "append A", "remove A", "walk", "ends"}},
        ModelCase{"remove_missing", {"append A", "remove Z", "walk", "ends"}},
        ModelCase{"null_items", {"append A", "append null", "append B", "walk", "remove null", "walk"}},
        ModelCase{"prepend_into_empty", {"prepend A", "ends", "append B", "ends"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SList, NullItemLooksLikeTheEndToGetNext) {
  CuSList* list = CuSListNew();
  int a = 1, b = 2;
  CuSListAppend(list, &a);
  CuSListAppend(list, nullptr);
  CuSListAppend(list, &b);
  CuSListIterator* it = CuSListNewIterator(list);
  EXPECT_EQ(CuSListGetNext(it), &a);
  EXPECT_EQ(CuSListGetNext(it), nullptr);
  EXPECT_EQ(CuSListHaveNext(it), 1);
  EXPECT_EQ(CuSListGetNext(it), &b);
  EXPECT_EQ(CuSListHaveNext(it), 0);
  EXPECT_EQ(CuSListGetNext(it), nullptr);
  CuSListReset(it);
  EXPECT_EQ(CuSListGetNext(it), &a);
  CuSListKillIterator(it);
  CuSListKill(list, nullptr);
}

// The kill callback receives nothing but the item, so the record has to be global, and a test that
// reads it clears it first.
std::vector<void*> g_killed;
void RecordKill(void* item) { g_killed.push_back(item); }

// The null item gets its call too, so three nodes give three entries. The items are local
// variables, which is why the callback records them and frees nothing.
TEST(SList, KillCallsFreeItemOncePerNodeInOrder) {
  g_killed.clear();
  CuSList* list = CuSListNew();
  int a = 1, b = 2;
  CuSListAppend(list, &a);
  CuSListAppend(list, nullptr);
  CuSListAppend(list, &b);
  CuSListKill(list, RecordKill);
  EXPECT_EQ(g_killed, (std::vector<void*>{&a, nullptr, &b}));
}

TEST(SList, NullArgumentsAreHarmless) {
  CuSListAppend(nullptr, nullptr);
  CuSListPrepend(nullptr, nullptr);
  CuSListRemove(nullptr, nullptr);
  CuSListKill(nullptr, RecordKill);
  CuSListReset(nullptr);
  CuSListKillIterator(nullptr);
  EXPECT_EQ(CuSListGetFirst(nullptr), nullptr);
  EXPECT_EQ(CuSListGetLast(nullptr), nullptr);
  EXPECT_EQ(CuSListNewIterator(nullptr), nullptr);
  EXPECT_EQ(CuSListHaveNext(nullptr), 0);
  EXPECT_EQ(CuSListGetNext(nullptr), nullptr);
}

TEST(SList, FirstAndLastAreNodes) {
  CuSList* list = CuSListNew();
  EXPECT_EQ(CuSListGetFirst(list), nullptr);
  int a = 1, b = 2;
  CuSListAppend(list, &a);
  CuSListAppend(list, &b);
  // Stops the test here if there is no first node, since the next lines read through it.
  ASSERT_NE(CuSListGetFirst(list), nullptr);
  EXPECT_EQ(CuSListGetFirst(list)->item, &a);
  EXPECT_EQ(CuSListGetFirst(list)->next, CuSListGetLast(list));
  EXPECT_EQ(CuSListGetLast(list)->item, &b);
  EXPECT_EQ(CuSListGetLast(list)->next, nullptr);
  CuSListKill(list, nullptr);
}

}  // namespace
