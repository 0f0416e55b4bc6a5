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
#include <set>
#include <string>
#include <vector>

#include "cu_export.h"
#include "util.h"
#include "util_streams.h"

typedef struct CuDict CuDict;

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

  // Takes fd, and closes it if the handle cannot be made; 0 or a negative
  // fd throws "Invalid socket: %d" (errno).
  Socket(int fd, long streamType);
  Socket(const Socket& other);
  // Closes this handle's connection first when it is the last holder.
  Socket& operator=(const Socket& other);
  ~Socket() override;

  // Shuts down and closes when this is the last holder; else nothing. A
  // closed socket refuses reads, writes and the address queries (EBADF).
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
// empty name; an empty command or one with white space; a command, name or
// file name longer than 4,096 characters; a negative size.
//
// The readers take lines of at most 16,384 characters (a string value, the
// text after its ':', has no such bound but must fit an entry) and keep at
// most 65,536 parameters. A longer line, or a value too large for an entry,
// fails with Util::MessageException "Message line too long", one more
// parameter with "Too many message parameters"; running out of memory with
// Util::BaseException "No memory for a message block of %ld bytes" or "No
// memory to read a message".

// An object that stores itself into a stream and restores itself from one.
class CU_EXPORT Persistable {
 public:
  virtual void Store(StreamBuffer& out) const = 0;
  virtual void Restore(StreamBuffer& in) = 0;

 protected:
  ~Persistable() = default;
};

class MessageEntry;
namespace detail {
// The readers' string entry over text they built: takes over a CuMalloc
// block of bytes holding terminated wide text.
MessageEntry AdoptText(wchar_t* text, long bytes);
}  // namespace detail

// One parameter value: wide text, a block of bytes, or the path of a file a
// reader saved. Copies are deep. Persisted as the float 1.0 (3F 80 00 00),
// isString, isFile and size as big-endian 32-bit words, then the data (the
// 32-bit units of text with their 0, big-endian; block bytes raw).
class CU_EXPORT MessageEntry final : public Persistable {
 public:
  // An empty block entry.
  MessageEntry();
  // A string entry (isFile false) or a file entry holding the path text.
  // Throws Util::BaseException for text whose bytes ((characters + 1) x 4)
  // exceed INT32_MAX.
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
  friend MessageEntry detail::AdoptText(wchar_t* text, long bytes);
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
  // are added. Failures throw Util::MessageException or Util::BaseException
  // (see above for the bounds); what was read before stays.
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
  void writeString(const wchar_t* name, size_t nameLength, const wchar_t* value, size_t length);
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
// is "y") and joined to the save directory, whose own text is not folded
// (':' in it is a plain character). A name that climbs above the save
// directory, holds a character below U+0020, or gives a path or a component
// longer than the system opens (PATH_MAX, NAME_MAX) is refused with
// "Illegal path: %ls" before anything is created. Saved files stay on disk.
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
  // Failures throw Util::BaseException. A message that Send would refuse is
  // refused first, and the connection stays as it was.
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

namespace detail {
struct BodyFraming;
}  // namespace detail

// ---------------------------------------------------------------------------
// HTTP client
// ---------------------------------------------------------------------------

namespace HttpHeader {
extern CU_EXPORT const wchar_t Host[];           // "Host"
extern CU_EXPORT const wchar_t Connection[];     // "Connection"
extern CU_EXPORT const wchar_t Authorization[];  // "Authorization"
}  // namespace HttpHeader

// One HTTP/1.1 request at a time (GET 0, HEAD 1, POST 2, DELETE 3) and its
// response: status, headers, and for GET the body, handed chunk by chunk to
// a body procedure. Requests go out with "Connection: close" unless the
// caller set another value.
//
// What persists between requests: the request headers (a Host and
// "Connection: close" added by the first request stay, so a later request to
// another host sends the first Host unless the caller changes it or calls
// Reset(true)), the request body, and the response headers, which each
// response only adds to. Each GET starts without a body and with the
// context word set to null (a body procedure keeps its state through
// *context); each response's framing (Content-Length, chunked) comes from
// that response alone.
class CU_EXPORT HttpClient {
 public:
  // Called with each chunk of a GET's body (total: the Content-Length, -1
  // when unknown or chunked), then once with null data and n 0. context is
  // the address of the client's context word.
  typedef void (*GetProc)(HttpClient* client, long total, const unsigned char* data, long n, void** context);

