// The stream classes of the Util face: reference-counted stream handles over
// files and memory, the buffered text and binary readers and writers, the
// stream tokenizer and canonical file names.
//
// A stream handle is copied by value; copies share the resource (descriptor,
// block) and the last copy releases it. Failures throw Util::BaseException
// or a subclass (Util::FileException for files), declared in util.h.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <wchar.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cu_export.h"

namespace Util {

// How a stream stores characters as bytes; fixed when the stream is made.
enum StreamType : long {
  TypeDefault = 0,  // the opener chooses a real type
  TypeDetect = 1,   // from the byte-order mark (reading, appending)
  TypeBinary = 2,   // a character is a 16-bit unit, most significant byte first
  TypeAscii = 3,    // one byte per character; the byte 0xFF reads as end of input
  TypeUTF8 = 4,     // 1 to 3 bytes; the lead byte 0xFF reads as end of input
  TypeUTF8BOM = 5,  // as TypeUTF8; a file carries the mark EF BB BF
  TypeUTF16BE = 6,  // mark FE FF
  TypeUTF16LE = 7   // mark FF FE
};

// ---------------------------------------------------------------------------
// Reference counting
// ---------------------------------------------------------------------------

// The use counter shared by all copies of one handle. Not atomic: the copies
// of one handle stay on one thread.
class CU_EXPORT ReferenceCount {
 public:
  ReferenceCount();
  ReferenceCount(const ReferenceCount& other);
  // Releases this copy's counter, then shares the other's. Self-assignment
  // and assignment between copies of one handle change nothing.
  ReferenceCount& operator=(const ReferenceCount& other);
  virtual ~ReferenceCount();

  // True when this copy is the only holder of the resource.
  bool IsLastReference() const { return count != nullptr && *count == 1; }
  // True when both are copies of one handle.
  bool SharesWith(const ReferenceCount& other) const { return count == other.count; }

 protected:
  long* count;
};

namespace detail {
// Subtracts 1 from *count (null allowed) and clears count; when that was the
// last holder, frees the counter and returns true: the owner deletes the object.
CU_EXPORT bool ReleaseSharedCount(long*& count);
}  // namespace detail

namespace detail {
// The counting behind SharedPtr and SharedArray; isArray picks delete[].
template <typename T, bool isArray>
class SharedOwner {
 public:
  T* get() const { return ptr_; }
  long use_count() const { return count_ ? *count_ : 0; }

 protected:
  SharedOwner() : ptr_(nullptr), count_(nullptr) {}
  explicit SharedOwner(T* p) : ptr_(p), count_(nullptr) {
    try {
      count_ = new long(1);
    } catch (...) {
      destroy(p);
      throw;
    }
  }
  SharedOwner(const SharedOwner& o) : ptr_(o.ptr_), count_(o.count_) {
    if (count_) ++*count_;
  }
  SharedOwner& operator=(const SharedOwner& o) {
    if (count_ != o.count_) {
      release();
      ptr_ = o.ptr_;
      count_ = o.count_;
      if (count_) ++*count_;
    }
    return *this;
  }
  ~SharedOwner() { release(); }

 private:
  static void destroy(T* p) {
    if constexpr (isArray) {
      delete[] p;
    } else {
      delete p;
    }
  }
  void release() {
    if (ReleaseSharedCount(count_)) destroy(ptr_);
    ptr_ = nullptr;
  }
  T* ptr_;
  long* count_;
};
}  // namespace detail

// Shared owner of one heap object (made with new). Not thread-safe.
template <typename T>
class SharedPtr : public detail::SharedOwner<T, false> {
 public:
  SharedPtr() = default;
  explicit SharedPtr(T* p) : detail::SharedOwner<T, false>(p) {}
  T& operator*() const { return *this->get(); }
  T* operator->() const { return this->get(); }
};

// Shared owner of an array made with new[]. Not thread-safe.
template <typename T>
class SharedArray : public detail::SharedOwner<T, true> {
 public:
  SharedArray() = default;
  explicit SharedArray(T* p) : detail::SharedOwner<T, true>(p) {}
  T& operator[](size_t i) const { return this->get()[i]; }
};

// ---------------------------------------------------------------------------
// Stream base
// ---------------------------------------------------------------------------

class CU_EXPORT Stream : public ReferenceCount {
 public:
  ~Stream() override;

