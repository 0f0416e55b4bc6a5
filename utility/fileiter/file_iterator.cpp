// kf::file_iterator and kf::directory_iterator: the matching entries of one
// directory, one at a time, over a search that all copies share.
#include <wchar.h>

#include <string>

#include "fileiter_internal.h"
#include "util_streams.h"

namespace kf {
namespace detail {

// The search state shared by an iterator and its copies; the last one to let go closes the search
// and deletes the block.
struct _fi_search_block {
  _fi_priv_data* search = nullptr;  // null once the search has ended
  _fi_find_data found;
  long useCount = 1;
};

_fi_iterator_base::_fi_iterator_base(bool dirs)
    : directories(dirs), nameAt(0), block(new _fi_search_block) {}

_fi_iterator_base::_fi_iterator_base(bool dirs, const wchar_t* pattern)
    : directories(dirs), nameAt(0), block(new _fi_search_block) {
  if (pattern == nullptr) return;
  try {
    const size_t sep = lastSeparator(pattern);
    if (sep == std::wstring::npos) {
      path = L"./";
    } else if (sep == 0) {
      directory = L"/";
      path = L"/";
    } else {
      directory.assign(pattern, sep);
      path = directory + L"/";
    }
    nameAt = path.size();
    block->search = _fi_FindFirstFile(pattern, &block->found);
    if (block->search == nullptr) {
      path.clear();
      nameAt = 0;
    } else if (suitable()) {
      path += block->found.name;
    } else {
      // The first match is of the other kind, so go on to one that suits.
      advance();
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws. _fi_FindClose accepts a null
    // search.
    _fi_FindClose(block->search);
    delete block;
    throw;
  }
}

_fi_iterator_base::_fi_iterator_base(const _fi_iterator_base& other)
    : directories(other.directories),
      directory(other.directory),
      path(other.path),
      nameAt(other.nameAt),
      block(other.block) {
  ++block->useCount;
}

_fi_iterator_base& _fi_iterator_base::operator=(const _fi_iterator_base& other) {
  if (this == &other) return *this;
  // The directories flag is not assigned: an iterator keeps its kind.
  directory = other.directory;
  path = other.path;
  nameAt = other.nameAt;
  if (block != other.block) {
    ++other.block->useCount;
    release(block);
    block = other.block;
  }
  return *this;
}

_fi_iterator_base::~_fi_iterator_base() { release(block); }

void _fi_iterator_base::release(_fi_search_block* b) {
  if (--b->useCount > 0) return;
  _fi_FindClose(b->search);
  delete b;
}

// The search is shared, so when one copy runs it to the end, all copies are at the end.
bool _fi_iterator_base::AtEnd() const { return block->search == nullptr; }

bool _fi_iterator_base::operator==(const _fi_iterator_base& other) const {
  if (AtEnd() || other.AtEnd()) return AtEnd() == other.AtEnd();
  // Copies of one search differ once one of them has moved on, since each keeps its own path.
  return block == other.block && path == other.path;
}

bool _fi_iterator_base::suitable() const {
  const _fi_find_data& f = block->found;
  if (!directories) return f.attributes == 0;
  return f.attributes == 1 && wcscmp(f.name, L".") != 0 && wcscmp(f.name, L"..") != 0;
}

void _fi_iterator_base::advance() {
  while (block->search != nullptr) {
    if (_fi_FindNextFile(block->search, &block->found) == 0) {
      _fi_FindClose(block->search);
      // Null tells the other copies that the search is over and keeps release from closing it
      // again.
      block->search = nullptr;
      break;
    }
    if (suitable()) {
      path.resize(nameAt);
      path += block->found.name;
      return;
    }
  }
  // The end state has an empty path, the same as when nothing matched at construction.
  path.clear();
  nameAt = 0;
}

}  // namespace detail

file_iterator::file_iterator() : _fi_iterator_base(false) {}
file_iterator::file_iterator(const wchar_t* pattern) : _fi_iterator_base(false, pattern) {}
file_iterator file_iterator::operator++(int) {
  // The copy keeps the old path but shares the search, so advancing it later continues from where
  // the search then stands.
  file_iterator before(*this);
  advance();
  return before;
}

directory_iterator::directory_iterator() : _fi_iterator_base(true) {}
directory_iterator::directory_iterator(const wchar_t* pattern) : _fi_iterator_base(true, pattern) {}
directory_iterator directory_iterator::operator++(int) {
  directory_iterator before(*this);
  advance();
  return before;
}

}  // namespace kf
