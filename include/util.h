// The class face of the utility library: namespace Util.
//
// Organised by class; each section documents one class (or one family).
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <wchar.h>

#include <atomic>
#include <deque>
#include <vector>

#include "cu_export.h"
#include "cu_threads.h"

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

// ---------------------------------------------------------------------------
// PString, Blob and StringFilter
// ---------------------------------------------------------------------------
#include <string>
#include <vector>

#include "util_streams.h"

namespace Util {

// A short 8-bit string in the length-prefixed form (a length byte, at most
// 255 characters) that also ends with a NUL byte, so the same bytes serve as
// a C string. One character is one byte: U+0000..U+00FF map to the byte of
// the same value. Copies share one array (not thread-safe).
class CU_EXPORT PString {
 public:
  // s must not be null. Throws BaseException "Unable to represent string of
  // '%d' characters" above 255 characters and "Unable to represent non-ASCII
  // character" for a unit outside U+0000..U+00FF; nothing stays allocated.
  explicit PString(const wchar_t* s);
  // The bytes of s unchanged; the same length limit and message.
  explicit PString(const char* s);
  // A copy of the length-prefixed string p (its length byte, that many
  // bytes); the terminator is added here.
  explicit PString(const unsigned char* p);

  // The characters as a NUL-terminated string, owned by the object.
  char* c_str() const;
  // The length-prefixed form, owned by the object.
  unsigned char* p_str() const;
  // Replaces out by the p[0] bytes after p's length byte, each widened
  // unsigned.
  static void PStringToC16(const unsigned char* p, std::wstring& out);

 private:
  void take(const unsigned char* chars, size_t n);

  SharedArray<unsigned char> bytes;
};

// A growable byte block with a length, read and written at byte offsets. It
// grows in steps of blockSize doubled as often as needed, and owns its
// CuMalloc block: a copy or assignment (move included) takes the block over
// and leaves the source empty. Not thread-safe.
class CU_EXPORT Blob {
 public:
  // Empty, no block yet. A blockSize of 0 cannot grow: SetLength then throws.
  explicit Blob(unsigned long blockSize);
  // Take over other's block (and block size); other is left empty.
  Blob(Blob& other);
  Blob(Blob&& other) noexcept;
  // Frees the own block, then takes over other's; self-assignment does nothing.
  Blob& operator=(Blob& other);
  Blob& operator=(Blob&& other) noexcept;
  ~Blob();

  // Frees the block; the blob is empty.
  void Free();
  // Hands the block to the caller (who frees it with CuFree); the blob is
  // empty. Null when it had none.
  void* Release();
  // Adopts block (a CuMalloc block of n bytes, now owned by the blob) after
  // freeing the own one. The blob's own block is kept, not freed; a pointer
  // into it keeps the block and moves those bytes to its start. A null
  // block leaves the blob empty.
  void SetBuffer(void* block, unsigned long n);

  void* GetPointer() const { return data; }
  unsigned long GetLength() const { return length; }
  unsigned long GetCapacity() const { return capacity; }
  // Sets the length, growing the block when needed (content kept). Throws
  // BaseException "Blob::SetLength could not allocate %lu bytes" (no block
  // yet) or "Blob::SetLength could not reallocate %lu bytes"; the blob is
  // then unchanged. Blocks are limited to what CuRealloc takes (32 bits).
  void SetLength(unsigned long n);
  // Copies up to n bytes from offset into dst; the count copied (0 from an
  // offset at or past the length).
  unsigned long Read(void* dst, unsigned long offset, unsigned long n) const;
  // Copies n bytes from src to offset, extending the length first when
  // needed (the bytes of a gap are undefined); src may lie in the blob's own
  // block. Throws as SetLength, before anything is copied.
  void Write(const void* src, unsigned long offset, unsigned long n);

 private:
  void takeOver(Blob& other);
  [[noreturn]] void failGrowth(unsigned long bytes) const;