  // Writes all n bytes and returns n, or throws.
  virtual long BlockWrite(const void* data, long n) = 0;
  // Reads up to n bytes: the number read, 0 at the end. Fewer than n is
  // normal (a socket); failures throw.
  virtual long BlockRead(void* data, long n) = 0;
  // whence 0 start, 1 current, 2 end. Default: -1, nothing moves.
  virtual long Seek(long offset, long whence);
  // The byte position. Default: -1.
  virtual long Tell();

  // Copies what remains of src into dst: raw (through buf, or a block of
  // bufSize bytes when buf is null) when both have one type or dst is
  // TypeBinary; otherwise line by line, decoded by src's type and encoded by
  // dst's, every line ending with dst's line end.
  static void Copy(Stream& dst, Stream& src, long bufSize, void* buf);

  long streamType;    // a StreamType
  long crlf;          // not 0: text writers end lines with CR LF
  long randomAccess;  // not 0: Seek and Tell work

 protected:
  explicit Stream(long type = TypeDefault, long crlfFlag = 0, long randomAccessFlag = 0);
  Stream(const Stream&) = default;
  Stream& operator=(const Stream&) = default;
};

// ---------------------------------------------------------------------------
// Memory stream
// ---------------------------------------------------------------------------

// A stream over a memory block that grows on writing. Copies share block,
// size and position; the last copy frees the block. Failures throw
// Util::BaseException with texts beginning "MemStream".
class CU_EXPORT MemStream : public Stream {
 public:
  enum Mode { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2, Append = 3 };

  // Blocks are plain operator new allocations; Block owns one.
  struct BlockDeleter {
    void operator()(unsigned char* p) const noexcept { ::operator delete(p); }
  };
  using Block = std::unique_ptr<unsigned char, BlockDeleter>;
  // A new block of size bytes (uninitialised).
  static Block NewBlock(unsigned long size);

  struct Data {
    unsigned char* buffer;
    long capacity;
    long size;
    long position;
    long mode;
    // Grows the block to hold needed bytes (doubling); throws when too large.
    void Expand(long needed);
  };

  // Takes over block (size bytes; block is left empty). Position 0, or the
  // end in Append mode. Random access; streamType as given.
  MemStream(Block block, unsigned long size, long mode, long streamType);
  // The same over a new block holding a copy of bytes.
  MemStream(const unsigned char* bytes, unsigned long size, long mode, long streamType);
  // An empty stream; writable modes start with 65,536 bytes of room.
  // TypeDefault becomes TypeUTF16BE. Not random access.
  MemStream(long mode, long streamType);
  MemStream(const MemStream& other);
  // Releases this copy's block when it is the last holder, then shares other's.
  MemStream& operator=(const MemStream& other);
  ~MemStream() override;

  // A negative n writes (reads) nothing and returns 0.
  long BlockWrite(const void* src, long n) override;
  long BlockRead(void* dst, long n) override;
  // The new position. Bytes brought in by a seek past the size read as 0.
  long Seek(long offset, long whence) override;
  long Tell() override;
  // Bytes of content; 0 without a data record (never throws).
  long Size() const;
  // Bytes allocated.
  long Capacity() const;
  // Hands the block to the caller (free it with MemStream::BlockDeleter or
  // ::operator delete); stores its size in *size when size is not null. The
  // stream stays usable, empty and without a block.
  unsigned char* Release(long* size);

 private:
  Data& checked() const;
  void releaseData();
  Data* data;
};

// ---------------------------------------------------------------------------
// File stream
// ---------------------------------------------------------------------------

// A stream over a named file (opened with a whole-file lock: shared for
// reading, exclusive for writing and appending) or a standard handle.
// Every write of a named file goes to its end. Failures throw
// Util::FileException naming the file.
class CU_EXPORT File : public Stream {
 public:
  enum StdFile { StdIn = 0, StdOut = 1, StdErr = 2 };

  // Type of a File written with TypeDefault (and appended with TypeDetect
  // when the file is missing): TypeUTF8.
  static long sDefaultWriteType;
  // Type of a File appended with TypeDefault: TypeDetect.
  static long sDefaultAppendType;

  // mode: 'r' read, 'a' append, anything else write (truncating); only its
  // first character counts. "stdin", "stdout", "stderr" name the standard
  // handles whatever the mode. Waits while another holder keeps a
  // conflicting lock.
  File(const wchar_t* name, const wchar_t* mode, long streamType);
  // A standard handle (TypeAscii, not random access); another value gives a
  // File without a file, on which every read and write fails.
  explicit File(StdFile which);
  File(const File& other);
  // Closes this copy's descriptor when it is the last holder, then shares
  // other's.
  File& operator=(const File& other);
  ~File() override;

