// An extension for the engine's own tests: global functions and one class
// whose rows exercise every operation of the function table the way the XML
// plug-in does, plus a few misuses the engine must survive.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jse.h"

namespace {

// The native half of a TestObj. TestObjConstructor allocates it and attaches it as the object's
// data, getId and events fetch it back through jseGetObjectData, and DeleteTestObj detaches and
// deletes it, so no other code may free it.
struct Native {
  double id;
  const jseContext_* ctx;  // the constructor's context, used again later
};

// Native records freed by DeleteTestObj, read by scripts through teDeleted. Nothing sets it back
// to zero, so a test has to compare a count taken before with one taken after.
long g_deleted = 0;
// Siblings that outlive the call that made them, in the order of the teKeep calls; teKept takes
// that position as its index. DropKept releases them and empties the list.
std::vector<_seAPIVar*> g_kept;

// Answers null when the variable cannot be made, and then writes nothing; most callers pass the
// answer straight on as their own result.
_seAPIVar* NewString(const jseContext_* ctx, const wchar_t* text) {
  _seAPIVar* v = jseCreateVariable(ctx, jseTypeString);
  if (v != nullptr) jsePutString(ctx, v, text);
  return v;
}

_seAPIVar* NewNumber(const jseContext_* ctx, double n) {
  _seAPIVar* v = jseCreateVariable(ctx, jseTypeNumber);
  if (v != nullptr) jsePutNumber(ctx, v, n);
  return v;
}

// new Array(length), built the way the plug-in builds its attribute arrays.
_seAPIVar* NewArray(const jseContext_* ctx, long length) {
  // The length is the one constructor argument, so Array's own rule applies: 0 gives an empty
  // array, 3 gives length 3 with no elements.
  seCallStack* stack = jseCreateStack(ctx);
  _seAPIVar* n = jseCreateVariable(ctx, jseTypeNumber);
  jsePutLong(ctx, n, length);
  // The final 1 hands n to the stack, so jseDestroyStack disposes of it and it must not be used or
  // released separately.
  jsePush(ctx, stack, n, 1);
  _seAPIVar* cons = jseMemberInternal(ctx, jseGlobalObjectEx(ctx, 0), L"Array", 0, jseDontCreateMember);
  _seAPIVar* result = nullptr;
  _seAPIVar* array = nullptr;
  if (cons != nullptr && jseCallFunctionEx(ctx, cons, stack, &result, nullptr, jseCallConstructor)) {
    // The array leaves as a sibling made before the stack goes. It stays null when Array is not
    // found or the call fails, and the stack is destroyed on either path.
    array = jseCreateSiblingVariable(ctx, result, 0);
  }
  jseDestroyStack(ctx, stack);
  return array;
}

// --- global functions ---

_seAPIVar* ArgCount(const jseContext_* ctx, unsigned int argc, _seAPIVar**) {
  // Serves two rows, teArgCount with the limits 2 and 3 and teAnyCount with 0 and -1, so the
  // answer shows which argc arrives under each pair.
  return NewNumber(ctx, argc);
}

_seAPIVar* Echo(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // The answer is filled before the argument is overwritten; the other way round the script would
  // get "changed" back.
  _seAPIVar* out = NewString(ctx, jseGetStringDatum(ctx, argv[0], nullptr, nullptr));
  jsePutString(ctx, argv[0], L"changed");  // the argument handle is ours to change
  return out;
}

_seAPIVar* Length(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // Both lengths start at -1 and are asked for through different calls. "abc" should give 3 and 3,
  // hence 3; a disagreement, or two calls that store nothing, gives -1.
  long length = -1;
  (void)jseGetStringDatum(ctx, argv[0], nullptr, &length);
  long again = -1;
  (void)jseGetString(ctx, argv[0], &again);
  return NewNumber(ctx, length == again ? length : -1);
}

_seAPIVar* Units(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  const wchar_t* text = jseGetString(ctx, argv[0], nullptr);
  // A copy of our own, so the loop does not depend on the engine's pointer lasting through the
  // calls that build the array. Being built from a bare pointer, it ends at the first zero unit.
  std::wstring copy = text;
  _seAPIVar* array = NewArray(ctx, 0);
  for (size_t i = 0; i < copy.size(); ++i) {
    // The flag 0 lets the lookup create the element, which is how the array grows from length 0,
    // one index per unit.
    jsePutNumber(ctx, jseIndexMemberEx(ctx, array, static_cast<long>(i), jseTypeNumber, 0),
                 static_cast<double>(copy[i]));
  }
  return array;
}

_seAPIVar* FromUnits(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* length = jseMemberInternal(ctx, argv[0], L"length", 0, jseDontCreateMember);
  // An argument without a length member counts as empty and gives an empty string.
  long n = length != nullptr ? static_cast<long>(jseGetNumberDatum(ctx, length, nullptr)) : 0;
  std::wstring text;
  for (long i = 0; i < n; ++i) {
    _seAPIVar* unit = jseIndexMemberEx(ctx, argv[0], i, jseTypeNumber, jseDontCreateMember);
    // Going through long long drops the fraction first and then narrows an integer, so 97.9
    // becomes 97, the letter a.
    text.push_back(static_cast<wchar_t>(static_cast<long long>(jseGetNumberDatum(ctx, unit, nullptr))));
  }
  // The text is passed without a length, so a zero unit ends it: 97, 0, 98 comes back as just "a".
  return NewString(ctx, text.c_str());
}

// Answers one argument read three ways: element 0 as a number, element 1 as a boolean stored as a
// number, element 2 as text.
_seAPIVar* Convert(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* array = NewArray(ctx, 0);
  jsePutNumber(ctx, jseIndexMemberEx(ctx, array, 0, jseTypeNumber, 0),
               jseGetNumberDatum(ctx, argv[0], nullptr));
  jsePutNumber(ctx, jseIndexMemberEx(ctx, array, 1, jseTypeNumber, 0),
               jseGetBooleanDatum(ctx, argv[0], nullptr));
  jsePutString(ctx, jseIndexMemberEx(ctx, array, 2, jseTypeString, 0),
               jseGetStringDatum(ctx, argv[0], nullptr, nullptr));
  return array;
}

_seAPIVar* Member(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* m = jseMemberInternal(ctx, argv[0], jseGetStringDatum(ctx, argv[1], nullptr, nullptr),
                                   0, jseDontCreateMember);
  // The member's handle itself is the result, not a sibling of it. The marker text lets a script
  // see that the lookup answered null.
  return m != nullptr ? m : NewString(ctx, L"<absent>");
}

// Bit per identity the engine promises within one call.
_seAPIVar* Identities(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring name = jseGetStringDatum(ctx, argv[1], nullptr, nullptr);
  // The bits add up to 31 when every identity holds. An object with no member called other cannot
  // earn bit 2, so it reaches 29 at best.
  int bits = 0;
  _seAPIVar* a = jseMemberInternal(ctx, argv[0], name.c_str(), 0, jseDontCreateMember);
  _seAPIVar* b = jseMemberInternal(ctx, argv[0], name.c_str(), 0, jseDontCreateMember);
  _seAPIVar* other = jseMemberInternal(ctx, argv[0], L"other", 0, jseDontCreateMember);
  if (a != nullptr && a == b) bits |= 1;
  if (other != nullptr && other != a) bits |= 2;
  if (jseGetCurrentThisVariable(ctx) == jseGetCurrentThisVariable(ctx)) bits |= 4;
  if (jseGlobalObjectEx(ctx, 0) == jseGlobalObjectEx(ctx, 0)) bits |= 8;
  // Flag 0 creates element 0 if the argument lacks it, so this check can change the object it is
  // given.
  if (jseIndexMemberEx(ctx, argv[0], 0, jseTypeString, 0) ==
      jseIndexMemberEx(ctx, argv[0], 0, jseTypeString, 0)) {
    bits |= 16;
  }
  return NewNumber(ctx, bits);
}

// obj[name] = text through a member handle, then reads it back through the same handle.
_seAPIVar* MemberWrite(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring name = jseGetStringDatum(ctx, argv[1], nullptr, nullptr);
  _seAPIVar* m = jseMemberInternal(ctx, argv[0], name.c_str(), jseTypeString, 0);
  jsePutString(ctx, m, jseGetStringDatum(ctx, argv[2], nullptr, nullptr));
  return NewString(ctx, jseGetStringDatum(ctx, m, nullptr, nullptr));
}

_seAPIVar* MemberWriteNumber(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring name = jseGetStringDatum(ctx, argv[1], nullptr, nullptr);
  // The member lookup and the number conversion are arguments of one call, and C++ leaves their
  // order open; a test must not rely on which of them touches the script's values first.
  jsePutNumber(ctx, jseMemberInternal(ctx, argv[0], name.c_str(), jseTypeNumber, 0),
               jseGetNumberDatum(ctx, argv[2], nullptr));
  return nullptr;
}

_seAPIVar* IndexWrite(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // The cast cuts toward zero, so an index of 2.9 writes element 2.
  long i = static_cast<long>(jseGetNumberDatum(ctx, argv[1], nullptr));
  jsePutString(ctx, jseIndexMemberEx(ctx, argv[0], i, jseTypeString, 0),
               jseGetStringDatum(ctx, argv[2], nullptr, nullptr));
  return nullptr;
}

// A member lookup without the don't-create flags creates the member with the type's empty value.
_seAPIVar* MemberCreate(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring name = jseGetStringDatum(ctx, argv[1], nullptr, nullptr);
  // The type code comes from the script as it is and reaches the engine unchecked, so a test can
  // try any code it likes.
  int type = static_cast<int>(jseGetNumberDatum(ctx, argv[2], nullptr));
  return jseMemberInternal(ctx, argv[0], name.c_str(), type, 0) != nullptr ? nullptr
                                                                           : NewString(ctx, L"failed");
}

_seAPIVar* Keys(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* array = NewArray(ctx, 0);
  const wchar_t* name = nullptr;
  long i = 0;
  // A null member starts the walk, and afterwards the last handle is the cursor. The names go into
  // a separate array, so the object being walked gains no members on the way.
  for (_seAPIVar* m = jseGetNextMemberEx(ctx, argv[0], nullptr, &name, 0); m != nullptr;
       m = jseGetNextMemberEx(ctx, argv[0], m, &name, 0)) {
    // The name is stored before the loop steps on, because the next step writes the same variable
    // again.
    jsePutString(ctx, jseIndexMemberEx(ctx, array, i++, jseTypeString, 0), name);
  }
  return array;
}

// fn(...rest): the arguments pushed without handing them over.
_seAPIVar* Call(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  seCallStack* stack = jseCreateStack(ctx);
  // Starts at 1 because argv[0] is the function. The 0 keeps the argument handles out of the
  // stack's ownership, so destroying the stack leaves them alone.
  for (unsigned int i = 1; i < argc; ++i) jsePush(ctx, stack, argv[i], 0);
  _seAPIVar* result = nullptr;
  int ok = jseCallFunctionEx(ctx, argv[0], stack, &result, nullptr, jseCallMethod);
  jseDestroyStack(ctx, stack);
  // Tested after the stack is destroyed, so a call that failed does not leave the stack behind.
  if (!ok) return NewString(ctx, L"call failed");
  return jseCreateSiblingVariable(ctx, result, 0);
}

// obj[name](...rest) with obj as this and a null stack when there is no argument.
_seAPIVar* CallMethod(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  _seAPIVar* f = jseMemberInternal(ctx, argv[0], jseGetStringDatum(ctx, argv[1], nullptr, nullptr),
                                   0, jseDontCreateMember);
  seCallStack* stack = nullptr;
  // With just the object and the name, argc is 2 and the stack stays null; with argc 4 two
  // arguments are pushed.
  if (argc > 2) {
    stack = jseCreateStack(ctx);
    for (unsigned int i = 2; i < argc; ++i) {
      // Unlike Call, this pushes a new string made from each argument's text, so the method
      // receives 5 as "5". The stack owns these strings.
      jsePush(ctx, stack, NewString(ctx, jseGetStringDatum(ctx, argv[i], nullptr, nullptr)), 1);
    }
  }
  _seAPIVar* result = nullptr;
  // A missing method skips the call and ends in the same "call failed" text as a method that
  // throws.
  int ok = f != nullptr && jseCallFunctionEx(ctx, f, stack, &result, argv[0], jseCallMethod);
  if (stack != nullptr) jseDestroyStack(ctx, stack);
  return ok ? result : NewString(ctx, L"call failed");
}

// Calls a throwing function, then a good one: the native goes on after the error.
_seAPIVar* CallBoth(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* result = nullptr;
  int first = jseCallFunctionEx(ctx, argv[0], nullptr, &result, nullptr, jseCallMethod);
  // Must be worked out before the second call, which writes its answer into the same result
  // variable.
  bool undefinedAfterError = result != nullptr &&
                             std::wstring(jseGetStringDatum(ctx, result, nullptr, nullptr)) == L"undefined";
  int second = jseCallFunctionEx(ctx, argv[1], nullptr, &result, nullptr, jseCallMethod);
  // One decimal digit per finding. If the first call answers 0, leaves undefined, and the second
  // answers 1, the number is 0 + 10 + 1 = 11.
  return NewNumber(ctx, first * 100 + second * 10 + (undefinedAfterError ? 1 : 0));
}

_seAPIVar* Construct(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  seCallStack* stack = jseCreateStack(ctx);
  for (unsigned int i = 1; i < argc; ++i) {
    // The stack is given siblings to own, so the argument handles themselves are not handed over
    // and destroying the stack does not release them.
    _seAPIVar* copy = jseCreateSiblingVariable(ctx, argv[i], 0);
    jsePush(ctx, stack, copy, 1);
  }
  _seAPIVar* cons = jseMemberInternal(ctx, jseGlobalObjectEx(ctx, 0),
                                      jseGetStringDatum(ctx, argv[0], nullptr, nullptr), 0,
                                      jseDontCreateMember);
  _seAPIVar* result = nullptr;
  _seAPIVar* out = nullptr;
  if (cons != nullptr && jseCallFunctionEx(ctx, cons, stack, &result, nullptr, jseCallConstructor)) {
    // Taken while the stack still exists. If out stays null, because the name is not a global or
    // the constructor threw, the script gets the failure text instead.
    out = jseCreateSiblingVariable(ctx, result, 0);
  }
  jseDestroyStack(ctx, stack);
  return out != nullptr ? out : NewString(ctx, L"construct failed");
}

// Three outcomes to tell apart: "none" when the lookup finds no function, the function's result
// when the call works, and no value when it fails. The null stack means a call without arguments.
_seAPIVar* GetFunction(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* f = jseGetFunction(ctx, nullptr, jseGetStringDatum(ctx, argv[0], nullptr, nullptr), 0);
  if (f == nullptr) return NewString(ctx, L"none");
  _seAPIVar* result = nullptr;
  return jseCallFunctionEx(ctx, f, nullptr, &result, nullptr, jseCallMethod) ? result : nullptr;
}

_seAPIVar* RaiseError(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // Copied because the next statement converts the second argument as well, before the text is
  // formatted.
  std::wstring text = jseGetStringDatum(ctx, argv[0], nullptr, nullptr);
  // The cast to int is required: %d reads an int from the variable arguments, and a double there
  // would be undefined behaviour.
  jseLibErrorPrintf(ctx, L"bad %ls (%d)", text.c_str(), static_cast<int>(jseGetNumberDatum(ctx, argv[1], nullptr)));
  // The function carries on after its first report on purpose: a second report and a returned
  // string follow, so a test can tell which of the three reaches the script.
  jseLibErrorPrintf(ctx, L"second error");
  return NewString(ctx, L"not seen");
}

_seAPIVar* RaiseLongError(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring text(static_cast<size_t>(jseGetNumberDatum(ctx, argv[0], nullptr)), L'x');
  // The closing mark shows whether the end of a long message survived: an argument of 3 gives
  // "xxx!", and n gives n + 1 characters.
  jseLibErrorPrintf(ctx, L"%ls!", text.c_str());
  return nullptr;
}

_seAPIVar* ReturnTwice(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // The answer goes through jseReturnNumber while the function itself returns null, the other way
  // to give a result; 21 comes back as 42.
  jseReturnNumber(ctx, 2 * jseGetNumberDatum(ctx, argv[0], nullptr));
  return nullptr;
}

_seAPIVar* NoValue(const jseContext_*, unsigned int, _seAPIVar**) { return nullptr; }

_seAPIVar* Keep(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // A sibling is stored rather than argv[0], since the list is read in later calls, after this
  // call's arguments are gone.
  g_kept.push_back(jseCreateSiblingVariable(ctx, argv[0], 0));
  return nullptr;
}

_seAPIVar* Kept(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  size_t i = static_cast<size_t>(jseGetNumberDatum(ctx, argv[0], nullptr));
  // Hands out a further sibling, so the kept one stays in the list and can be asked for again. An
  // index past the end gives no value.
  return i < g_kept.size() ? jseCreateSiblingVariable(ctx, g_kept[i], 0) : nullptr;
}

// Enough operations to recycle the working scope several times, then the
// argument's text: the string argument must outlive the recycling.
_seAPIVar* ArgAfterRecycles(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  for (int i = 0; i < 5000; ++i) {
    seCallStack* stack = jseCreateStack(ctx);
    jsePush(ctx, stack, NewString(ctx, L"filler"), 1);
    jseDestroyStack(ctx, stack);
  }
  return NewString(ctx, jseGetString(ctx, argv[0], nullptr));
}

// The string argument handed to a stack that outlives the call, and a later
// call of fn with that stack.
seCallStack* g_argStack = nullptr;

_seAPIVar* StackArg(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  // A stack from an earlier teStackArg that was never used is released here, so repeated calls do
  // not pile them up.
  if (g_argStack != nullptr) jseDestroyStack(ctx, g_argStack);
  g_argStack = jseCreateStack(ctx);
  // The filler comes before the push, so the argument handle is handed over after many other
  // variables have been made in the same call.
  for (int i = 0; i < 3000; ++i) (void)NewString(ctx, L"filler");
  jsePush(ctx, g_argStack, argv[0], 1);
  return nullptr;
}

_seAPIVar* CallWithStackArg(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  seCallStack* stack = g_argStack;
  // Cleared before fn runs: fn may call teStackArg, which destroys whatever g_argStack points to,
  // and that would be the stack this call is still using.
  g_argStack = nullptr;
  _seAPIVar* result = nullptr;
  int ok = stack != nullptr && jseCallFunctionEx(ctx, argv[0], stack, &result, nullptr, jseCallMethod);
  if (stack != nullptr) jseDestroyStack(ctx, stack);
  if (!ok) return NewString(ctx, L"call failed");
  return jseCreateSiblingVariable(ctx, result, 0);
}

// Hands every kept sibling to a stack and destroys it.
_seAPIVar* DropKept(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  seCallStack* stack = jseCreateStack(ctx);
  for (_seAPIVar* v : g_kept) jsePush(ctx, stack, v, 1);
  // The stack now owns the handles, so the list is emptied before they are destroyed and teKept
  // cannot reach a dead one.
  g_kept.clear();
  jseDestroyStack(ctx, stack);
  return nullptr;
}

// fn(obj[name]) with the member handle handed to the stack.
_seAPIVar* PassMember(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* m = jseMemberInternal(ctx, argv[1], jseGetStringDatum(ctx, argv[2], nullptr, nullptr),
                                   0, jseDontCreateMember);
  seCallStack* stack = jseCreateStack(ctx);
  // Ownership of a member handle, not of a variable made here, passes to the stack; destroying the
  // stack must release the handle and leave the object's member in place.
  jsePush(ctx, stack, m, 1);
  _seAPIVar* result = nullptr;
  int ok = jseCallFunctionEx(ctx, argv[0], stack, &result, nullptr, jseCallMethod);
  jseDestroyStack(ctx, stack);
  return ok ? jseCreateSiblingVariable(ctx, result, 0) : nullptr;
}

_seAPIVar* MakeArray(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  return NewArray(ctx, static_cast<long>(jseGetNumberDatum(ctx, argv[0], nullptr)));
}

// An empty Array filled with the argument texts element by element, as the
// plug-in fills its attribute arrays; answered through the call's result
// slot, so the copy that was written and the result must be one Array.
_seAPIVar* ArrayOf(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  seCallStack* stack = jseCreateStack(ctx);
  jsePush(ctx, stack, NewNumber(ctx, 0), 1);
  _seAPIVar* cons = jseMemberInternal(ctx, jseGlobalObjectEx(ctx, 0), L"Array", 0, jseDontCreateMember);
  _seAPIVar* result = nullptr;
  if (cons == nullptr || !jseCallFunctionEx(ctx, cons, stack, &result, nullptr, jseCallConstructor)) {
    // The failure path needs its own destroy, since it returns before the one below.
    jseDestroyStack(ctx, stack);
    return nullptr;
  }
  jseDestroyStack(ctx, stack);
  // A second handle on the array in result. The elements are written through copy and the answer
  // is taken from result, so they show up in it only if both name the same Array.
  _seAPIVar* copy = jseCreateSiblingVariable(ctx, result, 0);
  for (unsigned int i = 0; i < argc; ++i) {
    _seAPIVar* element = jseIndexMemberEx(ctx, copy, static_cast<long>(i), jseTypeString, 0);
    jsePutString(ctx, element, jseGetStringDatum(ctx, argv[i], nullptr, nullptr));
  }
  // A variable is released in this file by handing it to a stack and destroying that stack. Doing
  // so before answering shows that result does not depend on copy.
  seCallStack* drop = jseCreateStack(ctx);
  jsePush(ctx, drop, copy, 1);
  jseDestroyStack(ctx, drop);
  return jseCreateSiblingVariable(ctx, result, 0);
}

// Edits of a new empty Array in an order that is not one element after the
// other: reads back, rewrites, leaves a hole, stores a number.
_seAPIVar* ArrayEdits(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  _seAPIVar* array = NewArray(ctx, 0);
  jsePutString(ctx, jseIndexMemberEx(ctx, array, 0, jseTypeString, 0), L"a");
  jsePutString(ctx, jseIndexMemberEx(ctx, array, 1, jseTypeString, 0), L"b");
  (void)jseIndexMemberEx(ctx, array, 2, jseTypeString, 0);  // made, never written
  // Copied as text before element 0 is rewritten, so the last element receives the old "a" and not
  // "A".
  std::wstring first = jseGetStringDatum(ctx, jseIndexMemberEx(ctx, array, 0, jseTypeString, 0),
                                         nullptr, nullptr);
  jsePutString(ctx, jseIndexMemberEx(ctx, array, 0, jseTypeString, 0), L"A");
  // Skips index 3, which stays a hole. The finished array has length 7: "A", "b", the empty
  // string, the hole, "e", 5, "a".
  jsePutString(ctx, jseIndexMemberEx(ctx, array, 4, jseTypeString, 0), L"e");
  jsePutNumber(ctx, jseIndexMemberEx(ctx, array, 5, jseTypeNumber, 0), 5);
  jsePutString(ctx, jseIndexMemberEx(ctx, array, 6, jseTypeString, 0), first.c_str());
  return array;
}

_seAPIVar* NewObject(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  _seAPIVar* obj = jseCreateVariable(ctx, jseTypeObject);
  jsePutString(ctx, jseMemberInternal(ctx, obj, L"made", jseTypeString, 0), L"here");
  return obj;
}

// Leaves a stack and a sibling behind on purpose: the context releases them at teardown.
_seAPIVar* Abandon(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  seCallStack* stack = jseCreateStack(ctx);
  jsePush(ctx, stack, jseCreateSiblingVariable(ctx, argv[0], 0), 1);
  (void)jseCreateSiblingVariable(ctx, argv[0], 0);
  return nullptr;
}

_seAPIVar* Deleted(const jseContext_* ctx, unsigned int, _seAPIVar**) { return NewNumber(ctx, g_deleted); }

// --- the TestObj class ---

// Node may have made standard output non-blocking; a log line must not be
// lost when the reader is slow.
void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    // One write may take just part of the line, so the loop moves on by what was accepted. An
    // error other than EAGAIN or EINTR drops the rest.
    ssize_t n = write(1, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Waits up to a second for room and then tries the write again whatever poll answered, so a
      // slow reader delays the line but does not lose it.
      pollfd out{1, POLLOUT, 0};
      (void)poll(&out, 1, 1000);
    } else {
      return;
    }
  }
}

