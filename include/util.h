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
