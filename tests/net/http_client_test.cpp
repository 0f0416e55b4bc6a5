// Util::HttpClient against real servers on 127.0.0.1: a scripted Python
// server for exact request bytes and odd responses, Python's http.server,
// nginx (plain and chunked bodies, a 100 MB file), tinyproxy asking for
// credentials, and curl as the reference for the bytes of bodies.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "cu.h"
#include "awkward_bytes.h"
#include "peer_process.h"
#include "process_memory.h"
#include "servers.h"
#include "temp_dir.h"
#include "thrown_message.h"
#include "util.h"
#include "util_net.h"

namespace {

using test_support::operator<<;
using test_support::AwkwardBytes;
using test_support::ReadFileBytes;
using test_support::ThrownMessage;
using test_support::Wide;
using test_support::WriteFile;
using Util::HttpClient;

const long kGet = 0, kHead = 1, kPost = 2, kDelete = 3;

std::string Body(const HttpClient& c) {
  long n = -1;
  const unsigned char* b = c.GetResponseBody(&n);
  return b == nullptr ? std::string("(none)") : std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

std::wstring Header(const HttpClient& c, const wchar_t* name) {
  const wchar_t* v = c.GetResponseHeader(name);
  return v == nullptr ? L"(none)" : v;
}


// One call of a body procedure, as recorded by Recorder.
struct Call {
  long total;
  bool data;
  long n;
};

// A body procedure that records its calls and the bytes.
struct Recorder {
  std::vector<Call> calls;
  std::string bytes;
  static void Proc(HttpClient*, long total, const unsigned char* data, long n, void** context) {
    Recorder* r = static_cast<Recorder*>(*context);
    r->calls.push_back({total, data != nullptr, n});
    if (data != nullptr) r->bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
};

// A client whose procedure records into a Recorder (the context word is set
// to null at each GET, so the procedure finds the recorder through a static).
struct RecordingClient {
  static Recorder* current;
  Recorder recorder;
  HttpClient client{Proc, nullptr};
  RecordingClient() { current = &recorder; }
  static void Proc(HttpClient* c, long total, const unsigned char* data, long n, void**) {
    void* ctx = current;
    Recorder::Proc(c, total, data, n, &ctx);
  }
};
Recorder* RecordingClient::current = nullptr;

class ScriptedHttp : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    folder_ = dir_.Join("script");
    mkdir(folder_.c_str(), 0700);
  }
  // The response for request r of connection c.
  void Respond(int c, int r, const std::string& bytes) {
    ASSERT_TRUE(WriteFile(folder_ + "/response-" + std::to_string(c) + "-" + std::to_string(r), bytes));
  }
  void Start() {
    server_.reset(new test_support::ScriptedHttpServer(dir_.path(), folder_));
    ASSERT_TRUE(server_->Start());
  }
  std::string Request(int c, int r) {
    return ReadFileBytes(folder_ + "/request-" + std::to_string(c) + "-" + std::to_string(r));
  }
  long port() const { return server_->port(); }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  // One response, one GET on client; the result of Transact.
  bool GetOne(HttpClient& client, const std::string& response, const wchar_t* path = L"x") {
    Respond(0, 0, response);
    Start();
    return client.Transact(L"127.0.0.1", port(), path, kGet);
  }

  std::string folder_;
  std::unique_ptr<test_support::ScriptedHttpServer> server_;
};

// ---------------------------------------------------------------------------
// What goes out
// ---------------------------------------------------------------------------

TEST_F(ScriptedHttp, GetSendsTheRequestLineAndHeadersInKeyOrder) {
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  ASSERT_TRUE(GetOne(client, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", L"index.html"));
  EXPECT_EQ(Request(0, 0), "GET /index.html HTTP/1.1\r\nConnection: close\r\nHost: " + HostPort() + "\r\n\r\n");
  EXPECT_EQ(Body(client), "hi");
}

TEST_F(ScriptedHttp, EmptyPathIsTheRoot) {
  HttpClient client(nullptr, nullptr);
  ASSERT_TRUE(GetOne(client, "HTTP/1.1 200 OK\r\n\r\n", L""));
  EXPECT_EQ(Request(0, 0).substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST_F(ScriptedHttp, ThroughAProxyTheRequestLineNamesTheTarget) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\n\r\n");
  Start();
  HttpClient client(nullptr, nullptr);
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"target.example", 8080, L"/a/b?c=d", kGet));
  EXPECT_EQ(Request(0, 0),
            "GET http://target.example:8080/a/b?c=d HTTP/1.1\r\n"
            "Connection: close\r\nHost: target.example:8080\r\n\r\n");
}

TEST_F(ScriptedHttp, CallersHostSpellingGoesOutAlone) {
  HttpClient client(nullptr, nullptr);
  client.SetRequestHeader(L"host", L"named.example");
  ASSERT_TRUE(GetOne(client, "HTTP/1.1 200 OK\r\n\r\n"));
  EXPECT_EQ(Request(0, 0), "GET /x HTTP/1.1\r\nConnection: close\r\nhost: named.example\r\n\r\n");
}

TEST_F(ScriptedHttp, PostSendsAuthorizationAndBodyInOrder) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  Start();
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  client.SetBasicAuthorization(L"Aladdin", L"open sesame");
  client.SetProxyAuthorization(L"proxy\u00e9", nullptr);
  const std::string body = AwkwardBytes(300);
  client.SetRequestBody(body.data(), static_cast<long>(body.size()));
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/post", kPost));
  EXPECT_EQ(Request(0, 0), "POST /post HTTP/1.1\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                           "Connection: close\r\nContent-Length: 300\r\nHost: " +
                               HostPort() + "\r\nProxy-Authorization: Basic cHJveHnpOg==\r\n\r\n" + body);
  EXPECT_EQ(Body(client), "(none)");  // only GET reads a body
}

TEST_F(ScriptedHttp, RequestBodyBytesMatchCurls) {
  const std::string body = AwkwardBytes(5000);
  const std::string bodyFile = dir_.Join("body.bin");
  ASSERT_TRUE(WriteFile(bodyFile, body));
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Respond(1, 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Start();
  HttpClient client(nullptr, nullptr);
  client.SetRequestBody(body.data(), static_cast<long>(body.size()));
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/p", kPost));
  ASSERT_EQ(test_support::RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "--data-binary", "@" + bodyFile,
                                      "http://" + HostPort() + "/p"})
                .status,
            0);
  auto bodyOf = [](const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); };
  EXPECT_EQ(bodyOf(Request(0, 0)), bodyOf(Request(1, 0)));
  EXPECT_EQ(bodyOf(Request(0, 0)), body);
}

