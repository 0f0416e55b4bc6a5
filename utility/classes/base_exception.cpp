// Util::BaseException and its subclasses: formatted wide messages in a buffer
// the exception owns and hands on when it is copied.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "cu.h"
#include "cu_errors.h"
#include "util.h"

namespace Util {

namespace {

const wchar_t kNoMessage[] = L"BaseException: No message.";
const wchar_t kNoMemory[] = L"BaseException: No memory for exception message.";
const wchar_t kFormatTooLong[] = L"BaseException:: format string too long!";

// The base name of a source path: what follows the last separator found
// before the final character, so "dir/name/" gives "name/".
const char* baseName(const char* file) {
  const size_t length = strlen(file);
  const char* name = file;
  for (size_t i = 0; i + 1 < length; ++i) {
    if (file[i] == '/' || file[i] == '\\') name = file + i + 1;
  }
  return name;
}

// Appends "(name line) " to the text in message.
void appendPrefix(wchar_t* message, const char* file, long line) {
  // Our own UTF-8 decoding rather than "%hs", which depends on the locale.
  std::wstring name;
  if (file != nullptr) {
    const char* base = baseName(file);
    CuStrCpy16(name, base);
    // A name that is not UTF-8 keeps its bytes rather than vanishing.
    if (name.empty() && *base != 0) CuStrCpy16(name, base, 1);
  }
  const size_t used = wcslen(message);
  const size_t room = BaseException::kMessageRoom - used;
  wmemset(message + used, L'\0', room);
  swprintf(message + used, room, L"(%ls %ld) ", name.c_str(), line);
  message[BaseException::kMessageRoom - 1] = L'\0';
}

// Formats behind the text in message, into the room that is left.
void formatBehind(wchar_t* message, const wchar_t* format, va_list args) {
  if (format == nullptr) return;
  if (wcslen(format) >= static_cast<size_t>(BaseException::kFormatLimit)) {
    wcscpy(message, kFormatTooLong);
    return;
  }
  // A private copy: the format may point into the message it is about to
  // overwrite.
  wchar_t local[BaseException::kFormatLimit];
  wcscpy(local, format);
  const size_t used = wcslen(message);
  const size_t room = BaseException::kMessageRoom - used;
  // vswprintf leaves the buffer unterminated when the text does not fit;
  // zeroed room keeps the part that was written, terminated.
  wmemset(message + used, L'\0', room);
  va_list copy;
  va_copy(copy, args);
  vswprintf(message + used, room, local, copy);
  va_end(copy);
  message[BaseException::kMessageRoom - 1] = L'\0';
}

}  // namespace

BaseException::BaseException() : message(nullptr), fallback(kNoMessage) {}

BaseException::BaseException(const wchar_t* format, ...) : BaseException() {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

BaseException::BaseException(const char* file, long line, const wchar_t* format, ...)
    : BaseException() {
  va_list args;
  va_start(args, format);
  print(file, line, format, args);
  va_end(args);
}

BaseException::BaseException(const BaseException& other)
    : message(other.message), fallback(other.fallback) {
  other.message = nullptr;
}

BaseException& BaseException::operator=(const BaseException& other) {
  if (this != &other) {
    free(message);
    message = other.message;
    fallback = other.fallback;
    other.message = nullptr;
  }
  return *this;
}

BaseException::~BaseException() { free(message); }

const wchar_t* BaseException::what() const { return message != nullptr ? message : fallback; }

bool BaseException::allocate() {
  if (message == nullptr) {
    message = static_cast<wchar_t*>(malloc(kMessageRoom * sizeof(wchar_t)));
    if (message == nullptr) {
      fallback = kNoMemory;
      return false;
    }
    message[0] = L'\0';
  }
  return true;
}

void BaseException::print(const wchar_t* format, va_list args) {
  if (!allocate()) return;
  message[0] = L'\0';
  append(format, args);
}

void BaseException::print(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

void BaseException::printArgs(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

void BaseException::print(const char* file, long line, const wchar_t* format, va_list args) {
  if (!allocate()) return;
  message[0] = L'\0';
  appendPrefix(message, file, line);
  append(format, args);
}

void BaseException::append(const wchar_t* format, va_list args) {
  if (!allocate()) return;
  formatBehind(message, format, args);
}

void BaseException::append(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  append(format, args);
  va_end(args);
}

void BaseException::appendArgs(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  append(format, args);
  va_end(args);
}

void BaseException::reset(const wchar_t* text) { print(L"%ls", text != nullptr ? text : L""); }

FileException::FileException(const wchar_t* format, ...) : BaseException() {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

MutexException::MutexException(const wchar_t* format, ...) : BaseException() {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

MessageException::MessageException(const wchar_t* format, ...) : BaseException() {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

SocketException::SocketException() : BaseException() {}

SocketException::SocketException(const wchar_t* format, ...) : BaseException() {
  va_list args;
  va_start(args, format);
  print(format, args);
  va_end(args);
}

SocketException::SocketException(const char* file, long line, const wchar_t* format, ...)
    : BaseException() {
  va_list args;
  va_start(args, format);
  print(file, line, format, args);
  va_end(args);
}

PipeException::PipeException(long code) : BaseException(), errorCode(code) {
  print(L"%ls", CuErrToString(code));
}

long PipeException::GetErrorCode() const { return errorCode; }

void PipeException::ThrowIfError(long code) {
  if (code != 0) throw PipeException(code);
}

}  // namespace Util
