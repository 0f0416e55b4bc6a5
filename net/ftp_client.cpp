// Util::FtpClient: single-file FTP transfers in active mode. Each transfer
// opens its own listener, names it with PORT and accepts the server's data
// connection, taking it only from the address the control connection goes
// to. A download is written straight into the caller's file.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "cu.h"
#include "ftp_listing.h"
#include "ftp_reply.h"
#include "../utility/base/os_path.h"
#include "raw_line.h"
#include "util.h"
#include "util_net.h"

namespace Util {

const long FtpClient::CmdMaxLen = 2048;
const long FtpClient::DataMaxLen = 4096;
const long FtpClient::ErrMaxLen = 4096;
const wchar_t* FtpClient::sAnonymousPassword = L"anonymous-ftp@example.invalid";

namespace {

// Connections from another address than the server's that a transfer closes
// before it gives up.
const int kStrayConnectionLimit = 16;

// Refuses text that a command line cannot carry: the control connection
// keeps only the low byte of a character.
void checkField(const wchar_t* text, const wchar_t* field) {
  for (const wchar_t* p = text; *p != 0; ++p) {
    uint32_t c = static_cast<uint32_t>(*p);
    if (c == '\r' || c == '\n' || c > 0xFF) {
      throw BaseException(L"FTP %ls holds a character the connection cannot carry", field);
    }
  }
}

// "VERB argument", refused before anything is sent when it cannot go out
// whole.
std::wstring command(const wchar_t* verb, const wchar_t* argument, const wchar_t* field) {
  checkField(argument, field);
  std::wstring text = std::wstring(verb) + L" " + argument;
  if (static_cast<long>(text.size()) >= FtpClient::CmdMaxLen) {
    throw BaseException(L"FTP command longer than %ld characters", FtpClient::CmdMaxLen - 1);
  }
  return text;
}

bool transferStarts(long code) { return code == 125 || code == 150; }

// A transfer's listener: opened on the control connection's local address,
// announced with PORT.
class DataChannel {
 public:
  explicit DataChannel(BufferedSocket& control) : control(control) {
    const uint32_t local = static_cast<uint32_t>(control.socket.GetLocalAddress());
    char dotted[32];
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", (local >> 24) & 0xFF, (local >> 16) & 0xFF, (local >> 8) & 0xFF,
             local & 0xFF);
    listener.reset(new ListenerSocket(dotted, 0, 1));
  }

  // Sends PORT; the reply code.
  long Announce(FtpClient& client) {
    const uint32_t a = static_cast<uint32_t>(listener->socket.GetLocalAddress());
    const long port = listener->socket.GetLocalPort();
    wchar_t text[64];
    swprintf(text, 64, L"PORT %d,%d,%d,%d,%d,%d", static_cast<int>((a >> 24) & 0xFF),
             static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF),
             static_cast<int>(port / 256), static_cast<int>(port % 256));
    client.WriteCommand(control, text);
    return client.ReadResponseCode(control);
  }

  // PORT, then command; its failure (a format taking the code and
  // remotePath) is thrown unless the server starts the transfer.
  void Start(FtpClient& client, const std::wstring& command, const wchar_t* failure, const wchar_t* remotePath) {
    long code = Announce(client);
    if (code != 200) throw BaseException(L"Error:%i Unable to set port", static_cast<int>(code));
    client.WriteCommand(control, command.c_str());
    code = client.ReadResponseCode(control);
    if (!transferStarts(code)) throw BaseException(failure, static_cast<int>(code), remotePath);
  }

  // The server's data connection. Connections from any other address are
  // closed, up to kStrayConnectionLimit of them.
  std::unique_ptr<BufferedSocket> Accept() {
    const uint32_t server = static_cast<uint32_t>(control.socket.GetPeerAddress());
    for (int stray = 0;; ++stray) {
      sockaddr_in peer{};
      Socket data = listener->Accept(TypeAscii, &peer);
      if (peer.sin_family == AF_INET && ntohl(peer.sin_addr.s_addr) == server) {
        return std::unique_ptr<BufferedSocket>(new BufferedSocket(data));
      }
      data.Close();
      if (stray + 1 >= kStrayConnectionLimit) {
        throw SocketException(L"Error:%d data connections came from an address other than the server's",
                              kStrayConnectionLimit);
      }
    }
  }

 private:
  BufferedSocket& control;
  std::unique_ptr<ListenerSocket> listener;
};

