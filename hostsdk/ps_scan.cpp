// The PostScript, DOS EPS and PDF file scan behind OvSDK_ScanPSFile, and the
// clip-neutral copy: every clipping operator of the program is followed by
// " initclip" so the copy draws unclipped, and embedded profiles are left out.
// Files are reached only through the host's file functions.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cu.h"
#include "cu_threads.h"
#include "ovsdk.h"
#include "ps_comments.h"
#include "util.h"

namespace ovsdk {
namespace detail {
namespace {

const long kNoMemory = 1, kCantOpen = 3, kTooShort = 4, kDiskFull = 5, kParameterMissing = 14,
           kNameTooLong = 37, kUnknownException = 48;

// Closes a host file when the scan is done with it, on every way out.
struct HostFile {
  OvSDK_FileHandle handle = nullptr;
  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() {
    if (handle != nullptr) OvSDK_FClose(handle);
  }
};

// The copy's name on the host heap until it is handed out.
struct NameBlock {
  wchar_t* text = nullptr;
  NameBlock() = default;
  NameBlock(const NameBlock&) = delete;
  NameBlock& operator=(const NameBlock&) = delete;
  ~NameBlock() {
    if (text != nullptr) OvSDK_Free(text);
  }
};


// Both files move through the host in pieces of this size: with 16,384
// bytes the calls into the host, not the scan, set the pace (a copy took
// four times as long as cp of the same file).
const long kIoBuffer = 131072;

// The copy's stream buffer: kIoBuffer bytes that go to the host whenever
// they are full and once more at the end, filled by plain copies so the many
// small pieces of the clip insertion cost no calls. Its write failures are a
// full disk; everything else a stream throws comes from the input.
class CopyWriter {
 public:
  explicit CopyWriter(OvSDK_FileHandle handle) : stream_(handle) {}
  // Every write to the host but the last is a whole buffer: pieces that
  // reach the boundary are split, so the host's file grows by whole pages.
  void write(const char* p, size_t n) {
    // The clip insertion hands over many short pieces: copied here without
    // a call, in overlapping words that never read past the piece.
    if (n <= kShort && kSize - used_ > kShort) {
      copyShort(buffer_ + used_, p, n);
      used_ += n;
      return;
    }
    while (n >= kSize - used_) {
      const size_t room = kSize - used_;
      memcpy(buffer_ + used_, p, room);
      used_ = kSize;
      flush();
      p += room;
      n -= room;
    }
    memcpy(buffer_ + used_, p, n);
    used_ += n;
  }
  void flush() {
    const size_t n = used_;
    used_ = 0;
    if (n != 0) put(buffer_, n);
  }

