// The addon's face to JS: one engine per Node environment, loadExtension for
// the runner, and the counters and fault switches the tests use.
//
//   loadExtension(path)  dlopens the library, calls its jseLoadExtension with
//                        this environment's context and answers its result;
//                        throws naming the path (and dlerror) or the error the
//                        extension raised with jseLibErrorPrintf
//   stats()              { liveHandles, liveStacks, liveSiblings, frames,
//                          deleteCallbacks, liveRecords }
//   failNext(op, n = 1)  the next n calls of the table operation op (a field
//                        name of jseFuncTable_) answer their failure value
//   callCount(op)        calls of op since load or the last resetCounters()
//   lastCallError()      message of the last error a jseCallFunctionEx took,
//                        or undefined
//   resetCounters()      clears counts, pending faults and lastCallError
//   onCallError(fn)      fn(error) is called with every error a script function
//                        called through jseCallFunctionEx throws, instead of
//                        the line on stderr; undefined or null removes it
//   readUtf8(path)       the file's text decoded from UTF-8 as TextDecoder
//                        does, read a piece at a time and held outside the
//                        heap (on V8's API only); throws with the system's
//                        reason
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "engine_state.h"
#include "text_file.h"
#include "wide_text.h"

namespace engine {
namespace {

using ExtensionEntry = int (*)(jseContext_*);

Engine* EngineOfEnv(js_env env) {
  void* data = nullptr;
  if (js_get_instance_data(env, &data) != js_ok) return nullptr;
  return static_cast<Engine*>(data);
}

void FinalizeEngine(js_env /*env*/, void* data, void* /*hint*/) {
  auto* e = static_cast<Engine*>(data);
  TearDown(e);
  e->envGone = true;
  // Objects whose wrap has not been finalized yet still reach the context
  // from their delete callbacks; the last of them frees it.
  if (e->records.empty()) delete e;
}

bool Utf8Arg(js_env env, js_value v, std::string* out) {
  size_t length = 0;
  if (js_get_value_string_utf8(env, v, nullptr, 0, &length) != js_ok) return false;
  std::string s(length + 1, '\0');
  if (js_get_value_string_utf8(env, v, s.data(), s.size(), &length) != js_ok) return false;
  s.resize(length);
  *out = std::move(s);
  return true;
}

bool Args(js_env env, js_callback_info info, size_t want, js_value* argv, size_t* argc) {
  *argc = want;
  return js_get_cb_info(env, info, argc, argv, nullptr, nullptr) == js_ok;
}

int OpIndex(js_env env, js_value name) {
  std::string s;
  if (!Utf8Arg(env, name, &s)) return -1;
  for (int i = 0; i < kOpCount; ++i) {
    if (s == kOpNames[i]) return i;
  }
  return -1;
}

js_value Throw(js_env env, const std::string& message) {
  js_throw_error(env, nullptr, message.c_str());
  return nullptr;
}

js_value LoadExtension(js_env env, js_callback_info info) {
  Engine* e = EngineOfEnv(env);
  js_value argv[1];
  size_t argc;
  std::string path;
  if (e == nullptr || !Args(env, info, 1, argv, &argc) || argc < 1 || !Utf8Arg(env, argv[0], &path)) {
    return Throw(env, "loadExtension: expected the path of an extension library");
  }
  dlerror();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return Throw(env, "loadExtension: cannot load '" + path + "': " + (why ? why : "unknown error"));
  }
  dlerror();
  auto entry = reinterpret_cast<ExtensionEntry>(dlsym(library, "jseLoadExtension"));
  if (entry == nullptr) {
    const char* why = dlerror();
    std::string message = "loadExtension: '" + path + "' has no jseLoadExtension: " +
                          (why ? why : "symbol is null");
    dlclose(library);
    return Throw(env, message);
  }
  // The library stays loaded: the functions it registered point into it.
  Frame frame;
  PushFrame(e, &frame);
  int answer = entry(e);
  PopFrame(e, &frame);
  if (frame.hasError) {
    ThrowWide(e, frame.error);
    return nullptr;
  }
  js_value out;
  if (js_create_int32(env, answer, &out) != js_ok) return nullptr;
  return out;
}

bool SetCount(js_env env, js_value object, const char* name, double value) {
  js_value v;
  return js_create_double(env, value, &v) == js_ok &&
         js_set_named_property(env, object, name, v) == js_ok;
}

js_value Stats(js_env env, js_callback_info /*info*/) {
  Engine* e = EngineOfEnv(env);
  js_value out;
  if (e == nullptr || js_create_object(env, &out) != js_ok) return nullptr;
  SetCount(env, out, "liveHandles", static_cast<double>(e->handles.live()));
  SetCount(env, out, "liveStacks", static_cast<double>(e->stackPool.live()));
  SetCount(env, out, "liveSiblings", static_cast<double>(e->siblings.size()));
  SetCount(env, out, "frames", static_cast<double>(e->frames.size()));
  SetCount(env, out, "deleteCallbacks", static_cast<double>(e->deleteCallbacks));
  SetCount(env, out, "liveRecords", static_cast<double>(e->records.size()));
  return out;
}

js_value FailNext(js_env env, js_callback_info info) {
  Engine* e = EngineOfEnv(env);
  js_value argv[2];
  size_t argc;
  if (e == nullptr || !Args(env, info, 2, argv, &argc) || argc < 1) {
    return Throw(env, "failNext: expected an operation name");
  }
  int op = OpIndex(env, argv[0]);
  if (op < 0) return Throw(env, "failNext: unknown operation");
  double count = 1;
  js_valuetype type = js_undefined;
  if (argc >= 2 && js_typeof(env, argv[1], &type) == js_ok && type != js_undefined &&
      js_get_value_double(env, argv[1], &count) != js_ok) {
    return Throw(env, "failNext: the count must be a number");
  }
  e->failNext[op] = count > 0 ? static_cast<uint64_t>(count) : 0;
  return nullptr;
}

js_value CallCount(js_env env, js_callback_info info) {
  Engine* e = EngineOfEnv(env);
  js_value argv[1], out;
  size_t argc;
  if (e == nullptr || !Args(env, info, 1, argv, &argc) || argc < 1) {
    return Throw(env, "callCount: expected an operation name");
  }
  int op = OpIndex(env, argv[0]);
  if (op < 0) return Throw(env, "callCount: unknown operation");
  if (js_create_double(env, static_cast<double>(e->calls[op]), &out) != js_ok) return nullptr;
  return out;
}

js_value LastCallError(js_env env, js_callback_info /*info*/) {
  Engine* e = EngineOfEnv(env);
  js_value out = nullptr;
  if (e == nullptr || !e->hasLastCallError) {
    js_get_undefined(env, &out);
    return out;
  }
  if (js_create_string_utf16(env, e->lastCallError.data(), e->lastCallError.size(), &out) !=
      js_ok) {
    return nullptr;
  }
  return out;
}

js_value ResetCounters(js_env env, js_callback_info /*info*/) {
  if (Engine* e = EngineOfEnv(env)) {
    e->calls.fill(0);
    e->failNext.fill(0);
    e->hasLastCallError = false;
    e->lastCallError.clear();
  }
  return nullptr;
}

js_value OnCallError(js_env env, js_callback_info info) {
  Engine* e = EngineOfEnv(env);
  js_value argv[1];
  size_t argc;
  js_valuetype type = js_undefined;
  if (e == nullptr || !Args(env, info, 1, argv, &argc) ||
      (argc >= 1 && js_typeof(env, argv[0], &type) != js_ok)) {
    return Throw(env, "onCallError: expected a function");
  }
  if (argc >= 1 && type != js_function && type != js_undefined && type != js_null) {
    return Throw(env, "onCallError: expected a function");
  }
  js_ref hook = nullptr;
  if (argc >= 1 && type == js_function && js_create_reference(env, argv[0], 1, &hook) != js_ok) {
    return nullptr;
  }
  if (e->callErrorHook != nullptr) js_delete_reference(env, e->callErrorHook);
  e->callErrorHook = hook;
  return nullptr;
}

js_value ReadUtf8(js_env env, js_callback_info info) {
  js_value argv[1];
  size_t argc;
  std::string path;
  if (!Args(env, info, 1, argv, &argc) || argc < 1 || !Utf8Arg(env, argv[0], &path)) {
    return Throw(env, "readUtf8: expected a path");
  }
  DecodedText text;
  std::string error;
  if (!ReadUtf8File(path.c_str(), &text, &error)) return Throw(env, error);
  js_value out;
  if (js_create_owned_string(env, text.wide, text.units, text.length, &out) != js_ok) {
    return Throw(env, "the text is too long for a string");
  }
  return out;
}

}  // namespace

