// The js_ interface written on V8's C++ API (see js_backend.h).
//
// Values are V8 Locals passed as opaque pointers, exactly as Node-API passes
// them, so the core's handle scopes and references mean the same on both
// backends. What Node-API adds on every call (its last-error record, a
// try-catch and a re-throw per call, reference tracking) is left out: an
// operation that can run script code catches its exception itself and
// keeps it for js_get_and_clear_last_exception; all others cannot fail
// once their arguments are of the right type.
#pragma once

#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {

// JsOpaqueValue has no definition here: a js_value is the bits of a v8::Local, so it goes through
// JsOf and LocalOf and is not dereferenced.
struct JsOpaqueValue;
struct JsEnv;
struct JsCallbackInfo;
struct JsScope;
struct JsEscapableScope;

using js_value = JsOpaqueValue*;
using js_env = JsEnv*;
using js_ref = v8::Global<v8::Value>*;
using js_handle_scope = JsScope*;
using js_escapable_handle_scope = JsEscapableScope*;
using js_callback_info = JsCallbackInfo*;
using js_callback = js_value (*)(js_env env, js_callback_info info);
using js_finalize = void (*)(js_env env, void* data, void* hint);

// js_ok has to stay zero, since callers write if (js_status s = ...) return s; and pass on
// whatever is not zero. Only js_pending_exception says that an exception is waiting in the
// environment.
enum js_status {
  js_ok,
  js_invalid_arg,
  js_object_expected,
  js_string_expected,
  js_function_expected,
  js_number_expected,
  js_boolean_expected,
  js_generic_failure,
  js_pending_exception,
};

enum js_valuetype {
  js_undefined,
  js_null,
  js_boolean,
  js_number,
  js_string,
  js_symbol,
  js_object,
  js_function,
  js_external,
  js_bigint,
};

// These bits grant what V8's attributes deny, so js_define_properties turns each missing one into
// ReadOnly, DontEnum or DontDelete. For example js_writable | js_configurable, 1 | 4 = 5, becomes
// DontEnum alone, and js_default becomes all three.
enum js_property_attributes {
  js_default = 0,
  js_writable = 1 << 0,
  js_enumerable = 1 << 1,
  js_configurable = 1 << 2,
};

enum js_key_collection_mode { js_key_include_prototypes, js_key_own_only };
// The same bits as V8's PropertyFilter.
enum js_key_filter {
  // js_get_all_property_names casts a filter straight to v8::PropertyFilter, so these numbers
  // cannot be chosen freely. js_key_enumerable | js_key_skip_symbols, 2 | 16 = 18, asks for
  // enumerable string keys.
  js_key_all_properties = 0,
  js_key_writable = 1,
  js_key_enumerable = 1 << 1,
  js_key_configurable = 1 << 2,
  js_key_skip_strings = 1 << 3,
  js_key_skip_symbols = 1 << 4,
};
enum js_key_conversion { js_key_keep_numbers, js_key_numbers_to_strings };

// One property for js_define_properties. A non-null name is used before utf8name, and a non-null
// method before value; data is handed to that method on its calls. A getter or setter is answered
// with js_invalid_arg.
struct js_property_descriptor {
  const char* utf8name;
  js_value name;
  js_callback method;
  js_callback getter;
  js_callback setter;
  js_value value;
  js_property_attributes attributes;
  void* data;
};

// One native function's target, kept by the environment for its lifetime.
struct JsCallbackRecord {
  JsEnv* env;
  js_callback callback;
  void* data;
};

// Trampoline builds this on its stack for one call, and info points at V8's own arguments, so a
// js_callback_info must not be kept after the callback returns.
struct JsCallbackInfo {
  const v8::FunctionCallbackInfo<v8::Value>* info;
  void* data;
};

