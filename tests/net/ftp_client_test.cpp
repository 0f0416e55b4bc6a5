// Util::FtpClient in active mode against vsftpd (150 replies), pyftpdlib
// (125 replies) and a scripted server for replies and data connections no
// real server makes; curl is the reference for the bytes moved.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <memory>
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
using Util::FtpClient;


// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A JSON string of Latin-1 text.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    char buf[8];
    if (c == '"' || c == '\\' || c < 0x20 || c > 0x7e) {
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Steps of a scripted server, built up and then played.
class Script {
 public:
  Script& Send(const std::string& text) { return add("[\"send\", " + Json(text) + "]"); }
  Script& Recv(int n = 1) {
    for (int i = 0; i < n; ++i) add("[\"recv\"]");
    return *this;
  }
  Script& Data(const std::string& from, const std::string& text) {
    return add("[\"data\", " + Json(from) + ", " + Json(text) + "]");
  }
  Script& DataRecv() { return add("[\"data-recv\"]"); }
  // Greeting and anonymous login.
  Script& Login() { return Send("220 hi\r\n").Recv().Send("331 pw\r\n").Recv().Send("230 in\r\n"); }
  std::string Text() const { return "[" + steps_ + "]"; }

 private:
  Script& add(const std::string& step) {
    if (!steps_.empty()) steps_ += ", ";
    steps_ += step;
    return *this;
  }
  std::string steps_;
};

class ScriptedFtp : public test_support::TempDirTest {
 protected:
  void Start(const Script& script) {
    const std::string file = dir_.Join("script.json");
    ASSERT_TRUE(WriteFile(file, script.Text()));
    server_.reset(new test_support::ScriptedFtpServer(dir_.path(), file, dir_.Join("commands.log")));
    ASSERT_TRUE(server_->Start());
  }
  // The commands the server received, after it has ended.
  std::string Commands() {
    server_->Stop();
    return ReadFileBytes(dir_.Join("commands.log"));
  }
  long port() const { return server_->port(); }
  FtpClient ftp;
  std::unique_ptr<test_support::ScriptedFtpServer> server_;
};

TEST_F(ScriptedFtp, MultiLineGreetingAndAnonymousLogin) {
  Start(Script()
            .Send("220-Welcome\r\nmore text\r\n220-still more\r\n220 ready\r\n")
            .Recv()
            .Send("331 pw\r\n")
            .Recv()
            .Send("230 in\r\n")
            .Recv()
            .Send("200 binary\r\n")
            .Recv()
            .Send("200 port\r\n")
            .Recv()
            .Send("550 no\r\n")
            .Recv()
            .Send("221 bye\r\n"));
  // A missing local file is found before anything is sent for the STOR.
  EXPECT_EQ(ThrownMessage([&] {
              ftp.PutTransaction(L"127.0.0.1", port(), L"", L"ignored", Wide(dir_.Join("f")).c_str(), L"f", nullptr);
            }),
            L"Error:Unable to open local file " + Wide(dir_.Join("f")));
  EXPECT_EQ(Commands(), "USER anonymous\r\nPASS anonymous-ftp@example.invalid\r\nTYPE I\r\n");
}

TEST_F(ScriptedFtp, LoggedInRightAfterUser) {
  Start(Script().Send("220 hi\r\n").Recv().Send("230 no password needed\r\n").Recv().Send("221 bye\r\n"));
  Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", port(), Util::TypeAscii);
  socket.crlf = 1;
  Util::BufferedSocket control(socket);
  EXPECT_EQ(ftp.ReadResponseCode(control), 220);
  ftp.User(control, L"bob", L"pw");
  EXPECT_EQ(ftp.Bye(control), 221);
  EXPECT_EQ(Commands(), "USER bob\r\nQUIT\r\n");
}

TEST_F(ScriptedFtp, EndOfInputInsideAReplyFails) {
  Start(Script().Send("220-Welcome\r\nmore\r\n"));
  EXPECT_EQ(ThrownMessage([&] {
              ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, L"/x", L"x", nullptr, nullptr);
            }),
            L"Error:220 Unknown FTP response");
}