int DeleteTestObj(const jseContext_* ctx, _seAPIVar* obj, void* name) {
  // Anything but a null name is answered with 0 and leaves the record alone; the release below is
  // for the object as a whole.
  if (name != nullptr) return 0;
  auto* native = static_cast<Native*>(jseGetObjectData(ctx, obj));
  if (native == nullptr) return 1;
  ++g_deleted;
  // Detached before the record is freed, so a repeated callback finds null, returns 1 at once, and
  // neither counts nor frees twice.
  jseSetObjectData(ctx, obj, nullptr);
  // The checks are joined with &&, so a single call that gets through turns the line into
  // "allowed". For id 7 with all refused it reads "te-probe 7 refused".
  if (getenv("TE_DELETE_PROBE") != nullptr) {
    // What a careless callback might try: each must be refused, not reach
    // a collector that allows no new values.
    bool refused = jseCreateVariable(ctx, jseTypeString) == nullptr &&
                   jseGlobalObjectEx(ctx, 0) == nullptr &&
                   jseGetCurrentThisVariable(ctx) == nullptr &&
                   jseMemberInternal(ctx, obj, L"id", jseTypeNumber, 0) == nullptr &&
                   jseCreateStack(ctx) == nullptr;
    char line[64];
    int n = snprintf(line, sizeof line, "te-probe %g %s\n", native->id,
                     refused ? "refused" : "allowed");
    if (n > 0) WriteAll(line, static_cast<size_t>(n));
  }
  if (getenv("TE_DELETE_LOG") != nullptr) {
    char line[64];
    // Reads the data back after the detach; " data-kept" is added if the engine still answers a
    // pointer.
    int n = snprintf(line, sizeof line, "te-delete %g%s\n", native->id,
                     jseGetObjectData(ctx, obj) == nullptr ? "" : " data-kept");
    if (n > 0) WriteAll(line, static_cast<size_t>(n));
  }
  // Comes last because both log lines print native->id.
  delete native;
  return 1;
}