// An object's private pointer and the weak handle that finalizes it.
struct JsWrapRecord {
  JsEnv* env;  // null once its environment has ended
  // The native pointer is what js_unwrap returns and what the finalizer receives, together with
  // hint.
  void* native;
  // Cleared before it is called, so that it runs at most once even if the finalizer itself sets
  // off another collection or the cleanup.
  js_finalize finalize;
  void* hint;
  // V8 demands that the first weak pass reset this handle; the cleanup resets it too before
  // finalizing a wrap, so no weak callback can come for a deleted record.
  v8::Global<v8::Object> weak;
  // Holding the address of the head lets Unlink take the record off any list without being told
  // which. The heads are JsEnv's wraps and collected and the thread's orphans, so a JsEnv must not
  // move while records are linked to it.
  JsWrapRecord** list = nullptr;  // the head of the list it is on
  JsWrapRecord* prev = nullptr;
  JsWrapRecord* next = nullptr;
};

// What the backend keeps per Node environment.
struct JsEnv {
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
  // One private symbol for the environment, the key under which js_wrap stores its record and
  // js_unwrap finds it. Script code cannot see or list a private property.
  v8::Global<v8::Private> wrapKey;
  // The exception and its flag change together: JsCatch::fail sets them, and
  // js_get_and_clear_last_exception or Trampoline clears them. There is one slot, so a later
  // failure replaces an exception nobody has fetched.
  v8::Global<v8::Value> exception;
  bool pending = false;
  // Finalized after the wraps at teardown, so a wrap's finalizer can still read the instance data.
  void* instanceData = nullptr;
  js_finalize instanceFinalize = nullptr;
  void* instanceHint = nullptr;
  // V8 functions hold the raw address of their record, so each is allocated on its own: when the
  // vector grows, it moves the pointers and not the records.
  std::vector<std::unique_ptr<JsCallbackRecord>> callbacks;
  JsWrapRecord* wraps = nullptr;      // wraps whose objects may still be alive
  JsWrapRecord* collected = nullptr;  // objects collected, finalizers still queued
};

// V8 forbids creating a HandleScope with new, but a struct holding one can be, which lets a scope
// be opened and closed by separate calls. Scopes nest strictly: the last one opened must be the
// first closed.
struct JsScope {
  explicit JsScope(v8::Isolate* isolate) : scope(isolate) {}
  v8::HandleScope scope;
};

// V8 allows one Escape per scope and treats a second as a fatal error, so escaped lets
// js_escape_handle answer with a status instead.
struct JsEscapableScope {
  explicit JsEscapableScope(v8::Isolate* isolate) : scope(isolate) {}
  v8::EscapableHandleScope scope;
  bool escaped = false;
};

// JsOf and LocalOf copy the bits across, and the array and call functions reinterpret whole
// js_value arrays as arrays of Locals. Both need the two to be of equal size.
static_assert(sizeof(v8::Local<v8::Value>) == sizeof(js_value), "a Local is one pointer");

// An empty Local comes out as nullptr. The js_value keeps nothing alive by itself: it is good only
// as long as the handle scope the Local was made in.
inline js_value JsOf(v8::Local<v8::Value> local) {
  js_value v;
  std::memcpy(&v, &local, sizeof v);
  return v;
}

// The reverse of JsOf, with nullptr giving an empty Local. T is not checked, so a caller naming
// anything but Value must already know the type.
template <typename T = v8::Value>
inline v8::Local<T> LocalOf(js_value v) {
  v8::Local<T> local;
  std::memcpy(static_cast<void*>(&local), &v, sizeof v);
  return local;
}

// The context that is running now, which need not be the one the environment was made with. One
// must be entered, as it is during a native callback.
inline v8::Local<v8::Context> ContextOf(js_env env) { return env->isolate->GetCurrentContext(); }

