// The one way wide paths and commands reach the operating system: narrowed to
// UTF-8. Path wrappers use a fixed buffer so they never allocate; messages and
// shell commands, which have no length limit, use a heap copy.
#pragma once

#include <stddef.h>
#include <wchar.h>

namespace cu::detail {

// Room of a narrowed path, terminator included.
constexpr size_t kOsPathBytes = 1024;

// Narrows path into buf (kOsPathBytes bytes). Answers 0, or the errno value of
// the refusal: EFAULT for a null path, ENAMETOOLONG for more than 1,023
// characters or a UTF-8 form that does not fit, EINVAL for a unit outside
// U+0001..U+FFFF (it has no UTF-8 form the OS could take back).
int NarrowOsPath(const wchar_t* path, char (&buf)[kOsPathBytes]);

// New malloc'd UTF-8 copy of text for the OS (caller frees). Null with *error
// set to EINVAL (unit outside U+0001..U+FFFF) or ENOMEM.
char* NarrowOsText(const wchar_t* text, int* error);

// Decodes a name that came back from the OS into buf (size units, terminator
// included). Answers 0, EILSEQ for a name that is not valid UTF-8, or ERANGE
// when it does not fit.
int WidenOsName(const char* name, wchar_t* buf, size_t size);

}  // namespace cu::detail
