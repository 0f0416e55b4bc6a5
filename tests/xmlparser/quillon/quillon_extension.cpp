// A test extension whose global functions call the Quillon helpers, so the
// helpers run against the real engine stand-in.
#include <string>

#include "cu.h"
#include "xmlparser.h"

namespace {

std::wstring stringArg(const jseContext_* ctx, _seAPIVar* var) {
  long length = 0;
  const wchar_t* text = jseGetStringDatum(ctx, var, nullptr, &length);
  return text != nullptr ? text : L"";
}

// qMakeArray(length): the new Array, or null when it cannot be made.
_seAPIVar* makeArray(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* array = nullptr;
  const long length = static_cast<long>(jseGetNumberDatum(ctx, argv[0], nullptr));
  if (!Quillon::CreateScriptEaseArray(ctx, &array, length)) return nullptr;
  return array;
}

// qMakeObject(className, ...args): the new object, or null; arguments are
// handed on as strings.
_seAPIVar* makeObject(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  std::wstring name = stringArg(ctx, argv[0]);
  seCallStack* stack = jseCreateStack(ctx);
  for (unsigned int i = 1; i < argc; ++i) {
    _seAPIVar* v = jseCreateVariable(ctx, jseTypeString);
    jsePutString(ctx, v, stringArg(ctx, argv[i]).c_str());
    jsePush(ctx, stack, v, 1);
  }
  _seAPIVar* object = nullptr;
  const int ok = Quillon::CreateScriptEaseObject(ctx, name.data(), stack, &object);
  return ok ? object : nullptr;
}

// qMakeObjectNoArgs(className): the same with a null argument stack.
_seAPIVar* makeObjectNoArgs(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring name = stringArg(ctx, argv[0]);
  _seAPIVar* object = nullptr;
  return Quillon::CreateScriptEaseObject(ctx, name.data(), nullptr, &object) ? object : nullptr;
}

// qMemberName(obj, name): the value of the first member matching name
// regardless of case, as a string, or null.
_seAPIVar* memberValue(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring name = stringArg(ctx, argv[1]);
  _seAPIVar* member = Quillon::GetMemberCaseInsensitive(ctx, argv[0], name.c_str());
  if (member == nullptr) return nullptr;
  _seAPIVar* result = jseCreateVariable(ctx, jseTypeString);
  jsePutString(ctx, result, stringArg(ctx, member).c_str());
  return result;
}

// qRaise(format, text): raises format with text as its one %ls argument.
_seAPIVar* raise(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  std::wstring format = stringArg(ctx, argv[0]);
  std::wstring text = stringArg(ctx, argv[1]);
  Quillon::QlUtilErrorPrintf(ctx, format.c_str(), text.c_str());
  return nullptr;
}

LibraryFunctionEntry table[] = {
    {L"qMakeArray", makeArray, 1, -1, 0x0700, 0x0063, 0},
    {L"qMakeObject", makeObject, 1, -1, 0x0700, 0x0063, 0},
    {L"qMakeObjectNoArgs", makeObjectNoArgs, 1, -1, 0x0700, 0x0063, 0},
    {L"qMemberValue", memberValue, 2, -1, 0x0700, 0x0063, 0},
    {L"qRaise", raise, 2, -1, 0x0700, 0x0063, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0},
};

}  // namespace

extern "C" int jseLoadExtension(jseContext_* ctx) {
  return jseAddLibrary(ctx, nullptr, table, nullptr, nullptr, nullptr);
}