// Catches what one operation's script code throws and keeps it pending in
// the environment, as Node-API does.
class JsCatch {
 public:
  // The TryCatch is active from here until the JsCatch goes out of scope, so it has to be made
  // before the first step that can throw, and it must live on the stack.
  explicit JsCatch(js_env env) : env_(env), tc_(env->isolate) {}
  js_status fail() {
    // A termination is not an exception that script or native code may handle, so it is not stored
    // and the caller gets js_generic_failure.
    if (tc_.HasCaught() && !tc_.HasTerminated()) {
      // The TryCatch swallows the exception when it is destroyed, so it is moved to the
      // environment first. Trampoline throws it again if the native returns without having fetched
      // it.
      env_->exception.Reset(env_->isolate, tc_.Exception());
      env_->pending = true;
      return js_pending_exception;
    }
    return js_generic_failure;
  }

 private:
  js_env env_;
  v8::TryCatch tc_;
};

// An empty result means the operation threw or was terminated; out is then left untouched. The
// handle belongs to the caller's scope, as JsCatch opens none.
template <typename T>
inline js_status JsResult(JsCatch& c, v8::MaybeLocal<T> maybe, js_value* out) {
  v8::Local<T> local;
  if (!maybe.ToLocal(&local)) return c.fail();
  *out = JsOf(local);
  return js_ok;
}

// Only Nothing is a failure. A plain false, as from a property that is not there, is an answer and
// comes with js_ok.
inline js_status JsResult(JsCatch& c, v8::Maybe<bool> maybe, bool* out) {
  if (maybe.IsNothing()) return c.fail();
  *out = maybe.FromJust();
  return js_ok;
}

// The object a property operation works on (primitives are boxed, which may
// fail for undefined and null).
inline js_status JsObjectOf(js_env env, JsCatch& c, js_value v, v8::Local<v8::Object>* out) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty()) return js_invalid_arg;
  if (value->IsObject()) {
    *out = value.As<v8::Object>();
    return js_ok;
  }
  // The box is temporary: for the string "abc" reading length gives 3, but a property set on it is
  // lost with the box. Undefined and null throw a TypeError here, which is why the caller's
  // JsCatch must already exist.
  if (!value->ToObject(ContextOf(env)).ToLocal(out)) return c.fail();
  return js_ok;
}

// --- values ---

inline js_status js_typeof(js_env, js_value v, js_valuetype* out) {
  // The order of the tests matters: functions and externals are objects for V8 too, so both are
  // tried before IsObject. Null is not an object for V8 and gets its own answer, unlike in the
  // script's typeof.
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty()) return js_invalid_arg;
  if (value->IsNumber()) {
    *out = js_number;
  } else if (value->IsBigInt()) {
    *out = js_bigint;
  } else if (value->IsString()) {
    *out = js_string;
  } else if (value->IsFunction()) {
    *out = js_function;
  } else if (value->IsExternal()) {
    *out = js_external;
  } else if (value->IsObject()) {
    *out = js_object;
  } else if (value->IsBoolean()) {
    *out = js_boolean;
  } else if (value->IsUndefined()) {
    *out = js_undefined;
  } else if (value->IsSymbol()) {
    *out = js_symbol;
  } else if (value->IsNull()) {
    *out = js_null;
  } else {
    return js_invalid_arg;
  }
  return js_ok;
}

inline js_status js_get_undefined(js_env env, js_value* out) {
  *out = JsOf(v8::Undefined(env->isolate));
  return js_ok;
}

inline js_status js_get_null(js_env env, js_value* out) {
  *out = JsOf(v8::Null(env->isolate));
  return js_ok;
}

inline js_status js_get_boolean(js_env env, bool b, js_value* out) {
  *out = JsOf(v8::Boolean::New(env->isolate, b));
  return js_ok;
}

inline js_status js_get_global(js_env env, js_value* out) {
  *out = JsOf(ContextOf(env)->Global());
  return js_ok;
}

inline js_status js_create_double(js_env env, double d, js_value* out) {
  *out = JsOf(v8::Number::New(env->isolate, d));
  return js_ok;
}

inline js_status js_create_int32(js_env env, int32_t n, js_value* out) {
  *out = JsOf(v8::Integer::New(env->isolate, n));
  return js_ok;
}

inline js_status js_create_object(js_env env, js_value* out) {
  *out = JsOf(v8::Object::New(env->isolate));
  return js_ok;
}