TEST_F(ScriptedFtp, GreetingOtherThan220) {
  Start(Script().Send("421 busy\r\n"));
  EXPECT_EQ(ThrownMessage([&] {
              ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, L"/x", L"x", nullptr, nullptr);
            }),
            L"Error:421 Unable to create ftp command connection");
}

TEST_F(ScriptedFtp, OverLongReplyLinesKeepTheRepliesInStep) {
  const std::string longText(6000, 'y');
  Start(Script()
            .Send("220-" + longText + "\r\n" + longText + "\r\n220 ready\r\n")
            .Recv()
            .Send("331 " + longText + "\r\n")
            .Recv()
            .Send("230 in\r\n")
            .Recv()
            .Send("221 bye\r\n"));
  Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", port(), Util::TypeAscii);
  socket.crlf = 1;
  Util::BufferedSocket control(socket);
  EXPECT_EQ(ftp.ReadResponseCode(control), 220);
  ftp.User(control, nullptr, nullptr);
  EXPECT_EQ(ftp.Bye(control), 221);
}

TEST_F(ScriptedFtp, DataConnectionFromAnotherAddressIsRefused) {
  Start(Script()
            .Login()
            .Recv()  // PORT for the LIST
            .Send("200 port\r\n")
            .Recv()
            .Send("550 no listing\r\n")
            .Recv()  // TYPE
            .Send("200 binary\r\n")
            .Recv()  // PORT
            .Send("200 port\r\n")
            .Recv()  // RETR
            .Send("150 here it comes\r\n")
            .Data("127.0.0.2", "not from the server")
            .Data("127.0.0.1", "the real file")
            .Send("226 done\r\n")
            .Recv()
            .Send("221 bye\r\n"));
  const std::string local = dir_.Join("got.txt");
  EXPECT_EQ(ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(local).c_str(), L"file.txt", nullptr,
                               nullptr),
            L"-1");
  EXPECT_EQ(ReadFileBytes(local), "the real file");
  const std::string commands = Commands();
  EXPECT_NE(commands.find("LIST file.txt\r\n"), std::string::npos);
  EXPECT_NE(commands.find("RETR file.txt\r\n"), std::string::npos);
}

TEST_F(ScriptedFtp, FailedDownloadLeavesWhatCameOfIt) {
  Start(Script()
            .Login()
            .Recv()  // PORT
            .Send("200 port\r\n")
            .Recv()  // RETR
            .Send("150 go\r\n")
            .Data("127.0.0.1", "partial")
            .Send("426 transfer aborted\r\n")
            .Recv()  // PORT
            .Send("200 port\r\n")
            .Recv()  // RETR
            .Send("550 no such file\r\n"));
  const std::string local = dir_.Join("keep.txt");
  ASSERT_TRUE(WriteFile(local, "old content"));
  Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", port(), Util::TypeAscii);
  socket.crlf = 1;
  Util::BufferedSocket control(socket);
  EXPECT_EQ(ftp.ReadResponseCode(control), 220);
  ftp.User(control, nullptr, nullptr);
  EXPECT_EQ(ThrownMessage([&] { ftp.Get(control, Wide(local).c_str(), L"f"); }),
            L"Error:426 get local file " + Wide(local) + L", remote file f");
  EXPECT_EQ(ReadFileBytes(local), "partial");
  // A refused RETR leaves the file alone.
  EXPECT_EQ(ThrownMessage([&] { ftp.Get(control, Wide(local).c_str(), L"f"); }),
            L"Error:550 RETR remote file f failed");
  EXPECT_EQ(ReadFileBytes(local), "partial");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"commands.log", "keep.txt", "script.json",
                                                          "scripted_ftp.log"}));
}

