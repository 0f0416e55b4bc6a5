// The PostScript comment scanner: the growable line buffer, the line reader
// bounded by the PostScript section, the document-structuring comments the
// file scan reports, and the embedded ICC profile with its hexadecimal and
// ASCII85 decoders. Everything is 8-bit and compared byte for byte.
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ovsdk.h"
#include "ps_comments.h"

// ---------------------------------------------------------------------------
// Line buffer
// ---------------------------------------------------------------------------

commandbuf::commandbuf(size_t maxLength)
    : data(inlineArea), capacity(kInline), length(0), limit(maxLength) {
  inlineArea[0] = 0;
}

commandbuf::~commandbuf() {
  if (data != inlineArea) free(data);
}

void commandbuf::reserve(size_t n) {
  // Counted in size_t with a bound, so a huge line fails as a mangled file
  // instead of wrapping the size.
  if (n >= limit) throw 6L;
  if (n <= capacity - 1) return;
  size_t grown = capacity;
  while (n > grown - 1) grown *= 2;
  if (grown > limit) grown = limit;
  char* area = static_cast<char*>(malloc(grown));
  if (area == nullptr) throw std::bad_alloc();
  memcpy(area, data, length);
  if (data != inlineArea) free(data);
  data = area;
  capacity = grown;
}

void commandbuf::append(const void* bytes, size_t n) {
  if (n > limit) throw 6L;
  reserve(length + n);
  memcpy(data + length, bytes, n);
  length += n;
}

long commandbuf::nextLine(Util::StreamBuffer8& in) {
  length = 0;
  for (;;) {
    const long c = in.ReadChar();
    if (c < 0) break;
    reserve(length + 1);
    data[length++] = static_cast<char>(c);
    if (c == '\n' || c == '\r') break;
  }
  return static_cast<long>(length);
}