  long BlockWrite(const void* data, long n) override;
  long BlockRead(void* data, long n) override;
  // Returns 1.
  long Seek(long offset, long whence) override;
  long Tell() override;
  // Length in bytes; the position is unchanged.
  long GetLength() const;
  // Cuts the file at the current position; returns 0.
  long Truncate() const;

  std::wstring name;   // as given ("stdin", "stdout", "stderr" for a handle)
  int handle;          // descriptor, -1 for none
  long owned;          // 1 when opened by name
  long typeFromStart;  // 1 when a byte-order mark was found and skipped

 private:
  void closeIfLast();
};

// ---------------------------------------------------------------------------
// Stream buffers
// ---------------------------------------------------------------------------

namespace detail {

// The byte mechanics that StreamBuffer and StreamBuffer8 share: one buffer
// for both directions over a Stream that outlives it, raw bytes and the
// integer readers. Not a face of its own; use one of the two classes.
class CU_EXPORT ByteBuffer {
 public:
  virtual ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  long GetStreamType() const;
  virtual long IsRandomAccess();
  // Writes the pending output (discarded when the write throws).
  void Flush();
  // Flushes, drops everything buffered, seeks the stream: its result.
  virtual long Seek(long offset, long whence);
  // The stream's position less the unread buffered bytes (flush first after
  // writing).
  virtual long Tell();

  // Raw bytes: the buffered ones, then the rest straight from the stream,
  // reading until n bytes came or the stream ended. StreamBuffer leaves the
  // push-back for the next ReadChar; StreamBuffer8 delivers it first. The
  // bytes delivered.
  long Read(void* dst, long n);
  // Raw bytes; more than the buffer holds go straight to the stream.
  void WriteBinary(const void* src, long n);
  // All unread buffered bytes (refilling first when none), counted as read;
  // null at the end of input. Valid until the next operation.
  const unsigned char* GetNextBuffer(long* length);
  // The unread buffered bytes (refilling with one read when none) without
  // consuming them; null at the end of input. Valid until the next operation.
  const unsigned char* PeekBuffer(long* length);
  // Counts the first n of the bytes PeekBuffer showed as read.
  void Consume(long n);
  // The number of unread buffered bytes; never reads.
  long BufferedCount() const { return readEnd - readPtr; }

  // The last result of ReadChar.
  long GetLastChar() const { return lastChar; }

  // Integer readers: the whole values read (a trailing partial value is
  // consumed). LE: least significant byte first; HE: most significant first;
  // plain: by byteOrder (0 = LE).
  long ReadLEUInt16(uint16_t* v, long count);
  long ReadLEInt16(int16_t* v, long count);
  long ReadHEUInt16(uint16_t* v, long count);
  long ReadHEInt16(int16_t* v, long count);
  long ReadUInt16(uint16_t* v, long count);
  long ReadInt16(int16_t* v, long count);
  long ReadLEUInt32(uint32_t* v, long count);
  long ReadLEInt32(int32_t* v, long count);
  long ReadHEUInt32(uint32_t* v, long count);
  long ReadHEInt32(int32_t* v, long count);
  long ReadUInt32(uint32_t* v, long count);
  long ReadInt32(int32_t* v, long count);

 protected:
  // size 0 means 16,384 bytes. With rawPushBack the push-back byte also
  // feeds Read and the integer readers. With separateSides reading and
  // writing have a buffer of size bytes each, and a write keeps what was
  // read ahead (a stream that cannot seek, such as a socket, would lose it).
  ByteBuffer(Stream& stream, long size, bool rawPushBack, bool separateSides = false);

  // count limited to 0 .. LONG_MAX / width, so count * width cannot overflow.
  static long clampCount(long count, long width);