TEST_F(ScriptedFtp, TextThatCannotGoOutIsRefusedBeforeSending) {
  Start(Script().Login().Recv().Send("221 bye\r\n"));
  Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", port(), Util::TypeAscii);
  socket.crlf = 1;
  Util::BufferedSocket control(socket);
  EXPECT_EQ(ftp.ReadResponseCode(control), 220);
  const std::wstring local = Wide(dir_.Join("l"));
  ASSERT_TRUE(WriteFile(dir_.Join("l"), "x"));
  EXPECT_EQ(ThrownMessage([&] { ftp.User(control, L"bob", L""); }),
            L"A password is required when a user name is supplied");
  EXPECT_EQ(ThrownMessage([&] { ftp.User(control, L"bob\r\nDELE x", L"pw"); }),
            L"FTP user holds a character the connection cannot carry");
  EXPECT_EQ(ThrownMessage([&] { ftp.User(control, L"bob", L"p\u010Aw"); }),
            L"FTP password holds a character the connection cannot carry");
  EXPECT_EQ(ThrownMessage([&] { ftp.Get(control, local.c_str(), L"a\nb"); }),
            L"FTP remote path holds a character the connection cannot carry");
  EXPECT_EQ(ThrownMessage([&] { ftp.Put(control, local.c_str(), L"a\u0141"); }),
            L"FTP remote path holds a character the connection cannot carry");
  const std::wstring longPath(3000, L'p');
  EXPECT_EQ(ThrownMessage([&] { ftp.Get(control, local.c_str(), longPath.c_str()); }),
            L"FTP command longer than 2047 characters");
  EXPECT_EQ(ftp.ReadFileTime(control, longPath.c_str()), -1);
  EXPECT_EQ(ThrownMessage([&] {
              ftp.PutTransaction(L"127.0.0.1", port(), nullptr, nullptr, local.c_str(), L"r", L"A\r");
            }),
            L"FTP type holds a character the connection cannot carry");
  EXPECT_EQ(ThrownMessage([&] {
              ftp.PutTransaction(L"127.0.0.1", port(), nullptr, nullptr, local.c_str(), L"r", L"LONG1");
            }),
            L"FTP type LONG1 is longer than 4 characters");
  ftp.User(control, nullptr, nullptr);
  EXPECT_EQ(ftp.Bye(control), 221);
  EXPECT_EQ(Commands(), "USER anonymous\r\nPASS anonymous-ftp@example.invalid\r\nQUIT\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.Join("l")), "x");
}

TEST_F(ScriptedFtp, PortNamesTheListenerAndUploadsGoThrough) {
  const std::string body = AwkwardBytes(10000);
  Start(Script()
            .Login()
            .Recv()  // TYPE
            .Send("200 binary\r\n")
            .Recv()  // PORT
            .Send("200 port\r\n")
            .Recv()  // STOR
            .Send("125 open\r\n")
            .DataRecv()
            .Send("226 stored\r\n")
            .Recv()
            .Send("221 bye\r\n"));
  const std::string local = dir_.Join("up.bin");
  ASSERT_TRUE(WriteFile(local, body));
  ftp.PutTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(local).c_str(), L"remote.bin", L"A");
  const std::string commands = Commands();
  EXPECT_NE(commands.find("TYPE A\r\nPORT 127,0,0,1,"), std::string::npos);
  EXPECT_NE(commands.find("\r\nSTOR remote.bin\r\ndata 10000\nQUIT\r\n"), std::string::npos) << commands;
}

