// The networking and messaging face of the Util classes: IPv4 TCP sockets as
// streams, the buffered connection type, and the line-based message protocol
// (whole messages, streamed writing and reading, a persistent connection).
//
// Failures throw Util::SocketException (sockets) or Util::BaseException and
// Util::MessageException (messages), declared in util.h. Everything blocks
// on the calling thread; nothing here is safe to share between threads.
#pragma once

#include <netinet/in.h>
#include <stdint.h>
#include <wchar.h>

#include <map>
#include <string>
#include <vector>

#include "cu_export.h"
#include "util.h"
#include "util_streams.h"

namespace Util {

// ---------------------------------------------------------------------------
// Sockets
// ---------------------------------------------------------------------------

// A connected or listening IPv4 stream socket as a Stream (never random
// access). Copies share the descriptor; the last holder shuts it down and
// closes it. Descriptors are close-on-exec and never 0 (0 means closed).
class CU_EXPORT Socket : public Stream {
 public:
  // Kept for callers; nothing reads them.
  static long sDefaultReadTimeout;
  static long sDefaultWriteTimeout;

  // Takes fd; 0 or a negative fd throws "Invalid socket: %d" (errno).
  Socket(int fd, long streamType);
  Socket(const Socket& other);
  // Closes this handle's connection first when it is the last holder.
  Socket& operator=(const Socket& other);
  ~Socket() override;

  // Shuts down and closes when this is the last holder; else nothing.
  void Close();
  // Up to n bytes (0: the peer closed). Throws "Error reading from socket: %d".
  long BlockRead(void* data, long n) override;
  // All n bytes or "Error writing to socket: %d" (32 or 104 for a closed
  // peer; the process gets no SIGPIPE). 0 bytes return 0.
  long BlockWrite(const void* data, long n) override;

  // The bound address (first octet in the most significant byte) and port.
  unsigned long GetLocalAddress() const;
  long GetLocalPort() const;
  // The connected peer's address and port; "Error getting peer address for
  // socket: %d" when there is none.
  unsigned long GetPeerAddress() const;
  long GetPeerPort() const;

  // Four numbers of at most 255 as sscanf "%d.%d.%d.%d" reads them (blanks,
  // signs and trailing text pass). Connect decides by stricter rules.
  static bool IsIPAddress(const char* text);
  static bool IsIPAddress(const wchar_t* text);
  // errno of the calling thread.
  static int GetError();
  // Accepted and kept; no operation is bounded in time by them.
  void SetReadTimeout(long milliseconds);
  void SetWriteTimeout(long milliseconds);

  int fd;  // 0 when closed

 private:
  void closeIfLast();
  long readTimeout;
  long writeTimeout;
};

// Opens connections. A host is a dotted address that inet_aton takes, else
// a name for the resolver (first IPv4 address); a host holding a character
// above U+007F, or one neither form gives, throws "Error:%i Unable to get
// host by name"; a port outside 0..65535 throws "Invalid port: %ld". A
// failed connect throws "Error:%i Unable to connect socket" and leaks no
// descriptor.
class CU_EXPORT ConnectorSocket {
 public:
  Socket Connect(sockaddr_in& address, long streamType) const;
  Socket Connect(const char* host, long port, long streamType) const;
  Socket Connect(const wchar_t* host, long port, long streamType) const;
};

// A bound, listening socket (null host: any address; port 0: the system
// picks one, read it with socket.GetLocalPort()). Host and port follow the
// rules of ConnectorSocket; a failed bind throws "Error:%d Unable to bind
// socket".
class CU_EXPORT ListenerSocket {
 public:
  ListenerSocket(const char* host, long port, long backlog);
  ListenerSocket(const wchar_t* host, long port, long backlog);

  // The next connection. Throws "Error:%d accept returned NULL or invalid socket".
  Socket Accept(long streamType) const;
  // The same, and the peer's address into *peer (not null).
  Socket Accept(long streamType, sockaddr_in* peer) const;
  // Waits at most milliseconds (negative: no limit) for a connection; when
  // none came, throws "Error:%d accept timed out" (ETIMEDOUT). peer may be null.
  Socket AcceptWithin(long milliseconds, long streamType, sockaddr_in* peer = nullptr) const;

  Socket socket;