// Objects are given a pointer to this table, so it has static storage and outlives them.
// DeleteTestObj is the one callback filled in.
const jseObjectCallbacks kTestObjCallbacks = {nullptr, nullptr, nullptr, nullptr, DeleteTestObj,
                                              nullptr, nullptr};

_seAPIVar* TestObjConstructor(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  _seAPIVar* self = jseGetCurrentThisVariable(ctx);
  // Without an argument the id is 0. The context is saved because events delivers through it
  // later.
  auto* native = new Native{argc > 0 ? jseGetNumberDatum(ctx, argv[0], nullptr) : 0, ctx};
  // The data goes on before the callbacks, so the record is in place by the time DeleteTestObj can
  // be called for this object.
  jseSetObjectData(ctx, self, native);
  jseSetObjectCallbacks(ctx, self, &kTestObjCallbacks);
  return nullptr;
}

_seAPIVar* TestObjId(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  auto* native = static_cast<Native*>(jseGetObjectData(ctx, jseGetCurrentThisVariable(ctx)));
  // The -1 marks a this that carries no native record, apart from the default id 0.
  return NewNumber(ctx, native != nullptr ? native->id : -1);
}

// One parse event as the plug-in's bridges deliver it: this.startElementHandler(name, attrs)
// with attrs an Array of name/value strings, then this.characterDataHandler(text).
void StartElementEvent(const jseContext_* ctx, long i) {
  _seAPIVar* self = jseGetCurrentThisVariable(ctx);
  _seAPIVar* f = jseMemberInternal(ctx, self, L"startElementHandler", 0, jseDontCreateMember);
  // No handler, no event: the object is left as it is and the caller goes on to the text event.
  if (f == nullptr) return;
  seCallStack* stack = jseCreateStack(ctx);
  _seAPIVar* name = jseCreateVariable(ctx, jseTypeString);
  jsePutString(ctx, name, (i % 2) != 0 ? L"odd" : L"even");
  jsePush(ctx, stack, name, 1);
  _seAPIVar* attrs = NewArray(ctx, 0);
  // If the array could not be made, the handler is still called, with the name as its one
  // argument.
  if (attrs != nullptr) {
    static const wchar_t* const kAttrs[] = {L"id", L"1", L"class", L"x\u00e9"};
    for (long k = 0; k < 4; ++k) jsePutString(ctx, jseIndexMemberEx(ctx, attrs, k, jseTypeString, 0), kAttrs[k]);
    jsePush(ctx, stack, attrs, 1);
  }
  _seAPIVar* result = nullptr;
  (void)jseCallFunctionEx(ctx, f, stack, &result, self, jseCallMethod);
  jseDestroyStack(ctx, stack);
}