  // The line readers of both faces read pieces of this many units.
  static constexpr long kLinePiece = 1024;
  // The line mechanics the two faces share, for StreamBuffer with wchar_t
  // and StreamBuffer8 with char. Up to room units into buf, stopping at a
  // unit 0, the end of input (for bytes also 0xFF) or the non-empty
  // terminator: 1 when the terminator was seen, else 0.
  template <class Buffer, class Ch>
  static long readToTerminator(Buffer& b, Ch* buf, long room, const Ch* terminator, long* stored);
  // Closes a line of n units in buf; returns seen (1 when its end was seen).
  template <class Ch>
  static long endLine(Ch* buf, long n, long* stored, long seen) {
    buf[n] = 0;
    *stored = n;
    return seen;
  }
  // A line of any length by pieces of kLinePiece with b.readLine.
  template <class Buffer, class Ch>
  static long readLinePieces(Buffer& b, std::basic_string<Ch>& line, const Ch* terminator);

  bool fill();
  long nextByte() {
    if (readPtr == readEnd && !fill()) return -1;
    return *readPtr++;
  }
  long readExact(unsigned char* dst, long n);
  void putByte(unsigned char b) {
    if (writePtr == writeEnd) Flush();
    *writePtr++ = b;
  }
  // Before a write on a shared buffer: the read-ahead is given up.
  void dropReadAhead() {
    if (separateSides) return;
    readPtr = readEnd;
    pushBack = -1;
  }

  Stream* stream;
  long size;
  unsigned char* buffer;
  unsigned char* readPtr;
  unsigned char* readEnd;
  unsigned char* writeBase;
  unsigned char* writePtr;
  unsigned char* writeEnd;
  long lastChar;
  long pushBack;
  long byteOrder;
  const bool separateSides;

 private:
  long readSwap16(void* v, long count, bool msbFirst);
  long readSwap32(void* v, long count, bool msbFirst);

  const bool rawPushBack;
};

}  // namespace detail

// Buffered wide text and binary integers over a Stream that outlives it.
// One buffer serves both directions: a write drops the read-ahead and the
// push-back, a refill writes the pending output first (the separate-sides
// mode of BufferedSocket keeps the read-ahead instead). Pending output is
// lost unless Flush is called before the buffer goes away. Not copyable. The
// raw byte calls, Flush, Seek, Tell and the integer readers are those of
// detail::ByteBuffer.
class CU_EXPORT StreamBuffer : public detail::ByteBuffer {
 public:
  // size 0 means 16,384 bytes.
  explicit StreamBuffer(Stream& stream, long size = 0);
  ~StreamBuffer() override;

 protected:
  // Reading and writing with separate buffers of size bytes each: writes
  // keep the read-ahead. For streams that cannot seek (BufferedSocket).
  struct SeparateSides {};
  StreamBuffer(Stream& stream, long size, SeparateSides);

 public:

  // One character encoded by the stream type. Throws "Unknown Stream Type %d"
  // for TypeDefault, TypeDetect and unknown types.
  void WriteChar(wchar_t c);
  // The characters up to the NUL, or the first n (none when n < 1). With the
  // stream's crlf flag, a '\n' not preceded by '\r' in the same call is
  // written as CR LF.
  void Write(const wchar_t* s);
  void Write(const wchar_t* s, long n);
  // s, then terminator, or (CR when crlf) LF when terminator is null.
  void WriteLine(const wchar_t* s, const wchar_t* terminator = nullptr);
  // Formatted (16,384-character scratch) and written; the formatter's result.
  int Print(const wchar_t* format, ...);
  // n blanks, then as Print.
  int IndentPrint(long n, const wchar_t* format, ...);

  // One character, -1 at the end of input (in TypeAscii and the UTF-8 types
  // the byte 0xFF also reads as -1, and reading goes on after it). Throws
  // "Invalid Stream Type %d" or "Invalid UTF8 multibyte char found".
  long ReadChar();
  // One line into buf (always terminated unless size < 1): 1 when its end was
  // seen (CR, LF, CR LF, or terminator), 0 at the end of input (a byte 0xFF
  // of TypeAscii and the UTF-8 types included), at a character 0, or with
  // size - 1 characters stored. size < 1 touches nothing.
  long ReadLine(wchar_t* buf, long size, const wchar_t* terminator = nullptr);
  // One line of any length into line: 1, or 0 at the end of input.
  long ReadLine(std::wstring& line, const wchar_t* terminator = nullptr);
  // Appends every character up to the end of input (characters 0 too; in
  // TypeAscii and the UTF-8 types a byte 0xFF also ends it).
  void ReadAll(std::wstring& text);