 private:
  void create(const char* host, long port, long backlog);
};

// A StreamBuffer of 16,384 bytes for each direction over a socket it holds:
// writing never drops bytes already read ahead from the peer. The
// destructor flushes and swallows a failure: call Flush (or Close) first to
// learn of it. Not copyable.
class CU_EXPORT BufferedSocket : public StreamBuffer {
 public:
  explicit BufferedSocket(const Socket& connection);
  ~BufferedSocket() override;
  BufferedSocket(const BufferedSocket&) = delete;
  BufferedSocket& operator=(const BufferedSocket&) = delete;

  // Flushes (a failure passes on), then closes this holder's connection.
  void Close();

  Socket socket;
};

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
//
// A message is a header line "ZOLT2.0 <command> <major>.<minor>", string
// parameters "name:value" (CR, LF and backslash escaped), block parameters
// "name@size" followed by size raw bytes, file parameters
// "name@size@filename" followed by size raw bytes, and the end line ":".
// Text is encoded by the stream's type. The writers refuse, with a
// Util::BaseException naming the field, anything that would break the
// format: CR, LF or NUL in commands, names and file names; NUL in values;
// characters the stream type cannot carry (above U+00FE on TypeAscii, above
// U+FFFF elsewhere); ':' in names and file names and '@' in block names; an
// empty name; an empty command or one with white space; a negative size.

// An object that stores itself into a stream and restores itself from one.
class CU_EXPORT Persistable {
 public:
  virtual void Store(StreamBuffer& out) const = 0;
  virtual void Restore(StreamBuffer& in) = 0;

 protected:
  ~Persistable() = default;
};

// One parameter value: wide text, a block of bytes, or the path of a file a
// reader saved. Copies are deep. Persisted as the float 1.0 (3F 80 00 00),
// isString, isFile and size as big-endian 32-bit words, then the data (the
// 32-bit units of text with their 0, big-endian; block bytes raw).
class CU_EXPORT MessageEntry final : public Persistable {
 public:
  // An empty block entry.
  MessageEntry();
  // A string entry (isFile false) or a file entry holding the path text.
  MessageEntry(const wchar_t* text, bool isFile);
  // A block entry holding a copy of size bytes (0 or less: empty).
  MessageEntry(const void* data, long size);
  // copy false adopts data (a CuMalloc block) unless size is 0 or less.
  MessageEntry(void* data, long size, bool copy);
  // A block entry of size bytes read from in ("Message read failed at byte
  // %d of %d." when the stream ends first).
  MessageEntry(StreamBuffer* in, long size);
  // A file entry: the missing directories of path are made, the file
  // created or truncated and size bytes from in written into it. A size of 0
  // or less leaves an empty file and an entry without a path. Failures throw
  // Util::BaseException ("Could not create file: %ls", "Could not write
  // file: %ls", the read failure); the file keeps what was written.
  MessageEntry(StreamBuffer* in, long size, const wchar_t* path);
  MessageEntry(const MessageEntry& other);
  MessageEntry& operator=(const MessageEntry& other);
  // Takes other's data; other is left empty.
  MessageEntry(MessageEntry&& other) noexcept;
  MessageEntry& operator=(MessageEntry&& other) noexcept;
  ~MessageEntry();

  bool IsString() const { return isString != 0; }
  bool IsFile() const { return isFile != 0; }
  // Bytes of data (text: (characters + 1) x 4).
  long GetSize() const { return size; }
  // The text of a string entry / the path of a file entry, else null.
  const wchar_t* GetString() const;
  const wchar_t* GetFilePath() const;
  // Null for a string entry (size untouched); else sets size, gives data.
  const void* GetBlock(long& size) const;
  // Hands the owned block to the caller (frees it with CuFree) and empties
  // the entry; null (size untouched) for a string entry or one owning nothing.
  void* ReleaseBlock(long& size);
  // Forgets the data without releasing it.
  void resetBlock();

  // Writes the record; does not flush.
  void Store(StreamBuffer& out) const override;
  // Reads a record; on any failure ("MessageEntry::Restore - Unrecognized
  // persistence file", "MessageEntry::Restore - Invalid persistence record",
  // "MessageEntry::Restore - Truncated persistence record") the entry stays
  // unchanged.
  void Restore(StreamBuffer& in) override;

 private:
  void release();
  void copyFrom(const MessageEntry& other);