js_value RegisterApi(js_env env, js_value exports) {
  void* existing = nullptr;
  if (js_get_instance_data(env, &existing) != js_ok) return nullptr;
  // One engine per environment, whatever path the addon was required by.
  if (existing == nullptr) {
    auto* e = new Engine;
    e->env = env;
    InstallTable(e);
    // The Array the environment starts with, for constructing arrays directly.
    js_value global, array;
    js_valuetype type;
    if (js_get_global(env, &global) == js_ok &&
        js_get_named_property(env, global, "Array", &array) == js_ok &&
        js_typeof(env, array, &type) == js_ok && type == js_function &&
        js_create_reference(env, array, 1, &e->arrayConstructor) != js_ok) {
      e->arrayConstructor = nullptr;
    }
    if (js_set_instance_data(env, e, FinalizeEngine, nullptr) != js_ok) {
      if (e->arrayConstructor != nullptr) js_delete_reference(env, e->arrayConstructor);
      delete e;
      return nullptr;
    }
  }
  js_property_descriptor api[] = {
      {"loadExtension", nullptr, LoadExtension, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"stats", nullptr, Stats, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"failNext", nullptr, FailNext, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"callCount", nullptr, CallCount, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"lastCallError", nullptr, LastCallError, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"resetCounters", nullptr, ResetCounters, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"onCallError", nullptr, OnCallError, nullptr, nullptr, nullptr, js_enumerable, nullptr},
      {"readUtf8", nullptr, ReadUtf8, nullptr, nullptr, nullptr, js_enumerable, nullptr},
  };
  if (js_define_properties(env, exports, sizeof api / sizeof api[0], api) != js_ok) {
    return nullptr;
  }
  return exports;
}

}  // namespace engine