  // Integer writers; they return count. Byte orders as for the readers.
  long WriteLEUInt16(const uint16_t* v, long count);
  long WriteLEInt16(const int16_t* v, long count);
  long WriteHEUInt16(const uint16_t* v, long count);
  long WriteHEInt16(const int16_t* v, long count);
  long WriteUInt16(const uint16_t* v, long count);
  long WriteInt16(const int16_t* v, long count);
  long WriteLEUInt32(const uint32_t* v, long count);
  long WriteLEInt32(const int32_t* v, long count);
  long WriteHEUInt32(const uint32_t* v, long count);
  long WriteHEInt32(const int32_t* v, long count);
  long WriteUInt32(const uint32_t* v, long count);
  long WriteInt32(const int32_t* v, long count);

 private:
  friend class StreamTokenizer;
  friend class detail::ByteBuffer;
  long readCharSlow();
  long readLine(wchar_t* buf, long size, const wchar_t* terminator, long* stored);
  void putBytes(const unsigned char* p, long n);
  long writeSwap16(const void* v, long count, bool msbFirst);
  long writeSwap32(const void* v, long count, bool msbFirst);
};

// Formats into a 16,384-character scratch buffer as the string forms do and
// writes the text with sb.Write. The formatter's result.
CU_EXPORT int VPrintf(StreamBuffer& sb, const wchar_t* format, va_list args);
CU_EXPORT int Printf(StreamBuffer& sb, const wchar_t* format, ...);

// The 8-bit counterpart for TypeBinary and TypeAscii streams: one byte per
// character, the push-back also feeds raw and integer reads, and 0xFF is an
// ordinary byte for ReadChar. Not copyable. Not a StreamBuffer: it shares
// only the byte mechanics of detail::ByteBuffer.
class CU_EXPORT StreamBuffer8 : public detail::ByteBuffer {
 public:
  // Throws "StreamBuffer8 only works with Ascii and Binary streams" for any
  // other stream type.
  explicit StreamBuffer8(Stream& stream, long size = 0);
  ~StreamBuffer8() override;

  void WriteChar(char c);
  // With the crlf flag, an LF not preceded by CR in the same call is written
  // as CR LF.
  void Write(const char* s);
  void Write(const char* s, long n);
  void WriteLine(const char* s, const char* terminator = nullptr);

  // The push-back byte, else the next byte (0 to 255), -1 at the end.
  long ReadChar();
  // As StreamBuffer::ReadLine, on bytes; a byte 0 or 0xFF also stops the
  // line with 0 (consumed, not stored).
  long ReadLine(char* buf, long size, const char* terminator = nullptr);
  long ReadLine(std::string& line, const char* terminator = nullptr);
  // Appends bytes up to the end of input or a byte 0xFF (consumed, not
  // appended).
  void ReadAll(std::string& text);

 private:
  friend class detail::ByteBuffer;
  long readLine(char* buf, long size, const char* terminator, long* stored);
};

// Splits the text of a StreamBuffer (not owned; it must outlive the
// tokenizer) into tokens separated by any character of a delimiter set.
// The character 0 always counts as a delimiter.
class CU_EXPORT StreamTokenizer {
 public:
  explicit StreamTokenizer(StreamBuffer& source);
  // The next character that is not a delimiter (consumed), -1 at the end.
  long nextChar(const wchar_t* delimiters) const;
  // The next token (empty at the end of input); the delimiter ending it is
  // consumed.
  const std::wstring& NextToken(const wchar_t* delimiters);
  // Skips delimiters: 0 at the end of input, else 1 with the next character
  // pushed back into the source.
  long HasMoreTokens(const wchar_t* delimiters) const;

 private:
  StreamBuffer* source;
  std::wstring token;
};

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

// A path kept in canonical form: '/' the only separator, never doubled, "."
// and ".." folded, absolute, a volume name's ':' followed by '/', no trailing
// '/' except on "/" and a volume root. The accessors never touch the file
// system. Copies are independent values.
class CU_EXPORT Filename {
 public:
  // The empty text.
  Filename();
  // canonical(path, fromCwd); throws Util::BaseException "Illegal path: %ls".
  explicit Filename(const wchar_t* path, bool fromCwd = false);
  Filename(const Filename&) = default;
  Filename& operator=(const Filename&) = default;

  // Replaces the text by canonical(path, false); on failure the old text stays.
  void Assign(const wchar_t* path);
  // Joins part with a '/' and folds the result; a null part changes nothing.
  // On failure the object keeps the joined, unfolded text.
  Filename& Append(const wchar_t* part);

