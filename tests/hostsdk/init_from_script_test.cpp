// OvSDK_InitFromScriptEase against an engine table of the test's own, which
// records how the engine was called and answers what each case needs. The
// same function runs end to end through the real engine stand-in in
// init_from_script.test.js.
#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "jse.h"

namespace {

// A script engine context that records each call and answers from its switches. It derives from
// jseContext_, so a test passes its address as the context and the static callbacks recover the
// full object from it.
struct ScriptedEngine : jseContext_ {
  // Value-initialised, so entries the constructor does not fill stay null; the function under test
  // can use just the three callbacks set there.
  jseFuncTable_ table{};
  // The three switches are independent, so a call can fail and still hand back a variable, or
  // succeed without one.
  bool hasFunction = true;
  bool callSucceeds = true;
  bool givesResult = true;
  const wchar_t* text = L"";
  // What the client passed.
  int getFunctionCalls = 0, callCalls = 0, getStringCalls = 0;
  // Starts at a non-null marker because the tests expect null here; a field left untouched cannot
  // pass for a null that was really passed. The flags start at -1 for the same reason, as 0 is
  // expected.
  const void* functionObject = reinterpret_cast<void*>(1);
  std::wstring functionName;
  int functionFlags = -1;
  const void* callStack = reinterpret_cast<void*>(1);
  const void* callThis = reinterpret_cast<void*>(1);
  const void* resultSlotBefore = reinterpret_cast<void*>(1);
  int callFlags = -1;
  const void* stringVariable = nullptr;
  bool lengthGiven = false;

  ScriptedEngine() {
    // Points into this same object, so a copied engine would still refer to the table of the
    // original. The tests create each engine in place.
    funcs = &table;
    table.tableSize = kJseTableSize;
    table.version = kJseVersion;
    table.GetFunction = getFunction;
    table.CallFunctionEx = callFunction;
    table.GetString = getString;
  }
  static ScriptedEngine* of(const jseContext_* ctx) {
    // The downcast is valid only for contexts that really are a ScriptedEngine. Dropping const is
    // fine because the tests' engine objects are not const.
    return static_cast<ScriptedEngine*>(const_cast<jseContext_*>(ctx));
  }
  // Handles are just recognisable numbers, 0x1000 for the function and 0x2000 for the result. They
  // are compared and never dereferenced.
  static _seAPIVar* fakeHandle(int n) { return reinterpret_cast<_seAPIVar*>(static_cast<uintptr_t>(0x1000 * n)); }

