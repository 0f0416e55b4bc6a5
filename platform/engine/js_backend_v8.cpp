// The parts of the V8 backend that are not per-operation: native functions
// and classes, object wraps with their collection callbacks, instance data,
// and the environment's teardown.
//
// Without Node-API the backend finalizes on its own: a wrap is a private
// property holding the native pointer plus a weak handle whose callback runs
// the finalizer after collection; wraps still alive, or collected with their
// finalizers still queued, when the environment goes are finalized by its
// cleanup hook, followed by the instance data, so the order is the one
// Node-API keeps.
#include "js_backend_v8.h"

#include <node.h>

#include <cstdlib>
#include <unordered_map>

namespace engine {
namespace {

// One environment per isolate: the main thread's and each worker's.
thread_local std::unordered_map<v8::Isolate*, JsEnv*>* gEnvs = nullptr;

// V8 enters here for natives made by both js_create_function and js_define_class; the record
// behind info.Data() tells which callback to run and with which data.
void Trampoline(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* record = static_cast<JsCallbackRecord*>(info.Data().As<v8::External>()->Value());
  // This lives on the current stack frame, so a callback must not keep its js_callback_info past
  // its own return.
  JsCallbackInfo callbackInfo{&info, record->data};
  js_value answer = record->callback(record->env, &callbackInfo);
  JsEnv* env = record->env;
  if (env->pending) {
    // An exception the native left pending goes to its caller.
    v8::Local<v8::Value> error = env->exception.Get(env->isolate);
    // The slot is emptied before the throw: left pending, the same error would be thrown again by
    // the next native call to finish. The local handle keeps it alive meanwhile.
    env->exception.Reset();
    env->pending = false;
    env->isolate->ThrowException(error);
    return;
  }
  // A null answer leaves V8's default result in place: undefined for a plain call, the newly made
  // object for a construct call.
  if (answer != nullptr) info.GetReturnValue().Set(LocalOf(answer));
}

v8::Local<v8::External> RecordFor(js_env env, js_callback cb, void* data) {
  // V8 holds only the raw address of the record, so each has its own heap block: when the vector
  // grows, the pointers move and the records stay. They are freed with the environment.
  env->callbacks.push_back(std::make_unique<JsCallbackRecord>(JsCallbackRecord{env, cb, data}));
  return v8::External::New(env->isolate, env->callbacks.back().get());
}

bool NameOf(js_env env, const char* name, size_t length, v8::Local<v8::String>* out) {
  return v8::String::NewFromUtf8(env->isolate, name, v8::NewStringType::kInternalized,
                                 length == static_cast<size_t>(-1) ? -1 : static_cast<int>(length))
      .ToLocal(out);
}

void Link(JsWrapRecord** list, JsWrapRecord* w) {
  w->list = list;
  w->prev = nullptr;
  w->next = *list;
  if (*list != nullptr) (*list)->prev = w;
  *list = w;
}

void Unlink(JsWrapRecord* w) {
  if (w->prev != nullptr) {
    w->prev->next = w->next;
  } else {
    *w->list = w->next;
  }
  if (w->next != nullptr) w->next->prev = w->prev;
  w->list = nullptr;
  w->prev = w->next = nullptr;
}

// Records whose environment ended between their two weak passes: finalized
// by its cleanup, but V8 still holds them for the queued second pass. That
// pass deletes them; the ones it never reaches go with their thread.
struct Orphans {
  JsWrapRecord* head = nullptr;
  ~Orphans() {
    while (head != nullptr) {
      JsWrapRecord* w = head;
      Unlink(w);
      delete w;
    }
  }
};
thread_local Orphans gOrphans;

void RunFinalizer(JsWrapRecord* w) {
  js_finalize finalize = w->finalize;
  w->finalize = nullptr;
  if (finalize != nullptr) finalize(w->env, w->native, w->hint);
}

void FinalizeWrap(JsWrapRecord* w) {
  Unlink(w);
  RunFinalizer(w);
  delete w;
}

// The first pass may only let go of the handle; the finalizer runs in the
// second, which V8 may queue as a task. Until then the record is on the
// environment's collected list, where the cleanup finds it if the
// environment ends first.
void WeakSecondPass(const v8::WeakCallbackInfo<JsWrapRecord>& data) {
  JsWrapRecord* w = data.GetParameter();
  if (w->env == nullptr) {
    Unlink(w);
    delete w;
    return;
  }
  FinalizeWrap(w);
}

void WeakFirstPass(const v8::WeakCallbackInfo<JsWrapRecord>& data) {
  JsWrapRecord* w = data.GetParameter();
  w->weak.Reset();
  Unlink(w);
  Link(&w->env->collected, w);
  data.SetSecondPassCallback(WeakSecondPass);
}

void CleanUp(void* arg) {
  auto* env = static_cast<JsEnv*>(arg);
  v8::HandleScope scope(env->isolate);
  while (env->wraps != nullptr) {
    JsWrapRecord* w = env->wraps;
    w->weak.Reset();
    FinalizeWrap(w);
  }
  // A queued second pass still comes, so these are finalized now and left
  // for it to delete. The record is an orphan before its finalizer runs: a
  // collection inside the finalizer may run the pass at once.
  while (env->collected != nullptr) {
    JsWrapRecord* w = env->collected;
    js_finalize finalize = w->finalize;
    void* native = w->native;
    void* hint = w->hint;
    Unlink(w);
    w->env = nullptr;
    w->finalize = nullptr;
    Link(&gOrphans.head, w);
    if (finalize != nullptr) finalize(env, native, hint);
  }
  if (env->instanceFinalize != nullptr) {
    js_finalize finalize = env->instanceFinalize;
    env->instanceFinalize = nullptr;
    finalize(env, env->instanceData, env->instanceHint);
  }
  if (gEnvs != nullptr) {
    gEnvs->erase(env->isolate);
    if (gEnvs->empty()) {  // a worker's thread ends with its environment
      delete gEnvs;
      gEnvs = nullptr;
    }
  }
  env->exception.Reset();
  env->wrapKey.Reset();
  env->context.Reset();
  delete env;
}

// Texts held outside the heap: a long document is not copied again.
class OwnedLatin1 : public v8::String::ExternalOneByteStringResource {
 public:
  OwnedLatin1(char* data, size_t length) : data_(data), length_(length) {}
  // V8 deletes the resource once the string is collected. The buffer must come from malloc, since
  // it goes back through free().
  ~OwnedLatin1() override { std::free(data_); }
  const char* data() const override { return data_; }
  size_t length() const override { return length_; }

