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
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "engine_state.h"
#include "wide_text.h"

namespace engine {
namespace {

using ExtensionEntry = int (*)(jseContext_*);

Engine* EngineOfEnv(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<Engine*>(data);
}

void FinalizeEngine(napi_env /*env*/, void* data, void* /*hint*/) {
  auto* e = static_cast<Engine*>(data);
  TearDown(e);
  e->envGone = true;
  // Objects whose wrap has not been finalized yet still reach the context
  // from their delete callbacks; the last of them frees it.
  if (e->records.empty()) delete e;
}

bool Utf8Arg(napi_env env, napi_value v, std::string* out) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, v, nullptr, 0, &length) != napi_ok) return false;
  std::string s(length + 1, '\0');
  if (napi_get_value_string_utf8(env, v, s.data(), s.size(), &length) != napi_ok) return false;
  s.resize(length);
  *out = std::move(s);
  return true;
}

bool Args(napi_env env, napi_callback_info info, size_t want, napi_value* argv, size_t* argc) {
  *argc = want;
  return napi_get_cb_info(env, info, argc, argv, nullptr, nullptr) == napi_ok;
}

int OpIndex(napi_env env, napi_value name) {
  std::string s;
  if (!Utf8Arg(env, name, &s)) return -1;
  for (int i = 0; i < kOpCount; ++i) {
    if (s == kOpNames[i]) return i;
  }
  return -1;
}

napi_value Throw(napi_env env, const std::string& message) {
  napi_throw_error(env, nullptr, message.c_str());
  return nullptr;
}

napi_value LoadExtension(napi_env env, napi_callback_info info) {
  Engine* e = EngineOfEnv(env);
  napi_value argv[1];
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
  napi_value out;
  if (napi_create_int32(env, answer, &out) != napi_ok) return nullptr;
  return out;
}

bool SetCount(napi_env env, napi_value object, const char* name, double value) {
  napi_value v;
  return napi_create_double(env, value, &v) == napi_ok &&
         napi_set_named_property(env, object, name, v) == napi_ok;
}

napi_value Stats(napi_env env, napi_callback_info /*info*/) {
  Engine* e = EngineOfEnv(env);
  napi_value out;
  if (e == nullptr || napi_create_object(env, &out) != napi_ok) return nullptr;
  SetCount(env, out, "liveHandles", static_cast<double>(e->handles.live()));
  SetCount(env, out, "liveStacks", static_cast<double>(e->stacks.size()));
  SetCount(env, out, "liveSiblings", static_cast<double>(e->siblings.size()));
  SetCount(env, out, "frames", static_cast<double>(e->frames.size()));
  SetCount(env, out, "deleteCallbacks", static_cast<double>(e->deleteCallbacks));
  SetCount(env, out, "liveRecords", static_cast<double>(e->records.size()));
  return out;
}

napi_value FailNext(napi_env env, napi_callback_info info) {
  Engine* e = EngineOfEnv(env);
  napi_value argv[2];
  size_t argc;
  if (e == nullptr || !Args(env, info, 2, argv, &argc) || argc < 1) {
    return Throw(env, "failNext: expected an operation name");
  }
  int op = OpIndex(env, argv[0]);
  if (op < 0) return Throw(env, "failNext: unknown operation");
  double count = 1;
  napi_valuetype type = napi_undefined;
  if (argc >= 2 && napi_typeof(env, argv[1], &type) == napi_ok && type != napi_undefined &&
      napi_get_value_double(env, argv[1], &count) != napi_ok) {
    return Throw(env, "failNext: the count must be a number");
  }
  e->failNext[op] = count > 0 ? static_cast<uint64_t>(count) : 0;
  return nullptr;
}

napi_value CallCount(napi_env env, napi_callback_info info) {
  Engine* e = EngineOfEnv(env);
  napi_value argv[1], out;
  size_t argc;
  if (e == nullptr || !Args(env, info, 1, argv, &argc) || argc < 1) {
    return Throw(env, "callCount: expected an operation name");
  }
  int op = OpIndex(env, argv[0]);
  if (op < 0) return Throw(env, "callCount: unknown operation");
  if (napi_create_double(env, static_cast<double>(e->calls[op]), &out) != napi_ok) return nullptr;
  return out;
}

napi_value LastCallError(napi_env env, napi_callback_info /*info*/) {
  Engine* e = EngineOfEnv(env);
  napi_value out = nullptr;
  if (e == nullptr || !e->hasLastCallError) {
    napi_get_undefined(env, &out);
    return out;
  }
  if (napi_create_string_utf16(env, e->lastCallError.data(), e->lastCallError.size(), &out) !=
      napi_ok) {
    return nullptr;
  }
  return out;
}

napi_value ResetCounters(napi_env env, napi_callback_info /*info*/) {
  if (Engine* e = EngineOfEnv(env)) {
    e->calls.fill(0);
    e->failNext.fill(0);
    e->hasLastCallError = false;
    e->lastCallError.clear();
  }
  return nullptr;
}

napi_value OnCallError(napi_env env, napi_callback_info info) {
  Engine* e = EngineOfEnv(env);
  napi_value argv[1];
  size_t argc;
  napi_valuetype type = napi_undefined;
  if (e == nullptr || !Args(env, info, 1, argv, &argc) ||
      (argc >= 1 && napi_typeof(env, argv[0], &type) != napi_ok)) {
    return Throw(env, "onCallError: expected a function");
  }
  if (argc >= 1 && type != napi_function && type != napi_undefined && type != napi_null) {
    return Throw(env, "onCallError: expected a function");
  }
  napi_ref hook = nullptr;
  if (argc >= 1 && type == napi_function && napi_create_reference(env, argv[0], 1, &hook) != napi_ok) {
    return nullptr;
  }
  if (e->callErrorHook != nullptr) napi_delete_reference(env, e->callErrorHook);
  e->callErrorHook = hook;
  return nullptr;
}

}  // namespace

napi_value RegisterApi(napi_env env, napi_value exports) {
  void* existing = nullptr;
  if (napi_get_instance_data(env, &existing) != napi_ok) return nullptr;
  // One engine per environment, whatever path the addon was required by.
  if (existing == nullptr) {
    auto* e = new Engine;
    e->env = env;
    InstallTable(e);
    // The Array the environment starts with, for constructing arrays directly.
    napi_value global, array;
    napi_valuetype type;
    if (napi_get_global(env, &global) == napi_ok &&
        napi_get_named_property(env, global, "Array", &array) == napi_ok &&
        napi_typeof(env, array, &type) == napi_ok && type == napi_function &&
        napi_create_reference(env, array, 1, &e->arrayConstructor) != napi_ok) {
      e->arrayConstructor = nullptr;
    }
    if (napi_set_instance_data(env, e, FinalizeEngine, nullptr) != napi_ok) {
      if (e->arrayConstructor != nullptr) napi_delete_reference(env, e->arrayConstructor);
      delete e;
      return nullptr;
    }
  }
  napi_property_descriptor api[] = {
      {"loadExtension", nullptr, LoadExtension, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"stats", nullptr, Stats, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"failNext", nullptr, FailNext, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"callCount", nullptr, CallCount, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"lastCallError", nullptr, LastCallError, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"resetCounters", nullptr, ResetCounters, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"onCallError", nullptr, OnCallError, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  if (napi_define_properties(env, exports, sizeof api / sizeof api[0], api) != napi_ok) {
    return nullptr;
  }
  return exports;
}

}  // namespace engine

NAPI_MODULE_INIT() { return engine::RegisterApi(env, exports); }
