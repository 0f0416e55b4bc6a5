// The stream over a named file or a standard handle. It resolves and checks
// the stream type against the file's byte-order mark, writes the mark of a
// marked type in front of the first bytes of an empty file, and turns every
// failure of the locked descriptors into a Util::FileException naming the
// file. Copies share the descriptor; the last copy closes it.

#include "cu_threads.h"
#include "stream_throw.h"
#include "util_streams.h"

namespace Util {

long File::sDefaultWriteType = TypeUTF8;
long File::sDefaultAppendType = TypeDetect;

namespace {

enum Access { kRead, kWrite, kAppend };

bool isMarked(long type) { return type == TypeUTF8BOM || type == TypeUTF16BE || type == TypeUTF16LE; }

long readUpTo(int fd, unsigned char* buf, long n) {
  long got = 0;
  while (got < n) {
    long r = CuFileLockRead(fd, n - got, buf + got);
    if (r <= 0) break;
    got += r;
  }
  return got;
}

// Reads the mark at the start of fd. A mark found is skipped; otherwise the
// position goes back to byte 0 and the type is TypeUTF8.
long probe(int fd, bool* found) {
  unsigned char b[3];
  *found = false;
  if (readUpTo(fd, b, 2) == 2) {
    if (b[0] == 0xFE && b[1] == 0xFF) {
      *found = true;
      return TypeUTF16BE;
    }
    if (b[0] == 0xFF && b[1] == 0xFE) {
      *found = true;
      return TypeUTF16LE;
    }
    if (b[0] == 0xEF && b[1] == 0xBB && readUpTo(fd, b + 2, 1) == 1 && b[2] == 0xBF) {
      *found = true;
      return TypeUTF8BOM;
    }
  }
  CuFileLockSeek(fd, 0, 0);
  return TypeUTF8;
}

}  // namespace

File::File(const wchar_t* fileName, const wchar_t* mode, long type)
    : Stream(type, 0, 0), name(fileName), handle(-1), owned(0), typeFromStart(0) {
  if (name == L"stdout" || name == L"stderr" || name == L"stdin") {
    handle = name == L"stdout" ? 1 : name == L"stderr" ? 2 : 0;
    streamType = TypeAscii;
    return;
  }
  randomAccess = 1;
  owned = 1;
  const Access access = mode[0] == L'r' ? kRead : mode[0] == L'a' ? kAppend : kWrite;

  if (type == TypeDefault) type = access == kRead ? TypeDetect : access == kWrite ? sDefaultWriteType : sDefaultAppendType;

  if (access == kAppend && (type == TypeDetect || isMarked(type))) {
    int fd = CuFileLockOpenRead(name.c_str());
    if (fd >= 0) {
      bool found;
      long marked = probe(fd, &found);
      CuFileLockClose(fd);
      typeFromStart = found;
      if (type == TypeDetect) {
        type = marked;
      } else if (found && marked != type) {
        detail::ThrowFile(L"Specified stream type does not match BOM for %ls", name.c_str());
      }
    } else if (type == TypeDetect) {
      type = sDefaultWriteType;
    }
  }

  if (access != kRead && type == TypeDetect)
    detail::ThrowFile(L"Stream type \"TypeDetect\" not allowed for writing. File: %ls", name.c_str());

  handle = access == kRead ? CuFileLockOpenRead(name.c_str()) : CuFileLockOpenWrite(name.c_str(), access == kWrite);
  if (handle == -1) detail::ThrowFile(L"Could not open file %ls.", name.c_str());

  if (access == kRead && (type == TypeDetect || isMarked(type))) {
    bool found;
    long marked = probe(handle, &found);
    typeFromStart = found;
    if (type == TypeDetect) {
      type = marked;
    } else if (found && marked != type) {
      CuFileLockClose(handle);
      handle = -1;
      detail::ThrowFile(L"Specified stream type does not match BOM for %ls", name.c_str());
    }
  }
  streamType = type;
}

File::File(StdFile which) : Stream(TypeAscii, 0, 0), handle(-1), owned(0), typeFromStart(0) {
  switch (which) {
    case StdIn: handle = 0; name = L"stdin"; break;
    case StdOut: handle = 1; name = L"stdout"; break;
    case StdErr: handle = 2; name = L"stderr"; break;
    default: break;
  }
}

File::File(const File& other)
    : Stream(other), name(other.name), handle(other.handle), owned(other.owned), typeFromStart(other.typeFromStart) {}

void File::closeIfLast() {
  if (owned && IsLastReference() && handle != -1) CuFileLockClose(handle);
  handle = -1;
}

File& File::operator=(const File& other) {
  if (SharesWith(other)) return *this;
  closeIfLast();
  Stream::operator=(other);
  name = other.name;
  handle = other.handle;
  owned = other.owned;
  typeFromStart = other.typeFromStart;
  return *this;
}

File::~File() { closeIfLast(); }

long File::BlockWrite(const void* data, long n) {
  // A write of 0 bytes still marks an empty file, so an empty text saved in a
  // marked type reads back as that type; a refused negative count marks nothing.
  if (n >= 0 && isMarked(streamType) && CuFileLockGetLength(handle) == 0) {
    static const unsigned char kUTF8[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char kBE[] = {0xFE, 0xFF};
    static const unsigned char kLE[] = {0xFF, 0xFE};
    if (streamType == TypeUTF8BOM) {
      CuFileLockWrite(handle, 3, kUTF8, 1);
    } else {
      CuFileLockWrite(handle, 2, streamType == TypeUTF16BE ? kBE : kLE, 1);
    }
  }
  if (CuFileLockWrite(handle, n, data, owned) != n) detail::ThrowFile(L"Write failed for file: %ls.", name.c_str());
  return n;
}

long File::BlockRead(void* data, long n) {
  long r = CuFileLockRead(handle, n, data);
  if (r < 0) detail::ThrowFile(L"Read failed for file: %ls.", name.c_str());
  return r;
}

long File::Seek(long offset, long whence) {
  if (CuFileLockSeek(handle, offset, whence) == 0) detail::ThrowFile(L"Seek failed for file: %ls.", name.c_str());
  return 1;
}

long File::Tell() {
  long r = CuFileLockTell(handle);
  if (r < 0) detail::ThrowFile(L"Tell failed for file: %ls.", name.c_str());
  return r;
}

long File::GetLength() const {
  long r = CuFileLockGetLength(handle);
  if (r < 0) detail::ThrowFile(L"File::GetLength failed for file: %ls.", name.c_str());
  return r;
}

long File::Truncate() const {
  if (CuFileLockTruncate(handle) < 0) detail::ThrowFile(L"File::SetEOF failed for file: %ls.", name.c_str());
  return 0;
}

}  // namespace Util
