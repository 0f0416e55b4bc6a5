// kf::mapfile, a read-only file loaded in pages of 4,096 bytes as iterators
// reach them, and kf::mapfile_iterator, a byte position that keeps its page
// loaded.
//
// A page buffer holds 4,100 wide units: its use count in the first unit and
// the page's bytes from byte 16. A page whose count drops to 0 keeps its
// buffer; the buffer of the page released first is the one reused.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "../base/os_path.h"
#include "util_streams.h"

namespace kf {
namespace {

constexpr size_t kPageUnits = 4100;
constexpr size_t kDataByte = 16;

unsigned char* bytesOf(wchar_t* page) { return reinterpret_cast<unsigned char*>(page) + kDataByte; }

// The pages a move to offset crosses (floor division, negative moves too).
long pageDelta(long offset) {
  return offset >= 0 ? offset / mapfile::kPageBytes : -((-offset + mapfile::kPageBytes - 1) / mapfile::kPageBytes);
}

}  // namespace

mapfile::mapfile() : file(nullptr), size(0), pages(nullptr), pagesEnd(nullptr) {}

mapfile::~mapfile() { close(); }

bool mapfile::open(const wchar_t* path) {
  close();
  if (path == nullptr) return false;
  int error = 0;
  char* p = cu::detail::NarrowOsText(path, &error);
  if (p == nullptr) return false;
  // Non-blocking, so a FIFO without a writer is refused instead of waited on.
  const int fd = ::open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  free(p);
  if (fd < 0) return false;
  // Only a regular file has pages; a directory opens too here.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return false;
  }
  FILE* f = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  const long length = static_cast<long>(st.st_size);
  const size_t count = static_cast<size_t>((length + kPageBytes - 1) / kPageBytes);
  try {
    pages = new wchar_t*[count]();
  } catch (...) {
    fclose(f);
    throw;
  }
  pagesEnd = pages + count;
  size = length;
  file = f;
  return true;
}

void mapfile::close() {
  if (file == nullptr) return;
  for (wchar_t** s = pages; s != pagesEnd; ++s) delete[] *s;
  delete[] pages;
  pages = pagesEnd = nullptr;
  size = 0;
  fclose(file);
  file = nullptr;
  freePages.clear();
}

bool mapfile::holds(wchar_t** slot) const {
  std::less<wchar_t**> before;
  return file != nullptr && slot != nullptr && !before(slot, pages) && before(slot, pagesEnd);
}

void mapfile::lock(wchar_t** slot) const {
  if (!holds(slot)) return;
  if (wchar_t* page = *slot) {
    if (page[0] == 0) freePages.remove(slot);
    ++page[0];
    return;
  }
  wchar_t* page;
  if (!freePages.empty()) {
    wchar_t** oldest = freePages.front();
    freePages.pop_front();
    page = *oldest;
    *oldest = nullptr;
  } else {
    page = new wchar_t[kPageUnits];
  }
  page[0] = 1;
  const long start = static_cast<long>(slot - pages) * kPageBytes;
  const long want = size - start < kPageBytes ? size - start : kPageBytes;
  size_t got = 0;
  if (fseeko(file, start, SEEK_SET) == 0) got = fread(bytesOf(page), 1, static_cast<size_t>(want), file);
  // A file that shrank since open reads as zeros rather than stale bytes.
  memset(bytesOf(page) + got, 0, kPageBytes - got);
  *slot = page;
}

void mapfile::unlock(wchar_t** slot) const {
  if (!holds(slot) || *slot == nullptr || (*slot)[0] <= 0) return;
  if (--(*slot)[0] == 0) freePages.push_back(slot);
}

mapfile_iterator mapfile::begin() const { return mapfile_iterator(pages, this, 0); }

mapfile_iterator mapfile::end() const {
  return mapfile_iterator(pages + size / kPageBytes, this, size % kPageBytes);
}

long mapfile::GetUseCount(long page) const {
  return pages[page] != nullptr ? static_cast<long>(pages[page][0]) : -1;
}

mapfile_iterator::mapfile_iterator() : slot(nullptr), owner(nullptr), offset(0) {}

mapfile_iterator::mapfile_iterator(wchar_t** s, const mapfile* o, long off)
    : slot(s), owner(o), offset(off) {
  lockHeld();
}

mapfile_iterator::mapfile_iterator(const mapfile_iterator& other)
    : slot(other.slot), owner(other.owner), offset(other.offset) {
  lockHeld();
}

mapfile_iterator& mapfile_iterator::operator=(const mapfile_iterator& other) {
  if (this == &other) return *this;
  // Lock the new page first, so moving within one page never frees it.
  other.lockHeld();
  unlockHeld();
  slot = other.slot;
  owner = other.owner;
  offset = other.offset;
  return *this;
}

mapfile_iterator::~mapfile_iterator() { unlockHeld(); }

void mapfile_iterator::lockHeld() const {
  if (owner != nullptr) owner->lock(slot);
}

void mapfile_iterator::unlockHeld() const {
  if (owner != nullptr) owner->unlock(slot);
}

mapfile_iterator& mapfile_iterator::operator++() {
  if (++offset == mapfile::kPageBytes) {
    offset = 0;
    wchar_t** next = slot + 1;
    if (owner != nullptr) {
      owner->lock(next);
      owner->unlock(slot);
    }
    slot = next;
  }
  return *this;
}

mapfile_iterator& mapfile_iterator::operator--() {
  if (offset == 0) {
    offset = mapfile::kPageBytes - 1;
    wchar_t** previous = slot - 1;
    if (owner != nullptr) {
      owner->lock(previous);
      owner->unlock(slot);
    }
    slot = previous;
  } else {
    --offset;
  }
  return *this;
}

mapfile_iterator mapfile_iterator::operator++(int) {
  mapfile_iterator before(*this);
  ++*this;
  return before;
}

mapfile_iterator mapfile_iterator::operator--(int) {
  mapfile_iterator before(*this);
  --*this;
  return before;
}

unsigned char mapfile_iterator::operator*() const {
  if (owner == nullptr || !owner->holds(slot) || *slot == nullptr) return 0;
  return bytesOf(*slot)[offset];
}

long mapfile_iterator::position() const {
  if (owner == nullptr) return -1;
  return static_cast<long>(slot - owner->pages) * mapfile::kPageBytes + offset;
}

mapfile_iterator operator+(const mapfile_iterator& it, long n) {
  const long moved = it.offset + n;
  const long delta = pageDelta(moved);
  wchar_t** slot = it.slot != nullptr ? it.slot + delta : nullptr;
  return mapfile_iterator(slot, it.owner, moved - delta * mapfile::kPageBytes);
}

mapfile_iterator operator-(const mapfile_iterator& it, long n) { return it + (-n); }

}  // namespace kf