// The array has its length but only holes for elements. Filling it with js_set_element is ordinary
// assignment, which can run a setter on a prototype, unlike js_create_array_from.
inline js_status js_create_array_with_length(js_env env, size_t length, js_value* out) {
  *out = JsOf(v8::Array::New(env->isolate, static_cast<int>(length)));
  return js_ok;
}

// An array whose elements are defined (as an array literal's are: no setter
// on a prototype runs), made with the items in order.
inline js_status js_create_array_from(js_env env, const js_value* items, size_t count,
                                      js_value* out) {
  *out = JsOf(v8::Array::New(env->isolate,
                             reinterpret_cast<v8::Local<v8::Value>*>(const_cast<js_value*>(items)),
                             count));
  return js_ok;
}

inline js_status js_get_array_length(js_env, js_value v, uint32_t* out) {
  // Only real arrays pass; a typed array or an object that merely has a length gives
  // js_invalid_arg.
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty() || !value->IsArray()) return js_invalid_arg;
  *out = value.As<v8::Array>()->Length();
  return js_ok;
}

// Making a string runs no script, so no JsCatch is needed. An empty result, as for a text over
// V8's length limit, is js_generic_failure with nothing pending.
inline js_status JsString(v8::MaybeLocal<v8::String> made, js_value* out) {
  v8::Local<v8::String> str;
  if (!made.ToLocal(&str)) return js_generic_failure;
  *out = JsOf(str);
  return js_ok;
}

// Each byte is one character, so 0xE9 becomes U+00E9; UTF-8 input would come out as separate
// characters. The bytes are copied and remain the caller's.
inline js_status js_create_string_latin1(js_env env, const char* s, size_t length, js_value* out) {
  return JsString(v8::String::NewFromOneByte(env->isolate, reinterpret_cast<const uint8_t*>(s),
                                             v8::NewStringType::kNormal, static_cast<int>(length)),
                  out);
}

inline js_status js_create_string_utf16(js_env env, const char16_t* s, size_t length,
                                        js_value* out) {
  return JsString(v8::String::NewFromTwoByte(env->isolate, reinterpret_cast<const uint16_t*>(s),
                                             v8::NewStringType::kNormal, static_cast<int>(length)),
                  out);
}

inline bool js_has_property_keys() { return true; }

// An internalized string exists once in V8's string table, so it serves as a property key without
// being looked up there on every use.
inline js_status js_create_property_key_utf16(js_env env, const char16_t* s, size_t length,
                                              js_value* out) {
  return JsString(v8::String::NewFromTwoByte(env->isolate, reinterpret_cast<const uint16_t*>(s),
                                             v8::NewStringType::kInternalized,
                                             static_cast<int>(length)),
                  out);
}

inline js_status js_get_value_string_utf16(js_env env, js_value v, char16_t* buffer, size_t size,
                                           size_t* result) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty() || !value->IsString()) return js_string_expected;
  v8::Local<v8::String> str = value.As<v8::String>();
  // Asked without a buffer, it gives the length in units, terminator not counted, and result must
  // not be null. A buffer for the whole text therefore needs that length plus one.
  if (buffer == nullptr) {
    *result = static_cast<size_t>(str->Length());
    return js_ok;
  }
  // Without this check size - 1 would wrap around, and there is no room even for the terminator.
  if (size == 0) {
    if (result != nullptr) *result = 0;
    return js_ok;
  }
  // One unit is held back for the terminator written below. For "hello" a size of 6 takes all of
  // it; a size of 4 gives "hel", a zero and a result of 3, so a cut text still counts as success.
  int copied = str->Write(env->isolate, reinterpret_cast<uint16_t*>(buffer), 0,
                          static_cast<int>(size - 1), v8::String::NO_NULL_TERMINATION);
  buffer[copied] = 0;
  if (result != nullptr) *result = static_cast<size_t>(copied);
  return js_ok;
}

