// Helpers of the scanner tests: files in a temporary folder, the scan run
// against the stand-in host, the step-by-step clip insertion as the oracle,
// and external tools run as real processes.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "ovsdk.h"
#include "ovsdk_host.h"
#include "temp_dir.h"

namespace ps_test {

inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Operator by operator, each search from the line's start, as a string
// search: the insertion the one-pass code must reproduce byte for byte.
inline std::string OracleInitclip(std::string line) {
  static const char* const kNames[] = {"eoclip", "rectclip", "clippath", "cliprestore", "clipsave", "clip"};
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  for (const char* name : kNames) {
    const size_t n = strlen(name);
    size_t pos = 0;
    for (;;) {
      const char* hit = strstr(line.c_str() + pos, name);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(hit - line.c_str());
      const bool before = at == 0 || !alnum(line[at - 1]);
      const bool after = !alnum(line.c_str()[at + n]);
      if (before && after) {
        line.insert(at + n, " initclip");
        pos = at + n + 9;
      } else {
        pos = at + n;
      }
    }
  }
  return line;
}

// Output of a shell command (stderr dropped); status in *status.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool HaveTool(const char* tool) {
  int status = 0;
  Run(std::string("command -v ") + tool + " >/dev/null", &status);
  return status == 0;
}

// A scan against the stand-in host with "paths.TempPath" set to a fresh
// folder (its trailing '/' keeps the copies inside it).
class ScanTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    InstallHost();
    tempPath_ = test_support::Wide(dir_.path()) + L"/";
    ovhost::SetProperty(L"paths.TempPath", tempPath_.c_str());
  }
  void TearDown() override {
    for (wchar_t* name : names_) OvSDK_Free(name);
    for (void* profile : profiles_) OvSDK_Free(profile);
    HostTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir_.Join(name); }
  std::string Put(const std::string& name, const std::string& bytes) {
    WriteFile(Path(name), bytes);
    return Path(name);
  }

  // Scans path; the copy's name (empty without one) and the profile are
  // kept for TearDown to free.
  long Scan(const std::string& path, bool extractIcc = true, bool makeCopy = false, std::string* copy = nullptr) {
    wchar_t* name = nullptr;
    const long result = OvSDK_ScanPSFile(test_support::Wide(path).c_str(), &info_, extractIcc, makeCopy, &name);
    if (name != nullptr) names_.push_back(name);
    if (info_.iccProfile != nullptr) profiles_.push_back(info_.iccProfile);
    if (copy != nullptr) *copy = name != nullptr ? Narrow(name) : std::string();
    return result;
  }
  std::string Profile() const {
    return std::string(static_cast<const char*>(info_.iccProfile), static_cast<size_t>(info_.iccProfileLength));
  }

  test_support::TempDir dir_;
  std::wstring tempPath_;
  OvSDK_PSFileInfo info_;
  std::vector<wchar_t*> names_;
  std::vector<void*> profiles_;
};

}  // namespace ps_test
