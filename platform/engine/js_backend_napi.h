// The js_ interface forwarded to Node-API (see js_backend.h).
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Internalized keys where the running Node has them (weak: older ones do not).
extern "C" napi_status NAPI_CDECL node_api_create_property_key_utf16(napi_env env,
                                                                     const char16_t* str,
                                                                     size_t length,
                                                                     napi_value* result)
    __attribute__((weak));

// Strings over the caller's own buffer, where the running Node has them.
extern "C" napi_status NAPI_CDECL node_api_create_external_string_latin1(
    napi_env env, char* str, size_t length, napi_finalize finalize_callback, void* finalize_hint,
    napi_value* result, bool* copied) __attribute__((weak));
extern "C" napi_status NAPI_CDECL node_api_create_external_string_utf16(
    napi_env env, char16_t* str, size_t length, napi_finalize finalize_callback,
    void* finalize_hint, napi_value* result, bool* copied) __attribute__((weak));

namespace engine {

using js_env = napi_env;
using js_value = napi_value;
using js_ref = napi_ref;
using js_status = napi_status;
using js_valuetype = napi_valuetype;
using js_handle_scope = napi_handle_scope;
using js_escapable_handle_scope = napi_escapable_handle_scope;
using js_callback_info = napi_callback_info;
using js_property_descriptor = napi_property_descriptor;
using js_property_attributes = napi_property_attributes;
using js_key_filter = napi_key_filter;
using js_finalize = napi_finalize;

constexpr js_status js_ok = napi_ok;
constexpr js_status js_generic_failure = napi_generic_failure;

constexpr js_valuetype js_undefined = napi_undefined;
constexpr js_valuetype js_null = napi_null;
constexpr js_valuetype js_boolean = napi_boolean;
constexpr js_valuetype js_number = napi_number;
constexpr js_valuetype js_string = napi_string;
constexpr js_valuetype js_symbol = napi_symbol;
constexpr js_valuetype js_object = napi_object;
constexpr js_valuetype js_function = napi_function;
constexpr js_valuetype js_external = napi_external;
constexpr js_valuetype js_bigint = napi_bigint;

constexpr js_property_attributes js_writable = napi_writable;
constexpr js_property_attributes js_enumerable = napi_enumerable;
constexpr js_property_attributes js_configurable = napi_configurable;

constexpr napi_key_collection_mode js_key_own_only = napi_key_own_only;
constexpr js_key_filter js_key_enumerable = napi_key_enumerable;
constexpr js_key_filter js_key_skip_symbols = napi_key_skip_symbols;
constexpr napi_key_conversion js_key_numbers_to_strings = napi_key_numbers_to_strings;

#define ENGINE_JS_FORWARD(name) inline constexpr auto& js_##name = ::napi_##name;
ENGINE_JS_FORWARD(call_function)
ENGINE_JS_FORWARD(close_escapable_handle_scope)
ENGINE_JS_FORWARD(close_handle_scope)
ENGINE_JS_FORWARD(coerce_to_bool)
ENGINE_JS_FORWARD(coerce_to_number)
ENGINE_JS_FORWARD(coerce_to_object)
ENGINE_JS_FORWARD(coerce_to_string)
ENGINE_JS_FORWARD(create_array_with_length)
ENGINE_JS_FORWARD(create_double)
ENGINE_JS_FORWARD(create_error)
ENGINE_JS_FORWARD(create_function)
ENGINE_JS_FORWARD(create_int32)
ENGINE_JS_FORWARD(create_object)
ENGINE_JS_FORWARD(create_reference)
ENGINE_JS_FORWARD(create_string_latin1)
ENGINE_JS_FORWARD(create_string_utf16)
ENGINE_JS_FORWARD(define_class)
ENGINE_JS_FORWARD(define_properties)
ENGINE_JS_FORWARD(delete_reference)
ENGINE_JS_FORWARD(escape_handle)
ENGINE_JS_FORWARD(get_all_property_names)
ENGINE_JS_FORWARD(get_and_clear_last_exception)
ENGINE_JS_FORWARD(get_array_length)
ENGINE_JS_FORWARD(get_boolean)
ENGINE_JS_FORWARD(get_cb_info)
ENGINE_JS_FORWARD(get_element)
ENGINE_JS_FORWARD(get_global)
ENGINE_JS_FORWARD(get_instance_data)
ENGINE_JS_FORWARD(get_named_property)
ENGINE_JS_FORWARD(get_new_target)
ENGINE_JS_FORWARD(get_null)
ENGINE_JS_FORWARD(get_property)
ENGINE_JS_FORWARD(get_reference_value)
ENGINE_JS_FORWARD(get_undefined)
ENGINE_JS_FORWARD(get_value_bigint_int64)
ENGINE_JS_FORWARD(get_value_bool)
ENGINE_JS_FORWARD(get_value_double)
ENGINE_JS_FORWARD(get_value_string_utf16)
ENGINE_JS_FORWARD(get_value_string_utf8)
ENGINE_JS_FORWARD(has_element)
ENGINE_JS_FORWARD(has_property)
ENGINE_JS_FORWARD(is_error)
ENGINE_JS_FORWARD(is_exception_pending)
ENGINE_JS_FORWARD(new_instance)
ENGINE_JS_FORWARD(open_escapable_handle_scope)
ENGINE_JS_FORWARD(open_handle_scope)
ENGINE_JS_FORWARD(run_script)
ENGINE_JS_FORWARD(set_element)
ENGINE_JS_FORWARD(set_instance_data)
ENGINE_JS_FORWARD(set_named_property)
ENGINE_JS_FORWARD(set_property)
ENGINE_JS_FORWARD(strict_equals)
ENGINE_JS_FORWARD(throw)
ENGINE_JS_FORWARD(throw_error)
ENGINE_JS_FORWARD(throw_type_error)
ENGINE_JS_FORWARD(typeof)
ENGINE_JS_FORWARD(unwrap)
ENGINE_JS_FORWARD(wrap)
#undef ENGINE_JS_FORWARD

// A function the engine made itself: Node-API checks it all the same.
inline constexpr auto& js_call_own_function = ::napi_call_function;

inline void FreeOwnedUnits(napi_env, void* data, void*) { std::free(data); }

// A string over units (Latin-1 bytes, or UTF-16 when wide), which it takes:
// they are freed with free() when the string is collected, or at once when
// it cannot be made or the text had to be copied anyway.
inline js_status js_create_owned_string(js_env env, bool wide, void* units, size_t length,
                                        js_value* out) {
  // Beyond what a string can hold (V8's limit, a little under 2^29 units
  // on 64-bit machines) nothing is made.
  if (length > (size_t{1} << 29) - 24) {
    std::free(units);
    return napi_invalid_arg;
  }
  bool copied = false;
  napi_status status;
  if (!wide && node_api_create_external_string_latin1 != nullptr) {
    status = node_api_create_external_string_latin1(env, static_cast<char*>(units), length,
                                                    FreeOwnedUnits, nullptr, out, &copied);
  } else if (wide && node_api_create_external_string_utf16 != nullptr) {
    status = node_api_create_external_string_utf16(env, static_cast<char16_t*>(units), length,
                                                   FreeOwnedUnits, nullptr, out, &copied);
  } else {
    status = wide ? napi_create_string_utf16(env, static_cast<char16_t*>(units), length, out)
                  : napi_create_string_latin1(env, static_cast<char*>(units), length, out);
    std::free(units);
    return status;
  }
  // A copy has had its finalizer run already; a failure took nothing.
  if (status != napi_ok) std::free(units);
  return status;
}

// Node-API reads a string only from its start: no conversion piece by piece.
inline bool js_get_value_string_wide(js_env, js_value, size_t, std::vector<wchar_t>*) {
  return false;
}

// An array whose elements are defined (as an array literal's are: no setter
// on a prototype runs), made with the items in order.
inline js_status js_create_array_from(js_env env, const js_value* items, size_t count,
                                      js_value* out) {
  js_status status = napi_create_array_with_length(env, 0, out);
  for (size_t i = 0; status == napi_ok && i < count; ++i) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%zu", i);
    napi_property_descriptor d{};
    status = napi_create_string_latin1(env, digits, static_cast<size_t>(n), &d.name);
    d.value = items[i];
    d.attributes = static_cast<napi_property_attributes>(napi_writable | napi_enumerable |
                                                         napi_configurable);
    if (status == napi_ok) status = napi_define_properties(env, *out, 1, &d);
  }
  return status;
}

// Whether v is undefined, and whether a and b are the same value (both as
// the core's call path asks: a failed check answers false).
inline bool js_is_undefined(js_env env, js_value v) {
  napi_valuetype type;
  return napi_typeof(env, v, &type) == napi_ok && type == napi_undefined;
}
inline bool js_same(js_env env, js_value a, js_value b) {
  bool same = false;
  return napi_strict_equals(env, a, b, &same) == napi_ok && same;
}

inline bool js_has_property_keys() { return node_api_create_property_key_utf16 != nullptr; }
inline js_status js_create_property_key_utf16(js_env env, const char16_t* units, size_t length,
                                              js_value* out) {
  return node_api_create_property_key_utf16(env, units, length, out);
}

}  // namespace engine