TEST_F(ScriptedFtp, TypeRefusedAndLocalReadErrors) {
  Start(Script()
            .Login()
            .Recv()  // TYPE A
            .Send("504 not that type\r\n")
            .Recv()  // PORT
            .Send("200 port\r\n")
            .Recv()  // STOR
            .Send("150 go\r\n")
            .DataRecv()
            .Recv()
            .Send("221 bye\r\n"));
  Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", port(), Util::TypeAscii);
  socket.crlf = 1;
  Util::BufferedSocket control(socket);
  EXPECT_EQ(ftp.ReadResponseCode(control), 220);
  ftp.User(control, nullptr, nullptr);
  ftp.WriteCommand(control, L"TYPE A");
  EXPECT_EQ(ftp.ReadResponseCode(control), 504);
  // A folder opens but cannot be read: refused before STOR, so the remote
  // file is not replaced by an empty one.
  EXPECT_EQ(ThrownMessage([&] { ftp.Put(control, Wide(dir_.path()).c_str(), L"dir"); }),
            L"Error:Unable to read local file " + Wide(dir_.path()));
  // Reading this file fails once the transfer has started (its offset 0 is
  // not mapped).
  EXPECT_EQ(ThrownMessage([&] { ftp.Put(control, L"/proc/self/mem", L"r"); }),
            L"Error:Unable to read local file /proc/self/mem");
  EXPECT_EQ(ftp.Bye(control), 221);
  const std::string commands = Commands();
  EXPECT_EQ(commands.find("STOR dir"), std::string::npos) << commands;
  EXPECT_NE(commands.find("STOR r\r\ndata 0\nQUIT\r\n"), std::string::npos) << commands;
}

TEST_F(ScriptedFtp, TypeOtherThanBinaryIsReportedWithTheFixedText) {
  Start(Script().Login().Recv().Send("504 no\r\n"));
  const std::string local = dir_.Join("l");
  ASSERT_TRUE(WriteFile(local, "x"));
  EXPECT_EQ(ThrownMessage([&] {
              ftp.PutTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(local).c_str(), L"r", L"A");
            }),
            L"Error:504 Unable to set TYPE to binary");
}

// ---------------------------------------------------------------------------
// Servers that flood or break off
// ---------------------------------------------------------------------------

struct FloodCase {
  const char* name;
  const char* mode;
};

class FtpFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FtpFlood, ReplyFloodsAreReadInBoundedMemory) {
  test_support::PeerProcess peer({test_support::kPython, PEERS_DIR "/flood_peer.py", GetParam().mode});
  ASSERT_GT(peer.Port(), 0);
  const long before = test_support::ResidentBytes();
  FtpClient ftp;
  EXPECT_NE(ThrownMessage([&] {
              ftp.GetTransaction(L"127.0.0.1", peer.Port(), nullptr, nullptr, L"/nonexistent/x", L"x", nullptr,
                                 nullptr);
            }),
            L"");
  EXPECT_LT(test_support::ResidentBytes() - before, 16L << 20);
  // The replies never end: the client reads until the peer stops.
  const std::string sent = peer.ReadLine();
  ASSERT_FALSE(sent.empty());
  EXPECT_GE(std::stol(sent), 64L << 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpFlood,
                         ::testing::Values(FloodCase{"endless_multi_line_reply", "ftp-reply"},
                                           FloodCase{"endless_reply_line", "ftp-line"}),
                         ::testing::PrintToStringParamName());

TEST(FtpReset, AResetDataConnectionFailsTheDownloadAndKeepsWhatCame) {
  test_support::TempDir dir;
  test_support::PeerProcess peer({test_support::kPython, PEERS_DIR "/flood_peer.py", "ftp-reset"});
  ASSERT_GT(peer.Port(), 0);
  const std::string local = dir.Join("got");
  FtpClient ftp;
  std::wstring message;
  try {
    ftp.GetTransaction(L"127.0.0.1", peer.Port(), nullptr, nullptr, Wide(local).c_str(), L"x", nullptr, nullptr);
  } catch (const Util::SocketException& e) {
    message = e.what();
  }
  EXPECT_EQ(message.substr(0, 30), L"Error reading from socket: 104");
  const std::string got = ReadFileBytes(local);
  EXPECT_LE(got.size(), 100000u);
  EXPECT_EQ(got, std::string(got.size(), 'd'));
  EXPECT_EQ(peer.ReadLine(), "reset");
}

// ---------------------------------------------------------------------------
// Real servers, curl as the reference
// ---------------------------------------------------------------------------

struct RealServer {
  const char* name;
  bool vsftpd;
};

class RealFtp : public test_support::TempDirTest, public ::testing::WithParamInterface<RealServer> {
 protected:
  void SetUp() override {
    root_ = dir_.Join("root");
    mkdir(root_.c_str(), 0755);
    mkdir((root_ + "/up").c_str(), 0777);
    local_ = dir_.Join("local");
    mkdir(local_.c_str(), 0700);
  }
  bool StartServer() {
    if (GetParam().vsftpd) {
      vsftpd_.reset(new test_support::VsftpdServer(dir_.path(), root_));
      return vsftpd_->Start();
    }
    pyftpdlib_.reset(new test_support::PyftpdlibServer(dir_.path(), root_));
    return pyftpdlib_->Start();
  }
  long port() const { return vsftpd_ ? vsftpd_->port() : pyftpdlib_->port(); }
  std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(port()) + "/" + path; }
  int Curl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-P", "127.0.0.1", "--disable-eprt"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::RunProgram(argv).status;
  }
  std::string root_, local_;
  std::unique_ptr<test_support::VsftpdServer> vsftpd_;
  std::unique_ptr<test_support::PyftpdlibServer> pyftpdlib_;
  FtpClient ftp;
};

