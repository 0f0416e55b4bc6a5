// The shipped plug-in's two load entries, called the way an engine calls
// them, with a function table of our own that records what the plug-in asks:
// jseLoadExtension checks the table before registering anything,
// LoadLibrary_XmlParser registers the class directly.
#include <dlfcn.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jse.h"
#include "shipped_plugin.h"

namespace {

using LoadFn = int (*)(jseContext_*);

// What the recording table saw; one at a time, reset by the fixture.
struct Seen {
  std::vector<const LibraryFunctionEntry*> tables;
  std::vector<std::wstring> errors;
  // Handed back by RecordAddLibrary as the registration's result; a test sets it to 0 to see
  // whether the entry passes a failure on.
  int addLibraryAnswer = 1;
};
// The recording functions are plain function pointers and cannot capture the fixture, so they
// reach its record through this. It is null outside SetUp and TearDown, and a recorder called then
// would dereference null.
Seen* gSeen = nullptr;

int RecordAddLibrary(const jseContext_*, const wchar_t* objectName, const LibraryFunctionEntry* table,
                     void*, void*, void*) {
  EXPECT_EQ(objectName, nullptr);
  gSeen->tables.push_back(table);
  return gSeen->addLibraryAnswer;
}

void RecordLibErrorPrintf(const jseContext_*, const wchar_t* format, ...) {
  wchar_t text[512];
  va_list args;
  va_start(args, format);
  // vswprintf returns a negative count when the text does not fit, so an oversized message is
  // recorded as an empty string. Otherwise n is at most 511, which keeps the terminator inside the
  // buffer.
  int n = vswprintf(text, sizeof text / sizeof text[0], format, args);
  va_end(args);
  text[n < 0 ? 0 : n] = 0;
  gSeen->errors.push_back(text);
}

class ExtensionEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = test_support::OpenShippedPlugin();
    // A failed ASSERT here leaves SetUp and skips the test body, but TearDown still runs, which is
    // why it tests library_ before closing.
    ASSERT_NE(library_, nullptr);
    load_ = reinterpret_cast<LoadFn>(dlsym(library_, "jseLoadExtension"));
    loadLibrary_ = reinterpret_cast<LoadFn>(dlsym(library_, "LoadLibrary_XmlParser"));
    table_ = static_cast<const LibraryFunctionEntry*>(dlsym(library_, "XmlParserFuncTable"));
    ASSERT_TRUE(load_ != nullptr && loadLibrary_ != nullptr && table_ != nullptr);
    funcs_.tableSize = kJseTableSize;
    funcs_.version = kJseVersion;
    funcs_.AddLibrary = RecordAddLibrary;
    funcs_.LibErrorPrintf = RecordLibErrorPrintf;
    ctx_.funcs = &funcs_;
    // Tests clear the record by assigning to seen_ in place, so this pointer stays valid.
    gSeen = &seen_;
  }
  void TearDown() override {
    gSeen = nullptr;
    if (library_ != nullptr) dlclose(library_);
  }

  void* library_ = nullptr;
  LoadFn load_ = nullptr;
  LoadFn loadLibrary_ = nullptr;
  const LibraryFunctionEntry* table_ = nullptr;
  jseFuncTable_ funcs_ = {};
  jseContext_ ctx_ = {};
  Seen seen_;
};

TEST_F(ExtensionEntry, AcceptsTheTableSizeAndAnyVersionFromTheFirst) {
  for (uint32_t version : {440u, 441u, 1000u}) {
    // Besides emptying both lists, this puts addLibraryAnswer back to 1.
    seen_ = Seen{};
    funcs_.version = version;
    EXPECT_EQ(load_(&ctx_), 1) << version;
    ASSERT_EQ(seen_.tables.size(), 1u) << version;
    EXPECT_EQ(seen_.tables[0], table_);
    EXPECT_TRUE(seen_.errors.empty());
  }
  // The answer is the registration's.
  seen_ = Seen{};
  // funcs_.version is still 1000 from the loop's last pass, an accepted value, so the 0 can only
  // come from the registration.
  seen_.addLibraryAnswer = 0;
  EXPECT_EQ(load_(&ctx_), 0);
  EXPECT_EQ(seen_.tables.size(), 1u);
}

TEST_F(ExtensionEntry, RefusesAnotherTableSizeOrAnOlderVersion) {
  // Each row spoils one field and keeps the other acceptable, so a refusal points to that field
  // alone.
  const struct {
    const char* name;
    uint32_t size;
    uint32_t version;
  } rows[] = {
      {"smaller table", kJseTableSize - 4, kJseVersion},
      {"larger table", kJseTableSize + 4, kJseVersion},
      {"no size", 0, kJseVersion},
      {"older version", kJseTableSize, kJseVersion - 1},
      {"version 0", kJseTableSize, 0},
  };
  for (const auto& r : rows) {
    seen_ = Seen{};
    funcs_.tableSize = r.size;
    funcs_.version = r.version;
    EXPECT_EQ(load_(&ctx_), 0) << r.name;
    EXPECT_TRUE(seen_.tables.empty()) << r.name << ": nothing registered";
    ASSERT_EQ(seen_.errors.size(), 1u) << r.name;
    EXPECT_EQ(seen_.errors[0], JSE_OUTDATED_HOST_TEXT) << r.name;
  }
}

TEST_F(ExtensionEntry, RefusesANullContextWithoutTouchingAnything) {
  EXPECT_EQ(load_(nullptr), 0);
  // With funcs null there is no LibErrorPrintf to call, so the refusal has to be silent.
  jseContext_ bare = {};
  EXPECT_EQ(load_(&bare), 0);
  EXPECT_TRUE(seen_.tables.empty());
  EXPECT_TRUE(seen_.errors.empty());
}

TEST_F(ExtensionEntry, LoadLibraryRegistersTheSameTable) {
  EXPECT_EQ(loadLibrary_(&ctx_), 1);
  seen_.addLibraryAnswer = 0;
  EXPECT_EQ(loadLibrary_(&ctx_), 0);
  // The record is not cleared between the two calls, so the refused registration counts too.
  ASSERT_EQ(seen_.tables.size(), 2u);
  EXPECT_EQ(seen_.tables[0], table_);
  EXPECT_EQ(seen_.tables[1], table_);
  EXPECT_TRUE(seen_.errors.empty());
  // Row 0 is the class itself.
  EXPECT_STREQ(table_[0].name, L"XmlParser");
}

}  // namespace