TEST_F(ScriptedHttp, DeleteAndHeadReadNoBodyAndCallNoProcedure) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  Respond(1, 0, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  Start();
  RecordingClient rc;
  EXPECT_TRUE(rc.client.Transact(L"127.0.0.1", port(), L"/d", kDelete));
  EXPECT_TRUE(rc.client.Transact(L"127.0.0.1", port(), L"/h", kHead));
  EXPECT_TRUE(rc.recorder.calls.empty());
  EXPECT_EQ(Request(0, 0).substr(0, 19), "DELETE /d HTTP/1.1\r");
  EXPECT_EQ(Request(1, 0).substr(0, 17), "HEAD /h HTTP/1.1\r");
}

// ---------------------------------------------------------------------------
// What is refused before anything goes out
// ---------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::function<void(HttpClient&, Util::BufferedSocket&)> act;
  const wchar_t* message;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ThrowsAndSendsNothing) {
  Util::ListenerSocket listener("127.0.0.1", 0, 1);
  Util::BufferedSocket connection(
      Util::ConnectorSocket().Connect("127.0.0.1", listener.socket.GetLocalPort(), Util::TypeAscii));
  Util::Socket server = listener.Accept(Util::TypeAscii);
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_EQ(ThrownMessage([&] { GetParam().act(client, connection); }), GetParam().message);
  connection.Close();
  char byte;
  EXPECT_EQ(server.BlockRead(&byte, 1), 0);
}