 private:
  char* data_;
  size_t length_;
};

class OwnedUtf16 : public v8::String::ExternalStringResource {
 public:
  // The length counts 16-bit units, not bytes.
  OwnedUtf16(uint16_t* data, size_t length) : data_(data), length_(length) {}
  ~OwnedUtf16() override { std::free(data_); }
  const uint16_t* data() const override { return data_; }
  size_t length() const override { return length_; }

 private:
  uint16_t* data_;
  size_t length_;
};

// Shorter texts are copied into the heap like any other string.
constexpr size_t kOwnedAtLeast = 4096;

// Throws straight into V8 rather than through env->pending, so js_is_exception_pending does not
// report it; the error reaches the script when the native returns.
js_status Throw(js_env env, const char* message, v8::Local<v8::Value> (*make)(v8::Local<v8::String>)) {
  v8::Local<v8::String> text;
  if (!v8::String::NewFromUtf8(env->isolate, message != nullptr ? message : "").ToLocal(&text)) {
    return js_generic_failure;
  }
  env->isolate->ThrowException(make(text));
  return js_ok;
}

}  // namespace

js_status js_throw_error(js_env env, const char*, const char* message) {
  return Throw(env, message, v8::Exception::Error);
}

js_status js_throw_type_error(js_env env, const char*, const char* message) {
  return Throw(env, message, v8::Exception::TypeError);
}

js_status js_create_owned_string(js_env env, bool wide, void* units, size_t length,
                                 js_value* out) {
  v8::MaybeLocal<v8::String> made;
  // Checked before the length is narrowed to int below. The units are freed here too, as the
  // caller has given them up whatever the result.
  if (length > static_cast<size_t>(v8::String::kMaxLength)) {
    std::free(units);
    return js_generic_failure;
  }
  // A text of 4095 units is copied and its buffer freed at once; one of 4096 keeps the buffer,
  // which then belongs to the resource.
  if (length < kOwnedAtLeast) {
    made = wide ? v8::String::NewFromTwoByte(env->isolate, static_cast<uint16_t*>(units),
                                             v8::NewStringType::kNormal, static_cast<int>(length))
                : v8::String::NewFromOneByte(env->isolate, static_cast<uint8_t*>(units),
                                             v8::NewStringType::kNormal, static_cast<int>(length));
    std::free(units);
  } else if (wide) {
    auto* resource = new OwnedUtf16(static_cast<uint16_t*>(units), length);
    made = v8::String::NewExternalTwoByte(env->isolate, resource);
    // V8 has taken nothing when no string came back; deleting the resource frees the units through
    // its destructor.
    if (made.IsEmpty()) delete resource;
  } else {
    auto* resource = new OwnedLatin1(static_cast<char*>(units), length);
    made = v8::String::NewExternalOneByte(env->isolate, resource);
    if (made.IsEmpty()) delete resource;
  }
  return JsString(made, out);
}

js_status js_get_cb_info(js_env env, js_callback_info info, size_t* argc, js_value* argv,
                         js_value* thisArg, void** data) {
  const v8::FunctionCallbackInfo<v8::Value>& args = *info->info;
  // On entry *argc is the room in argv, on return the number of arguments passed. With room for 4
  // and a call with 2, argv[2] and argv[3] become undefined and *argc becomes 2; with 6 passed, 4
  // are stored and *argc becomes 6.
  if (argv != nullptr && argc != nullptr) {
    size_t have = static_cast<size_t>(args.Length());
    for (size_t i = 0; i < *argc; ++i) {
      argv[i] = i < have ? JsOf(args[static_cast<int>(i)]) : JsOf(v8::Undefined(env->isolate));
    }
  }
  if (argc != nullptr) *argc = static_cast<size_t>(args.Length());
  if (thisArg != nullptr) *thisArg = JsOf(args.This());
  if (data != nullptr) *data = info->data;
  return js_ok;
}

js_status js_get_new_target(js_env, js_callback_info info, js_value* out) {
  // NewTarget is undefined in a call without new, and the caller sees that as a null handle.
  v8::Local<v8::Value> target = info->info->NewTarget();
  *out = target->IsUndefined() ? nullptr : JsOf(target);
  return js_ok;
}

js_status js_create_function(js_env env, const char* name, size_t length, js_callback cb,
                             void* data, js_value* out) {
  v8::Local<v8::Function> fn;
  v8::Local<v8::String> fnName;
  if (!v8::Function::New(ContextOf(env), Trampoline, RecordFor(env, cb, data)).ToLocal(&fn) ||
      !NameOf(env, name, length, &fnName)) {
    return js_generic_failure;
  }
  fn->SetName(fnName);
  *out = JsOf(fn);
  return js_ok;
}

js_status js_define_class(js_env env, const char* name, size_t length, js_callback constructor,
                          void* data, size_t propertyCount, const js_property_descriptor*,
                          js_value* out) {
  // Properties are not supported here, so a class that lists some is refused instead of being made
  // without them.
  if (propertyCount != 0) return js_invalid_arg;
  v8::Local<v8::String> className;
  if (!NameOf(env, name, length, &className)) return js_generic_failure;
  v8::Local<v8::FunctionTemplate> tpl =
      v8::FunctionTemplate::New(env->isolate, Trampoline, RecordFor(env, constructor, data));
  tpl->SetClassName(className);
  v8::Local<v8::Function> fn;
  if (!tpl->GetFunction(ContextOf(env)).ToLocal(&fn)) return js_generic_failure;
  *out = JsOf(fn);
  return js_ok;
}

js_status js_define_properties(js_env env, js_value object, size_t count,
                               const js_property_descriptor* properties) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  for (size_t i = 0; i < count; ++i) {
    const js_property_descriptor& d = properties[i];
    if (d.getter != nullptr || d.setter != nullptr) return js_invalid_arg;
    v8::Local<v8::Name> key;
    // A name handle wins over utf8name, and is the way to give a symbol as the key.
    if (d.name != nullptr) {
      key = LocalOf<v8::Name>(d.name);
    } else {
      v8::Local<v8::String> named;
      if (!NameOf(env, d.utf8name, static_cast<size_t>(-1), &named)) return js_generic_failure;
      key = named;
    }
    js_value value = d.value;
    if (d.method != nullptr) {
      // The new function takes its name from the key's text, so a method under a symbol key is
      // refused.
      if (!key->IsString()) return js_invalid_arg;
      v8::String::Utf8Value utf8(env->isolate, key);
      if (js_status s = js_create_function(env, *utf8, static_cast<size_t>(utf8.length()),
                                           d.method, d.data, &value)) {
        return s;
      }
    }
    // V8's flags say what is forbidden, the js_ ones what is allowed, so each is inverted:
    // js_writable | js_configurable gives DontEnum alone, and js_default gives all three
    // restrictions.
    int attributes = v8::None;
    if ((d.attributes & js_writable) == 0) attributes |= v8::ReadOnly;
    if ((d.attributes & js_enumerable) == 0) attributes |= v8::DontEnum;
    if ((d.attributes & js_configurable) == 0) attributes |= v8::DontDelete;
    bool done = false;
    if (js_status s = JsResult(c,
                               obj->DefineOwnProperty(ContextOf(env), key, LocalOf(value),
                                                      static_cast<v8::PropertyAttribute>(attributes)),
                               &done)) {
      return s;
    }
  }
  return js_ok;
}