// Appends the string's length units to out, each widened unsigned, through
// a small buffer: no copy of the whole text in another form on the way.
inline bool js_get_value_string_wide(js_env env, js_value v, size_t length,
                                     std::vector<wchar_t>* out) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty() || !value->IsString()) return false;
  v8::Local<v8::String> str = value.As<v8::String>();
  constexpr int kPiece = 16384;
  // This takes 32 KB of stack (16384 units of two bytes).
  uint16_t units[kPiece];
  for (size_t at = 0; at < length;) {
    // A length of 40000 is read as 16384, 16384 and then 7232 units.
    int n = length - at < static_cast<size_t>(kPiece) ? static_cast<int>(length - at) : kPiece;
    int got = str->Write(env->isolate, units, static_cast<int>(at), n,
                         v8::String::NO_NULL_TERMINATION);
    // Reached when length is more than the string holds: nothing further is copied, at would no
    // longer advance and the loop would not end. The answer is still true, with fewer units
    // appended.
    if (got <= 0) break;
    // Units are not joined, so a surrogate pair stays two elements even where wchar_t has 32 bits.
    out->insert(out->end(), units, units + got);
    at += static_cast<size_t>(got);
  }
  return true;
}

inline js_status js_get_value_string_utf8(js_env env, js_value v, char* buffer, size_t size,
                                          size_t* result) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty() || !value->IsString()) return js_string_expected;
  v8::Local<v8::String> str = value.As<v8::String>();
  if (buffer == nullptr) {
    *result = static_cast<size_t>(str->Utf8Length(env->isolate));
    return js_ok;
  }
  if (size == 0) {
    if (result != nullptr) *result = 0;
    return js_ok;
  }
  // The size counts bytes, and V8 writes only whole characters: with a size of 2 there is room for
  // one byte, so "é", which needs two, is left out and result is 0. A lone surrogate is written as
  // U+FFFD, three bytes.
  int copied = str->WriteUtf8(env->isolate, buffer, static_cast<int>(size - 1), nullptr,
                              v8::String::REPLACE_INVALID_UTF8 | v8::String::NO_NULL_TERMINATION);
  buffer[copied] = 0;
  if (result != nullptr) *result = static_cast<size_t>(copied);
  return js_ok;
}

inline js_status js_get_value_double(js_env, js_value v, double* out) {
  v8::Local<v8::Value> value = LocalOf(v);
  // Nothing is converted: the string "5" gives js_number_expected, and js_coerce_to_number has to
  // come first if conversion is wanted.
  if (value.IsEmpty() || !value->IsNumber()) return js_number_expected;
  *out = value.As<v8::Number>()->Value();
  return js_ok;
}

inline js_status js_get_value_bool(js_env, js_value v, bool* out) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty() || !value->IsBoolean()) return js_boolean_expected;
  *out = value.As<v8::Boolean>()->Value();
  return js_ok;
}

// Gives the low 64 bits and sets lossless to false if the value does not fit: 2^64 + 5 reads as 5,
// not lossless.
inline js_status js_get_value_bigint_int64(js_env, js_value v, int64_t* out, bool* lossless) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty() || !value->IsBigInt()) return js_invalid_arg;
  *out = value.As<v8::BigInt>()->Int64Value(lossless);
  return js_ok;
}

// Conversion to boolean runs no script code and cannot throw, so there is no JsCatch, unlike in
// the coercions that follow.
inline js_status js_coerce_to_bool(js_env env, js_value v, js_value* out) {
  v8::Local<v8::Value> value = LocalOf(v);
  if (value.IsEmpty()) return js_invalid_arg;
  *out = JsOf(value->ToBoolean(env->isolate));
  return js_ok;
}

// An object's valueOf or toString may run here, and a symbol or BigInt throws; either exception
// ends up pending. The value is used unchecked, so v must not be null.
inline js_status js_coerce_to_number(js_env env, js_value v, js_value* out) {
  JsCatch c(env);
  return JsResult(c, LocalOf(v)->ToNumber(ContextOf(env)), out);
}

