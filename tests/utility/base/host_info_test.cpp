// The host's name and IPv4 addresses, compared with hostname(1) and ip(8).
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"
#include "cu_threads.h"
#include "run_program.h"

namespace {

using test_support::OutputLines;
using test_support::RunProgram;

// The IPv4 addresses of `ip -4 -o addr` in its order, loopback interfaces
// (LOOPBACK in `ip -o link`) left out.
std::vector<std::string> ReferenceAddresses() {
  // The address listing does not show interface flags, so the loopback names are collected from
  // the link listing first.
  std::set<std::string> loopback;
  for (const std::string& line : OutputLines(RunProgram({"/usr/sbin/ip", "-o", "link"}).out)) {
    // "1: lo: <LOOPBACK,UP,LOWER_UP> ..."
    std::istringstream in(line);
    std::string index, name, flags;
    in >> index >> name >> flags;
    if (!name.empty() && name.back() == ':') name.pop_back();
    // Link names may carry a suffix, as in "eth0@if5:". Both the colon and the part from '@' must
    // go, or the name would not match the one in the address listing.
    const size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    if (flags.find("LOOPBACK") != std::string::npos) loopback.insert(name);
  }
  std::vector<std::string> out;
  for (const std::string& line : OutputLines(RunProgram({"/usr/sbin/ip", "-4", "-o", "addr"}).out)) {
    // "2: eth0    inet 192.0.2.2/24 brd ..."
    std::istringstream in(line);
    std::string index, name, family, address;
    in >> index >> name >> family >> address;
    if (family != "inet" || loopback.count(name) != 0) continue;
    out.push_back(address.substr(0, address.find('/')));
  }
  return out;
}

std::string Dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

TEST(HostInfo, NameIsWhatHostnameSays) {
  const test_support::ProgramResult r = RunProgram({"/usr/bin/hostname"});
  ASSERT_EQ(r.status, 0);
  std::string expected = r.out;
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();

  char buf[256];
  const long n = CuHostInfoGetName(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), expected);
  // The return value is the length without the terminating NUL.
  EXPECT_EQ(n, static_cast<long>(strlen(buf)));
}

TEST(HostInfo, NameThatDoesNotFitGivesMinusOneAndAnEmptyBuffer) {
  char buf[256];
  const long n = CuHostInfoGetName(buf, sizeof buf);
  // Later calls derive their sizes from n, so the test fits any host name. An n of 0 would turn
  // the next call into the size 0 case, which has other rules.
  ASSERT_GT(n, 0);
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(CuHostInfoGetName(buf, static_cast<unsigned long>(n)), -1);  // no room for the NUL
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(CuHostInfoGetName(buf, static_cast<unsigned long>(n) + 1), n);
  // Size 0: the buffer is not touched at all.
  char untouched = 'x';
  EXPECT_EQ(CuHostInfoGetName(&untouched, 0), -1);
  EXPECT_EQ(untouched, 'x');
}

TEST(HostInfo, AddressesAreThoseOfIpInItsOrder) {
  const std::vector<std::string> expected = ReferenceAddresses();
  std::vector<std::string> byIndex;
  for (long i = 0;; ++i) {
    const uint32_t a = CuHostInfoGetIPAddress(i);
    // 0 marks the end of the list. The loop has no other bound, so it relies on the first index
    // past the last address giving 0.
    if (a == 0) break;
    byIndex.push_back(Dotted(a));
  }
  EXPECT_EQ(byIndex, expected);
  EXPECT_EQ(CuHostInfoGetIPAddress(-1), 0u);

  std::vector<std::string> listed;
  // Narrowing character by character loses nothing, as addresses are made of digits and dots.
  for (const std::wstring& w : CuHostInfoGetIPAddresses()) listed.emplace_back(w.begin(), w.end());
  EXPECT_EQ(listed, expected);
}

// Checks a range, not an exact number: nproc --all counts installed processors, and fewer may be
// online.
TEST(HostInfo, ProcessorCountIsTheOnlineCount) {
  const test_support::ProgramResult r = RunProgram({"/usr/bin/nproc", "--all"});
  ASSERT_EQ(r.status, 0);
  const std::string n = r.out;
  EXPECT_GE(CuGetNumActiveCpus(), 1ul);
  EXPECT_LE(CuGetNumActiveCpus(), std::stoul(n));
}

}  // namespace
