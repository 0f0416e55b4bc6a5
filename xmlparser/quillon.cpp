// Helpers for native code that works with script objects: constructing
// objects and arrays, finding members regardless of case, raising errors.
#include <stdarg.h>

#include <string>

#include "cu.h"
#include "xmlparser.h"

namespace Quillon {

int CreateScriptEaseObject(const jseContext_* ctx, wchar_t* className, seCallStack* args,
                           _seAPIVar** out) {
  seCallStack* stack = args != nullptr ? args : jseCreateStack(ctx);
  *out = nullptr;
  int ok = 0;
  _seAPIVar* global = jseGlobalObjectEx(ctx, 0);
  _seAPIVar* constructor =
      global != nullptr ? jseMemberInternal(ctx, global, className, 0, jseDontCreateMember)
                        : nullptr;
  if (constructor != nullptr) {
    _seAPIVar* result = nullptr;
    if (jseCallFunctionEx(ctx, constructor, stack, &result, nullptr, jseCallConstructor) &&
        result != nullptr) {
      // The result lasts only until the next call; the sibling outlives it.
      *out = jseCreateSiblingVariable(ctx, result, 0);
      ok = *out != nullptr;
    }
  }
  if (stack != nullptr) jseDestroyStack(ctx, stack);
  return ok;
}

int CreateScriptEaseArray(const jseContext_* ctx, _seAPIVar** out, long length) {
  seCallStack* stack = jseCreateStack(ctx);
  if (stack == nullptr) {
    *out = nullptr;
    return 0;
  }
  _seAPIVar* count = jseCreateVariable(ctx, jseTypeNumber);
  if (count != nullptr) {
    jsePutLong(ctx, count, length);
    jsePush(ctx, stack, count, 1);
  }
  // The literal itself (CreateScriptEaseObject only reads the name), so the
  // engine knows the name by its pointer.
  return CreateScriptEaseObject(ctx, const_cast<wchar_t*>(L"Array"), stack, out);
}

_seAPIVar* GetMemberCaseInsensitive(const jseContext_* ctx, _seAPIVar* obj,
                                    const wchar_t* name) {
  _seAPIVar* member = nullptr;
  for (;;) {
    const wchar_t* memberName = nullptr;
    member = jseGetNextMemberEx(ctx, obj, member, &memberName, 0);
    if (member == nullptr) return nullptr;
    if (memberName != nullptr && wcsicmp(name, memberName) == 0) return member;
  }
}

void QlUtilErrorPrintf(const jseContext_* ctx, const wchar_t* format, ...) {
  std::wstring text;
  va_list args;
  va_start(args, format);
  Util::VPrintf(text, format, args);
  va_end(args);
  // The formatted text goes through "%ls" so its percent signs stay text.
  jseLibErrorPrintf(ctx, L"%ls", text.c_str());
}

}  // namespace Quillon