js_status js_wrap(js_env env, js_value object, void* native, js_finalize finalize, void* hint,
                  js_ref* result) {
  v8::Local<v8::Value> value = LocalOf(object);
  if (result != nullptr || value.IsEmpty() || !value->IsObject()) return js_invalid_arg;
  v8::Local<v8::Object> obj = value.As<v8::Object>();
  v8::Local<v8::Context> context = ContextOf(env);
  v8::Local<v8::Private> key = env->wrapKey.Get(env->isolate);
  v8::Local<v8::Value> existing;
  if (!obj->GetPrivate(context, key).ToLocal(&existing) || existing->IsExternal()) {
    return js_invalid_arg;
  }
  auto* w = new JsWrapRecord{env, native, finalize, hint, {}, nullptr, nullptr, nullptr};
  bool stored = false;
  if (!obj->SetPrivate(context, key, v8::External::New(env->isolate, w)).To(&stored) || !stored) {
    delete w;
    return js_generic_failure;
  }
  Link(&env->wraps, w);
  w->weak.Reset(env->isolate, obj);
  w->weak.SetWeak(w, WeakFirstPass, v8::WeakCallbackType::kParameter);
  return js_ok;
}

js_status js_unwrap(js_env env, js_value object, void** out) {
  v8::Local<v8::Value> value = LocalOf(object);
  if (value.IsEmpty() || !value->IsObject()) return js_object_expected;
  v8::Local<v8::Value> stored;
  if (!value.As<v8::Object>()->GetPrivate(ContextOf(env), env->wrapKey.Get(env->isolate))
           .ToLocal(&stored) ||
      !stored->IsExternal()) {
    return js_invalid_arg;
  }
  *out = static_cast<JsWrapRecord*>(stored.As<v8::External>()->Value())->native;
  return js_ok;
}

// Data set earlier is replaced without its finalizer being run.
js_status js_set_instance_data(js_env env, void* data, js_finalize finalize, void* hint) {
  env->instanceData = data;
  env->instanceFinalize = finalize;
  env->instanceHint = hint;
  return js_ok;
}

js_status js_get_instance_data(js_env env, void** out) {
  *out = env->instanceData;
  return js_ok;
}

js_env JsEnvFor(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  if (gEnvs == nullptr) gEnvs = new std::unordered_map<v8::Isolate*, JsEnv*>();
  auto it = gEnvs->find(isolate);
  // The lookup goes by isolate alone: a second context of the same isolate gets the environment
  // made for the first.
  if (it != gEnvs->end()) return it->second;
  auto* env = new JsEnv;
  env->isolate = isolate;
  env->context.Reset(isolate, context);
  env->wrapKey.Reset(isolate, v8::Private::New(isolate));
  (*gEnvs)[isolate] = env;
  node::AddEnvironmentCleanupHook(isolate, CleanUp, env);
  return env;
}

}  // namespace engine