inline js_status js_coerce_to_string(js_env env, js_value v, js_value* out) {
  JsCatch c(env);
  return JsResult(c, LocalOf(v)->ToString(ContextOf(env)), out);
}

inline js_status js_coerce_to_object(js_env env, js_value v, js_value* out) {
  JsCatch c(env);
  return JsResult(c, LocalOf(v)->ToObject(ContextOf(env)), out);
}

// The script's ===, which runs no script code: NaN differs from itself, and 0 equals -0.
inline js_status js_strict_equals(js_env, js_value a, js_value b, bool* out) {
  *out = LocalOf(a)->StrictEquals(LocalOf(b));
  return js_ok;
}

// Whether v is undefined, and whether a and b are one and the same object
// (the identity of handles: both must be objects for a true answer).
inline bool js_is_undefined(js_env, js_value v) { return LocalOf(v)->IsUndefined(); }
// Compares what the handles refer to and not their addresses, so two handles made separately for
// one object are the same.
inline bool js_same(js_env, js_value a, js_value b) { return LocalOf(a) == LocalOf(b); }

inline js_status js_is_error(js_env, js_value v, bool* out) {
  *out = LocalOf(v)->IsNativeError();
  return js_ok;
}

// --- properties ---

inline js_status js_get_property(js_env env, js_value object, js_value key, js_value* out) {
  // Made before the conversion to an object, so that one catch covers both that and any getter or
  // proxy trap the read runs.
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  return JsResult(c, obj->Get(ContextOf(env), LocalOf(key)), out);
}

inline js_status js_set_property(js_env env, js_value object, js_value key, js_value value) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  // Only a place for JsResult to write to: the status reports whether something threw, and the
  // stored answer is not passed on.
  bool done = false;
  return JsResult(c, obj->Set(ContextOf(env), LocalOf(key), LocalOf(value)), &done);
}

// Looks through the prototype chain as the in operator does, so an inherited property counts.
inline js_status js_has_property(js_env env, js_value object, js_value key, bool* out) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  return JsResult(c, obj->Has(ContextOf(env), LocalOf(key)), out);
}

inline js_status js_get_element(js_env env, js_value object, uint32_t index, js_value* out) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  return JsResult(c, obj->Get(ContextOf(env), index), out);
}

inline js_status js_set_element(js_env env, js_value object, uint32_t index, js_value value) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  bool done = false;
  return JsResult(c, obj->Set(ContextOf(env), index, LocalOf(value)), &done);
}

inline js_status js_has_element(js_env env, js_value object, uint32_t index, bool* out) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  return JsResult(c, obj->Has(ContextOf(env), index), out);
}

inline js_status js_get_named_property(js_env env, js_value object, const char* name,
                                       js_value* out) {
  v8::Local<v8::String> key;
  if (!v8::String::NewFromUtf8(env->isolate, name, v8::NewStringType::kInternalized)
           .ToLocal(&key)) {
    return js_generic_failure;
  }
  return js_get_property(env, object, JsOf(key), out);
}

inline js_status js_set_named_property(js_env env, js_value object, const char* name,
                                       js_value value) {
  v8::Local<v8::String> key;
  if (!v8::String::NewFromUtf8(env->isolate, name, v8::NewStringType::kInternalized)
           .ToLocal(&key)) {
    return js_generic_failure;
  }
  return js_set_property(env, object, JsOf(key), value);
}

inline js_status js_get_all_property_names(js_env env, js_value object,
                                           js_key_collection_mode mode, js_key_filter filter,
                                           js_key_conversion conversion, js_value* out) {
  JsCatch c(env);
  v8::Local<v8::Object> obj;
  if (js_status s = JsObjectOf(env, c, object, &obj)) return s;
  // Index keys are always included; for an array's first element js_key_keep_numbers gives the
  // number 0 and js_key_numbers_to_strings the string "0".
  return JsResult(
      c,
      obj->GetPropertyNames(ContextOf(env),
                            mode == js_key_own_only ? v8::KeyCollectionMode::kOwnOnly
                                                    : v8::KeyCollectionMode::kIncludePrototypes,
                            static_cast<v8::PropertyFilter>(filter), v8::IndexFilter::kIncludeIndices,
                            conversion == js_key_numbers_to_strings
                                ? v8::KeyConversionMode::kConvertToString
                                : v8::KeyConversionMode::kKeepNumbers),
      out);
}