const wchar_t kBadValue[] = L"HTTP header value holds a character the request cannot carry";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"cr_in_value",
                    [](HttpClient& c, Util::BufferedSocket& s) {
                      c.SetRequestHeader(L"X", L"a\rb");
                      c.Transact(s, false, L"h", 80, L"/", kGet);
                    },
                    kBadValue},
        RefusalCase{"lf_in_value",
                    [](HttpClient& c, Util::BufferedSocket& s) {
                      c.SetRequestHeader(L"X", L"a\nEvil: 1");
                      c.Transact(s, false, L"h", 80, L"/", kGet);
                    },
                    kBadValue},
        RefusalCase{"unit_writing_lf",
                    [](HttpClient& c, Util::BufferedSocket& s) {
                      c.SetRequestHeader(L"X", L"a\u010Ab");
                      c.Transact(s, false, L"h", 80, L"/", kGet);
                    },
                    kBadValue},
        RefusalCase{"name_not_token",
                    [](HttpClient& c, Util::BufferedSocket& s) {
                      c.SetRequestHeader(L"Bad Name", L"v");
                      c.Transact(s, false, L"h", 80, L"/", kGet);
                    },
                    L"HTTP header name is not a token"},
        RefusalCase{"colon_in_name",
                    [](HttpClient& c, Util::BufferedSocket& s) {
                      c.SetRequestHeader(L"a:b", L"v");
                      c.Transact(s, false, L"h", 80, L"/", kGet);
                    },
                    L"HTTP header name is not a token"},
        RefusalCase{"path_with_lf",
                    [](HttpClient& c, Util::BufferedSocket& s) { c.Transact(s, false, L"h", 80, L"/a\nb", kGet); },
                    L"HTTP path holds a character the request cannot carry"},
        RefusalCase{"path_above_ff",
                    [](HttpClient& c, Util::BufferedSocket& s) { c.Transact(s, false, L"h", 80, L"/\u0141", kGet); },
                    L"HTTP path holds a character the request cannot carry"},
        RefusalCase{"host_above_7f",
                    [](HttpClient& c, Util::BufferedSocket& s) { c.Transact(s, false, L"h\u00e9", 80, L"/", kGet); },
                    L"HTTP host holds a character the request cannot carry"},
        RefusalCase{"null_host",
                    [](HttpClient& c, Util::BufferedSocket& s) { c.Transact(s, false, nullptr, 80, L"/", kGet); },
                    L"HTTP request without a host"},
        RefusalCase{"null_path",
                    [](HttpClient& c, Util::BufferedSocket& s) { c.Transact(s, false, L"h", 80, nullptr, kGet); },
                    L"HTTP request without a path"},
        RefusalCase{"unknown_method",
                    [](HttpClient& c, Util::BufferedSocket& s) { c.Transact(s, false, L"h", 80, L"/", 4); },
                    L"Unknown HTTP method 4"},
        RefusalCase{"negative_body", [](HttpClient& c, Util::BufferedSocket&) { c.SetRequestBody("x", -1); },
                    L"HTTP request body of negative length -1"},
        RefusalCase{"credentials_above_ff",
                    [](HttpClient& c, Util::BufferedSocket&) { c.SetBasicAuthorization(L"u\u0100", L"p"); },
                    L"HTTP credentials hold a character above U+00FF"},
        RefusalCase{"after_reset_false",
                    [](HttpClient& c, Util::BufferedSocket& s) {
                      c.Reset(false);
                      c.Transact(s, false, L"h", 80, L"/", kGet);
                    },
                    L"HttpClient has no header sets after Reset(false)"}),
    ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// What comes back
// ---------------------------------------------------------------------------

TEST_F(ScriptedHttp, NotFoundReadsNoHeaders) {
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_FALSE(GetOne(client, "HTTP/1.0 404 Not Found\r\nX-Seen: 1\r\n\r\nbody"));
  EXPECT_EQ(client.GetResponseCode(), 404);
  EXPECT_STREQ(client.GetResponseCodeAsText(), L"Not Found");
  EXPECT_EQ(Header(client, L"X-Seen"), L"(none)");
  EXPECT_EQ(Body(client), "(none)");
}