  // The directory part ("." when there is no '/'; a root keeps its '/').
  std::wstring GetPath() const;
  // The last component.
  std::wstring GetNameAndExt() const;
  // The last component without its extension.
  std::wstring GetName() const;
  // From the last '.' of the last component, dot included; else empty.
  std::wstring GetExtension() const;
  // Removes up to count components from the end; returns them, last first,
  // joined with '/'.
  std::wstring PopNameAndExt(long count);
  static wchar_t GetSeparator();

  // The canonical form of path (null gives the empty text). Relative input is
  // resolved against the working directory when fromCwd, else the root.
  // Throws Util::BaseException "Illegal path: %ls" for a ".." above the root
  // and for a working directory that cannot be read or decoded.
  static std::wstring canonical(const wchar_t* path, bool fromCwd);

  const std::wstring& Text() const { return path; }
  const wchar_t* c_str() const { return path.c_str(); }

  std::wstring path;
};

// ---------------------------------------------------------------------------
// File information
// ---------------------------------------------------------------------------

// One file system entry by path. The system's information is read once, on
// the first checkStats (or ListFiles); a missing entry is no failure:
// exists says so.
class CU_EXPORT FileInfo {
 public:
  explicit FileInfo(const wchar_t* path);
  // directory, '/', name; exists starts true.
  FileInfo(const wchar_t* directory, const wchar_t* name);

  // stat of path, once per object (later calls do nothing).
  void checkStats();
  // The text after the last '/' of path (the whole path without one; empty
  // when it ends with '/'). Points into path.
  const wchar_t* GetBaseName() const;
  // New vector (caller deletes) of the names of a directory's entries, as
  // the system gives them, without "." and ".."; names that are not valid
  // UTF-8 are left out. Empty for a missing path or one that is no directory.
  std::vector<std::wstring>* ListFiles();

  std::wstring path;
  bool statsRead;
  bool exists;
  struct stat stats;
};

}  // namespace Util

// ---------------------------------------------------------------------------
// Wildcard file iterators and the paged file reader (namespace kf)
// ---------------------------------------------------------------------------
//
// Paths are wide and reach the OS as UTF-8; entry names whose bytes are not
// UTF-8 are skipped. Nothing here throws except the standard allocation
// failure.

namespace kf {

// The path separator "/", and a second accepted one (the same here). Where a
// separator is looked for, the first character of either counts.
CU_EXPORT extern const wchar_t* _fi_sep;
CU_EXPORT extern const wchar_t* _fi_sep_alt;

// One found entry.
struct _fi_find_data {
  long attributes = 0;  // 1 for a directory (stat, links followed), else 0
  // The entry's name, terminated; a listed name (255 bytes at most) always
  // fits, as it decodes to no more units than it has bytes.
  wchar_t name[256] = {};
};

// One open search over one directory; opaque.
struct _fi_priv_data;

// Opens the directory of pattern (its text up to the last separator; "." when
// there is none) and stores the first entry whose name matches the rest.
// The search, or null when the directory cannot be opened or nothing matches
// (nothing stays open then). Close with _fi_FindClose.
CU_EXPORT _fi_priv_data* _fi_FindFirstFile(const wchar_t* pattern, _fi_find_data* found);
// Stores the next match: 1, or 0 when the directory has no more entries.
CU_EXPORT int _fi_FindNextFile(_fi_priv_data* search, _fi_find_data* found);
// Closes the directory and deletes the search (null allowed); 1.
CU_EXPORT int _fi_FindClose(_fi_priv_data* search);
// Whole-name wildcard match, code unit by code unit: '?' is any one
// character; '*' any run of characters, but only where at least one character
// is left (so "a*" does not match "a", and "*" matches every non-empty name).
// Runs in time proportional to the product of the lengths.
CU_EXPORT bool iswild(const wchar_t* pattern, const wchar_t* name);

namespace detail {
struct _fi_search_block;

// The shared mechanics of the two iterators: the pattern's directory, the
// path of the current entry, and the search shared by all copies (moving one
// copy moves them all; each keeps its own last path).
class CU_EXPORT _fi_iterator_base {
 public:
  // The current entry's path (directory prefix and name); empty at the end.
  const wchar_t* operator*() const { return path.c_str(); }
  const std::wstring& GetPath() const { return path; }
  // The current entry's name (the end of its path).
  const wchar_t* GetName() const { return path.c_str() + nameAt; }
  // The directory part of the pattern ("" when it had no separator).
  const std::wstring& GetDirectory() const { return directory; }
  // True once the shared search has run out.
  bool AtEnd() const;
  // Equal when both are at the end, or share one search and one path.
  bool operator==(const _fi_iterator_base& other) const;
  bool operator!=(const _fi_iterator_base& other) const { return !(*this == other); }