void TextEvent(const jseContext_* ctx) {
  _seAPIVar* self = jseGetCurrentThisVariable(ctx);
  _seAPIVar* f = jseMemberInternal(ctx, self, L"characterDataHandler", 0, jseDontCreateMember);
  if (f == nullptr) return;
  seCallStack* stack = jseCreateStack(ctx);
  _seAPIVar* text = jseCreateVariable(ctx, jseTypeString);
  // The last character lies above U+FFFF: one wchar_t where wchar_t has 32 bits, but two units in
  // a script string, so the handler sees a length of 12.
  jsePutString(ctx, text, L"some text \U0001F600");
  jsePush(ctx, stack, text, 1);
  _seAPIVar* result = nullptr;
  (void)jseCallFunctionEx(ctx, f, stack, &result, self, jseCallMethod);
  jseDestroyStack(ctx, stack);
}

_seAPIVar* TestObjEvents(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  auto* native = static_cast<Native*>(jseGetObjectData(ctx, jseGetCurrentThisVariable(ctx)));
  // Like expat's handler data: the context saved by the constructor.
  const jseContext_* saved = native != nullptr ? native->ctx : ctx;
  long count = static_cast<long>(jseGetNumberDatum(ctx, argv[0], nullptr));
  // Each round delivers the start event and then its text, with names running even, odd, even for
  // a count of 3. Call results are not looked at, so a throwing handler does not end the loop.
  for (long i = 0; i < count; ++i) {
    StartElementEvent(saved, i);
    TextEvent(saved);
  }
  return NewNumber(ctx, count);
}

