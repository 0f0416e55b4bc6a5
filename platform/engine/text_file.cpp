// Reading a UTF-8 file into script text without a whole copy of its bytes.
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

// Bytes are read in pieces of 1 MiB, so the raw file is never held whole beside the decoded text.
constexpr size_t kPiece = size_t{1} << 20;

// The decoded text so far, growing in the form it needs.
class Output {
 public:
  ~Output() { std::free(data_); }

  bool reserve(size_t units) { return grow(units); }

  // Switches to 16-bit units at the first character above U+00FF; until then each character takes
  // one byte, so U+00E9 is stored as E9. Above U+FFFF it writes a surrogate pair: U+1F600 less
  // 0x10000 is 0xF600, giving D83D and DE00.
  bool put(uint32_t c) {
    if (c > 0xFF && !wide_ && !widen()) return false;
    if (c > 0xFFFF) {
      c -= 0x10000;
      return unit(0xD800 + (c >> 10)) && unit(0xDC00 + (c & 0x3FF));
    }
    return unit(c);
  }

  // A run of ASCII bytes, which are their own characters.
  bool ascii(const unsigned char* bytes, size_t count) {
    // Subtracting avoids overflow, since length_ never exceeds capacity_. Growth is to double or
    // to the exact need, whichever is larger: with 90 of 100 units used, 50 more give 200, while
    // 150 more give 240.
    if (count > capacity_ - length_ && !grow(length_ + count > capacity_ * 2 ? length_ + count
                                                                              : capacity_ * 2)) {
      return false;
    }
    if (wide_) {
      char16_t* to = static_cast<char16_t*>(data_) + length_;
      for (size_t i = 0; i < count; ++i) to[i] = bytes[i];
    } else {
      std::memcpy(static_cast<unsigned char*>(data_) + length_, bytes, count);
    }
    length_ += count;
    return true;
  }

  // Hands the buffer to the caller and clears data_ so the destructor cannot free it too. Nothing
  // may be appended afterwards, because length_ and capacity_ keep their old values.
  void release(DecodedText* out) {
    out->wide = wide_;
    out->length = length_;
    out->units = data_ != nullptr ? data_ : std::malloc(1);
    data_ = nullptr;
  }

 private:
  bool unit(uint32_t c) {
    // The added 64 lets growth start from a capacity of zero.
    if (length_ == capacity_ && !grow(capacity_ * 2 + 64)) return false;
    if (wide_) {
      static_cast<char16_t*>(data_)[length_++] = static_cast<char16_t>(c);
    } else {
      static_cast<unsigned char*>(data_)[length_++] = static_cast<unsigned char>(c);
    }
    return true;
  }

  // Counts units, not bytes. When realloc fails the old buffer stays in data_, still owned and
  // freed by the destructor.
  bool grow(size_t units) {
    if (units <= capacity_) return true;
    size_t size = wide_ ? 2 : 1;
    if (units > SIZE_MAX / size) return false;
    void* bigger = std::realloc(data_, units * size);
    if (bigger == nullptr) return false;
    data_ = bigger;
    capacity_ = units;
    return true;
  }

  // From the first character above U+00FF on, the text is UTF-16.
  bool widen() {
    size_t capacity = capacity_ > length_ ? capacity_ : length_ + 64;
    if (capacity > SIZE_MAX / 2) return false;
    auto* units = static_cast<char16_t*>(std::malloc(capacity * 2));
    if (units == nullptr) return false;
    auto* bytes = static_cast<unsigned char*>(data_);
    for (size_t i = 0; i < length_; ++i) units[i] = bytes[i];
    std::free(data_);
    data_ = units;
    capacity_ = capacity;
    wide_ = true;
    return true;
  }

  void* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool wide_ = false;
};

// The Encoding Standard's UTF-8 decoder, fed a piece at a time.
class Decoder {
 public:
  // A sequence may straddle two calls, because its partial state lives in the members. E2 82 AC
  // builds 0x2, 0x82, then 0x20AC.
  bool feed(const unsigned char* bytes, size_t count, Output* out) {
    for (size_t i = 0; i < count;) {
      uint32_t b = bytes[i];
      if (needed_ == 0) {
        if (b < 0x80) {
          size_t end = i + 1;
          while (end < count && bytes[end] < 0x80) ++end;
          if (!out->ascii(bytes + i, end - i)) return false;
          i = end;
          continue;
        }
        ++i;
        if (b >= 0xC2 && b <= 0xDF) {
          needed_ = 1;
          point_ = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
          // The narrowed bounds for the second byte reject overlong forms (E0, F0), surrogates
          // (ED) and values above U+10FFFF (F4).
          if (b == 0xE0) lower_ = 0xA0;
          if (b == 0xED) upper_ = 0x9F;
          needed_ = 2;
          point_ = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
          if (b == 0xF0) lower_ = 0x90;
          if (b == 0xF4) upper_ = 0x8F;
          needed_ = 3;
          point_ = b & 0x07;
        } else if (!out->put(0xFFFD)) {
          return false;
        }
        continue;
      }
      // i is not advanced here, so E2 41 yields U+FFFD and then "A".
      if (b < lower_ || b > upper_) {
        // The byte that broke the sequence starts over on its own.
        reset();
        if (!out->put(0xFFFD)) return false;
        continue;
      }
      ++i;
      // Only the second byte has special bounds; later ones use the full continuation range.
      lower_ = 0x80;
      upper_ = 0xBF;
      point_ = (point_ << 6) | (b & 0x3F);
      if (++seen_ == needed_) {
        uint32_t c = point_;
        reset();
        if (!out->put(c)) return false;
      }
    }
    return true;
  }

  // Call once after the last piece: input ending inside a sequence yields a single U+FFFD.
  bool finish(Output* out) {
    if (needed_ == 0) return true;
    reset();
    return out->put(0xFFFD);
  }

 private:
  void reset() {
    needed_ = seen_ = 0;
    point_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
  }

  uint32_t needed_ = 0, seen_ = 0, point_ = 0, lower_ = 0x80, upper_ = 0xBF;
};

}  // namespace

// Fills out only on success; on failure error receives a message and the partial text is freed
// with the local Output.
bool ReadUtf8File(const char* path, DecodedText* out, std::string* error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  Output text;
  Decoder decoder;
  struct stat info;
  // Each byte makes at most one unit, so the file's size is room enough
  // unless it grows while it is read.
  bool ok = fstat(fd, &info) == 0 &&
            (!S_ISREG(info.st_mode) || text.reserve(static_cast<size_t>(info.st_size)));
  auto* piece = ok ? static_cast<unsigned char*>(std::malloc(kPiece)) : nullptr;
  // piece is also null when the size check or reservation failed, so this one test covers both.
  ok = piece != nullptr;
  while (ok) {
    ssize_t got = read(fd, piece, kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    ok = decoder.feed(piece, static_cast<size_t>(got), &text);
  }
  // Saved first, since free and close may change errno.
  int saved = errno;
  std::free(piece);
  close(fd);
  if (ok) ok = decoder.finish(&text);
  if (!ok) {
    // A message already set by the read failure is kept.
    if (error->empty()) *error = std::strerror(saved != 0 ? saved : ENOMEM);
    return false;
  }
  text.release(out);
  return true;
}

}  // namespace engine
