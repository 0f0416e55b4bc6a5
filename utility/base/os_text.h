// An owned UTF-8 copy of a wide path for the OS calls that have no length
// limit (directory walks, creation of deep paths), next to the fixed-buffer
// wrappers of os_path.h.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <wchar.h>

#include "os_path.h"

namespace cu::detail {

class OsText {
 public:
  // Null path gives an empty, failed copy (errno EFAULT); see NarrowOsText.
  explicit OsText(const wchar_t* path) : text_(nullptr), error_(EFAULT) {
    if (path != nullptr) {
      error_ = 0;
      text_ = NarrowOsText(path, &error_);
    }
  }
  ~OsText() { free(text_); }
  OsText(const OsText&) = delete;
  OsText& operator=(const OsText&) = delete;

  // Null when the path cannot go to the OS; errno is then set by error().
  const char* get() const { return text_; }
  int error() const { return error_; }

 private:
  char* text_;
  int error_;
};

}  // namespace cu::detail
