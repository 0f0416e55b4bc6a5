// Fuzz target for the PostScript scanner: the comment scanner over a memory
// stream, then OvSDK_ScanPSFile over the same bytes as a real file through
// the stand-in host. The first byte chooses extractIcc (bit 0) and makeCopy
// (bit 1); the rest is the file.
//
// Checked on every input: the one-pass clip insertion agrees with its own
// in-place form; the scan answers a known code; nothing of the host's heap
// or files is left behind; every file the scan creates lies inside
// "paths.TempPath", and only a successful PostScript copy names one.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "interface_registry.h"
#include "ovsdk.h"
#include "ovsdk_host.h"
#include "ps_comments.h"
#include "util.h"

namespace {

struct Setup {
  std::string inputDir, tempDir;
  std::wstring tempPath;
  Setup() {
    const char* tmp = getenv("TMPDIR");
    const std::string base = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    inputDir = base + "/ps_scan_fuzz_in.XXXXXX";
    tempDir = base + "/ps_scan_fuzz_tmp.XXXXXX";
    FUZZ_CHECK(mkdtemp(&inputDir[0]) != nullptr);
    FUZZ_CHECK(mkdtemp(&tempDir[0]) != nullptr);
    tempPath = std::wstring(tempDir.begin(), tempDir.end()) + L"/";
  }
  ~Setup() {
    remove((inputDir + "/input.eps").c_str());
    rmdir(inputDir.c_str());
    rmdir(tempDir.c_str());
  }
};

Setup& setup() {
  static Setup sSetup;
  return sSetup;
}

void scanComments(const uint8_t* data, size_t size, bool extractIcc) {
  using namespace ovsdk::detail;
  Util::MemStream stream(data, size, Util::MemStream::ReadOnly, Util::TypeBinary);
  Util::StreamBuffer8 buffer(stream, 0);
  LineReader reader(buffer);
  commandbuf line(1 << 20);
  OvSDK_PSFileInfo info;
  memset(&info, 0, sizeof info);
  try {
    while (reader.next(line) > 0) {
      if (line.length > 1 && scanForPSComments(reader, line, &info, extractIcc) == 0 && line.data[0] != '%') {
        std::string pieces;
        const size_t before = line.length;
        const size_t count =
            forEachInitclip(line.data, line.length, [&](const char* p, size_t n) { pieces.append(p, n); });
        FUZZ_CHECK(insertInitclip(line) == count);
        FUZZ_CHECK(line.length == before + 9 * count);
        FUZZ_CHECK(pieces == std::string(line.data, line.length));
      }
      FUZZ_CHECK(info.iccProfile == nullptr || extractIcc);
    }
  } catch (long code) {
    FUZZ_CHECK(code == 6 || code == 1);
  }
  if (info.iccProfile != nullptr) OvSDK_Free(info.iccProfile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Setup& s = setup();
  const bool extractIcc = (data[0] & 1) != 0, makeCopy = (data[0] & 2) != 0;
  ++data;
  --size;

  ovsdk::detail::ResetInterfacesForTesting();
  ovhost::Reset();
  OvSDK_InitMainInterface(ovhost::Main(0));
  ovhost::SetProperty(L"paths.TempPath", s.tempPath.c_str());

  scanComments(data, size, extractIcc);

  const std::string input = s.inputDir + "/input.eps";
  FILE* f = fopen(input.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (size != 0) FUZZ_CHECK(fwrite(data, 1, size, f) == size);
  fclose(f);

  OvSDK_PSFileInfo info;
  wchar_t* copyName = nullptr;
  const std::wstring path(input.begin(), input.end());
  const long result = OvSDK_ScanPSFile(path.c_str(), &info, extractIcc, makeCopy, &copyName);
  FUZZ_CHECK(result == 0 || result == 1 || result == 3 || result == 4 || result == 6);
  if (result != 0) FUZZ_CHECK(copyName == nullptr && info.iccProfile == nullptr);
  if (result == 0 && makeCopy && info.isPdf == 0) {
    FUZZ_CHECK(copyName != nullptr);
    FUZZ_CHECK(wcsncmp(copyName, s.tempPath.c_str(), s.tempPath.size()) == 0);
  } else {
    FUZZ_CHECK(copyName == nullptr);
  }
  OvSDK_Free(copyName);
  OvSDK_Free(info.iccProfile);

  for (const std::string& created : ovhost::CreatedFiles()) {
    FUZZ_CHECK(created.compare(0, s.tempDir.size() + 1, s.tempDir + "/") == 0);
    remove(created.c_str());
  }
  FUZZ_CHECK(ovhost::LiveBlocks() == 0);
  FUZZ_CHECK(ovhost::OpenFiles() == 0);
  FUZZ_CHECK(ovhost::HeapErrors().empty());
  FUZZ_CHECK(ovhost::FileErrors().empty());
  return 0;
}
