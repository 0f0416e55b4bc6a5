// Util::HttpClient: one HTTP/1.1 request at a time over a buffered socket.
// Everything the caller hands in is checked before the first byte goes out,
// because the connection keeps only the low byte of a character; the
// response is read as raw bytes (http_response.cpp) and each body is framed
// by its own response's headers.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cu.h"
#include "http_response.h"
#include "../utility/base/os_path.h"
#include "util.h"
#include "util_net.h"

namespace Util {

namespace HttpHeader {
const wchar_t Host[] = L"Host";
const wchar_t Connection[] = L"Connection";
const wchar_t Authorization[] = L"Authorization";
}  // namespace HttpHeader

namespace {

// The index is the method number that callers pass to Transact, so the order here, kGet and the
// bound of 4 in GetMethodAsText have to change together.
const wchar_t* const kMethods[] = {L"GET", L"HEAD", L"POST", L"DELETE"};
const long kGet = 0;

// The reason phrases of RFC 2616, section 6.1.1, spelled as there.
const struct {
  long code;
  const wchar_t* text;
} kReasons[] = {
    {100, L"Continue"},
    {101, L"Switching Protocols"},
    {200, L"OK"},
    {201, L"Created"},
    {202, L"Accepted"},
    {203, L"Non-Authoritative Information"},
    {204, L"No Content"},
    {205, L"Reset Content"},
    {206, L"Partial Content"},
    {300, L"Multiple Choices"},
    {301, L"Moved Permanently"},
    {302, L"Found"},
    {303, L"See Other"},
    {304, L"Not Modified"},
    {305, L"Use Proxy"},
    {307, L"Temporary Redirect"},
    {400, L"Bad Request"},
    {401, L"Unauthorized"},
    {402, L"Payment Required"},
    {403, L"Forbidden"},
    {404, L"Not Found"},
    {405, L"Method Not Allowed"},
    {406, L"Not Acceptable"},
    {407, L"Proxy Authentication Required"},
    {408, L"Request Time-out"},
    {409, L"Conflict"},
    {410, L"Gone"},
    {411, L"Length Required"},
    {412, L"Precondition Failed"},
    {413, L"Request Entity Too Large"},
    {414, L"Request-URI Too Large"},
    {415, L"Unsupported Media Type"},
    {416, L"Requested range not satisfiable"},
    {417, L"Expectation Failed"},
    {500, L"Internal Server Error"},
    {501, L"Not Implemented"},
    {502, L"Bad Gateway"},
    {503, L"Service Unavailable"},
    {504, L"Gateway Time-out"},
    {505, L"HTTP Version not supported"},
};

// A chunk kept by defaultGetProc until the body is joined.
struct Chunk {
  // A CuClone copy owned by the chunk; defaultGetProc returns it with CuFree, not delete.
  unsigned char* bytes;
  long n;
};

// Text that fits a request line: no CR, LF or NUL, nothing above max.
bool fitsLine(const wchar_t* s, uint32_t max) {
  for (; *s != 0; ++s) {
    // The unsigned cast turns a negative wchar_t into a huge number, so it fails the comparison
    // with max instead of slipping under it.
    uint32_t c = static_cast<uint32_t>(*s);
    if (c == '\r' || c == '\n' || c > max) return false;
  }
  return true;
}

// An RFC 7230 token: the characters a header name may have.
bool isToken(const wchar_t* s) {
  if (*s == 0) return false;
  for (; *s != 0; ++s) {
    uint32_t c = static_cast<uint32_t>(*s);
    // This leaves 0x21 to 0x7E, so controls, the blank and all non-ASCII characters are out before
    // strchr looks for separators.
    if (c > 0x7E || c <= 0x20) return false;
    if (strchr("\"(),/:;<=>?@[\\]{}", static_cast<int>(c)) != nullptr) return false;
  }
  return true;
}

// Filled by checkHeader while the dictionary is walked. The faults are only noted there, and
// Transact throws once the walk is over.
struct HeaderCheck {
  bool badName = false;
  bool badValue = false;
};

void checkHeader(const wchar_t* name, const wchar_t* value, void* context) {
  HeaderCheck* check = static_cast<HeaderCheck*>(context);
  if (!isToken(name)) check->badName = true;
  if (!fitsLine(value, 0xFF)) check->badValue = true;
}

struct RequestText {
  std::wstring text;
};

// Writes one "name: value" line. It checks nothing itself and relies on checkHeader having passed
// over the same dictionary before.
void appendHeader(const wchar_t* name, const wchar_t* value, void* context) {
  std::wstring& t = static_cast<RequestText*>(context)->text;
  t += name;
  t += L": ";
  t += value;
  t += L"\r\n";
}

std::wstring wideOf(const std::string& bytes) {
  std::wstring w;
  w.reserve(bytes.size());
  // Going through unsigned char keeps a byte such as 0xE9 at U+00E9; a signed char would be
  // extended to a negative value.
  for (unsigned char c : bytes) w += static_cast<wchar_t>(c);
  return w;
}

}  // namespace

HttpClient::HttpClient(GetProc proc, void* context) : HttpClient(0, proc, context) {}

HttpClient::HttpClient(long opt, GetProc proc, void* context)
    : requestHeaders(CuDictNew(1)),
      requestBody(nullptr),
      requestBodyLength(0),
      responseCode(-1),
      responseHeaders(CuDictNew(1)),
      responseBody(nullptr),
      responseBodyLength(0),
      getProc(proc),
      getProcContext(context),
      option(opt),
      collectFailed(false) {}

HttpClient::~HttpClient() { Reset(false); }

// A null name or value is ignored, so a header that is already set stays as it was.
void HttpClient::SetRequestHeader(const wchar_t* name, const wchar_t* value) {
  if (name == nullptr || value == nullptr) return;
  CuDictSet(requestHeaders, name, value);
}

// Joins user and password with ':' and encodes the bytes in Base64, so "a" and "b" give "Basic
// YTpi". A null part counts as empty. Characters up to U+00FF become one byte each; a larger one
// throws before any header is changed.
void HttpClient::setAuthorization(const wchar_t* header, const wchar_t* user, const wchar_t* password) {
  std::wstring pair = std::wstring(user != nullptr ? user : L"") + L":" + (password != nullptr ? password : L"");
  std::string bytes;
  for (wchar_t c : pair) {
    if (static_cast<uint32_t>(c) > 0xFF) throw BaseException(L"HTTP credentials hold a character above U+00FF");
    bytes += static_cast<char>(c);
  }
  std::wstring encoded;
  CuBase64EncodeWString(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<long>(bytes.size()),
                        encoded);
  SetRequestHeader(header, (L"Basic " + encoded).c_str());
}

void HttpClient::SetBasicAuthorization(const wchar_t* user, const wchar_t* password) {
  setAuthorization(HttpHeader::Authorization, user, password);
}

void HttpClient::SetProxyAuthorization(const wchar_t* user, const wchar_t* password) {
  setAuthorization(L"Proxy-Authorization", user, password);
}

void HttpClient::SetRequestBody(const void* data, long n) {
  if (n < 0) throw BaseException(L"HTTP request body of negative length %ld", n);
  if (n > 0 && data == nullptr) throw BaseException(L"HTTP request body without data");
  // The copy is made before the old body is freed, so a failed allocation leaves the old body in
  // place and data may even point into it. An empty body still gets one byte, which keeps the
  // pointer non-null.
  unsigned char* copy = new unsigned char[n > 0 ? n : 1];
  if (n > 0) memcpy(copy, data, static_cast<size_t>(n));
  delete[] requestBody;
  requestBody = copy;
  requestBodyLength = n;
  wchar_t length[32];
  swprintf(length, 32, L"%ld", n);
  // The header is set along with the body so that the two agree; an empty body announces
  // "Content-Length: 0" and Transact then writes no body bytes.
  SetRequestHeader(L"Content-Length", length);
}

void HttpClient::releaseResponseBody() {
  delete[] responseBody;
  responseBody = nullptr;
  responseBodyLength = 0;
}

// Frees both bodies and both header sets. With recreate, only a set that still existed is made
// anew, so after Reset(false) a later Reset(true) does not bring the sets back and Transact keeps
// throwing.
void HttpClient::Reset(bool recreate) {
  delete[] requestBody;
  requestBody = nullptr;
  requestBodyLength = 0;
  releaseResponseBody();
  for (CuDict** d : {&requestHeaders, &responseHeaders}) {
    bool existed = *d != nullptr;
    CuDictKill(*d);
    *d = recreate && existed ? CuDictNew(1) : nullptr;
  }
}

// Drops the response's body and headers but leaves the request's headers and body, so the same
// request can be sent again.
void HttpClient::ResetResponse(bool recreate) {
  releaseResponseBody();
  bool existed = responseHeaders != nullptr;
  CuDictKill(responseHeaders);
  responseHeaders = recreate && existed ? CuDictNew(1) : nullptr;
}

// Memory running out is a failed transaction, not the end of the host.
bool HttpClient::Transact(BufferedSocket& connection, bool viaProxy, const wchar_t* host, long port,
                          const wchar_t* path, long method) try {
  if (requestHeaders == nullptr || responseHeaders == nullptr) {
    throw BaseException(L"HttpClient has no header sets after Reset(false)");
  }
  if (host == nullptr) throw BaseException(L"HTTP request without a host");
  if (path == nullptr) throw BaseException(L"HTTP request without a path");
  const wchar_t* methodText = GetMethodAsText(method);
  if (methodText == nullptr) throw BaseException(L"Unknown HTTP method %ld", method);
  // The host also goes into the Host header, which is sent as bytes.
  if (!fitsLine(host, 0x7F)) throw BaseException(L"HTTP host holds a character the request cannot carry");
  if (!fitsLine(path, 0xFF)) throw BaseException(L"HTTP path holds a character the request cannot carry");

  responseCode = -1;
  // A GET that receives no body must not leave the previous one behind.
  if (method == kGet) releaseResponseBody();
  wchar_t portText[32];
  swprintf(portText, 32, L"%ld", port);
  const std::wstring hostPort = std::wstring(host) + L":" + portText;
  if (CuDictGet(requestHeaders, HttpHeader::Host) == nullptr) SetRequestHeader(HttpHeader::Host, hostPort.c_str());
  if (CuDictGet(requestHeaders, HttpHeader::Connection) == nullptr) {
    SetRequestHeader(HttpHeader::Connection, L"close");
  }
  HeaderCheck check;
  CuDictEnumerate(requestHeaders, checkHeader, &check);
  if (check.badName) throw BaseException(L"HTTP header name is not a token");
  if (check.badValue) throw BaseException(L"HTTP header value holds a character the request cannot carry");

  RequestText request;
  request.text = methodText;
  request.text += L' ';
  if (viaProxy) request.text += L"http://" + hostPort;
  if (path[0] != L'/') request.text += L'/';
  request.text += path;
  request.text += L" HTTP/1.1\r\n";
  CuDictEnumerate(requestHeaders, appendHeader, &request);
  request.text += L"\r\n";
  connection.Write(request.text.c_str(), static_cast<long>(request.text.size()));
  if (requestBody != nullptr && requestBodyLength > 0) connection.WriteBinary(requestBody, requestBodyLength);
  connection.Flush();

  std::string line;
  if (detail::ReadBoundedLine(connection, line) != detail::LineEnd::Ended) return false;
  long code = detail::ParseStatusLine(line);
  if (code == -1) return false;
  responseCode = code;
  if (code != 200 && code != 302) return false;

  std::vector<std::pair<std::string, std::string>> headers;
  detail::HeaderBudget budget;
  for (;;) {
    const detail::LineEnd end = detail::ReadBoundedLine(connection, line);
    if (end == detail::LineEnd::TooLong) return false;
    if (line.empty()) break;
    if (!budget.Take(line.size())) return false;
    std::string name, value;
    if (detail::SplitHeaderLine(line, name, value)) {
      CuDictSet(responseHeaders, wideOf(name).c_str(), wideOf(value).c_str());
      headers.emplace_back(std::move(name), std::move(value));
    }
    if (end == detail::LineEnd::EndOfInput) break;
  }

  if (method != kGet) return code == 200;
  return readBody(connection, detail::FramingOf(headers)) && code == 200;
} catch (const std::bad_alloc&) {
  return false;
}

// Passes each piece to getProc and ends with one call that has null data and length 0. That
// closing call also comes after a broken or truncated body, so what had arrived can be stored
// while the result is false.
bool HttpClient::readBody(BufferedSocket& connection, const detail::BodyFraming& framing) {
  collectFailed = false;
  // The total given to getProc is known only with a Content-Length; chunked bodies and those that
  // run to the end of the connection report -1.
  const long total = framing.kind == detail::BodyFraming::Length ? framing.length : -1;
  // defaultGetProc creates its list only when it finds null here, so the slot has to be empty as
  // each body starts.
  getProcContext = nullptr;
  detail::BodyReader body(connection, framing);
  detail::BodyReader::Result r;
  try {
    const unsigned char* data;
    long n;
    while ((r = body.Next(&data, &n)) == detail::BodyReader::Piece) {
      // Without a procedure the body is still read to its end, and its pieces are dropped.
      if (getProc != nullptr) getProc(this, total, data, n, &getProcContext);
    }
  } catch (...) {
    // The procedure's end call still comes, so whatever it keeps is released.
    if (getProc != nullptr) {
      try {
        // A second exception from the closing call is swallowed so that the first one is what
        // reaches the caller.
        getProc(this, total, nullptr, 0, &getProcContext);
      } catch (...) {
      }
    }
    throw;
  }
  if (getProc != nullptr) getProc(this, total, nullptr, 0, &getProcContext);
  return r == detail::BodyReader::End && !collectFailed;
}

bool HttpClient::Transact(const wchar_t* host, long port, const wchar_t* path, long method) try {
  BufferedSocket connection(ConnectorSocket().Connect(host, port, TypeAscii));
  return Transact(connection, false, host, port, path, method);
} catch (const std::bad_alloc&) {
  return false;
}

bool HttpClient::Transact(const wchar_t* proxyHost, long proxyPort, const wchar_t* host, long port,
                          const wchar_t* path, long method) try {
  BufferedSocket connection(ConnectorSocket().Connect(proxyHost, proxyPort, TypeAscii));
  return Transact(connection, true, host, port, path, method);
} catch (const std::bad_alloc&) {
  return false;
}

long HttpClient::GetResponseCode() const { return responseCode; }

const wchar_t* HttpClient::GetResponseCodeAsText() const {
  for (const auto& r : kReasons) {
    if (r.code == responseCode) return r.text;
  }
  // Reached for -1, when there is no response, and for codes outside the table, such as 299.
  return nullptr;
}

const wchar_t* HttpClient::GetResponseHeader(const wchar_t* name) const { return CuDictGet(responseHeaders, name); }

CuDict* HttpClient::GetResponseHeaders() const { return responseHeaders; }

// The pointer stays owned by the client: the next GET, either reset and the destructor free it.
// The length may be skipped by passing null.
const unsigned char* HttpClient::GetResponseBody(long* n) const {
  if (n != nullptr) *n = responseBody != nullptr ? responseBodyLength : 0;
  return responseBody;
}

// Nothing is opened for an empty body, so an existing file is neither created nor truncated then.
// True needs both a full write and a successful close.
bool HttpClient::SaveResponseBody(const wchar_t* path, const wchar_t* mode) const {
  if (responseBody == nullptr || responseBodyLength == 0 || path == nullptr || mode == nullptr) return false;
  char osPath[cu::detail::kOsPathBytes];
  if (cu::detail::NarrowOsPath(path, osPath) != 0) return false;
  std::string osMode;
  for (const wchar_t* m = mode; *m != 0; ++m) osMode += static_cast<char>(*m);
  FILE* f = fopen(osPath, osMode.c_str());
  if (f == nullptr) return false;
  bool written = fwrite(responseBody, 1, static_cast<size_t>(responseBodyLength), f) ==
                 static_cast<size_t>(responseBodyLength);
  // Buffered bytes can still fail to reach the file when it is closed.
  bool closed = fclose(f) == 0;
  return written && closed;
}

const wchar_t* HttpClient::GetMethodAsText(long method) const {
  return method >= 0 && method < 4 ? kMethods[method] : nullptr;
}

// Collects copies of the pieces in a list kept in *context, then joins them at the closing call.
// Pieces of 3 and 5 bytes are copied to offsets 0 and 3 of an 8-byte body. Failures are noted in
// collectFailed, which readBody turns into false.
void HttpClient::defaultGetProc(HttpClient* client, long, const unsigned char* data, long n, void** context) {
  CuSList* list = static_cast<CuSList*>(*context);
  if (data != nullptr) {
    if (list == nullptr) {
      list = CuSListNew();
      *context = list;
    }
    Chunk* chunk = list != nullptr ? static_cast<Chunk*>(CuCalloc(1, sizeof(Chunk))) : nullptr;
    // A copy is needed because BodyReader's piece is valid only until the next call of Next.
    unsigned char* copy =
        chunk != nullptr ? static_cast<unsigned char*>(CuClone(data, static_cast<unsigned>(n))) : nullptr;
    // The append's success is judged by whether the last node has changed, so the old one is
    // remembered first.
    CuSListNode* before = list != nullptr ? CuSListGetLast(list) : nullptr;
    if (copy != nullptr) {
      chunk->bytes = copy;
      chunk->n = n;
      CuSListAppend(list, chunk);
    }
    if (copy == nullptr || CuSListGetLast(list) == before) {
      // Not kept: the body would come out with a hole in it.
      CuFree(copy);
      CuFree(chunk);
      client->collectFailed = true;
    }
    return;
  }
  // No piece was kept in a list, as with an empty body; the response body stays null, as Transact
  // left it.
  if (list == nullptr) return;
  long total = 0;
  for (CuSListNode* node = CuSListGetFirst(list); node != nullptr; node = node->next) {
    total += static_cast<Chunk*>(node->item)->n;
  }
  client->releaseResponseBody();
  // The nothrow form matters: an exception here would skip the loop that frees the chunks. After a
  // failure no body is built, but the loop still runs for its cleanup.
  unsigned char* body = client->collectFailed ? nullptr : new (std::nothrow) unsigned char[total > 0 ? total : 1];
  if (body == nullptr) client->collectFailed = true;
  long at = 0;
  for (CuSListNode* node = CuSListGetFirst(list); node != nullptr; node = node->next) {
    Chunk* chunk = static_cast<Chunk*>(node->item);
    if (body != nullptr) memcpy(body + at, chunk->bytes, static_cast<size_t>(chunk->n));
    at += chunk->n;
    CuFree(chunk->bytes);
    CuFree(chunk);
  }
  CuSListKill(list, nullptr);
  *context = nullptr;
  // Allocated with new[], to match the delete[] in releaseResponseBody, which has already freed
  // the previous body.
  client->responseBody = body;
  client->responseBodyLength = body != nullptr ? total : 0;
}

}  // namespace Util