namespace ovsdk {
namespace detail {
namespace {

// ---------------------------------------------------------------------------
// Keywords, copy counter and the load-time initialiser
// ---------------------------------------------------------------------------

struct Keyword {
  const char* text;
  size_t length;
};

enum {
  kBoundingBox,
  kDocumentMedia,
  kPageBoundingBox,
  kHiResBoundingBox,
  kPages,
  kImageData,
  kCMYKProcess,
  kCyanPlate,
  kMagentaPlate,
  kYellowPlate,
  kBlackPlate,
  kICCProfileStart,
  kICCProfileEnd,
  kKeywordCount
};

// Constant-initialised; the initialiser below fills in the lengths before
// any scan can run.
Keyword gKeywords[kKeywordCount] = {
    {"%%BoundingBox:", 0},
    {"%%DocumentMedia:", 0},
    {"%%PageBoundingBox:", 0},
    {"%%HiResBoundingBox:", 0},
    {"%%Pages:", 0},
    {"%ImageData:", 0},
    {"%%DocumentProcessColors: Cyan Magenta Yellow Black", 0},
    {"%%CyanPlate:", 0},
    {"%%MagentaPlate:", 0},
    {"%%YellowPlate:", 0},
    {"%%BlackPlate:", 0},
    {"%%BeginICCProfile:", 0},
    {"%%EndICCProfile", 0},
};

ThreadHandle gCopyCounter = nullptr;

struct LoadTime {
  LoadTime() {
    for (Keyword& k : gKeywords) k.length = strlen(k.text);
    ThreadInterlockedInit(&gCopyCounter, 0);
  }
  ~LoadTime() { ThreadInterlockedClose(&gCopyCounter); }
} gLoadTime;

inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Bytes taken as signed characters: only positive ones continue profile data.
inline bool isData(char c) { return static_cast<signed char>(c) > 0; }
inline const char* skipSpace(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

bool startsWith(const commandbuf& line, int keyword) {
  const Keyword& k = gKeywords[keyword];
  return line.length >= k.length && memcmp(line.data, k.text, k.length) == 0;
}

// ---------------------------------------------------------------------------
// ICC profile
// ---------------------------------------------------------------------------

// A host block that is freed unless it is handed out.
class HostBlock {
 public:
  explicit HostBlock(size_t size) {
    if (size > UINT32_MAX) throw 1L;
    block_ = static_cast<unsigned char*>(OvSDK_Malloc(static_cast<uint32_t>(size != 0 ? size : 1)));
    if (block_ == nullptr) throw 1L;  // Insufficient Memory
  }
  ~HostBlock() {
    if (block_ != nullptr) OvSDK_Free(block_);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  unsigned char* get() const { return block_; }
  unsigned char* release() {
    unsigned char* b = block_;
    block_ = nullptr;
    return b;
  }

 private:
  unsigned char* block_;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Half the text bytes, white space included: always enough.
size_t hexRoom(const commandbuf& text) { return text.length / 2; }

size_t decodeHex(const commandbuf& text, unsigned char* dst) {
  size_t n = 0;
  const char* p = skipSpace(text.data);
  while (isData(*p)) {
    const int high = hexDigit(*p);
    if (high < 0) throw 6L;
    p = skipSpace(p + 1);
    if (!isData(*p)) throw 6L;  // an odd number of digits
    const int low = hexDigit(*p);
    if (low < 0) throw 6L;
    dst[n++] = static_cast<unsigned char>(high * 16 + low);
    p = skipSpace(p + 1);
  }
  return n;
}

// Four bytes per digit: a 'z' gives four bytes for one byte of text.
size_t ascii85Room(const commandbuf& text) {
  size_t digits = 0;
  for (const char* p = text.data; isData(*p); ++p)
    if (!isSpace(*p)) ++digits;
  return digits * 4;
}

size_t decodeAscii85(const commandbuf& text, unsigned char* dst) {
  size_t n = 0;
  const char* p = skipSpace(text.data);
  while (isData(*p)) {
    if (*p == 'z') {
      memset(dst + n, 0, 4);
      n += 4;
      p = skipSpace(p + 1);
      continue;
    }
    // Unsigned: digits are not range-checked, so the value wraps in 32 bits.
    uint32_t value = 0;
    int k = 0;
    while (k < 5 && isData(*p)) {
      value = value * 85u + (static_cast<uint32_t>(static_cast<unsigned char>(*p)) - 33u);
      ++k;
      p = skipSpace(p + 1);
    }
    for (int pad = k; pad < 5; ++pad) value = value * 85u + 84u;
    const int bytes = k == 5 ? 4 : k - 1;
    for (int i = 0; i < bytes; ++i) dst[n++] = static_cast<unsigned char>(value >> (24 - 8 * i));
  }
  return n;
}

// The encoding named on a begin line: true for hexadecimal.
bool beginLineIsHex(const commandbuf& line) {
  const char* p = skipSpace(line.data + gKeywords[kICCProfileStart].length);
  if (*p != '(') throw 6L;
  long depth = 0;
  do {
    if (*p == 0) throw 6L;
    if (*p == '(') ++depth;
    if (*p == ')') --depth;
    ++p;
  } while (depth != 0);
  p = skipSpace(p);
  while (*p != 0 && !isSpace(*p)) ++p;  // the byte count, unused
  p = skipSpace(p);
  if (*p == 0) return false;
  if (strncmp(p, "Hex", 3) == 0) return true;
  if (strncmp(p, "ASCII", 5) == 0) return false;
  throw 6L;
}

void readProfile(LineReader& in, commandbuf& line, OvSDK_PSFileInfo* info, bool extractIcc) {
  const bool hex = extractIcc && beginLineIsHex(line);
  commandbuf text(line.limit);
  for (;;) {
    if (in.next(line) == 0) throw 6L;  // no end line
    line.terminate();
    if (line.length == 1) continue;
    if (startsWith(line, kICCProfileEnd)) break;
    if (!extractIcc) continue;
    if (line.data[0] != '%' || line.data[1] != ' ') throw 6L;
    text.append(line.data + 2, line.length - 2);
  }
  if (extractIcc) {
    text.terminate();
    HostBlock block(hex ? hexRoom(text) : ascii85Room(text));
    const size_t n = hex ? decodeHex(text, block.get()) : decodeAscii85(text, block.get());
    if (n > INT32_MAX) throw 6L;
    // A later profile replaces an earlier one, which is freed.
    if (info->iccProfile != nullptr) OvSDK_Free(info->iccProfile);
    info->iccProfile = block.release();
    info->iccProfileLength = static_cast<int32_t>(n);
  }
  line.length = 0;
  line.terminate();
}

// ---------------------------------------------------------------------------
// Comments
// ---------------------------------------------------------------------------

// Values are stored only when the whole form was read.
void readBox(const commandbuf& line, int keyword, double* box) {
  double v[4];
  CLocaleScope c;
  if (sscanf(line.data + gKeywords[keyword].length, " %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) == 4)
    memcpy(box, v, sizeof v);
}

}  // namespace

namespace {

// The first CR or LF in [p, stop), or stop.
const unsigned char* findLineEnd(const unsigned char* p, const unsigned char* stop) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (stop - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < stop && *p != '\n' && *p != '\r') ++p;
  return p;
}

}  // namespace

LineView LineReader::nextView(commandbuf& line) {
  line.length = 0;
  bool copying = false;
  while (budget_ > 0) {
    if (pos_ == end_) {
      long n = 0;
      const unsigned char* b = in_.GetNextBuffer(&n);
      if (b == nullptr || n <= 0) {
        if (sized_) throw 4L;
        break;
      }
      pos_ = b;
      end_ = b + n;
    }
    size_t avail = static_cast<size_t>(end_ - pos_);
    if (avail > budget_) avail = budget_;
    const unsigned char* stop = pos_ + avail;
    const unsigned char* p = findLineEnd(pos_, stop);
    const bool ended = p < stop;
    const size_t take = static_cast<size_t>(p - pos_) + (ended ? 1 : 0);
    const unsigned char* from = pos_;
    pos_ += take;
    budget_ -= take;
    // A line inside one buffer is handed out where it lies; only a line that
    // runs across a refill is gathered in line.
    if (!copying && (ended || budget_ == 0)) return LineView{reinterpret_cast<const char*>(from), take};
    line.append(from, take);
    copying = true;
    if (ended) break;
  }
  return LineView{line.data, line.length};
}

LineView LineReader::nextRun() {
  const char* const from = reinterpret_cast<const char*>(pos_);
  // Only right after a line end does the buffer hold a line start.
  if (budget_ == 0 || pos_ == end_ || (pos_[-1] != '\n' && pos_[-1] != '\r')) return LineView{from, 0};
  size_t avail = static_cast<size_t>(end_ - pos_);
  const bool lastBytes = avail >= budget_;
  if (lastBytes) avail = budget_;
  const unsigned char* const stop = pos_ + avail;
  const unsigned char* limit = stop;
  for (const unsigned char* q = pos_; q < stop;) {
    q = static_cast<const unsigned char*>(memchr(q, '%', static_cast<size_t>(stop - q)));
    if (q == nullptr) break;
    if (q == pos_ || q[-1] == '\n' || q[-1] == '\r') {
      limit = q;
      break;
    }
    ++q;
  }
  // A last line that runs on into the next buffer is left to nextView; one
  // the budget cuts is whole.
  const unsigned char* runEnd = limit;
  if (limit == stop && !lastBytes) {
    const size_t n = static_cast<size_t>(stop - pos_);
    const void* lf = memrchr(pos_, '\n', n);
    const unsigned char* tail = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : pos_;
    const void* cr = memrchr(tail, '\r', static_cast<size_t>(stop - tail));
    runEnd = cr != nullptr ? static_cast<const unsigned char*>(cr) + 1 : tail;
  }
  const size_t take = static_cast<size_t>(runEnd - pos_);
  pos_ = runEnd;
  budget_ -= take;
  return LineView{from, take};
}

size_t LineReader::next(commandbuf& line) {
  const LineView view = nextView(line);
  if (view.data != line.data) {
    line.length = 0;
    line.append(view.data, view.length);
  }
  return line.length;
}

long scanForPSComments(LineReader& in, commandbuf& line, OvSDK_PSFileInfo* info, bool extractIcc) {
  line.terminate();
  // Every keyword begins with '%': most lines are done here.
  if (line.length == 0 || line.data[0] != '%') return 0;
  if (startsWith(line, kBoundingBox)) {
    readBox(line, kBoundingBox, info->boundingBox);
  } else if (startsWith(line, kDocumentMedia)) {
    readBox(line, kDocumentMedia, info->boundingBox);
  } else if (startsWith(line, kPageBoundingBox)) {
    // Recognised so it is claimed, but a page's box is not the document's.
  } else if (startsWith(line, kHiResBoundingBox)) {
    readBox(line, kHiResBoundingBox, info->hiResBoundingBox);
  } else if (startsWith(line, kPages)) {
    int pages;
    CLocaleScope c;
    if (sscanf(line.data + gKeywords[kPages].length, " %d", &pages) == 1) info->pages = pages;
  } else if (startsWith(line, kImageData)) {
    if (info->imageData[0] == 0) {
      int v[6];
      CLocaleScope c;
      if (sscanf(line.data + gKeywords[kImageData].length, " %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
                 &v[4], &v[5]) == 6) {
        for (int i = 0; i < 6; ++i) info->imageData[i] = v[i];
        info->imageData[6] = 0;
      }
    }
  } else if (startsWith(line, kCMYKProcess)) {
    info->cmykProcess = 1;
  } else if (startsWith(line, kCyanPlate)) {
    info->cmykProcess = info->cyanPlate = 1;
  } else if (startsWith(line, kMagentaPlate)) {
    info->cmykProcess = info->magentaPlate = 1;
  } else if (startsWith(line, kYellowPlate)) {
    info->cmykProcess = info->yellowPlate = 1;
  } else if (startsWith(line, kBlackPlate)) {
    info->cmykProcess = info->blackPlate = 1;
  } else if (startsWith(line, kICCProfileStart)) {
    readProfile(in, line, info, extractIcc);
  } else {
    return 0;
  }
  return 1;
}

ThreadHandle* copyCounter() { return &gCopyCounter; }

locale_t CLocaleScope::cLocale() {
  static struct Holder {
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ~Holder() {
      if (c != static_cast<locale_t>(nullptr)) freelocale(c);
    }
  } sHolder;
  return sHolder.c != static_cast<locale_t>(nullptr) ? sHolder.c : LC_GLOBAL_LOCALE;
}

size_t keywordLength(int index) { return gKeywords[index].length; }

}  // namespace detail
}  // namespace ovsdk