TEST_F(ScriptedHttp, FoundKeepsHeadersAndBodyButIsFalse) {
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_FALSE(GetOne(client, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nmove"));
  EXPECT_EQ(client.GetResponseCode(), 302);
  EXPECT_EQ(Header(client, L"location"), L"/elsewhere");
  EXPECT_EQ(Body(client), "move");
}

TEST_F(ScriptedHttp, NoStatusLineGivesMinusOne) {
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_FALSE(GetOne(client, "garbage\r\n\r\n"));
  EXPECT_EQ(client.GetResponseCode(), -1);
  EXPECT_EQ(client.GetResponseCodeAsText(), nullptr);
}

struct BodyCase {
  const char* name;
  std::string response;
  bool ok;
  std::string body;
  std::vector<long> totals;  // the total of each call, the end call last
};

class ResponseBody : public ScriptedHttp, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ResponseBody, IsFramedByItsOwnHeaders) {
  const BodyCase& c = GetParam();
  RecordingClient rc;
  EXPECT_EQ(GetOne(rc.client, c.response), c.ok);
  EXPECT_EQ(rc.recorder.bytes, c.body);
  ASSERT_FALSE(rc.recorder.calls.empty());
  std::vector<long> totals;
  for (const Call& call : rc.recorder.calls) totals.push_back(call.total);
  EXPECT_EQ(totals.back(), c.totals.back());
  EXPECT_FALSE(rc.recorder.calls.back().data);
  EXPECT_EQ(rc.recorder.calls.back().n, 0);
  if (c.totals.size() == 1) {
    EXPECT_EQ(rc.recorder.calls.size(), 1u);
  }
}

const std::string kBigHeader(9000, 'h');

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseBody,
    ::testing::Values(
        BodyCase{"length_with_leading_zero", "HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n0123456789", true,
                 "0123456789", {10, 10}},
        BodyCase{"no_reason_phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", true, "ok", {2, 2}},
        BodyCase{"to_the_end", "HTTP/1.1 200 OK\r\n\r\nuntil close", true, "until close", {-1, -1}},
        BodyCase{"zero_length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", {0}},
        BodyCase{"nothing_at_all", "HTTP/1.1 200 OK\r\n\r\n", true, "", {-1}},
        BodyCase{"bytes_past_length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA", true, "abc", {3, 3}},
        BodyCase{"short_body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, "abc", {10, 10}},
        BodyCase{"bad_length", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nabc", false, "", {-1}},
        BodyCase{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"
                            "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n",
                 true, "abcdefg", {-1, -1}},
        BodyCase{"chunked_without_last_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
                 false, "abc", {-1, -1}},
        BodyCase{"ff_in_header", "HTTP/1.1 200 OK\r\nX-Odd: a\xff" "b\r\nContent-Length: 3\r\n\r\nabc", true, "abc",
                 {3, 3}},
        BodyCase{"lone_cr_line_ends", "HTTP/1.1 200 OK\rContent-Length: 3\r\rabc", true, "abc", {3, 3}},
        BodyCase{"header_over_8k", "HTTP/1.1 200 OK\r\nX-Big: " + kBigHeader + "\r\nContent-Length: 3\r\n\r\nabc",
                 true, "abc", {3, 3}}),
    ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// What a server can make the client hold
// ---------------------------------------------------------------------------

struct LimitCase {
  const char* name;
  std::string response;
  bool ok;
  long code;
};

class ResponseLimit : public ScriptedHttp, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ResponseLimit, BeyondTheBoundsTheResponseIsMalformed) {
  const LimitCase& c = GetParam();
  RecordingClient rc;
  EXPECT_EQ(GetOne(rc.client, c.response), c.ok);
  EXPECT_EQ(rc.client.GetResponseCode(), c.code);
}

std::string Lines(size_t n, const std::string& line) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += line + "\r\n";
  return out;
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n";
// A header line of exactly 64 KiB.
const std::string kLongestHeader = "X-Big: " + std::string(64 * 1024 - 7, 'h');

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseLimit,
    ::testing::Values(
        LimitCase{"status_line_over_64k", "HTTP/1.1 200 " + std::string(70000, 'r') + "\r\n\r\n", false, -1},
        LimitCase{"header_line_of_64k", kOk + kLongestHeader + "\r\nContent-Length: 1\r\n\r\nz", true, 200},
        LimitCase{"header_line_over_64k", kOk + kLongestHeader + "h\r\nContent-Length: 1\r\n\r\nz", false, 200},
        LimitCase{"header_line_of_4m", kOk + "X-Big: " + std::string(4 << 20, 'h') + "\r\n\r\nz", false, 200},
        LimitCase{"one_thousand_header_lines", kOk + Lines(1000, "X-N: v") + "\r\nz", true, 200},
        LimitCase{"over_one_thousand_header_lines", kOk + Lines(1001, "X-N: v") + "\r\nz", false, 200},
        LimitCase{"header_block_under_1m", kOk + Lines(15, kLongestHeader) + "\r\nz", true, 200},
        LimitCase{"header_block_over_1m", kOk + Lines(17, kLongestHeader) + "\r\nz", false, 200},
        LimitCase{"status_302_header_line_over_64k", "HTTP/1.1 302 Found\r\n" + kLongestHeader + "h\r\n\r\n",
                  false, 302},
        LimitCase{"chunk_size_line_over_64k", kChunked + "4;" + std::string(70000, 'e') + "\r\ndefg\r\n0\r\n\r\n",
                  false, 200},
        LimitCase{"trailer_line_over_64k", kChunked + "0\r\n" + kLongestHeader + "h\r\n\r\n", false, 200},
        LimitCase{"trailer_of_one_thousand_lines", kChunked + "0\r\n" + Lines(1000, "X-T: v") + "\r\n", true, 200},
        LimitCase{"trailer_over_one_thousand_lines", kChunked + "0\r\n" + Lines(1001, "X-T: v") + "\r\n", false,
                  200}),
    ::testing::PrintToStringParamName());

TEST(HttpFlood, AnEndlessHeaderLineIsNotReadOn) {
  test_support::PeerProcess peer({test_support::kPython, PEERS_DIR "/flood_peer.py", "http-header"});
  ASSERT_GT(peer.Port(), 0);
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_FALSE(client.Transact(L"127.0.0.1", peer.Port(), L"/", kGet));
  EXPECT_EQ(client.GetResponseCode(), 200);
  EXPECT_EQ(client.GetResponseHeader(L"X-Flood"), nullptr);
  // The peer could hand over what the socket buffers hold, far from its 64 MiB.
  const std::string sent = peer.ReadLine();
  ASSERT_FALSE(sent.empty());
  EXPECT_LT(std::stol(sent), 32L << 20);
}

TEST(HttpFlood, ABodyWithoutProcedureIsReadInBoundedMemory) {
  test_support::PeerProcess peer({test_support::kPython, PEERS_DIR "/flood_peer.py", "http-body"});
  ASSERT_GT(peer.Port(), 0);
  const long before = test_support::ResidentBytes();
  HttpClient client(nullptr, nullptr);
  EXPECT_TRUE(client.Transact(L"127.0.0.1", peer.Port(), L"/", kGet));
  EXPECT_LT(test_support::ResidentBytes() - before, 16L << 20);
  const std::string sent = peer.ReadLine();
  ASSERT_FALSE(sent.empty());
  EXPECT_GE(std::stol(sent), 64L << 20);
}

TEST_F(ScriptedHttp, MemoryRunningOutIsAFailedTransaction) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  Start();
  static int calls;
  calls = 0;
  auto proc = [](HttpClient*, long, const unsigned char* data, long, void**) {
    ++calls;
    if (data != nullptr) throw std::bad_alloc();
  };
  HttpClient client(proc, nullptr);
  bool result = true;
  EXPECT_NO_THROW(result = client.Transact(L"127.0.0.1", port(), L"/", kGet));
  EXPECT_FALSE(result);
  // The end call still came, so a procedure can release what it holds.
  EXPECT_EQ(calls, 2);
}