  // proc null reads and drops bodies; defaultGetProc collects them.
  HttpClient(GetProc proc, void* context);
  // option is kept and changes nothing.
  HttpClient(long option, GetProc proc, void* context);
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Adds or replaces a header (names match without case); null is ignored.
  void SetRequestHeader(const wchar_t* name, const wchar_t* value);
  // "Authorization: Basic " and the Base64 of user ":" password (null counts
  // as empty). Throws Util::BaseException for a character above U+00FF.
  void SetBasicAuthorization(const wchar_t* user, const wchar_t* password);
  // The same as "Proxy-Authorization", for a proxy that asks for it.
  void SetProxyAuthorization(const wchar_t* user, const wchar_t* password);
  // Keeps a copy of n bytes as the body and sets Content-Length. A negative
  // n throws Util::BaseException.
  void SetRequestBody(const void* data, long n);
  // Frees both bodies and both header sets; recreate makes the header sets
  // anew, without it the client can no longer transact (Transact throws).
  void Reset(bool recreate);
  // Frees the response body and headers (made anew with recreate).
  void ResetResponse(bool recreate);

  // One request over connection, whose owner keeps it. True for status 200.
  // Throws Util::BaseException, before anything is sent, for a null host or
  // path, an unknown method, or header names, values, path or host that the
  // wire cannot carry (CR, LF, NUL; above U+00FF, above U+007F in the host;
  // names that are not tokens); Util::SocketException for connection
  // failures. An HTTP-level failure (no status line, a body cut short, a bad
  // Content-Length or chunk) gives false.
  bool Transact(BufferedSocket& connection, bool viaProxy, const wchar_t* host, long port, const wchar_t* path,
                long method);
  // Connects to host:port for one request.
  bool Transact(const wchar_t* host, long port, const wchar_t* path, long method);
  // Connects to the proxy for one request to host:port.
  bool Transact(const wchar_t* proxyHost, long proxyPort, const wchar_t* host, long port, const wchar_t* path,
                long method);

  // The last status code; -1 when no status line could be read.
  long GetResponseCode() const;
  // Its reason phrase (RFC 2616), or null.
  const wchar_t* GetResponseCodeAsText() const;
  // A response header (name without case), or null; owned by the client.
  const wchar_t* GetResponseHeader(const wchar_t* name) const;
  // The response header set itself; owned by the client.
  CuDict* GetResponseHeaders() const;
  // The body collected by defaultGetProc, or null; *n its length (0 without
  // one). Owned by the client, valid until the next Transact or Reset.
  const unsigned char* GetResponseBody(long* n) const;
  // Writes the body to path (fopen mode); false without a body or on any
  // failure.
  bool SaveResponseBody(const wchar_t* path, const wchar_t* mode) const;
  // "GET", "HEAD", "POST", "DELETE", or null.
  const wchar_t* GetMethodAsText(long method) const;

  // Collects the chunks and, at the end, makes them the response body. When
  // memory runs out the transaction fails.
  static void defaultGetProc(HttpClient* client, long total, const unsigned char* data, long n, void** context);

  CuDict* requestHeaders;
  unsigned char* requestBody;
  long requestBodyLength;
  long responseCode;
  CuDict* responseHeaders;
  unsigned char* responseBody;
  long responseBodyLength;
  GetProc getProc;
  void* getProcContext;

 private:
  void setAuthorization(const wchar_t* header, const wchar_t* user, const wchar_t* password);
  void releaseResponseBody();
  bool readBody(BufferedSocket& connection, const detail::BodyFraming& framing);

  long option;
  // Set by defaultGetProc when it could not keep a chunk or the body.
  bool collectFailed;
};

// ---------------------------------------------------------------------------
// FTP client
// ---------------------------------------------------------------------------

// FTP transfers of single files in active mode over a control connection of
// type TypeAscii whose socket has crlf set. The object keeps no state. Every
// failure throws Util::BaseException, socket failures
// Util::SocketException; text that goes into a command (user, password,
// path, type) is refused before anything is sent when it holds CR, LF, NUL or
// a character above U+00FF, or when the command would not fit CmdMaxLen.
class CU_EXPORT FtpClient {
 public:
  static const long CmdMaxLen;   // 2048: room of a command, terminator included
  static const long DataMaxLen;  // 4096: bytes per data block
  static const long ErrMaxLen;   // 4096: room of a reply line kept
  // Sent as the password of the user "anonymous".
  static const wchar_t* sAnonymousPassword;

