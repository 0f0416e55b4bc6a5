// A UTF-8 file read into the form a script string is held in: Latin-1 while
// every character fits a byte, UTF-16 from the first one that does not.
// Invalid sequences become U+FFFD exactly as the Encoding Standard's decoder
// (and so TextDecoder) makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

struct DecodedText {
  bool wide = false;        // units holds UTF-16, else Latin-1 bytes
  void* units = nullptr;    // malloc'd; the caller frees it (or hands it on)
  size_t length = 0;        // in units
};

// Reads the file at path (a byte-order mark is text like any other) a piece
// at a time, so only the decoded text is ever held whole. False with the
// system's reason in *error when the file cannot be read or memory runs out.
bool ReadUtf8File(const char* path, DecodedText* out, std::string* error);

}  // namespace engine
