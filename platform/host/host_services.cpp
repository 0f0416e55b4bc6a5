// The real work behind a few stand-in host slots: a tracked heap and a log
// capture ("Util"), a property map ("Properties") and real files ("Piff").
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <wchar.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_services.h"
#include "ovsdk_host.h"

namespace ovhost {
namespace detail {
namespace {

// State lives in function-local statics: the records' loader resets it from
// another file's static initialiser.
struct State {
  // Keyed by block address, with the size the caller asked for, so a zero-byte request is recorded
  // as 0 although one byte is really allocated.
  std::map<const void*, size_t> blocks;
  std::vector<std::string> heapErrors;
  std::vector<LogEntry> log;
  std::map<std::wstring, std::wstring> properties;
  // Streams now open. A handle is used only while it is in this set, so a closed or foreign one is
  // caught by lookup and never dereferenced.
  std::set<FILE*> files;
  std::vector<std::string> fileErrors;
  std::vector<std::string> created;
  // Counts successful opens only; failOpenAfter is compared with it.
  long opens = 0;
  long reads = 0;
  ReadHook readHook = nullptr;
  void* readHookContext = nullptr;
  PiffKnobs knobs;
};

State& state() {
  static State sState;
  return sState;
}

std::string describe(const char* what, const void* p) {
  char text[80];
  snprintf(text, sizeof text, "%s %p", what, p);
  return text;
}


// Passes a failed allocation (null) through unrecorded, so callers need no check of their own.
void* track(void* block, size_t size) {
  if (block != nullptr) state().blocks[block] = size;
  return block;
}

// Opens nothing: it turns a handle into its stream if FileOpen registered it. Otherwise, null
// included, it notes a file error and returns null, which each caller maps to its own failure
// value.
FILE* openFile(OvSDK_FileHandle file) {
  FILE* f = static_cast<FILE*>(file);
  if (state().files.count(f) == 0) {
    state().fileErrors.push_back(describe("use of unknown file handle", file));
    return nullptr;
  }
  return f;
}

}  // namespace

// At least one byte is requested, so a null result always means failure, never a zero size.
void* HeapMalloc(uint32_t size) { return track(malloc(size != 0 ? size : 1), size); }

void* HeapCalloc(uint32_t count, uint32_t size) {
  // Widened before multiplying: with a 64-bit size_t, 65536 times 65536 gives 4294967296, where
  // 32-bit arithmetic would wrap to 0.
  const size_t total = static_cast<size_t>(count) * size;
  return track(calloc(total != 0 ? total : 1, 1), total);
}

// A null *block acts as a fresh allocation. When realloc fails, *block and its record stay as they
// were, so the caller still owns the old block.
int32_t HeapRealloc(void** block, uint32_t size) {
  if (block == nullptr) return 13;  // Parameter Bad
  if (*block != nullptr && state().blocks.count(*block) == 0) {
    state().heapErrors.push_back(describe("realloc of unknown block", *block));
    return 13;
  }
  void* grown = realloc(*block, size != 0 ? size : 1);
  if (grown == nullptr) return 1;
  state().blocks.erase(*block);
  *block = track(grown, size);
  return 0;
}

// A pointer not in the map, such as one already freed, is recorded as an error and left alone, so
// a test can read the mistake from HeapErrors instead of crashing in free.
void HeapFree(void* block) {
  if (block == nullptr) return;
  auto it = state().blocks.find(block);
  if (it == state().blocks.end()) {
    state().heapErrors.push_back(describe("free of unknown block", block));
    return;
  }
  state().blocks.erase(it);
  free(block);
}

// The caller's pointer is cleared even when HeapFree rejects the block as unknown.
void HeapFreeZ(void** block) {
  if (block == nullptr) return;
  HeapFree(*block);
  *block = nullptr;
}

wchar_t* HeapStrdup(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  void* copy = malloc(bytes);
  if (copy != nullptr) memcpy(copy, text, bytes);
  return static_cast<wchar_t*>(track(copy, bytes));
}

void LogCapture(int32_t level, const wchar_t* format, va_list args) {
  // Zero-filled, so a null format logs an empty text. Output is limited to 16383 characters plus
  // the terminator.
  std::vector<wchar_t> text(16384, L'\0');
  if (format != nullptr) {
    va_list copy;
    va_copy(copy, args);
    vswprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.back() = L'\0';
  }
  state().log.push_back(LogEntry{level, text.data()});
}

// The node argument is ignored: all nodes share one map. The returned text belongs to the map and
// holds until that key is set again or deleted, or the services are reset; changes to other keys
// do not move it.
const wchar_t* PropsGetValue(void*, const wchar_t* key) {
  if (key == nullptr) return nullptr;
  auto it = state().properties.find(key);
  return it == state().properties.end() ? nullptr : it->second.c_str();
}

// A null value is stored as empty text, so the key still exists afterwards; only PropsDeleteValue
// or a reset removes it.
void PropsSetValue(void*, const wchar_t* key, const wchar_t* value) {
  if (key != nullptr) state().properties[key] = value != nullptr ? value : L"";
}

void PropsDeleteValue(void*, const wchar_t* key) {
  if (key != nullptr) state().properties.erase(key);
}

int32_t FileOpen(OvSDK_FileHandle* file, const wchar_t* path, const wchar_t* mode) {
  if (file == nullptr || path == nullptr || mode == nullptr) return 13;  // Parameter Bad
  State& s = state();
  if (s.knobs.failOpen) return 3;  // Can't Open File
  // A negative failOpenAfter turns this off. With 2, two opens succeed and the third returns 3.
  if (s.knobs.failOpenAfter >= 0 && s.opens >= s.knobs.failOpenAfter) return 3;
  const std::string name = Utf8(path);
  FILE* f = nullptr;
  if (mode[0] == L'w') {
    // Created new, never through a link or over an existing file.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? 35 : 3;  // File Already Exists
    f = fdopen(fd, "wb");
    if (f == nullptr) {
      close(fd);
      return 3;
    }
    // Writers hand over whole buffers: stdio's own 4 KiB would only split
    // each of them in two system calls.
    setvbuf(f, nullptr, _IONBF, 0);
    s.created.push_back(name);
  } else {
    // Opened with open(2), the call that blocks (on a FIFO) and where a
    // host may cancel the thread: clang takes fopen for a call that never
    // unwinds and leaves this frame no unwind entry for it, so the
    // cancellation would end the process here; open is known to unwind.
    const std::string how = Utf8(mode);
    // The flags must agree with the mode given to fdopen below: "rb+" contains a plus and so needs
    // O_RDWR.
    const bool update = how.find('+') != std::string::npos;
    int flags = O_CLOEXEC;
    if (how[0] == 'r') {
      flags |= update ? O_RDWR : O_RDONLY;
    } else if (how[0] == 'a') {
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    } else {
      // Any other first character, or an empty mode, is refused before the file system is touched.
      return 3;
    }
    const int fd = open(name.c_str(), flags, 0666);
    if (fd < 0) return 3;
    f = fdopen(fd, how.c_str());
    if (f == nullptr) {
      close(fd);
      return 3;
    }
  }
  if (f == nullptr) return 3;
  ++s.opens;
  s.files.insert(f);
  *file = f;
  return 0;
}

int32_t FileClose(OvSDK_FileHandle file) {
  FILE* f = openFile(file);
  if (f == nullptr) return 13;
  // Forgotten before closing, because the stream is gone even if fclose reports an error.
  state().files.erase(f);
  return fclose(f) == 0 ? 0 : 5;
}

int32_t FileRead(void* buffer, int32_t size, int32_t count, OvSDK_FileHandle file) {
  FILE* f = openFile(file);
  if (f == nullptr) return 0;
  State& s = state();
  // Reads are counted only while a hook is set, and before the checks below, so a read that then
  // fails or asks for nothing still counts.
  if (s.readHook != nullptr) s.readHook(++s.reads, s.readHookContext);
  if (s.knobs.failRead) return -1;
  if (size <= 0 || count <= 0) return 0;
  // Fetched after the hook has run, so a limit the hook sets applies to this very read. It counts
  // items, not bytes: with size 4, count 10 and limit 3, at most 12 bytes are read.
  const long limit = state().knobs.maxRead;
  if (limit >= 0 && count > limit) count = static_cast<int32_t>(limit);
  return static_cast<int32_t>(fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), f));
}