TEST_F(ScriptedHttp, AResetInsideTheBodyThrowsAndFreesTheChunks) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'p'));
  ASSERT_TRUE(WriteFile(folder_ + "/reset-0", ""));
  Start();
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  std::wstring message;
  try {
    client.Transact(L"127.0.0.1", port(), L"/r", kGet);
  } catch (const Util::SocketException& e) {
    message = e.what();
  }
  EXPECT_EQ(message.substr(0, 28), L"Error reading from socket: 1");
  EXPECT_EQ(client.getProcContext, nullptr);
}

TEST_F(ScriptedHttp, OddHeadersArriveWhole) {
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  ASSERT_TRUE(GetOne(client, "HTTP/1.1 200 OK\r\nX-Odd: a\xff" "b\r\nX-Big: " + kBigHeader +
                                 "\r\nnocolon\r\nX-Tab:\t \tv\r\nContent-Length: 1\r\n\r\nz"));
  EXPECT_EQ(Header(client, L"X-Odd"), L"a\u00ffb");
  EXPECT_EQ(Header(client, L"x-big"), Wide(kBigHeader));
  EXPECT_EQ(Header(client, L"X-Tab"), L"v");
  EXPECT_EQ(Body(client), "z");
}

TEST_F(ScriptedHttp, EachResponseUsesItsOwnLengthAndHeadersAccumulate) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-First: 1\r\n\r\nfirst");
  Respond(1, 0, "HTTP/1.1 200 OK\r\n\r\nsecond response, longer and without a length");
  Start();
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/1", kGet));
  EXPECT_EQ(Body(client), "first");
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/2", kGet));
  EXPECT_EQ(Body(client), "second response, longer and without a length");
  EXPECT_EQ(Header(client, L"X-First"), L"1");
}

