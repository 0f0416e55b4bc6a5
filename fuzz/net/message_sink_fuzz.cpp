// MessageSink of arbitrary bytes in a temporary save directory: no crash,
// no leak, and nothing is ever created outside the save directory, whatever
// file names the input holds.
//
// Input: byte 0 picks the stream type, byte 1 seeds the short reads; the
// rest is the stream's content.

#include <ftw.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "net_fuzz_util.h"
#include "short_read_stream.h"
#include "util_net.h"

namespace {

std::string g_parent;
size_t g_outside = 0;

int Remove(const char* p, const struct stat*, int, struct FTW*) {
  remove(p);
  return 0;
}

int Count(const char* p, const struct stat*, int, struct FTW*) {
  const std::string inside = g_parent + "/in";
  std::string path = p;
  if (path != g_parent && path != inside && path.compare(0, inside.size() + 1, inside + "/") != 0) ++g_outside;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  char pattern[] = "/tmp/sink_fuzz_XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern) != nullptr);
  g_parent = pattern;
  FUZZ_CHECK(mkdir((g_parent + "/in").c_str(), 0700) == 0);
  std::wstring save(g_parent.begin(), g_parent.end());
  save += L"/in";
  {
    ShortReadStream s(data + 2, size - 2, net_fuzz::StreamType(data[0]), data[1]);
    Util::StreamBuffer sb(s);
    try {
      Util::MessageSink sink(&sb, save.c_str());
    } catch (const Util::BaseException&) {
    }
  }
  g_outside = 0;
  nftw(g_parent.c_str(), Count, 16, FTW_PHYS);
  nftw(g_parent.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  FUZZ_CHECK(g_outside == 0);
  return 0;
}