  static _seAPIVar* getFunction(const jseContext_* ctx, _seAPIVar* obj, const wchar_t* name, int flags) {
    ScriptedEngine* e = of(ctx);
    ++e->getFunctionCalls;
    e->functionObject = obj;
    e->functionName = name;
    e->functionFlags = flags;
    return e->hasFunction ? fakeHandle(1) : nullptr;
  }
  static int callFunction(const jseContext_* ctx, _seAPIVar* function, seCallStack* stack,
                          _seAPIVar** result, _seAPIVar* thisVar, int flags) {
    ScriptedEngine* e = of(ctx);
    ++e->callCalls;
    EXPECT_EQ(function, fakeHandle(1));
    e->callStack = stack;
    e->callThis = thisVar;
    // Must be read before the result is stored below, since it shows what the caller had put into
    // the slot.
    e->resultSlotBefore = *result;
    e->callFlags = flags;
    if (e->givesResult) *result = fakeHandle(2);
    return e->callSucceeds ? 1 : 0;
  }
  static const wchar_t* getString(const jseContext_* ctx, _seAPIVar* var, long* length) {
    ScriptedEngine* e = of(ctx);
    ++e->getStringCalls;
    e->stringVariable = var;
    // Notes only whether a length pointer came along and writes nothing through it, so the
    // caller's variable keeps its earlier value.
    e->lengthGiven = length != nullptr;
    return e->text;
  }
};

using InitFromScript = HostTest;

TEST_F(InitFromScript, ConvertsTheTextAsAnAddressWithBaseZero) {
  struct Case {
    const char* name;
    const wchar_t* text;
    uintptr_t address;
  };
  // The prefix selects the base: 0x or 0X gives 16, a leading 0 gives 8, anything else 10.
  // Conversion stops at the first character that does not fit, so "12abc" is 12, and text without
  // digits yields 0. Octal 017 is 8 + 7 = 15.
  const Case cases[] = {
      {"hex", L"0x1F40", 8000},
      {"hex_upper_prefix", L"0X1f40", 8000},
      {"octal", L"017", 15},
      {"decimal_then_junk", L"12abc", 12},
      {"leading_blanks", L"  42", 42},
      {"full_width", L"0x7fffffffffff1000", 0x7fffffffffff1000ULL},
      {"no_digits", L"", 0},
      {"letters_only", L"main", 0},
  };
  for (const Case& c : cases) {
    // Puts a real address in place first, so the cases that expect 0 prove that a null was stored
    // and not merely left over.
    OvSDK_InitMainInterface(ovhost::Main());
    ScriptedEngine engine;
    engine.text = c.text;
    // Text without a number still counts as success; only the stored address is 0.
    EXPECT_EQ(OvSDK_InitFromScriptEase(&engine), 1) << c.name;
    // These addresses are invented and may only be compared. Calling a member while one is
    // installed would follow it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ovsdk::detail::itf_Main.load()), c.address) << c.name;
  }
  ovsdk::detail::ResetInterfacesForTesting();
}

TEST_F(InitFromScript, CallsTheGlobalFunctionWithNoArguments) {
  ScriptedEngine engine;
  engine.text = L"0";
  ASSERT_EQ(OvSDK_InitFromScriptEase(&engine), 1);
  EXPECT_EQ(engine.getFunctionCalls, 1);
  EXPECT_EQ(engine.functionObject, nullptr);
  EXPECT_EQ(engine.functionName, L"ovsdkMainInterface");
  EXPECT_EQ(engine.functionFlags, 0);
  EXPECT_EQ(engine.callCalls, 1);
  EXPECT_EQ(engine.callStack, nullptr);
  EXPECT_EQ(engine.callThis, nullptr);
  // The caller must clear the result slot before the call, otherwise it could not tell a missing
  // result from an old value.
  EXPECT_EQ(engine.resultSlotBefore, nullptr);
  EXPECT_EQ(engine.callFlags, 0);
  EXPECT_EQ(engine.stringVariable, ScriptedEngine::fakeHandle(2));
  EXPECT_TRUE(engine.lengthGiven);
}

TEST_F(InitFromScript, InstalledAddressReachesTheHost) {
  const std::string text = OvHost_MainInterfaceText();
  // Widens character by character, which is enough for a number in ASCII. The engine keeps only a
  // pointer to the text, so this string has to outlive the conversion.
  const std::wstring wide(text.begin(), text.end());
  ScriptedEngine engine;
  engine.text = wide.c_str();
  ASSERT_EQ(OvSDK_InitFromScriptEase(&engine), 1);
  EXPECT_EQ(ovsdk::detail::itf_Main.load(), ovhost::Main());
  // Going through a real member shows that the parsed address is a usable main record and not just
  // an equal number.
  void* block = OvSDK_Malloc(8);
  EXPECT_TRUE(ovhost::IsLiveBlock(block));
  OvSDK_Free(block);
}

TEST_F(InitFromScript, FailuresLeaveTheMainRecordAlone) {
  struct Case {
    const char* name;
    bool hasFunction, callSucceeds, givesResult;
    const wchar_t* text;
    int getStringCalls;
  };
  // Each row breaks one step and leaves the others working. In call_fails a result variable is
  // still supplied, so the return value alone must stop the sequence. GetString is reached only in
  // the last row.
  const Case cases[] = {
      {"function_missing", false, true, true, L"0x10", 0},
      {"call_fails", true, false, true, L"0x10", 0},
      {"no_result_variable", true, true, false, L"0x10", 0},
      {"no_text", true, true, true, nullptr, 1},
  };
  for (const Case& c : cases) {
    // A known non-null record is installed first, so any store on a failure path, even of null,
    // would be seen.
    OvSDK_InitMainInterface(ovhost::Main());
    ScriptedEngine engine;
    engine.hasFunction = c.hasFunction;
    engine.callSucceeds = c.callSucceeds;
    engine.givesResult = c.givesResult;
    engine.text = c.text;
    EXPECT_EQ(OvSDK_InitFromScriptEase(&engine), 0) << c.name;
    EXPECT_EQ(ovsdk::detail::itf_Main.load(), ovhost::Main()) << c.name;
    EXPECT_EQ(engine.callCalls, c.hasFunction ? 1 : 0) << c.name;
    EXPECT_EQ(engine.getStringCalls, c.getStringCalls) << c.name;
  }
}

}  // namespace