  int32_t isString;
  int32_t isFile;
  long size;
  void* data;
  int32_t owned;
};

// One whole message in memory: a command, its version, and parameters in
// ascending order of name. Adds replace a parameter of the same name. Copies
// are deep.
class CU_EXPORT Message {
 public:
  using Params = std::map<std::wstring, MessageEntry>;

  // Empty command, version 0.0.
  Message();
  Message(const wchar_t* command, unsigned long major, unsigned long minor);
  // Receive(in); a failure passes on.
  explicit Message(StreamBuffer* in);
  virtual ~Message();

  void AddParam(const wchar_t* name, const wchar_t* value);
  void AddParam(const std::wstring& name, const std::wstring& value);
  // "1" or "0".
  void AddFlagParam(const wchar_t* name, bool value);
  // Decimal ("%ld").
  void AddIntParam(const wchar_t* name, long value);
  // "%f" in the C locale (six decimals, no exponent).
  void AddDoubleParam(const wchar_t* name, double value);
  // A copy of size bytes (0 or less: an empty block; negative throws).
  void AddBlockParam(const wchar_t* name, const void* data, long size);
  // As AddBlockParam, then frees data (a CuMalloc block) with CuFree; size 0
  // or less leaves data to the caller.
  void AddBlockPtrParam(const wchar_t* name, void* data, long size);

  // The text of a string parameter; null when absent or not a string.
  const wchar_t* GetParam(const wchar_t* name) const;
  // The text's leading integer (white space, sign, 0x hexadecimal, 0 octal;
  // no digits: 0); defaultValue when GetParam gives null.
  long GetParamAsInt(const wchar_t* name, long defaultValue) const;
  // The text's leading number in the C locale; defaultValue when absent.
  double GetParamAsDouble(const wchar_t* name, double defaultValue) const;
  // Integer reading not 0; defaultValue when absent.
  bool GetParamAsFlag(const wchar_t* name, bool defaultValue) const;
  // The entry's GetBlock; absent: null and size 0.
  const void* GetParamAsBlock(const wchar_t* name, long& size) const;
  // The entry's ReleaseBlock (caller frees with CuFree); absent: null, size 0.
  void* GetParamAsBlockPtr(const wchar_t* name, long& size);

  const wchar_t* GetCommand() const { return command.c_str(); }
  unsigned long GetCommandMajorVersion() const { return major; }
  unsigned long GetCommandMinorVersion() const { return minor; }

  // Checks the whole message against the stream's type, then writes it and
  // flushes. Stream failures pass on; output written stays written.
  void Send(StreamBuffer* out) const;
  // Reads one message: the header replaces command and version, parameters
  // are added. Failures throw Util::MessageException or Util::BaseException;
  // what was read before stays.
  void Receive(StreamBuffer* in);
  // Checks a header line and gives its command and version; throws
  // Util::MessageException "Illegal Message", "Missing Message version" or
  // "Illegal message version %0.1f (expecting %d.x)".
  static void CheckMessageHeader(const std::wstring& line, std::wstring& command, unsigned long& major,
                                 unsigned long& minor);
  void checkHeader(const std::wstring& line);

  std::wstring command;
  unsigned long major;
  unsigned long minor;
  Params params;
};

// Writes one message as it goes: the header at construction, each add at
// once, announced block and file data in pieces, the end line at
// EndMessage. The stream buffer is not owned and must outlive the writer.
// State errors throw Util::BaseException and change nothing. Not copyable.
class CU_EXPORT MessageSource {
 public:
  enum State { kStateOpen = 0, kStateAwaitingData = 1, kStateEnded = 2 };

  // Checks the command, writes the header line; does not flush.
  MessageSource(StreamBuffer* out, const wchar_t* command, unsigned long major, unsigned long minor);
  // EndMessage, every failure swallowed.
  virtual ~MessageSource();
  MessageSource(const MessageSource&) = delete;
  MessageSource& operator=(const MessageSource&) = delete;