int32_t FileWrite(const void* buffer, int32_t size, int32_t count, OvSDK_FileHandle file) {
  FILE* f = openFile(file);
  if (f == nullptr || size <= 0 || count <= 0) return 0;
  // As in FileRead, the limit is in items and a negative one means none; it lets a test force
  // short writes.
  const long limit = state().knobs.maxWrite;
  if (limit >= 0 && count > limit) count = static_cast<int32_t>(limit);
  return static_cast<int32_t>(fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count), f));
}

int32_t FileSeek(OvSDK_FileHandle file, int32_t offset, int32_t origin) {
  FILE* f = openFile(file);
  if (f == nullptr || state().knobs.failSeek) return -1;
  return fseek(f, offset, origin) == 0 ? 0 : -1;
}

int32_t FileTell(OvSDK_FileHandle file) {
  FILE* f = openFile(file);
  if (f == nullptr || state().knobs.failTell) return -1;
  return static_cast<int32_t>(ftell(f));
}

// Measures by seeking to the end, then returns to the earlier position, so a caller can ask in the
// middle of reading.
int32_t FileSize(OvSDK_FileHandle file) {
  FILE* f = openFile(file);
  if (f == nullptr) return -1;
  const long here = ftell(f);
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, here, SEEK_SET);
  return static_cast<int32_t>(size);
}