const size_t kSizes[] = {0, 1, 4096, 4097, 1 << 20};

TEST_P(RealFtp, DownloadsMatchTheFilesAndCurl) {
  for (size_t n : kSizes) ASSERT_TRUE(WriteFile(root_ + "/d" + std::to_string(n), AwkwardBytes(n)));
  ASSERT_TRUE(StartServer());
  const mode_t old = umask(022);
  for (size_t n : kSizes) {
    const std::string name = "d" + std::to_string(n);
    const std::string mine = local_ + "/" + name;
    std::wstring time =
        ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(mine).c_str(), Wide(name).c_str(), nullptr,
                           nullptr);
    EXPECT_NE(time, L"-1") << n;
    EXPECT_EQ(ReadFileBytes(mine), AwkwardBytes(n)) << n;
    const std::string theirs = dir_.Join("curl.out");
    ASSERT_EQ(Curl({"-o", theirs, Url(name)}), 0);
    EXPECT_EQ(ReadFileBytes(mine), ReadFileBytes(theirs)) << n;
    struct stat st;
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << n;
  }
  umask(old);
  // Only the downloaded files are there: no temporary file is left behind.
  EXPECT_EQ(Names(local_).size(), sizeof kSizes / sizeof kSizes[0]);
}

TEST_P(RealFtp, DownloadsWriteIntoTheCallersFile) {
  const std::string body = AwkwardBytes(5000);
  ASSERT_TRUE(WriteFile(root_ + "/f", body));
  ASSERT_TRUE(StartServer());
  auto get = [&](const std::string& local) {
    return ThrownMessage([&] {
      ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(local).c_str(), L"f", nullptr, nullptr);
    });
  };
  struct stat st;

  // An existing private file stays private and is cut to the new content.
  const std::string priv = local_ + "/private";
  ASSERT_TRUE(WriteFile(priv, std::string(9000, 'o')));
  ASSERT_EQ(chmod(priv.c_str(), 0600), 0);
  EXPECT_EQ(get(priv), L"");
  EXPECT_EQ(ReadFileBytes(priv), body);
  ASSERT_EQ(stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link is written through and stays a link.
  const std::string target = dir_.Join("target");
  ASSERT_TRUE(WriteFile(target, "old"));
  const std::string link = local_ + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(get(link), L"");
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(target), body);

  // A FIFO gets the bytes and stays a FIFO.
  const std::string fifo = local_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(get(fifo), L"");
  std::string got(body.size() + 1, 0);
  EXPECT_EQ(read(reader, &got[0], got.size()), static_cast<ssize_t>(body.size()));
  got.resize(body.size());
  EXPECT_EQ(got, body);
  close(reader);
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A name at the file system's limit.
  const std::string longName = local_ + "/" + std::string(255, 'n');
  EXPECT_EQ(get(longName), L"");
  EXPECT_EQ(ReadFileBytes(longName), body);

  // A writable file in a folder the caller cannot write to (the superuser
  // writes anywhere, so there is nothing to see for it).
  if (geteuid() != 0) {
    const std::string locked = dir_.Join("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(locked + "/file", "old"));
    ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
    EXPECT_EQ(get(locked + "/file"), L"");
    EXPECT_EQ(ReadFileBytes(locked + "/file"), body);
    chmod(locked.c_str(), 0700);
  }
  EXPECT_EQ(Names(local_), (std::vector<std::string>{"fifo", "link", std::string(255, 'n'), "private"}));
}

