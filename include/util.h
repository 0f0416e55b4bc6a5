// The class face of the utility library: namespace Util.
//
// Organised by class; each section documents one class (or one family).
#pragma once

#include <stdarg.h>
#include <wchar.h>

#include "cu_export.h"

namespace Util {

// ---------------------------------------------------------------------------
// BaseException and its subclasses
// ---------------------------------------------------------------------------
//
// The one exception family of the class face, thrown and caught by type (no
// virtual functions, no common base beyond BaseException). The message lives
// in a buffer of 16,384 wide characters that the exception owns, so it can be
// built in steps (print, then append) and outlives the code that threw.
//
// Copying transfers the buffer: the copy owns it and the source falls back to
// its fixed text. This holds for the copy constructor and for copy
// assignment, so no two objects ever free one buffer.
//
// Formats are wide printf formats of at most 511 characters; a longer one
// replaces the whole message by "BaseException:: format string too long!".
// Text that does not fit the buffer is cut (at most 16,383 characters stay).
// Never pass outside text as the format: use "%ls" and the text. Code that
// catches one and throws a plain BaseException "with the same message" does
// BaseException(L"%ls", e.what()).
//
// Allocation failures never throw from here: what() then gives
// "BaseException: No memory for exception message." and later print and
// append calls do nothing.
class CU_EXPORT BaseException {
 public:
  // The room of the message buffer, terminator included.
  static constexpr long kMessageRoom = 16384;
  // Formats of this many characters or more are refused.
  static constexpr long kFormatLimit = 512;

  // No message: what() gives "BaseException: No message.".
  BaseException();
  // The formatted text.
  explicit BaseException(const wchar_t* format, ...);
  // "(name line) " followed by the formatted text, where name is the base
  // name of file (a trailing separator stays part of it).
  BaseException(const char* file, long line, const wchar_t* format, ...);
  // Takes over other's buffer; other is left without a message.
  BaseException(const BaseException& other);
  // Frees this object's buffer, then takes over other's as the copy does.
  BaseException& operator=(const BaseException& other);
  ~BaseException();

  // The message, or the fallback text while there is none. Valid until the
  // object is changed, copied from or destroyed.
  const wchar_t* what() const;
  // Makes sure the buffer exists (a new one starts empty); false when it
  // cannot be allocated.
  bool allocate();
  // Replaces the message by the formatted text.
  void print(const wchar_t* format, va_list args);
  void print(const wchar_t* format, ...);
  // Any arguments, each taken at its own type: a literal 0, NULL or nullptr
  // would otherwise convert to va_list (a pointer here) and pick that form.
  // A real va_list still matches its form exactly and goes there.
  template <class... Args>
  void print(const wchar_t* format, Args... args) {
    printArgs(format, args...);
  }
  // Replaces the message by the "(name line) " prefix and the formatted text.
  void print(const char* file, long line, const wchar_t* format, va_list args);
  // Formats behind the text already there.
  void append(const wchar_t* format, va_list args);
  void append(const wchar_t* format, ...);
  // As the print template, for append.
  template <class... Args>
  void append(const wchar_t* format, Args... args) {
    appendArgs(format, args...);
  }
  // Replaces the message by text, taken literally (no format).
  void reset(const wchar_t* text);

 protected:
  // Mutable because copying from a const object moves the buffer out of it.
  mutable wchar_t* message;
  const wchar_t* fallback;

 private:
  // The variadic forms behind the templates (exported with the class, as the
  // templates are expanded in the caller).
  void printArgs(const wchar_t* format, ...);
  void appendArgs(const wchar_t* format, ...);
};

// Failures of the file classes.
class CU_EXPORT FileException : public BaseException {
 public:
  explicit FileException(const wchar_t* format, ...);
};

// Failures of the lock classes.
class CU_EXPORT MutexException : public BaseException {
 public:
  explicit MutexException(const wchar_t* format, ...);
};

// Failures of the message protocol.
class CU_EXPORT MessageException : public BaseException {
 public:
  explicit MessageException(const wchar_t* format, ...);
};

// Failures of sockets; built exactly like a BaseException. Its constructors
// are its own because a variadic constructor cannot be inherited usefully.
class CU_EXPORT SocketException : public BaseException {
 public:
  SocketException();
  explicit SocketException(const wchar_t* format, ...);
  SocketException(const char* file, long line, const wchar_t* format, ...);
};

// A failure that carries an error code (cu_errors.h); the message is the
// code's text from CuErrToString.
class CU_EXPORT PipeException : public BaseException {
 public:
  explicit PipeException(long errorCode);
  long GetErrorCode() const;
  // Throws PipeException(errorCode) unless errorCode is 0.
  static void ThrowIfError(long errorCode);

 private:
  long errorCode;
};

}  // namespace Util
