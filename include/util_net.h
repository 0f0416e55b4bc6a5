// Networking clients of the Util face: HTTP, FTP and the request-locator
// parser. Failures throw Util::BaseException (util.h) or its subclass
// Util::SocketException for the connection itself.
#pragma once

#include <wchar.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cu_export.h"

struct CuDict;

namespace Util {

class BufferedSocket;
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
// response only adds to. Each GET starts without a body; each response's
// framing (Content-Length, chunked) comes from that response alone.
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
  // RETR into localPath, through a temporary file beside it that replaces
  // localPath only after the final 226; nothing is left behind on failure.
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