TEST_F(ScriptedHttp, AGetWithoutBodyDropsThePreviousBody) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
  Respond(1, 0, "HTTP/1.1 404 Not Found\r\n\r\n");
  Respond(2, 0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain");
  Respond(3, 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Start();
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/1", kGet));
  EXPECT_FALSE(client.Transact(L"127.0.0.1", port(), L"/2", kGet));
  EXPECT_EQ(Body(client), "(none)");
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/1", kGet));
  EXPECT_EQ(Body(client), "again");
  EXPECT_TRUE(client.Transact(L"127.0.0.1", port(), L"/3", kGet));
  EXPECT_EQ(Body(client), "(none)");
}

TEST_F(ScriptedHttp, OneConnectionCarriesRequestsWhenKeptAlive) {
  Respond(0, 0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
  Respond(0, 1, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  Start();
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  client.SetRequestHeader(Util::HttpHeader::Connection, L"keep-alive");
  Util::BufferedSocket connection(Util::ConnectorSocket().Connect("127.0.0.1", port(), Util::TypeAscii));
  EXPECT_TRUE(client.Transact(connection, false, L"127.0.0.1", port(), L"/a", kGet));
  EXPECT_EQ(Body(client), "0123456789");
  EXPECT_TRUE(client.Transact(connection, false, L"127.0.0.1", port(), L"/b", kGet));
  EXPECT_EQ(Body(client), "abc");
  EXPECT_EQ(Request(0, 1).substr(0, 15), "GET /b HTTP/1.1");
}

TEST_F(ScriptedHttp, SaveResponseBodyWritesTheBytesOrReportsFalse) {
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  const std::string path = dir_.Join("saved.bin");
  EXPECT_FALSE(client.SaveResponseBody(Wide(path).c_str(), L"wb"));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  const std::string bytes = AwkwardBytes(1000);
  ASSERT_TRUE(GetOne(client, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + bytes));
  EXPECT_TRUE(client.SaveResponseBody(Wide(path).c_str(), L"wb"));
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_FALSE(client.SaveResponseBody(Wide(dir_.Join("missing/dir/x")).c_str(), L"wb"));
  // The write is buffered; the full disk shows only when the file is closed.
  EXPECT_FALSE(client.SaveResponseBody(L"/dev/full", L"wb"));
}

TEST(HttpClientText, MethodsAndReasonPhrases) {
  HttpClient client(nullptr, nullptr);
  EXPECT_STREQ(client.GetMethodAsText(0), L"GET");
  EXPECT_STREQ(client.GetMethodAsText(3), L"DELETE");
  EXPECT_EQ(client.GetMethodAsText(4), nullptr);
  EXPECT_EQ(client.GetMethodAsText(-1), nullptr);
  const struct {
    long code;
    const wchar_t* text;
  } cases[] = {{100, L"Continue"},
               {203, L"Non-Authoritative Information"},
               {307, L"Temporary Redirect"},
               {408, L"Request Time-out"},
               {414, L"Request-URI Too Large"},
               {416, L"Requested range not satisfiable"},
               {504, L"Gateway Time-out"},
               {505, L"HTTP Version not supported"},
               {306, nullptr},
               {418, nullptr},
               {-1, nullptr}};
  for (const auto& c : cases) {
    client.responseCode = c.code;
    if (c.text == nullptr) {
      EXPECT_EQ(client.GetResponseCodeAsText(), nullptr) << c.code;
    } else {
      EXPECT_STREQ(client.GetResponseCodeAsText(), c.text) << c.code;
    }
  }
  long known = 0;
  for (long code = 0; code < 1000; ++code) {
    client.responseCode = code;
    if (client.GetResponseCodeAsText() != nullptr) ++known;
  }
  EXPECT_EQ(known, 40);
}

TEST(HttpClientState, ResetAndResetResponse) {
  HttpClient client(nullptr, nullptr);
  client.SetRequestHeader(L"X", L"1");
  client.SetRequestBody("abc", 3);
  client.ResetResponse(true);
  EXPECT_STREQ(CuDictGet(client.requestHeaders, L"x"), L"1");
  EXPECT_NE(client.responseHeaders, nullptr);
  client.Reset(true);
  EXPECT_EQ(client.requestBody, nullptr);
  EXPECT_EQ(CuDictGet(client.requestHeaders, L"X"), nullptr);
  client.Reset(false);
  EXPECT_EQ(client.requestHeaders, nullptr);
  EXPECT_EQ(client.responseHeaders, nullptr);
  client.SetRequestHeader(L"X", L"1");  // ignored without a header set
}

// ---------------------------------------------------------------------------
// Real servers
// ---------------------------------------------------------------------------

class RealHttp : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    root_ = dir_.Join("www");
    mkdir(root_.c_str(), 0700);
    mkdir((root_ + "/ssi").c_str(), 0700);
  }
  // curl's view of url's body.
  std::string Curl(const std::string& url, const std::vector<std::string>& extra = {}) {
    const std::string out = dir_.Join("curl.out");
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-o", out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    EXPECT_EQ(test_support::RunProgram(argv).status, 0) << url;
    std::string bytes = ReadFileBytes(out);
    remove(out.c_str());
    return bytes;
  }
  std::string root_;
};

TEST_F(RealHttp, PythonHttpServerBodiesMatchCurl) {
  for (size_t n : {0, 1, 4096, 70000}) {
    ASSERT_TRUE(WriteFile(root_ + "/f" + std::to_string(n), AwkwardBytes(n)));
  }
  test_support::PythonHttpServer server(dir_.path(), root_);
  ASSERT_TRUE(server.Start());
  for (size_t n : {0, 1, 4096, 70000}) {
    const std::string name = "/f" + std::to_string(n);
    HttpClient client(HttpClient::defaultGetProc, nullptr);
    EXPECT_TRUE(client.Transact(L"127.0.0.1", server.port(), Wide(name).c_str(), kGet)) << n;
    EXPECT_EQ(Body(client), n == 0 ? std::string("(none)") : AwkwardBytes(n)) << n;
    EXPECT_EQ(n == 0 ? std::string() : Body(client), Curl("http://127.0.0.1:" + std::to_string(server.port()) + name));
    EXPECT_EQ(Header(client, L"Content-Length"), std::to_wstring(n));
  }
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_FALSE(client.Transact(L"127.0.0.1", server.port(), L"/missing", kGet));
  EXPECT_EQ(client.GetResponseCode(), 404);
  EXPECT_TRUE(client.Transact(L"127.0.0.1", server.port(), L"/f4096", kHead));
  EXPECT_EQ(Body(client), "(none)");
}

TEST_F(RealHttp, NginxPlainChunkedAndLarge) {
  ASSERT_TRUE(WriteFile(root_ + "/small.txt", AwkwardBytes(5000)));
  std::string page;
  for (int i = 0; i < 200; ++i) page += "line " + std::to_string(i) + " <!--# echo var=\"uri\" -->\n";
  ASSERT_TRUE(WriteFile(root_ + "/ssi/page.html", page));
  // 100 MB of a repeating pattern, written in pieces.
  const std::string big = root_ + "/big.bin";
  {
    FILE* f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string piece = AwkwardBytes(1 << 20);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(fwrite(piece.data(), 1, piece.size(), f), piece.size());
    ASSERT_EQ(fclose(f), 0);
  }
  test_support::NginxServer server(dir_.path(), root_);
  ASSERT_TRUE(server.Start()) << ReadFileBytes(server.log());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_TRUE(client.Transact(L"127.0.0.1", server.port(), L"/small.txt", kGet));
  EXPECT_EQ(Body(client), Curl(base + "/small.txt"));

  RecordingClient rc;
  EXPECT_TRUE(rc.client.Transact(L"127.0.0.1", server.port(), L"/ssi/page.html", kGet));
  EXPECT_EQ(Header(rc.client, L"Transfer-Encoding"), L"chunked");
  EXPECT_EQ(rc.recorder.bytes, Curl(base + "/ssi/page.html"));
  EXPECT_NE(rc.recorder.bytes.find("line 199 /ssi/page.html"), std::string::npos);
  for (const Call& call : rc.recorder.calls) EXPECT_EQ(call.total, -1);

  // The large body goes through a procedure that only checksums it.
  struct Sum {
    uLong crc = crc32(0, nullptr, 0);
    long bytes = 0;
    static void Proc(HttpClient*, long, const unsigned char* data, long n, void** context) {
      Sum* s = static_cast<Sum*>(*context);
      if (data != nullptr) {
        s->crc = crc32(s->crc, data, static_cast<uInt>(n));
        s->bytes += n;
      }
    }
  };
  static Sum sum;
  sum = Sum();
  HttpClient large(
      [](HttpClient* c, long total, const unsigned char* data, long n, void**) {
        void* ctx = &sum;
        Sum::Proc(c, total, data, n, &ctx);
      },
      nullptr);
  EXPECT_TRUE(large.Transact(L"127.0.0.1", server.port(), L"/big.bin", kGet));
  EXPECT_EQ(sum.bytes, 100L << 20);
  const std::string piece = AwkwardBytes(1 << 20);
  uLong expected = crc32(0, nullptr, 0);
  for (int i = 0; i < 100; ++i) expected = crc32(expected, reinterpret_cast<const Bytef*>(piece.data()), 1 << 20);
  EXPECT_EQ(sum.crc, expected);
}

TEST_F(RealHttp, TinyproxyAsksForCredentials) {
  ASSERT_TRUE(WriteFile(root_ + "/page.txt", "through the proxy"));
  test_support::PythonHttpServer origin(dir_.path(), root_);
  ASSERT_TRUE(origin.Start());
  test_support::TinyproxyServer proxy(dir_.path(), "alice", "s3cret");
  ASSERT_TRUE(proxy.Start()) << ReadFileBytes(proxy.log());

  HttpClient client(HttpClient::defaultGetProc, nullptr);
  EXPECT_FALSE(client.Transact(L"127.0.0.1", proxy.port(), L"127.0.0.1", origin.port(), L"/page.txt", kGet));
  EXPECT_EQ(client.GetResponseCode(), 407);
  EXPECT_STREQ(client.GetResponseCodeAsText(), L"Proxy Authentication Required");

  HttpClient authorized(HttpClient::defaultGetProc, nullptr);
  authorized.SetProxyAuthorization(L"alice", L"s3cret");
  EXPECT_TRUE(authorized.Transact(L"127.0.0.1", proxy.port(), L"127.0.0.1", origin.port(), L"/page.txt", kGet));
  EXPECT_EQ(authorized.GetResponseCode(), 200);
  EXPECT_EQ(Body(authorized), "through the proxy");
}

}  // namespace