// Blocks and streams are released before the state is replaced, since its containers hold the only
// record of them. Files created on disk stay; just the list of their names is cleared.
void ResetServices() {
  State& s = state();
  for (const auto& block : s.blocks) free(const_cast<void*>(block.first));
  for (FILE* f : s.files) fclose(f);
  s = State{};
}

}  // namespace detail

using namespace detail;

size_t LiveBlocks() { return state().blocks.size(); }
bool IsLiveBlock(const void* block) { return state().blocks.count(block) != 0; }
std::vector<std::string> HeapErrors() { return state().heapErrors; }
std::vector<LogEntry> LogEntries() { return state().log; }

void SetProperty(const wchar_t* key, const wchar_t* value) { PropsSetValue(nullptr, key, value); }
bool HasProperty(const wchar_t* key) { return PropsGetValue(nullptr, key) != nullptr; }
// A missing key and an empty value both give empty text; HasProperty tells them apart.
std::wstring Property(const wchar_t* key) {
  const wchar_t* value = PropsGetValue(nullptr, key);
  return value != nullptr ? value : L"";
}

// The reference stays valid across ResetServices, which assigns to the same object, but the knobs
// then return to their defaults.
PiffKnobs& Piff() { return state().knobs; }
void SetReadHook(ReadHook hook, void* context) {
  state().readHook = hook;
  state().readHookContext = context;
  state().reads = 0;
}
long OpenFiles() { return static_cast<long>(state().files.size()); }
std::vector<std::string> CreatedFiles() { return state().created; }
// Units above 0xFFFF become U+FFFD, so no character takes more than three bytes. For example, 0xE9
// gives C3 A9 and 0x20AC gives E2 82 AC. The text must not be null.
std::string Utf8(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
    if (c > 0xFFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::string> FileErrors() { return state().fileErrors; }

}  // namespace ovhost