TEST_P(RealFtp, UploadsMatchTheFilesAndCurl) {
  ASSERT_TRUE(StartServer());
  for (size_t n : kSizes) {
    const std::string name = "u" + std::to_string(n);
    const std::string source = local_ + "/" + name;
    ASSERT_TRUE(WriteFile(source, AwkwardBytes(n)));
    ftp.PutTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(source).c_str(), Wide("up/" + name).c_str(),
                       nullptr);
    EXPECT_EQ(ReadFileBytes(root_ + "/up/" + name), AwkwardBytes(n)) << n;
    ASSERT_EQ(Curl({"-T", source, Url("up/curl-" + name)}), 0);
    EXPECT_EQ(ReadFileBytes(root_ + "/up/" + name), ReadFileBytes(root_ + "/up/curl-" + name)) << n;
  }
}

TEST_P(RealFtp, RemoteTimesDecideWhetherToDownload) {
  ASSERT_TRUE(WriteFile(root_ + "/old.txt", "from 2003"));
  struct utimbuf when = {1063670401 + 3600, 1063670401 + 3600};  // 16 September 2003, 01:00:01 UTC
  ASSERT_EQ(utime((root_ + "/old.txt").c_str(), &when), 0);
  ASSERT_TRUE(WriteFile(root_ + "/new.txt", "from today"));
  ASSERT_TRUE(StartServer());
  const std::string mine = local_ + "/old.txt";

  // A year listing: the day at one second past midnight.
  EXPECT_EQ(ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(mine).c_str(), L"old.txt", L"1063670400",
                               nullptr),
            L"1063670401");
  EXPECT_EQ(ReadFileBytes(mine), "from 2003");
  remove(mine.c_str());
  EXPECT_EQ(ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(mine).c_str(), L"old.txt", L"1063670401",
                               nullptr),
            L"1063670401");
  EXPECT_NE(access(mine.c_str(), F_OK), 0);  // as new as the server's: not fetched

  // A time-of-day listing: within the minute of the file's time.
  struct stat st;
  ASSERT_EQ(stat((root_ + "/new.txt").c_str(), &st), 0);
  const std::string fresh = local_ + "/new.txt";
  std::wstring t = ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(fresh).c_str(), L"new.txt",
                                      nullptr, nullptr);
  long remote = wcstol(t.c_str(), nullptr, 10);
  EXPECT_LE(remote, st.st_mtime);
  EXPECT_GT(remote, st.st_mtime - 60);
  EXPECT_EQ(ReadFileBytes(fresh), "from today");

  // A missing remote file: no time, and the download fails.
  EXPECT_NE(ThrownMessage([&] {
              ftp.GetTransaction(L"127.0.0.1", port(), nullptr, nullptr, Wide(local_ + "/none").c_str(), L"none",
                                 nullptr, nullptr);
            }),
            L"");
  EXPECT_NE(access((local_ + "/none").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealFtp,
                         ::testing::Values(RealServer{"vsftpd", true}, RealServer{"pyftpdlib", false}),
                         [](const ::testing::TestParamInfo<RealServer>& i) { return std::string(i.param.name); });

}  // namespace
