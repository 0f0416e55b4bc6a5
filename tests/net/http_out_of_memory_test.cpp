// Util::HttpClient::Transact when memory runs out at any of its
// allocations, against Python's http.server: each attempt either gives its
// result or fails with Util::BaseException, and no std::bad_alloc reaches
// the caller.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "failing_new.h"
#include "servers.h"
#include "temp_dir.h"
#include "util.h"
#include "util_net.h"

namespace {

using Util::HttpClient;

TEST(HttpOutOfMemory, TransactFailsAndNeverThrowsBadAlloc) {
  test_support::TempDir dir;
  const std::string root = dir.Join("root");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  const std::string body(100000, 'b');
  ASSERT_TRUE(test_support::WriteFile(root + "/f", body));
  test_support::PythonHttpServer server(dir.path(), root);
  ASSERT_TRUE(server.Start());
  HttpClient client(HttpClient::defaultGetProc, nullptr);
  // Fails the nth allocation and every later one, for each n until the
  // transaction gets through.
  for (long n = 0; n < 10000; ++n) {
    client.Reset(true);
    bool result = false, badAlloc = false;
    test_support::FailAllocationsAfter(n);
    try {
      result = client.Transact(L"127.0.0.1", server.port(), L"/f", 0);
    } catch (const Util::BaseException&) {
    } catch (const std::bad_alloc&) {
      badAlloc = true;
    }
    test_support::AllocateNormally();
    EXPECT_FALSE(badAlloc) << "allocation " << n;
    if (result) {
      long size = 0;
      const unsigned char* got = client.GetResponseBody(&size);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), static_cast<size_t>(size)), body);
      return;
    }
  }
  ADD_FAILURE() << "never got through";
}

}  // namespace
