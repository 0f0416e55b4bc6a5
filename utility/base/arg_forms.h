// Internals of the format-string argument parser shared by the description
// half (arg_forms.cpp) and the parsing half (arg_parse.cpp).
#pragma once

#include <stdarg.h>

#include <string>

#include "cu.h"

namespace cu::detail {

// The usage procedure given last by kArgUsageMarker to any description.
extern void (*sUsageProc)();

// Builds a form list from a description (the caller's list is copied, not
// consumed). On an error in the description the message is printed, every
// form built so far is released, *failed is set and the result is null; an
// empty description gives null with *failed false.
arg_form* arg_to_form1(va_list args, bool* failed);
// Zero every timesSeen and setting-flag int, nested lists included.
void arg_init(arg_form* forms);
// The usage text of a form: its format with each code replaced by the next
// name of its names part.
std::wstring fill_it(const arg_form* form);
// The usage listing of a list on standard error.
void arg_form_print(const arg_form* forms);
// Releases one form and everything it owns (not its nested list).
void kill_form(arg_form* form);

// Nested lists are followed at most this deep, so a list that contains
// itself cannot recurse without end.
constexpr int kMaxSublistDepth = 64;

}  // namespace cu::detail