// --- calls ---

// Calls fn, a function the engine made itself and so known to be callable.
inline js_status js_call_own_function(js_env env, js_value receiver, js_value fn, size_t argc,
                                      const js_value* argv, js_value* out) {
  // Without the callable check of js_call_function, fn must be a function, as the cast does not
  // verify it. What the call throws does not travel on by itself: it waits in the environment.
  JsCatch c(env);
  return JsResult(c,
                  LocalOf<v8::Function>(fn)->Call(
                      ContextOf(env), LocalOf(receiver), static_cast<int>(argc),
                      reinterpret_cast<v8::Local<v8::Value>*>(const_cast<js_value*>(argv))),
                  out);
}

inline js_status js_call_function(js_env env, js_value receiver, js_value fn, size_t argc,
                                  const js_value* argv, js_value* out) {
  v8::Local<v8::Value> function = LocalOf(fn);
  if (function.IsEmpty() || !function->IsFunction()) return js_function_expected;
  return js_call_own_function(env, receiver, fn, argc, argv, out);
}

inline js_status js_new_instance(js_env env, js_value fn, size_t argc, const js_value* argv,
                                 js_value* out) {
  // A function that is no constructor, such as an arrow function, passes this check; NewInstance
  // then throws a TypeError, reported as js_pending_exception.
  v8::Local<v8::Value> function = LocalOf(fn);
  if (function.IsEmpty() || !function->IsFunction()) return js_function_expected;
  JsCatch c(env);
  return JsResult(c,
                  function.As<v8::Function>()->NewInstance(
                      ContextOf(env), static_cast<int>(argc),
                      reinterpret_cast<v8::Local<v8::Value>*>(const_cast<js_value*>(argv))),
                  out);
}

// Compiles and runs the source text as a classic script.
inline js_status js_run_script(js_env env, js_value source, js_value* out) {
  v8::Local<v8::Value> text = LocalOf(source);
  if (text.IsEmpty() || !text->IsString()) return js_string_expected;
  // Covers both steps: a syntax error from compiling and whatever running throws. The result is
  // the script's completion value, so "1 + 2" gives 3.
  JsCatch c(env);
  v8::Local<v8::Context> context = ContextOf(env);
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(context, text.As<v8::String>()).ToLocal(&script)) return c.fail();
  return JsResult(c, script->Run(context), out);
}

// --- exceptions ---

inline js_status js_is_exception_pending(js_env env, bool* out) {
  *out = env->pending;
  return js_ok;
}

inline js_status js_get_and_clear_last_exception(js_env env, js_value* out) {
  // Undefined here means nothing was pending, but a script can also throw undefined;
  // js_is_exception_pending, asked first, tells the two apart.
  if (!env->pending) return js_get_undefined(env, out);
  *out = JsOf(env->exception.Get(env->isolate));
  env->exception.Reset();
  env->pending = false;
  return js_ok;
}

inline js_status js_create_error(js_env, js_value, js_value message, js_value* out) {
  v8::Local<v8::Value> text = LocalOf(message);
  if (text.IsEmpty() || !text->IsString()) return js_string_expected;
  *out = JsOf(v8::Exception::Error(text.As<v8::String>()));
  return js_ok;
}

// Hands the error to V8 and not to the environment's slot, so js_is_exception_pending does not
// report it. It takes effect once the native returns to script, so the callback should return soon
// after.
inline js_status js_throw(js_env env, js_value error) {
  env->isolate->ThrowException(LocalOf(error));
  return js_ok;
}

// The code is ignored by both functions, and a null message counts as an empty text.
js_status js_throw_error(js_env env, const char* code, const char* message);
js_status js_throw_type_error(js_env env, const char* code, const char* message);

