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
// Nested lists are followed at most this deep.
constexpr int kMaxSublistDepth = 64;

// Where a walk down nested lists (lookup, reset, listing, nested parse)
// stands: the list, and the steps that led there. A list already on the path
// is not entered again, so lists that lead back into themselves cost no more
// than the depth bound allows.
struct ListPath {
  const arg_form* list;
  const ListPath* outer;
  int depth;
};
// Whether a walk at path may go down into sublist: not deeper than
// kMaxSublistDepth, and not into a list already on the path.
bool MayEnter(const ListPath* path, const arg_form* sublist);

// Zero every timesSeen and setting-flag int, nested lists included. outer is
// the path of the parse that reached forms (null for the outermost).
void arg_init(arg_form* forms, const ListPath* outer = nullptr);
// The usage text of a form: its format with each code replaced by the next
// name of its names part.
std::wstring fill_it(const arg_form* form);
// The usage listing of a list on standard error.
void arg_form_print(const arg_form* forms);
// Releases one form and everything it owns (not its nested list).
void kill_form(arg_form* form);

}  // namespace cu::detail