constexpr uint16_t kClass = 0x0001;
constexpr uint16_t kMethod = 0x0003;

// Functions index argv without checking argc and lean on the counts in their rows: teMemberWrite
// reads argv[2], so its row says 3. Raise the counts when a function reads a further argument. The
// null row ends the table, which is passed on without a length.
const LibraryFunctionEntry kGlobals[] = {
    {L"teArgCount", ArgCount, 2, 3, 0, kMethod, 0},
    {L"teAnyCount", ArgCount, 0, -1, 0, kMethod, 0},
    {L"teEcho", Echo, 1, 1, 0, kMethod, 0},
    {L"teLength", Length, 1, 1, 0, kMethod, 0},
    {L"teUnits", Units, 1, 1, 0, kMethod, 0},
    {L"teFromUnits", FromUnits, 1, 1, 0, kMethod, 0},
    {L"teConvert", Convert, 1, 1, 0, kMethod, 0},
    {L"teMember", Member, 2, 2, 0, kMethod, 0},
    {L"teIdentities", Identities, 2, 2, 0, kMethod, 0},
    {L"teMemberWrite", MemberWrite, 3, 3, 0, kMethod, 0},
    {L"teMemberWriteNumber", MemberWriteNumber, 3, 3, 0, kMethod, 0},
    {L"teIndexWrite", IndexWrite, 3, 3, 0, kMethod, 0},
    {L"teMemberCreate", MemberCreate, 3, 3, 0, kMethod, 0},
    {L"teKeys", Keys, 1, 1, 0, kMethod, 0},
    {L"teCall", Call, 1, -1, 0, kMethod, 0},
    {L"teCallMethod", CallMethod, 2, -1, 0, kMethod, 0},
    {L"teCallBoth", CallBoth, 2, 2, 0, kMethod, 0},
    {L"teConstruct", Construct, 1, -1, 0, kMethod, 0},
    {L"teGetFunction", GetFunction, 1, 1, 0, kMethod, 0},
    {L"teError", RaiseError, 2, 2, 0, kMethod, 0},
    {L"teLongError", RaiseLongError, 1, 1, 0, kMethod, 0},
    {L"teReturnTwice", ReturnTwice, 1, 1, 0, kMethod, 0},
    {L"teNoValue", NoValue, 0, 0, 0, kMethod, 0},
    {L"teKeep", Keep, 1, 1, 0, kMethod, 0},
    {L"teKept", Kept, 1, 1, 0, kMethod, 0},
    {L"teDropKept", DropKept, 0, 0, 0, kMethod, 0},
    {L"tePassMember", PassMember, 3, 3, 0, kMethod, 0},
    {L"teArray", MakeArray, 1, 1, 0, kMethod, 0},
    {L"teArrayOf", ArrayOf, 0, -1, 0, kMethod, 0},
    {L"teArrayEdits", ArrayEdits, 0, 0, 0, kMethod, 0},
    {L"teNewObject", NewObject, 0, 0, 0, kMethod, 0},
    {L"teAbandon", Abandon, 1, 1, 0, kMethod, 0},
    {L"teDeleted", Deleted, 0, 0, 0, kMethod, 0},
    {L"teArgAfterRecycles", ArgAfterRecycles, 1, 1, 0, kMethod, 0},
    {L"teStackArg", StackArg, 1, 1, 0, kMethod, 0},
    {L"teCallWithStackArg", CallWithStackArg, 1, 1, 0, kMethod, 0},
    {L"TestObj", TestObjConstructor, 0, 1, 0, kClass, 0},
    {L"getId", TestObjId, 0, 0, 0, kMethod, 0},
    {L"events", TestObjEvents, 1, 1, 0, kMethod, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int jseLoadExtension(jseContext_* ctx) {
  if (ctx == nullptr) return 0;
  // The table size must match exactly, while a newer version is accepted. This comes before the
  // library is added, so a host with another layout gets no functions registered.
  if (ctx->funcs->tableSize != kJseTableSize || ctx->funcs->version < kJseVersion) {
    jseLibErrorPrintf(ctx, L"%ls", JSE_OUTDATED_HOST_TEXT);
    return 0;
  }
  // Lets a test see a load that fails with a message: the error is reported first, then 0 is
  // returned and nothing is registered.
  if (getenv("TE_LOAD_FAIL") != nullptr) {
    jseLibErrorPrintf(ctx, L"test extension refused to load: %ls", L"TE_LOAD_FAIL is set");
    return 0;
  }
  return jseAddLibrary(ctx, nullptr, kGlobals, nullptr, nullptr, nullptr);
}