// --- references and scopes ---

inline js_status js_create_reference(js_env env, js_value v, uint32_t, js_ref* out) {
  *out = new v8::Global<v8::Value>(env->isolate, LocalOf(v));
  return js_ok;
}

inline js_status js_delete_reference(js_env, js_ref ref) {
  // Destroying the Global ends its hold on the value, which may then be collected.
  delete ref;
  return js_ok;
}

// Makes a fresh handle in the current scope. A reference made from a null js_value is empty and
// gives nullptr.
inline js_status js_get_reference_value(js_env env, js_ref ref, js_value* out) {
  *out = ref->IsEmpty() ? nullptr : JsOf(ref->Get(env->isolate));
  return js_ok;
}

inline js_status js_open_handle_scope(js_env env, js_handle_scope* out) {
  *out = new JsScope(env->isolate);
  return js_ok;
}

// Every js_value made while this was the innermost scope is invalid afterwards, unless something
// else such as a reference keeps the value.
inline js_status js_close_handle_scope(js_env, js_handle_scope scope) {
  delete scope;
  return js_ok;
}

inline js_status js_open_escapable_handle_scope(js_env env, js_escapable_handle_scope* out) {
  *out = new JsEscapableScope(env->isolate);
  return js_ok;
}

inline js_status js_close_escapable_handle_scope(js_env, js_escapable_handle_scope scope) {
  delete scope;
  return js_ok;
}

inline js_status js_escape_handle(js_env, js_escapable_handle_scope scope, js_value v,
                                  js_value* out) {
  // The flag is set before escaping, so a second call fails even with another value. Use out after
  // the scope is closed, and not v, whose handle may go with it.
  if (scope->escaped) return js_generic_failure;
  scope->escaped = true;
  *out = JsOf(scope->scope.Escape(LocalOf(v)));
  return js_ok;
}

// --- native functions, classes, wraps, instance data ---

js_status js_get_cb_info(js_env env, js_callback_info info, size_t* argc, js_value* argv,
                         js_value* thisArg, void** data);
// Gives nullptr for a plain call, which is how a constructor callback can tell it from one made
// with new.
js_status js_get_new_target(js_env env, js_callback_info info, js_value* out);
// A length of (size_t)-1 means the name ends with a zero. Every call adds a callback record that
// stays until the environment ends, even if the function is collected sooner.
js_status js_create_function(js_env env, const char* name, size_t length, js_callback cb,
                             void* data, js_value* out);
// Properties are not taken here: any propertyCount but 0 gives js_invalid_arg, and members are
// added with js_define_properties.
js_status js_define_class(js_env env, const char* name, size_t length, js_callback constructor,
                          void* data, size_t propertyCount,
                          const js_property_descriptor* properties, js_value* out);
// Works through the list in order and stops at the first failure; the properties defined before it
// stay on the object.
js_status js_define_properties(js_env env, js_value object, size_t count,
                               const js_property_descriptor* properties);
// The result must be null, and an object can be wrapped once; otherwise js_invalid_arg. On failure
// the finalizer is not run, so native still belongs to the caller.
js_status js_wrap(js_env env, js_value object, void* native, js_finalize finalize, void* hint,
                  js_ref* result);
js_status js_unwrap(js_env env, js_value object, void** out);
// A second call replaces the data, finalizer and hint without running the earlier finalizer.
js_status js_set_instance_data(js_env env, void* data, js_finalize finalize, void* hint);
js_status js_get_instance_data(js_env env, void** out);

// A string over units (Latin-1 bytes, or UTF-16 when wide), which it takes:
// they are freed with free() when the string is collected, or at once when
// it cannot be made.
js_status js_create_owned_string(js_env env, bool wide, void* units, size_t length, js_value* out);

// The environment of the calling thread's Node instance, made on first use;
// it is torn down with the instance.
js_env JsEnvFor(v8::Local<v8::Context> context);

}  // namespace engine
