// Util::FtpClient's transactions when memory runs out at any of their
// allocations, against vsftpd: each attempt either succeeds or fails with
// Util::BaseException, and no std::bad_alloc reaches the caller.
#include <wchar.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "failing_new.h"
#include "servers.h"
#include "temp_dir.h"
#include "util.h"
#include "util_net.h"

namespace {

using test_support::Wide;

// How one attempt ended; filled without allocating while memory is short.
struct Outcome {
  enum Kind { Succeeded, Failed, OutOfMemory } kind = Succeeded;
  wchar_t message[256] = {0};
};

template <typename F>
Outcome Attempt(long allocations, F transaction) {
  Outcome o;
  test_support::FailAllocationsAfter(allocations);
  try {
    transaction();
  } catch (const Util::BaseException& e) {
    o.kind = Outcome::Failed;
    wcsncpy(o.message, e.what(), 255);
  } catch (const std::bad_alloc&) {
    o.kind = Outcome::OutOfMemory;
  }
  test_support::AllocateNormally();
  return o;
}

class FtpOutOfMemory : public test_support::TempDirTest {
 protected:
  void SetUp() override {
    root_ = dir_.Join("root");
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_TRUE(test_support::WriteFile(root_ + "/f", std::string(10000, 'f')));
    server_.reset(new test_support::VsftpdServer(dir_.path(), root_));
    ASSERT_TRUE(server_->Start());
  }
  // Fails the nth allocation of transaction(n) and every later one, for each
  // n until it gets through without running out; that last n.
  template <typename F>
  long Sweep(F transaction) {
    for (long n = 0; n < 10000; ++n) {
      const Outcome o = Attempt(n, [&] { transaction(n); });
      EXPECT_NE(o.kind, Outcome::OutOfMemory) << "allocation " << n;
      if (o.kind == Outcome::Succeeded) return n;
      if (o.kind == Outcome::Failed) {
        EXPECT_STREQ(o.message, L"Error:Out of memory in the FTP transaction") << "allocation " << n;
      }
    }
    ADD_FAILURE() << "never got through";
    return -1;
  }
  std::string root_;
  std::unique_ptr<test_support::VsftpdServer> server_;
  Util::FtpClient ftp;
};

TEST_F(FtpOutOfMemory, GetTransactionFailsWithTheLayersException) {
  const std::wstring local = Wide(dir_.Join("got"));
  Sweep([&](long) {
    ftp.GetTransaction(L"127.0.0.1", server_->port(), nullptr, nullptr, local.c_str(), L"f", nullptr, nullptr);
  });
  EXPECT_EQ(test_support::ReadFileBytes(dir_.Join("got")), std::string(10000, 'f'));
}

TEST_F(FtpOutOfMemory, PutTransactionFailsWithTheLayersException) {
  ASSERT_TRUE(test_support::WriteFile(dir_.Join("up"), "uploaded"));
  const std::wstring local = Wide(dir_.Join("up"));
  // A name per attempt: a server may still hold the upload of an attempt
  // that failed.
  const long last = Sweep([&](long n) {
    wchar_t remote[32];
    swprintf(remote, 32, L"up/u%ld", n);
    ftp.PutTransaction(L"127.0.0.1", server_->port(), nullptr, nullptr, local.c_str(), remote, nullptr);
  });
  EXPECT_EQ(test_support::ReadFileBytes(root_ + "/up/u" + std::to_string(last)), "uploaded");
}

}  // namespace