  FtpClient();
  virtual ~FtpClient();

  // Writes command as one line and flushes.
  void WriteCommand(BufferedSocket& control, const wchar_t* command);
  // Reads one whole reply (single- or multi-line) and returns its code.
  // Throws "Error:%i Unknown FTP response" for a malformed reply or the end
  // of input inside one.
  long ReadResponseCode(BufferedSocket& control);
  // USER and PASS; no user means "anonymous" with sAnonymousPassword.
  void User(BufferedSocket& control, const wchar_t* user, const wchar_t* password);
  // RETR into localPath, written in place as fopen "wb" writes (truncated,
  // through links, its mode kept), opened once the server sends the file; a
  // failed download leaves the part that came. Throws Util::BaseException.
  void Get(BufferedSocket& control, const wchar_t* localPath, const wchar_t* remotePath);
  // STOR of localPath; the final reply is left for the caller.
  void Put(BufferedSocket& control, const wchar_t* localPath, const wchar_t* remotePath);
  // QUIT; the reply code (221 or 220).
  long Bye(BufferedSocket& control);
  // The time of remotePath from the first line of its LIST, or -1; never
  // throws.
  long ReadFileTime(BufferedSocket& control, const wchar_t* remotePath);
  // Connect, log in, set the type (null or empty: "I"), Put, read 226, QUIT.
  void PutTransaction(const wchar_t* host, long port, const wchar_t* user, const wchar_t* password,
                      const wchar_t* localPath, const wchar_t* remotePath, const wchar_t* type);
  // Connect, log in, read the remote time, download unless localTime (a
  // number) is at least as new, QUIT. The remote time as text ("-1" when
  // unknown).
  std::wstring GetTransaction(const wchar_t* host, long port, const wchar_t* user, const wchar_t* password,
                              const wchar_t* localPath, const wchar_t* remotePath, const wchar_t* localTime,
                              const wchar_t* type);
};

// ---------------------------------------------------------------------------
// Request-locator parser
// ---------------------------------------------------------------------------

// Keys of the locator's pieces.
extern CU_EXPORT const wchar_t KeyURL[];              // "url": the whole locator
extern CU_EXPORT const wchar_t KeyHostname[];         // "hostname"
extern CU_EXPORT const wchar_t KeyPort[];             // "port" ("80" when none)
extern CU_EXPORT const wchar_t KeyImageServerRoot[];  // "imageServerRoot": "/root"
extern CU_EXPORT const wchar_t KeyRelativeUrl[];      // "relUrl": after the root's '/'
extern CU_EXPORT const wchar_t KeyScriptName[];       // "script", decoded
extern CU_EXPORT const wchar_t KeyQuery[];            // "query", raw
// The prefix every locator begins with: "http://".
extern CU_EXPORT const wchar_t UrlPathStart[];

// Splits "http://host[:port]/root/script?name=value&..." into its pieces and
// its decoded parameters. Made empty, it is a store of the same shape filled
// through the setters.
class CU_EXPORT SimpleQVTParser {
 public:
  SimpleQVTParser();
  // Parses qvt; throws Util::BaseException for a null or malformed locator.
  explicit SimpleQVTParser(const wchar_t* qvt);

  // The piece under key, or null; valid until that key is set again.
  const wchar_t* GetQvtInfo(const wchar_t* key) const;
  // Stores a copy; a null key or value is ignored.
  void SetQvtInfo(const wchar_t* key, const wchar_t* value);
  // The parameter's value, or null.
  const wchar_t* GetParam(const wchar_t* name) const;
  // Stores a copy; a new name joins the name list. Null is ignored.
  void SetParam(const wchar_t* name, const wchar_t* value);
  // The parameter names in the order they first appeared.
  std::vector<std::wstring> GetParamNames() const;
  // Splits the stored relUrl into script, query and parameters; throws
  // Util::BaseException for a malformed parameter or escape.
  void ParseQvt();

  // Checks qvt and stores url, hostname, port, imageServerRoot and relUrl.
  void validateUrl(const wchar_t* qvt);
  // Decodes one value from cursor up to an unquoted '&' (passed) or the end
  // (the cursor then stays on the terminator).
  static std::wstring decodeParam(const wchar_t*& cursor);

  std::map<std::wstring, std::wstring> info;
  std::map<std::wstring, std::wstring> params;
  std::vector<std::wstring> paramNames;

 private:
  std::set<std::wstring> paramNameSet;
};

}  // namespace Util
