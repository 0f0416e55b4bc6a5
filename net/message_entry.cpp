// Util::MessageEntry: one parameter value (text, block or saved file path),
// the reading of block and file data from a message, and the persistence
// record.
//
// Data announced by a peer is never allocated up front: a block grows as
// the bytes arrive, so a size with no data behind it costs nothing.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <utility>
#include <string>
#include <vector>

#include "../utility/base/os_text.h"
#include "cu.h"
#include "wire_format.h"

namespace Util {

namespace {

// An entry holds one CuMalloc block, its byte size and two flags that tell text from a file path;
// with neither flag set the block is plain data. The constructors fill it from memory or from a
// stream, and the stream forms read piece by piece through a StreamBuffer. Copies duplicate the
// block, moves hand it over, and release frees it when owned is set. Store and Restore turn the
// same fields into a record of big-endian words and back, and Restore replaces the entry only
// after the whole record has passed its checks.
const uint32_t kPersistenceTag = 0x3F800000;  // the float 1.0
static_assert(sizeof(wchar_t) == 4, "text units are stored as 4-byte words");

void putWord(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// The bytes are widened to uint32_t before shifting, because a first byte of 0x80 or more shifted
// by 24 as an int would overflow into the sign.
uint32_t getWord(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An entry's size is a signed 32-bit word of the record and of the wire, and
// a CuMalloc size: larger entries are refused before anything is allocated.
void checkEntryBytes(size_t bytes) {
  if (bytes > static_cast<size_t>(INT32_MAX))
    throw BaseException(L"Message entry of %lu bytes is too large", static_cast<unsigned long>(bytes));
}

void* copyBlock(const void* src, size_t size) {
  checkEntryBytes(size);
  void* p = CuMalloc(static_cast<unsigned int>(size));
  if (p == nullptr) throw BaseException(L"No memory for a message block of %ld bytes", static_cast<long>(size));
  memcpy(p, src, size);
  return p;
}

size_t textBytes(const wchar_t* text) { return (wcslen(text) + 1) * sizeof(wchar_t); }

// Reads exactly size bytes into a new CuMalloc block that grows as they
// arrive; throws the format's read failure when the stream ends first.
void* readBlock(StreamBuffer* in, long size) {
  unsigned char* block = nullptr;
  long room = 0, got = 0;
  while (got < size) {
    long piece = size - got < detail::kDataPiece ? size - got : detail::kDataPiece;
    if (got + piece > room) {
      long next = room == 0 ? piece : room;
      while (next < got + piece) next = next > size / 2 ? size : next * 2;
      if (next > size) next = size;
      void* p = CuRealloc(block, static_cast<unsigned int>(next));
      if (p == nullptr) {
        CuFree(block);
        throw BaseException(L"No memory for a message block of %ld bytes", size);
      }
      block = static_cast<unsigned char*>(p);
      room = next;
    }
    long n;
    try {
      n = in->Read(block + got, piece);
    } catch (...) {
      // A connection reset in mid-block.
      CuFree(block);
      throw;
    }
    if (n <= 0) {
      CuFree(block);
      throw BaseException(L"Message read failed at byte %d of %d.", static_cast<int>(got), static_cast<int>(size));
    }
    got += n;
  }
  return block;
}

}  // namespace

MessageEntry::MessageEntry() : isString(0), isFile(0), size(0), data(nullptr), owned(0) {}

MessageEntry::MessageEntry(const wchar_t* text, bool file) : MessageEntry() {
  if (text == nullptr) text = L"";
  const size_t bytes = textBytes(text);
  data = copyBlock(text, bytes);
  size = static_cast<long>(bytes);
  owned = 1;
  isString = file ? 0 : 1;
  isFile = file ? 1 : 0;
}

MessageEntry::MessageEntry(const void* src, long n) : MessageEntry() {
  if (n <= 0) return;
  detail::CheckWireSize(L"block", n);
  data = copyBlock(src, static_cast<size_t>(n));
  size = n;
  owned = 1;
}

MessageEntry::MessageEntry(void* src, long n, bool copy) : MessageEntry() {
  if (n <= 0) return;
  detail::CheckWireSize(L"block", n);
  data = copy ? copyBlock(src, static_cast<size_t>(n)) : src;
  size = n;
  owned = 1;
}

MessageEntry::MessageEntry(StreamBuffer* in, long n) : MessageEntry() {
  if (n <= 0) return;
  try {
    data = readBlock(in, n);
  } catch (const BaseException& e) {
    throw BaseException(L"%ls", e.what());
  }
  size = n;
  owned = 1;
}

MessageEntry::MessageEntry(StreamBuffer* in, long n, const wchar_t* path) : MessageEntry() {
  isFile = 1;
  int fd = -1;
  std::wstring target = path != nullptr ? path : L"";
  // Allocated before the file is opened, so running out of memory leaks no
  // descriptor.
  std::vector<unsigned char> buf(static_cast<size_t>(n < detail::kDataPiece ? (n > 0 ? n : 1) : detail::kDataPiece));
  try {
    long rc = CuDirCreateMissingDirectories(target.c_str(), -1);
    if (rc != 0) throw PipeException(rc);
    cu::detail::OsText os(target.c_str());
    if (os.get() != nullptr) fd = open(os.get(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw BaseException(L"Could not create file: %ls", target.c_str());
    long got = 0;
    while (got < n) {
      long piece = n - got < detail::kDataPiece ? n - got : detail::kDataPiece;
      long r = in->Read(buf.data(), piece);
      if (r <= 0) throw BaseException(L"Message read failed at byte %d of %d.", static_cast<int>(got), static_cast<int>(n));
      for (long done = 0; done < r;) {
        ssize_t w = write(fd, buf.data() + done, static_cast<size_t>(r - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw BaseException(L"Could not write file: %ls", target.c_str());
        done += w;
      }
      got += r;
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) throw BaseException(L"Could not write file: %ls", target.c_str());
  } catch (const BaseException& e) {
    if (fd >= 0) close(fd);
    throw BaseException(L"%ls", e.what());
  }
  if (n > 0) {
    const size_t bytes = textBytes(target.c_str());
    data = copyBlock(target.c_str(), bytes);
    size = static_cast<long>(bytes);
    owned = 1;
  }
}

MessageEntry detail::AdoptText(wchar_t* text, long bytes) {
  MessageEntry e;
  e.isString = 1;
  e.size = bytes;
  e.data = text;
  e.owned = 1;
  return e;
}

MessageEntry::MessageEntry(const MessageEntry& other) : MessageEntry() { copyFrom(other); }

MessageEntry& MessageEntry::operator=(const MessageEntry& other) {
  if (this == &other) return *this;
  // Copy first, so a failed allocation leaves this entry as it was.
  MessageEntry copy(other);
  return *this = std::move(copy);
}

MessageEntry::MessageEntry(MessageEntry&& other) noexcept
    : isString(other.isString), isFile(other.isFile), size(other.size), data(other.data), owned(other.owned) {
  other.resetBlock();
  other.isString = 0;
  other.isFile = 0;
}

// The self check matters because release would free the very block about to be taken over.
MessageEntry& MessageEntry::operator=(MessageEntry&& other) noexcept {
  if (this == &other) return *this;
  release();
  isString = other.isString;
  isFile = other.isFile;
  size = other.size;
  data = other.data;
  owned = other.owned;
  other.resetBlock();
  other.isString = 0;
  other.isFile = 0;
  return *this;
}

MessageEntry::~MessageEntry() { release(); }

// Frees the block but leaves isString and isFile alone; callers set those themselves.
void MessageEntry::release() {
  if (owned) CuFree(data);
  resetBlock();
}

void MessageEntry::copyFrom(const MessageEntry& other) {
  if (other.size > 0 && other.data != nullptr) {
    data = copyBlock(other.data, static_cast<size_t>(other.size));
    size = other.size;
    owned = 1;
  }
  isString = other.isString;
  isFile = other.isFile;
}

const wchar_t* MessageEntry::GetString() const { return isString ? static_cast<const wchar_t*>(data) : nullptr; }

const wchar_t* MessageEntry::GetFilePath() const { return isFile ? static_cast<const wchar_t*>(data) : nullptr; }

// For text this returns null and leaves n untouched, so test the pointer before using n. A file
// entry gives its path bytes, terminator included.
const void* MessageEntry::GetBlock(long& n) const {
  if (isString) return nullptr;
  n = size;
  return data;
}

// The caller becomes the owner and must free the block with CuFree. The entry stays behind empty,
// so a second call returns null.
void* MessageEntry::ReleaseBlock(long& n) {
  if (isString || !owned) return nullptr;
  n = size;
  void* p = data;
  resetBlock();
  return p;
}

void MessageEntry::resetBlock() {
  size = 0;
  data = nullptr;
  owned = 0;
}

// Writes four words (tag, isString, isFile, size) and then the data. The text L"A" has size 8, so
// its flags are 1 and 0 and its units follow as 00 00 00 41 and 00 00 00 00.
void MessageEntry::Store(StreamBuffer& out) const {
  unsigned char head[16];
  putWord(head, kPersistenceTag);
  putWord(head + 4, static_cast<uint32_t>(isString));
  putWord(head + 8, static_cast<uint32_t>(isFile));
  putWord(head + 12, static_cast<uint32_t>(static_cast<int32_t>(size)));
  out.WriteBinary(head, 16);
  if (size <= 0) return;
  if (!isString && !isFile) {
    out.WriteBinary(data, size);
    return;
  }
  // Text units most significant byte first, as every word of the record.
  const wchar_t* units = static_cast<const wchar_t*>(data);
  unsigned char word[4];
  for (long i = 0; i < size / 4; ++i) {
    putWord(word, static_cast<uint32_t>(units[i]));
    out.WriteBinary(word, 4);
  }
}

void MessageEntry::Restore(StreamBuffer& in) {
  unsigned char head[16];
  long got = in.Read(head, 4);
  // The length is tested first so that getWord does not look at bytes that were not read.
  if (got < 4 || getWord(head) != kPersistenceTag)
    throw BaseException(L"MessageEntry::Restore - Unrecognized persistence file");
  if (in.Read(head + 4, 12) < 12) throw BaseException(L"MessageEntry::Restore - Truncated persistence record");
  const uint32_t text = getWord(head + 4), file = getWord(head + 8);
  const int32_t n = static_cast<int32_t>(getWord(head + 12));
  const bool textual = text == 1 || file == 1;
  // The flags are unsigned, so one comparison rejects every value but 0 and 1. Text needs at least
  // its terminator, hence no zero size, while a file entry may be empty because saving an empty
  // file produces one.
  if (text > 1 || file > 1 || (text == 1 && file == 1) || n < 0 || (textual && n % 4 != 0) ||
      (text == 1 && n == 0))
    throw BaseException(L"MessageEntry::Restore - Invalid persistence record");
  void* block = nullptr;
  try {
    if (n > 0) block = readBlock(&in, n);
  } catch (const BaseException&) {
    throw BaseException(L"MessageEntry::Restore - Truncated persistence record");
  }
  if (textual && n > 0) {
    // The big-endian units become wide characters in place (both 4 bytes).
    unsigned char* bytes = static_cast<unsigned char*>(block);
    wchar_t* units = static_cast<wchar_t*>(block);
    // Each unit is read in full before its own four bytes are overwritten, so the conversion needs
    // no second buffer.
    for (int32_t i = 0; i < n / 4; ++i) units[i] = static_cast<wchar_t>(getWord(bytes + 4 * i));
    // GetString and GetFilePath hand this out as a C string, so the last unit must be the
    // terminator.
    if (units[n / 4 - 1] != 0) {
      CuFree(block);
      throw BaseException(L"MessageEntry::Restore - Invalid persistence record");
    }
  }
  // Nothing below can throw, so a rejected record leaves the old value intact.
  release();
  isString = static_cast<int32_t>(text);
  isFile = static_cast<int32_t>(file);
  size = n;
  data = block;
  owned = block != nullptr ? 1 : 0;
}

}  // namespace Util