 protected:
  explicit _fi_iterator_base(bool directories);
  _fi_iterator_base(bool directories, const wchar_t* pattern);
  _fi_iterator_base(const _fi_iterator_base& other);
  _fi_iterator_base& operator=(const _fi_iterator_base& other);
  ~_fi_iterator_base();
  // Moves to the next suitable entry, or to the end.
  void advance();

 private:
  bool suitable() const;
  static void release(_fi_search_block* b);

  bool directories;
  std::wstring directory;
  std::wstring path;
  size_t nameAt;
  _fi_search_block* block;
};
}  // namespace detail

// The entries of one directory that match a pattern and are not directories.
class CU_EXPORT file_iterator : public detail::_fi_iterator_base {
 public:
  // The end iterator.
  file_iterator();
  // Starts a search such as L"dir/*.txt" and stands on the first match.
  explicit file_iterator(const wchar_t* pattern);
  file_iterator(const file_iterator& other) = default;
  file_iterator& operator=(const file_iterator& other) = default;
  void next() { advance(); }
  file_iterator& operator++() {
    advance();
    return *this;
  }
  file_iterator operator++(int);
};

// The same for subdirectories ("." and ".." never come).
class CU_EXPORT directory_iterator : public detail::_fi_iterator_base {
 public:
  directory_iterator();
  explicit directory_iterator(const wchar_t* pattern);
  directory_iterator(const directory_iterator& other) = default;
  directory_iterator& operator=(const directory_iterator& other) = default;
  void next() { advance(); }
  directory_iterator& operator++() {
    advance();
    return *this;
  }
  directory_iterator operator++(int);
};

class mapfile;

// A byte position in a mapfile. An iterator with an owner holds one lock on
// the page it stands on (none past the last page); copies take their own.
// Iterators must not outlive their mapfile's close().
class CU_EXPORT mapfile_iterator {
 public:
  mapfile_iterator();
  // Stands at offset (0..4095) of slot's page; locks it when owner is set.
  mapfile_iterator(wchar_t** slot, const mapfile* owner, long offset);
  mapfile_iterator(const mapfile_iterator& other);
  mapfile_iterator& operator=(const mapfile_iterator& other);
  ~mapfile_iterator();

  mapfile_iterator& operator++();
  mapfile_iterator& operator--();
  mapfile_iterator operator++(int);
  mapfile_iterator operator--(int);

  // The byte at this position; 0 past the end or without an owner.
  unsigned char operator*() const;
  // The position in the file: page index x 4096 + offset; -1 without an owner.
  long position() const;
  bool operator==(const mapfile_iterator& other) const {
    return slot == other.slot && offset == other.offset;
  }
  bool operator!=(const mapfile_iterator& other) const { return !(*this == other); }

 private:
  friend class mapfile;
  friend CU_EXPORT mapfile_iterator operator+(const mapfile_iterator& it, long n);
  friend CU_EXPORT mapfile_iterator operator-(const mapfile_iterator& it, long n);
  void lockHeld() const;
  void unlockHeld() const;

  wchar_t** slot;
  const mapfile* owner;
  long offset;
};

// New iterators n positions further or back; the caller keeps positions
// within 0 and the file's size.
CU_EXPORT mapfile_iterator operator+(const mapfile_iterator& it, long n);
CU_EXPORT mapfile_iterator operator-(const mapfile_iterator& it, long n);

// A read-only file loaded in pages of 4,096 bytes on demand. A page stays
// while locked; an unlocked page keeps its buffer for reuse, oldest first.
class CU_EXPORT mapfile {
 public:
  static constexpr long kPageBytes = 4096;

  mapfile();
  // Closes.
  ~mapfile();
  mapfile(const mapfile&) = delete;
  mapfile& operator=(const mapfile&) = delete;

  // Closes what was open, then opens path, which must be a regular file.
  // True on success; on failure the mapfile stays closed.
  bool open(const wchar_t* path);
  // Frees every page and closes the file; nothing when closed.
  void close();
  bool is_open() const { return file != nullptr; }
  long GetSize() const { return size; }