 private:
  static constexpr size_t kSize = kIoBuffer;
  static constexpr size_t kShort = 64;
  static void copyShort(char* d, const char* p, size_t n) {
    if (n >= 16) {
      for (size_t i = 0; i + 16 < n; i += 16) memcpy(d + i, p + i, 16);
      memcpy(d + n - 16, p + n - 16, 16);
    } else if (n >= 8) {
      memcpy(d, p, 8);
      memcpy(d + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
      memcpy(d, p, 4);
      memcpy(d + n - 4, p + n - 4, 4);
    } else {
      for (size_t i = 0; i < n; ++i) d[i] = p[i];
    }
  }
  void put(const char* p, size_t n) {
    try {
      stream_.BlockWrite(p, static_cast<long>(n));
    } catch (const Util::BaseException&) {
      throw kDiskFull;
    }
  }
  OvSDK_PiffStream stream_;
  size_t used_ = 0;
  char buffer_[kSize];
};

void pdfTests(commandbuf& line, OvSDK_PSFileInfo* info, bool& rotateFound, bool& mediaBoxFound) {
  line.terminate();
  CLocaleScope c;
  if (!rotateFound) {
    if (const char* at = strstr(line.data, "/Rotate ")) {
      rotateFound = true;
      int rotate;
      if (sscanf(at, "/Rotate %d", &rotate) == 1) info->rotate = rotate;
    }
  }
  if (!mediaBoxFound) {
    if (const char* at = strstr(line.data, "/MediaBox")) {
      mediaBoxFound = true;
      double* b = info->boundingBox;
      if (sscanf(at, "/MediaBox [%lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) < 4)
        sscanf(at, "/MediaBox[%lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]);
    }
  }
}

long scan(const wchar_t* path, OvSDK_PSFileInfo* info, bool extractIcc, bool makeCopy, wchar_t** copyName) {
  // Declared before the streams so the streams go first and the handles are
  // closed after them.
  NameBlock name;
  HostFile outFile;
  HostFile inFile;

  if (const int32_t opened = OvSDK_FOpenNative(&inFile.handle, path, L"rb")) {
    inFile.handle = nullptr;
    return opened;
  }
  OvSDK_PiffStream inStream(inFile.handle);
  Util::StreamBuffer8 in(inStream, kIoBuffer);
  commandbuf line;

  unsigned char magic[4];
  if (in.Read(magic, 4) < 4) throw kTooShort;
  static const unsigned char kDosEps[4] = {0xC5, 0xD0, 0xD3, 0xC6};
  size_t start = 0, length = 0;
  bool isPdf = false;
  if (memcmp(magic, kDosEps, 4) == 0) {
    uint32_t words[2];
    if (in.ReadLEUInt32(words, 2) < 2) throw kTooShort;
    start = words[0];
    length = words[1];
  } else {
    in.Seek(0, 2);
    const long end = in.Tell();
    if (end < 0) throw kCantOpen;  // an unknown length is no empty file
    length = static_cast<size_t>(end);
    isPdf = memcmp(magic, "%PDF", 4) == 0;
  }
  info->isPdf = isPdf ? 1 : 0;
  in.Seek(static_cast<long>(start), 0);

  std::unique_ptr<CopyWriter> out;
  if (!isPdf && makeCopy) {
    const wchar_t* tempPath = OvSDK_PropsGetValue(nullptr, L"paths.TempPath");
    if (tempPath == nullptr) throw kParameterMissing;
    const Util::Filename file(path, true);
    const std::wstring base = file.GetName(), extension = file.GetExtension();
    const long instance = ThreadInterlockedIncrement(copyCounter());
    std::wstring text;
    if (CuSPrintf(text, L"%ls\\TMP%ls_%ld_%ld%ls", tempPath, base.c_str(), static_cast<long>(time(nullptr)),
                  instance, extension.c_str()) < 0)
      throw kNameTooLong;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (bytes > UINT32_MAX) throw kNameTooLong;
    name.text = static_cast<wchar_t*>(OvSDK_Malloc(static_cast<uint32_t>(bytes)));
    if (name.text == nullptr) throw kNoMemory;
    wmemcpy(name.text, text.c_str(), text.size() + 1);
    if (const int32_t opened = OvSDK_FOpenNative(&outFile.handle, name.text, L"wb")) {
      outFile.handle = nullptr;
      throw static_cast<long>(opened);
    }
    out.reset(new CopyWriter(outFile.handle));
  }

  LineReader reader(in, length);
  auto copy = [&out](const char* p, size_t n) { out->write(p, n); };
  bool rotateFound = false, mediaBoxFound = false;
  while (reader.budget() > 0) {
    LineView view = reader.nextView(line);
    if (view.length == 0) break;
    // A lone LF of a CR LF pair or an empty line is only copied.
    if (view.length > 1) {
      if (!isPdf && view.data[0] != '%') {
        // Never a comment: straight from the input's buffer to the copy,
        // and with it the comment-free lines behind it in one piece.
        if (out) forEachInitclip(view.data, view.length, copy);
        const LineView run = reader.nextRun();
        if (out && run.length > 0) forEachInitclipInLines(run.data, run.length, copy);
        continue;
      }
      if (view.data != line.data) {
        line.length = 0;
        line.append(view.data, view.length);
      }
      if (!isPdf) {
        scanForPSComments(reader, line, info, extractIcc);
      } else {
        pdfTests(line, info, rotateFound, mediaBoxFound);
        // Only the first mention of each key counts: nothing more to learn.
        if (rotateFound && mediaBoxFound) break;
      }
      view = LineView{line.data, line.length};
    }
    // A profile block leaves the line empty: none of it is copied.
    if (out && view.length > 0) out->write(view.data, view.length);
  }

  if (out) {
    out->flush();
    *copyName = name.text;
    name.text = nullptr;
  }
  return 0;
}

}  // namespace

const bool kAlnum[256] = {
#define OVSDK_A16(b) OVSDK_A(b), OVSDK_A(b + 1), OVSDK_A(b + 2), OVSDK_A(b + 3), OVSDK_A(b + 4), OVSDK_A(b + 5), \
    OVSDK_A(b + 6), OVSDK_A(b + 7), OVSDK_A(b + 8), OVSDK_A(b + 9), OVSDK_A(b + 10), OVSDK_A(b + 11),        \
    OVSDK_A(b + 12), OVSDK_A(b + 13), OVSDK_A(b + 14), OVSDK_A(b + 15)
#define OVSDK_A(c) (((c) >= '0' && (c) <= '9') || ((c) >= 'a' && (c) <= 'z') || ((c) >= 'A' && (c) <= 'Z'))
    OVSDK_A16(0),   OVSDK_A16(16),  OVSDK_A16(32),  OVSDK_A16(48),  OVSDK_A16(64),  OVSDK_A16(80),
    OVSDK_A16(96),  OVSDK_A16(112), OVSDK_A16(128), OVSDK_A16(144), OVSDK_A16(160), OVSDK_A16(176),
    OVSDK_A16(192), OVSDK_A16(208), OVSDK_A16(224), OVSDK_A16(240),
#undef OVSDK_A
#undef OVSDK_A16
};

size_t insertInitclip(commandbuf& line) {
  std::string out;
  out.reserve(line.length + 64);
  const size_t count =
      forEachInitclip(line.data, line.length, [&out](const char* p, size_t n) { out.append(p, n); });
  if (count != 0) {
    line.length = 0;
    line.append(out.data(), out.size());
  }
  line.terminate();
  return count;
}

}  // namespace detail
}  // namespace ovsdk

extern "C" long OvSDK_ScanPSFile(const wchar_t* path, OvSDK_PSFileInfo* info, bool extractIcc, bool makeCopy,
                                 wchar_t** copyName) {
  using namespace ovsdk::detail;
  if (info == nullptr || copyName == nullptr) return 13;  // Parameter Bad
  memset(info, 0, sizeof *info);
  *copyName = nullptr;
  long result;
  // Nothing but an error code leaves the host's call.
  try {
    result = scan(path, info, extractIcc, makeCopy, copyName);
  } catch (long code) {
    result = code;
  } catch (const std::bad_alloc&) {
    result = kNoMemory;
  } catch (const Util::BaseException&) {
    result = kCantOpen;
  } catch (const std::exception&) {
    result = kUnknownException;
  } catch (...) {
    // Nothing of ours throws anything else; what remains is the unwinding of
    // a thread the host cancelled, which must go on (the cleanup objects
    // close the files on the way).
    throw;
  }
  // No profile is handed out with a failure; an empty one has a block too.
  if (result != 0 && info->iccProfile != nullptr) {
    OvSDK_Free(info->iccProfile);
    info->iccProfile = nullptr;
    info->iccProfileLength = 0;
  }
  return result;
}
