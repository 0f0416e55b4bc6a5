// psscan FILE [--copy]: scans a PostScript, EPS or PDF file with the shipped
// plug-in on the device road and prints what it found, one field per line.
// Exit status: 0 the scan succeeded, 1 the file cannot be opened or the scan
// answered an error (its text from the standard error table on stderr),
// 2 usage or set-up errors.
//
// The plug-in is loaded with dlopen (PSSCAN_LIBRARY overrides the built
// one), the stand-in host's main record is installed through
// OvSDKDeviceEntrypoint(1, ...) with "paths.TempPath" naming a fresh private
// folder, and OvSDK_ScanPSFile runs with extractIcc on and makeCopy only with
// --copy. A copy the scan hands out is left in place (in that folder) and its
// path printed, for the caller to delete; the folder of a scan that made no
// copy, or whose copy failed, is removed with whatever the scan left in it.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ovsdk.h"
#include "ovsdk_host.h"

namespace {

using EntryFn = long (*)(int32_t, void*);
using ScanFn = long (*)(const wchar_t*, OvSDK_PSFileInfo*, bool, bool, wchar_t**);
using FreeFn = void (*)(void*);
using ErrTextFn = const wchar_t* (*)(long);

// UTF-8 (one to three bytes) to wide; false for anything else.
bool fromUtf8(const char* s, std::wstring& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    uint32_t c = *p++;
    int more = 0;
    uint32_t min = 0;
    if (c >= 0xE0 && c < 0xF0) {
      more = 2, c &= 0x0F, min = 0x800;
    } else if (c >= 0xC0 && c < 0xE0) {
      more = 1, c &= 0x1F, min = 0x80;
    } else if (c >= 0x80) {
      return false;
    }
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < min) return false;
    out += static_cast<wchar_t>(c);
  }
  return true;
}

int usage() {
  fprintf(stderr, "usage: psscan FILE [--copy]\n");
  return 2;
}

// The OS's reason why file cannot be scanned (missing, unreadable, a
// folder, a FIFO or device whose reads could block), or null when it opens
// as a plain file. Checked up front so the
// scanner's one code for every failed open is not all a user gets.
const char* openProblem(const char* file) {
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not hang the check
  if (fd < 0) return strerror(errno);
  struct stat st;
  const char* problem = nullptr;
  if (fstat(fd, &st) != 0) {
    problem = strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  }
  close(fd);
  return problem;
}

// Removes the private folder with the files a scan left in it (nothing
// else ever writes there).
void removeFolder(const std::string& folder) {
  if (DIR* d = opendir(folder.c_str())) {
    const int fd = dirfd(d);
    while (const dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
  }
  if (rmdir(folder.c_str()) != 0) fprintf(stderr, "psscan: cannot remove %s: %s\n", folder.c_str(), strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  bool copy = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--copy") == 0) {
      copy = true;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      // -h, --help and any option we do not know; ./-name reaches a file so named.
      if (strcmp(argv[i], "-h") != 0 && strcmp(argv[i], "--help") != 0) {
        fprintf(stderr, "psscan: unknown option '%s'\n", argv[i]);
      }
      return usage();
    } else if (file == nullptr) {
      file = argv[i];
    } else {
      return usage();
    }
  }
  if (file == nullptr) return usage();
  if (const char* problem = openProblem(file)) {
    fprintf(stderr, "psscan: %s: %s\n", file, problem);
    return 1;
  }
  std::wstring path;
  if (!fromUtf8(file, path)) {
    fprintf(stderr, "psscan: the file name is not UTF-8\n");
    return 2;
  }

  const char* library = getenv("PSSCAN_LIBRARY");
  if (library == nullptr || *library == 0) library = PSSCAN_LIBRARY;
  void* plugin = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    fprintf(stderr, "psscan: %s\n", dlerror());
    return 2;
  }
  EntryFn entry = reinterpret_cast<EntryFn>(dlsym(plugin, "OvSDKDeviceEntrypoint"));
  ScanFn scan = reinterpret_cast<ScanFn>(dlsym(plugin, "OvSDK_ScanPSFile"));
  FreeFn hostFree = reinterpret_cast<FreeFn>(dlsym(plugin, "OvSDK_Free"));
  ErrTextFn errText = reinterpret_cast<ErrTextFn>(dlsym(plugin, "CuErrToString"));
  if (entry == nullptr || scan == nullptr || hostFree == nullptr || errText == nullptr) {
    fprintf(stderr, "psscan: %s lacks the scanner's entry points\n", library);
    return 2;
  }

  // A private folder; its trailing '/' puts the copy ("<TempPath>\TMP...")
  // inside it.
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/psscan.XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) {
    perror("psscan: mkdtemp");
    return 2;
  }
  std::wstring tempPath;
  if (!fromUtf8((folder + "/").c_str(), tempPath)) {
    fprintf(stderr, "psscan: the temporary folder's name is not UTF-8\n");
    rmdir(folder.c_str());
    return 2;
  }
  ovhost::SetProperty(L"paths.TempPath", tempPath.c_str());
  entry(OvSDK_DeviceLoad, ovhost::Main(0));

  OvSDK_PSFileInfo info;
  wchar_t* copyName = nullptr;
  const long result = scan(path.c_str(), &info, true, copy, &copyName);

  // Only the fields the scan reads for the file's kind: the others would be
  // zeros that look like values. A PDF gives its first /Rotate and
  // /MediaBox; PostScript and EPS give their comments, profile and copy.
  printf("result %ld\n", result);
  printf("isPdf %d\n", info.isPdf);
  const double* b = info.boundingBox;
  if (info.isPdf) {
    printf("rotate %d\n", info.rotate);
    printf("boundingBox %g %g %g %g\n", b[0], b[1], b[2], b[3]);
  } else {
    printf("cmykProcess %d\n", info.cmykProcess);
    printf("cyanPlate %d\n", info.cyanPlate);
    printf("magentaPlate %d\n", info.magentaPlate);
    printf("yellowPlate %d\n", info.yellowPlate);
    printf("blackPlate %d\n", info.blackPlate);
    printf("pages %d\n", info.pages);
    printf("boundingBox %g %g %g %g\n", b[0], b[1], b[2], b[3]);
    const double* h = info.hiResBoundingBox;
    printf("hiResBoundingBox %g %g %g %g\n", h[0], h[1], h[2], h[3]);
    const int32_t* d = info.imageData;
    printf("imageData %d %d %d %d %d %d %d\n", d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
    printf("iccProfileLength %d\n", info.iccProfileLength);
    if (copy) printf("copy %s\n", copyName != nullptr ? ovhost::Utf8(copyName).c_str() : "");
  }
  fflush(stdout);
  if (result != 0) fprintf(stderr, "psscan: %s: %s (%ld)\n", file, ovhost::Utf8(errText(result)).c_str(), result);

  const bool copied = copyName != nullptr;
  hostFree(info.iccProfile);
  hostFree(copyName);
  entry(OvSDK_DeviceUnload, nullptr);
  // Only a copy the scan handed out is kept; a failed scan leaves its partial
  // copy unnamed, and it goes with the folder.
  if (!copied) removeFolder(folder);
  return result == 0 ? 0 : 1;
}