  // Use-count operations on one page; slots outside the file's pages are
  // ignored. A first lock reads the page (zero-filled past a short read).
  void lock(wchar_t** slot) const;
  void unlock(wchar_t** slot) const;

  // Iterators at position 0 and at the size, each holding its lock.
  mapfile_iterator begin() const;
  mapfile_iterator end() const;

  // For inspection: the slot of page index, its use count (-1 without a
  // buffer), its buffer, and how many buffers wait for reuse.
  wchar_t** GetSlot(long page) const { return pages + page; }
  long GetUseCount(long page) const;
  const wchar_t* GetPageBuffer(long page) const { return pages[page]; }
  size_t GetFreePageCount() const { return freePages.size(); }

 private:
  friend class mapfile_iterator;
  bool holds(wchar_t** slot) const;

  FILE* file;
  long size;
  wchar_t** pages;
  wchar_t** pagesEnd;
  mutable std::list<wchar_t**> freePages;
};

}  // namespace kf

// ---------------------------------------------------------------------------
// Directory watcher
// ---------------------------------------------------------------------------

namespace Util {

// Detects changes in a directory tree by polling: each comparison takes a
// new snapshot and reports what was added, modified or removed since the one
// before. A filter decides entry by entry what is recorded and where the walk
// descends. Depth costs no call stack; the walk holds one descriptor per
// level, and a directory it cannot open (past the process's descriptor
// limit, too) is an empty level. Symbolic links are followed except back to
// a directory the walk is already inside; names that are not UTF-8 are left
// out. Used from one thread at a time.
class CU_EXPORT DirectoryWatcher {
 public:
  class Snapshot;
  // What is kept of one path.
  struct SnapshotEntry {
    long mtime = 0;        // whole seconds; 0 when stat failed
    long isDirectory = 0;  // 1 when stat says directory
    SharedPtr<Snapshot> children;  // set when the walk descended into it
  };
  // The entries of one directory by full path (parent path, '/', name as the
  // system gave it), in code-unit order.
  class CU_EXPORT Snapshot : public std::map<std::wstring, SnapshotEntry> {
   public:
    Snapshot() = default;
    Snapshot(const Snapshot&) = default;
    Snapshot& operator=(const Snapshot&) = default;
    // Releases deep levels without one call frame per level.
    ~Snapshot();
  };

  // 0 leaves the entry out; otherwise bit 1 records it, bit 2 descends into
  // it when it is a directory. Called before the entry's stat, with the
  // watcher's userData; depth 0 is directly inside the root.
  typedef int (*Filter)(FileInfo& entry, int depth, void* userData);
  // event 1 added, 2 modified, 3 removed.
  typedef void (*ComparisonCallback)(int event, const wchar_t* path, int depth, void* userData);
  typedef void (*IterationCallback)(const wchar_t* path, long isDirectory, int depth, void* userData);

  static constexpr int kAdded = 1;
  static constexpr int kModified = 2;
  static constexpr int kRemoved = 3;
  // flags: take no snapshot in the constructor; keep entries named ".DS_Store".
  static constexpr unsigned long kNoInitialSnapshot = 1;
  static constexpr unsigned long kKeepDSStore = 2;

  // Throws BaseException "Supplied path is not a directory" unless root is
  // an existing directory; takes the first snapshot unless kNoInitialSnapshot.
  DirectoryWatcher(const wchar_t* root, Filter filter, void* userData, unsigned long flags);

  // Takes a new snapshot and reports the differences from the one before:
  // within a level additions and modifications in key order (an added
  // directory before its contents, a modified one after them), then removals
  // (contents before their directory). 1 when anything was reported (also
  // with a null callback), else 0. When the walk throws, the snapshots stay
  // as they were.
  int DoComparison(ComparisonCallback callback, void* userData);
  // Every entry of the current snapshot, each after its contents.
  void IterateOverCurrentSnapshot(IterationCallback callback, void* userData);

 private:
  // Builds a complete new snapshot, then shifts current into previous.
  void takeSnapshot();
  static int doComparison(const Snapshot* now, const Snapshot* before, int depth,
                          ComparisonCallback callback, void* userData);
  static void doIterate(const Snapshot* snapshot, int depth, IterationCallback callback,
                        void* userData);

  std::wstring root;
  Filter filter;
  SharedPtr<Snapshot> current;
  SharedPtr<Snapshot> previous;
  void* userData;
  unsigned long flags;
};

}  // namespace Util