// Writes all n bytes to fd.
bool writeAll(int fd, const unsigned char* p, long n) {
  while (n > 0) {
    ssize_t w = write(fd, p, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

// The caller's file, opened as fopen(path, "wb") opens it: truncated,
// through a link, with the mode it has (a new one gets 0666 less the umask).
class LocalTarget {
 public:
  explicit LocalTarget(const char* path)
      : fd(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666)) {}
  ~LocalTarget() {
    if (fd >= 0) close(fd);
  }
  LocalTarget(const LocalTarget&) = delete;
  LocalTarget& operator=(const LocalTarget&) = delete;

  // Closes the file; false when what was written did not reach it.
  bool Close() {
    const int f = fd;
    fd = -1;
    return close(f) == 0;
  }
  int fd;
};

// A local file opened for reading, closed on every path.
class LocalFile {
 public:
  explicit LocalFile(const char* path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~LocalFile() {
    if (fd >= 0) close(fd);
  }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;
  int fd;
};

void narrowLocal(const wchar_t* localPath, char (&buf)[cu::detail::kOsPathBytes]) {
  if (localPath == nullptr || cu::detail::NarrowOsPath(localPath, buf) != 0) {
    throw BaseException(L"Error:Unable to open local file %ls", localPath != nullptr ? localPath : L"");
  }
}

// The control connection of a transaction: CR LF line ends.
std::unique_ptr<BufferedSocket> openControl(const wchar_t* host, long port) {
  Socket socket = ConnectorSocket().Connect(host, port, TypeAscii);
  socket.crlf = 1;
  return std::unique_ptr<BufferedSocket>(new BufferedSocket(socket));
}

std::wstring typeCommand(const wchar_t* type) {
  if (type == nullptr || *type == 0) return L"TYPE I";
  checkField(type, L"type");
  // The command was formatted into ten characters: a type has at most four.
  if (wcslen(type) > 4) throw BaseException(L"FTP type %ls is longer than 4 characters", type);
  return std::wstring(L"TYPE ") + type;
}

// Memory running out fails a transaction as any other failure does, with
// the layer's exception, and never ends the host.
const wchar_t kOutOfMemory[] = L"Error:Out of memory in the FTP transaction";

}  // namespace

FtpClient::FtpClient() {}

FtpClient::~FtpClient() {}

void FtpClient::WriteCommand(BufferedSocket& control, const wchar_t* text) {
  if (text == nullptr) throw BaseException(L"FTP command missing");
  checkField(text, L"command");
  if (static_cast<long>(wcslen(text)) >= CmdMaxLen) {
    throw BaseException(L"FTP command longer than %ld characters", CmdMaxLen - 1);
  }
  control.WriteLine(text);
  control.Flush();
}

long FtpClient::ReadResponseCode(BufferedSocket& control) { return detail::ReadFtpReply(control); }

void FtpClient::User(BufferedSocket& control, const wchar_t* user, const wchar_t* password) {
  if (user == nullptr || *user == 0) {
    user = L"anonymous";
    password = sAnonymousPassword;
  } else if (password == nullptr || *password == 0) {
    throw BaseException(L"A password is required when a user name is supplied");
  }
  const std::wstring userCommand = command(L"USER", user, L"user");
  const std::wstring passCommand = command(L"PASS", password, L"password");
  WriteCommand(control, userCommand.c_str());
  long code = ReadResponseCode(control);
  // A server that needs no password logs in right away.
  if (code == 230) return;
  if (code != 331) throw BaseException(L"Error:%i command %ls failed", static_cast<int>(code), userCommand.c_str());
  WriteCommand(control, passCommand.c_str());
  code = ReadResponseCode(control);
  if (code != 230) throw BaseException(L"Error:%i Login failed, %ls", static_cast<int>(code), user);
}

void FtpClient::Get(BufferedSocket& control, const wchar_t* localPath, const wchar_t* remotePath) {
  if (remotePath == nullptr) throw BaseException(L"FTP remote path missing");
  const std::wstring retr = command(L"RETR", remotePath, L"remote path");
  char osPath[cu::detail::kOsPathBytes];
  narrowLocal(localPath, osPath);

  DataChannel channel(control);
  channel.Start(*this, retr, L"Error:%i RETR remote file %ls failed", remotePath);
  {
    std::unique_ptr<BufferedSocket> data = channel.Accept();
    // Opened only now that the server sends the file, so a refused RETR
    // leaves the local file as it was; a download that fails later leaves
    // what has come so far.
    LocalTarget file(osPath);
    if (file.fd < 0) throw BaseException(L"Error:Unable to open local file %ls", localPath);
    long n = 0;
    while (const unsigned char* block = data->GetNextBuffer(&n)) {
      if (!writeAll(file.fd, block, n)) throw BaseException(L"Error:Unable to write local file %ls", localPath);
    }
    if (!file.Close()) throw BaseException(L"Error:Unable to write local file %ls", localPath);
  }
  const long code = ReadResponseCode(control);
  if (code != 226) {
    throw BaseException(L"Error:%i get local file %ls, remote file %ls", static_cast<int>(code), localPath,
                        remotePath);
  }
}

void FtpClient::Put(BufferedSocket& control, const wchar_t* localPath, const wchar_t* remotePath) {
  if (remotePath == nullptr) throw BaseException(L"FTP remote path missing");
  const std::wstring stor = command(L"STOR", remotePath, L"remote path");
  char osPath[cu::detail::kOsPathBytes];
  narrowLocal(localPath, osPath);
  // Opened before anything is sent: a missing file leaves the remote one alone.
  LocalFile file(osPath);
  if (file.fd < 0) throw BaseException(L"Error:Unable to open local file %ls", localPath);
  // A folder opens but can never be read; found only after STOR, it would
  // leave an empty file in place of the remote one.
  struct stat st;
  if (fstat(file.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    throw BaseException(L"Error:Unable to read local file %ls", localPath);
  }

  DataChannel channel(control);
  channel.Start(*this, stor, L"Error:%i STOR remote file %ls failed", remotePath);
  std::unique_ptr<BufferedSocket> data = channel.Accept();
  unsigned char block[4096];
  for (;;) {
    ssize_t n = read(file.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BaseException(L"Error:Unable to read local file %ls", localPath);
    if (n == 0) break;
    data->WriteBinary(block, static_cast<long>(n));
    data->Flush();
  }
  // Closing the data connection tells the server the file is complete.
  data.reset();
}

long FtpClient::Bye(BufferedSocket& control) {
  WriteCommand(control, L"QUIT");
  long code = ReadResponseCode(control);
  if (code != 221 && code != 220) throw BaseException(L"Error:%i QUIT command failed", static_cast<int>(code));
  return code;
}

long FtpClient::ReadFileTime(BufferedSocket& control, const wchar_t* remotePath) {
  try {
    if (remotePath == nullptr) return -1;
    const std::wstring list = command(L"LIST", remotePath, L"remote path");
    DataChannel channel(control);
    if (channel.Announce(*this) != 200) return -1;
    WriteCommand(control, list.c_str());
    if (!transferStarts(ReadResponseCode(control))) return -1;
    std::string first;
    {
      std::unique_ptr<BufferedSocket> data = channel.Accept();
      detail::ReadRawLine(*data, first, static_cast<size_t>(DataMaxLen - 1));
    }
    if (ReadResponseCode(control) != 226) return -1;
    std::wstring line;
    for (unsigned char c : first) line += static_cast<wchar_t>(c);
    return detail::ListingTime(line, time(nullptr));
  } catch (...) {
    return -1;
  }
}

void FtpClient::PutTransaction(const wchar_t* host, long port, const wchar_t* user, const wchar_t* password,
                               const wchar_t* localPath, const wchar_t* remotePath, const wchar_t* type) try {
  const std::wstring typeText = typeCommand(type);
  std::unique_ptr<BufferedSocket> control = openControl(host, port);
  long code = ReadResponseCode(*control);
  if (code != 220) throw BaseException(L"Error:%i Unable to create ftp command connection", static_cast<int>(code));
  User(*control, user, password);
  WriteCommand(*control, typeText.c_str());
  code = ReadResponseCode(*control);
  if (code != 200) throw BaseException(L"Error:%i Unable to set TYPE to binary", static_cast<int>(code));
  Put(*control, localPath, remotePath);
  code = ReadResponseCode(*control);
  if (code != 226) {
    throw BaseException(L"Error:%i put local file %ls, remote file %ls", static_cast<int>(code), localPath,
                        remotePath);
  }
  Bye(*control);
} catch (const std::bad_alloc&) {
  throw BaseException(kOutOfMemory);
}

std::wstring FtpClient::GetTransaction(const wchar_t* host, long port, const wchar_t* user, const wchar_t* password,
                                       const wchar_t* localPath, const wchar_t* remotePath, const wchar_t* localTime,
                                       const wchar_t* type) try {
  const std::wstring typeText = typeCommand(type);
  std::unique_ptr<BufferedSocket> control = openControl(host, port);
  long code = ReadResponseCode(*control);
  if (code != 220) throw BaseException(L"Error:%i Unable to create ftp command connection", static_cast<int>(code));
  User(*control, user, password);
  const long local = localTime != nullptr && *localTime != 0 ? wcstol(localTime, nullptr, 0) : -1;
  const long remote = ReadFileTime(*control, remotePath);
  if (local == -1 || remote == -1 || local < remote) {
    WriteCommand(*control, typeText.c_str());
    code = ReadResponseCode(*control);
    if (code != 200) throw BaseException(L"Error:%i Unable to set TYPE to binary", static_cast<int>(code));
    Get(*control, localPath, remotePath);
  }
  Bye(*control);
  wchar_t text[64];
  swprintf(text, 64, L"%ld", remote);
  return text;
} catch (const std::bad_alloc&) {
  throw BaseException(kOutOfMemory);
}

}  // namespace Util