  unsigned long blockSize;
  void* data;
  unsigned long capacity;
  unsigned long length;
};

// One rule of a StringFilter: a compiled expression and whether texts it
// matches are let through (include) or refused.
struct Pattern;

// Decides whether a wide text passes a one-line list of comma-separated
// rules, taken in order: "+" and "-" drop every rule so far
// and make the default accept or reject; "-expr" refuses texts that expr
// matches anywhere, "+expr" or a bare "expr" accepts them. A non-empty
// rule list starts from rejecting. Expressions are PCRE patterns matched
// on the low bytes of the text (as CuPRegex does). Not copyable.
class CU_EXPORT StringFilter {
 public:
  // A null or empty rule list accepts every text. Throws CuPRegex::exception when
  // a rule does not compile (nothing stays allocated).
  explicit StringFilter(const wchar_t* rules);
  ~StringFilter();
  StringFilter(const StringFilter&) = delete;
  StringFilter& operator=(const StringFilter&) = delete;

  // Drops every rule; the default stays.
  void clear();
  // Whether text passes; a null text is the empty text. A rule whose match
  // stops with a PCRE error (out of backtracking room) counts as matching for an
  // exclude rule and as not matching for an include rule, so such a text
  // is never let through by it.
  bool Match(const wchar_t* text) const;

 private:
  long rejectByDefault;
  std::vector<SharedPtr<Pattern>>* patterns;
};

}  // namespace Util

// ---------------------------------------------------------------------------
// Lock classes and the blocking queue
// ---------------------------------------------------------------------------
//
// Built on the thread functions of cu_threads.h. None of these can be copied
// or assigned: each owns thread objects that only it may close.

namespace Util {

// A recursive mutex: the owning thread may acquire it again, and must release
// it once per acquire.
class CU_EXPORT Mutex {
 public:
  // Throws MutexException "Failed to create mutex".
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Waits for the mutex; 0, or throws MutexException "Failed to acquire mutex\n".
  int acquire();
  // Gives up one hold; the status of the thread function (never throws).
  int release();

  // The scoped acquirer: holds the mutex once from construction to destruction.
  class CU_EXPORT Acquire {
   public:
    // Acquires m as acquire() does; when that throws, nothing is held.
    explicit Acquire(Mutex& m);
    // A second hold of the same mutex by the same thread; each copy releases
    // its own hold.
    Acquire(const Acquire& other);
    Acquire& operator=(const Acquire&) = delete;
    ~Acquire();

   private:
    Mutex* mutex;
  };

 private:
  ThreadHandle handle;
};

// Many readers or one writer. A writer waits for the readers present to
// leave; readers that come while a writer waits or writes wait for it. A
// thread holding one kind of hold must not ask for the other. Every failure
// throws BaseException after giving back what the call had taken.
class CU_EXPORT ReaderWriterLock {
 public:
  // Throws "ReaderWriterLock could not create mutex" or "... create event".
  ReaderWriterLock();
  ~ReaderWriterLock();
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  // Takes a read hold; the status of the final release of the gate.
  int AcquireRead();
  // Takes the write hold (waits for readers to leave); 0.
  int AcquireWrite();
  // Gives up the hold this thread has, read or write; the final status.
  int Release();

 private:
  ThreadHandle gate;
  ThreadHandle noReaders;
  ThreadHandle readerLock;
  // Read without a lock in Release.
  std::atomic<int32_t> writing;
  int32_t readers;
};

}  // namespace Util

// A thread-safe first-in first-out queue of pointers, which it never frees
// or follows. remove() waits for an item while the queue is blocking; after
// kill() it stays dead: additions are dropped and removals give null.
class CU_EXPORT BlockingQueue {
 public:
  // Throws Util::BaseException "BlockingQueue could not create event" or
  // "BlockingQueue could not create mutex".
  BlockingQueue();
  // Drops the items, wakes any waiter, closes the thread objects. No other
  // thread may be inside an operation of the queue then.
  ~BlockingQueue();
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // Appends item unless the queue is dead; the unlock status.
  int add(void* item);
  // The oldest item; null when dead, or when empty and not blocking.
  void* remove();
  // Sets the blocking mode (false wakes waiting removers); the previous mode.
  bool setBlocking(bool b);
  // Drops every item and kills the queue for good; the unlock status.
  int kill();
  // Appends every item, oldest first, to out (not cleared) and empties the
  // queue, dead or not, without waiting; the unlock status.
  int getElements(std::vector<void*>& out);

 private:
  bool blocking;
  bool dead;
  std::deque<void*> items;
  ThreadHandle event;
  ThreadHandle mutex;
};