  void AddParam(const wchar_t* name, const wchar_t* value);
  void AddParam(const std::wstring& name, const std::wstring& value);
  void AddIntParam(const wchar_t* name, long value);
  void AddUIntParam(const wchar_t* name, unsigned long value);
  void AddDoubleParam(const wchar_t* name, double value);
  void AddFlagParam(const wchar_t* name, bool value);
  // The values joined by ',' ("1,-2,3"; empty vector: empty value).
  void AddIntArrayParam(const wchar_t* name, const std::vector<long>& values);
  // Header line and size bytes; a negative size throws.
  void AddBlockParam(const wchar_t* name, const void* data, long size);
  // As AddBlockParam, then frees data with CuFree (not on failure).
  void AddBlockPtrParam(const wchar_t* name, void* data, long size);
  // The header line only; size bytes are then due through WriteParamData.
  void AddBlockParamHeader(const wchar_t* name, long size);
  void AddFileParamHeader(const wchar_t* name, const wchar_t* fileName, long size);
  // n bytes of the announced data: "Param write not expected.", "Too many
  // bytes written to param." (nothing written), negative n refused.
  void WriteParamData(const void* data, long n);
  // Writes the end line and flushes; a second call does nothing. Throws
  // "Message ended before all param data written." while data is due.
  void EndMessage();

  long GetState() const { return state; }

 private:
  void checkState() const;
  void writeString(const wchar_t* name, const wchar_t* value, size_t length);
  void writeBlockHeader(const wchar_t* name, const wchar_t* fileName, long size);

  StreamBuffer* stream;
  std::wstring command;
  unsigned long major;
  unsigned long minor;
  long state;
  long remaining;
};

// Reads one whole message in its constructor, saving the data of file
// parameters under a save directory. A file parameter is kept under the key
// name ":" file name. A received file name is folded ("x/../y" is "y", "/y"
// is "y") and one that climbs above the save directory or holds a
// character below U+0020 is refused with "Illegal path: %ls" before
// anything is created. Saved files stay on disk.
class CU_EXPORT MessageSink {
 public:
  using Params = std::map<std::wstring, MessageEntry>;
  using const_iterator = Params::const_iterator;

  // saveDirectory null or empty: a file parameter throws "No file param
  // path supplied to save incoming file to". Reading failures pass on.
  MessageSink(StreamBuffer* in, const wchar_t* saveDirectory);
  virtual ~MessageSink();

  const wchar_t* GetCommand() const { return command.c_str(); }
  unsigned long GetCommandMajorVersion() const { return major; }
  unsigned long GetCommandMinorVersion() const { return minor; }
  const_iterator Begin() const { return params.begin(); }
  const_iterator End() const { return params.end(); }
  const_iterator Find(const wchar_t* key) const;

  // As the getters of Message.
  const wchar_t* GetParam(const wchar_t* name) const;
  long GetParamAsInt(const wchar_t* name, long defaultValue) const;
  double GetParamAsDouble(const wchar_t* name, double defaultValue) const;
  bool GetParamAsFlag(const wchar_t* name, bool defaultValue) const;
  const void* GetParamAsBlock(const wchar_t* name, long& size) const;
  void* GetParamAsBlockPtr(const wchar_t* name, long& size);

  void checkHeader(const std::wstring& line);

 private:
  std::wstring command;
  unsigned long major;
  unsigned long minor;
  Params params;
  std::wstring saveDirectory;
};

// One TCP connection to a message server kept across messages: opened on
// the first SendMessage with "OpenPersistentSocket" 1.0, closed with
// "ClosePersistentSocket" 1.0 (neither answered). A connection the server
// closed while idle is noticed before sending and reopened. A failed send
// reconnects and sends once more, so a command can reach the server twice.
// Not copy-assignable; a copy has the settings and no connection.
class CU_EXPORT MessageSocket {
 public:
  MessageSocket();
  // streamType must carry characters (TypeBinary, TypeAscii, TypeUTF8,
  // TypeUTF8BOM, TypeUTF16BE, TypeUTF16LE); connecting with another throws
  // "Invalid message stream type %ld" before any connection is made.
  MessageSocket(const wchar_t* host, long port, long streamType);
  MessageSocket(const MessageSocket& other);
  MessageSocket& operator=(const MessageSocket&) = delete;
  // Disconnects; nothing escapes.
  ~MessageSocket();

  // Connects when needed and sends message (one retry on a new connection).
  // Failures throw Util::BaseException.
  void SendMessage(Message* message);
  // Reads one reply and merges it into message only when it was read whole;
  // a failure drops the connection and leaves message unchanged. "Socket not
  // connected" without a connection.
  void ReceiveMessage(Message* message);
  void connectSocket();
  void disconnectSocket();
  bool IsConnected() const { return socket != nullptr; }

 private:
  std::wstring host;
  long port;
  long streamType;
  BufferedSocket* socket;
};

}  // namespace Util
