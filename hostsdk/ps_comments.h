// Internals of the PostScript scanner shared by the comment scanner, the
// file scan and the tests: the section-bounded line reader, the comment
// scanner, the clip insertion and the copy counter. Nothing here is exported.
#pragma once

#include <locale.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vector>

#include "cu_threads.h"
#include "ovsdk.h"

namespace ovsdk {
namespace detail {

// A line where it lies: in the input's buffer or in a line buffer.
struct LineView {
  const char* data;
  size_t length;
};

// Reads lines by the commandbuf::nextLine rule from a stream buffer, never
// more than budget bytes in all: the rest of a DOS EPS PostScript section,
// so neither a last line without a line end nor a profile block runs into
// the preview behind it. Takes whole buffers (GetNextBuffer) and searches
// them for the line end instead of reading byte by byte; nothing else may
// read the stream buffer while a reader uses it.
//
// A budget is the section's length, known before the first read: input
// that ends before it is spent is a file that lost bytes (shrunk during the
// scan, or shorter than its header says), thrown as the long 4 (File Too
// Short) rather than taken for the end of the section. Without a budget the
// input's end is the section's.
class LineReader {
 public:
  static constexpr size_t kUnbounded = ~size_t(0);

  explicit LineReader(Util::StreamBuffer8& in, size_t budget = kUnbounded)
      : in_(in), budget_(budget), sized_(budget != kUnbounded) {}
  // The next line into line (emptied first), terminator kept: its length,
  // 0 at the end of the budget (without one, of the input).
  size_t next(commandbuf& line);
  // The same without the copy when the whole line lies in the input's
  // buffer: the view is valid until the next read. Otherwise the line is
  // gathered in line and the view points there. Empty at the end.
  LineView nextView(commandbuf& line);
  // After a line: the whole lines that follow it in the input's buffer up
  // to the first that begins with '%', taken in one piece (valid until the
  // next read); empty when there are none.
  LineView nextRun();
  // Bytes still allowed.
  size_t budget() const { return budget_; }

 private:
  Util::StreamBuffer8& in_;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
  size_t budget_;
  const bool sized_;
};

// Examines the line in line (read from in by the caller): 1 when it begins
// with one of the twelve comment keywords the scanner knows, whether or not
// its values could be read, else 0. A "%%BeginICCProfile:" line makes it read
// the block from in up to its end line (the bytes count against in's budget)
// and leaves line empty. Errors are thrown as the long 6 (File Mangled); a
// profile it was decoding is freed first. A decoded profile replaces (and
// frees) one stored earlier. Numbers are read in the C locale.
long scanForPSComments(LineReader& in, commandbuf& line, OvSDK_PSFileInfo* info, bool extractIcc);

// Hands emit(bytes, n) the line with " initclip" after every clipping
// operator that stands as a whole word, in pieces, in one pass: the bytes of
// the operator-by-operator insertion. Like that string search it looks no
// further than a NUL inside the line. Answers the number of insertions.
template <typename Emit>
size_t forEachInitclip(const char* text, size_t length, Emit&& emit);

// The same in place: the line grows by 9 bytes per insertion (and keeps a
// NUL behind it).
size_t insertInitclip(commandbuf& line);

// The next "clip" in [p, end), or null. Sixteen positions at a time where
// the SSE2 unit exists: a 'c' with a 'p' three bytes on is rare enough that
// checking the middle two bytes by hand costs nothing.
inline const char* findClip(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i c = _mm_set1_epi8('c'), pe = _mm_set1_epi8('p');
  while (end - p >= 19) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i on3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, c), _mm_cmpeq_epi8(on3, pe))));
    while (mask != 0) {
      const int i = __builtin_ctz(mask);
      if (p[i + 1] == 'l' && p[i + 2] == 'i') return p + i;
      mask &= mask - 1;
    }
    p += 16;
  }
#endif
  for (; end - p >= 4; ++p)
    if (p[0] == 'c' && p[1] == 'l' && p[2] == 'i' && p[3] == 'p') return p;
  return nullptr;
}

// Letters and digits of the C locale.
extern const bool kAlnum[256];

// The whole-word clipping operators in [text, end), one line or several
// (a line end is no letter, so no word runs across one): emits up to the end
// of each and " initclip", moving done. A whole-word occurrence of an
// operator is exactly a maximal run of letters and digits equal to its name;
// every name holds "clip" once (and "clip" cannot overlap itself), so each
// hit is judged by its neighbours alone and every other hit in the same run
// gets the same answer.
template <typename Emit>
void emitInitclips(const char* text, const char* end, const char*& doneOut, size_t& countOut, Emit& emit) {
  static const char kInitclip[] = " initclip";
  // Kept in locals: the emitted bytes could alias anything reached through
  // a reference.
  const char* done = doneOut;
  size_t count = 0;
  auto alnum = [](const char* p) { return kAlnum[static_cast<unsigned char>(*p)]; };
  for (const char* from = text; const char* hit = findClip(from, end);) {
    const char* last = hit + 4;
    from = last;
    const bool afterWord = last < end && alnum(last);
    bool whole;
    if (hit == text || !alnum(hit - 1)) {
      if (!afterWord) {
        whole = true;
      } else if (end - last >= 4 && (memcmp(last, "path", 4) == 0 || memcmp(last, "save", 4) == 0) &&
                 (end - last == 4 || !alnum(last + 4))) {
        whole = true;
        last += 4;
      } else if (end - last >= 7 && memcmp(last, "restore", 7) == 0 && (end - last == 7 || !alnum(last + 7))) {
        whole = true;
        last += 7;
      } else {
        whole = false;
      }
    } else {
      const size_t before = static_cast<size_t>(hit - text);
      whole = !afterWord &&
              ((before >= 2 && hit[-2] == 'e' && hit[-1] == 'o' && (before == 2 || !alnum(hit - 3))) ||
               (before >= 4 && memcmp(hit - 4, "rect", 4) == 0 && (before == 4 || !alnum(hit - 5))));
    }
    if (whole) {
      emit(done, static_cast<size_t>(last - done));
      emit(kInitclip, 9);
      done = last;
      ++count;
    }
  }
  doneOut = done;
  countOut += count;
}

template <typename Emit>
size_t forEachInitclip(const char* text, size_t length, Emit&& emit) {
  const char* done = text;  // emitted up to here
  size_t count = 0;
  emitInitclips(text, text + strnlen(text, length), done, count, emit);
  emit(done, static_cast<size_t>(text + length - done));
  return count;
}

// forEachInitclip over whole lines at once, with the same bytes as line by
// line: a NUL still ends the search only up to its own line's end.
template <typename Emit>
size_t forEachInitclipInLines(const char* text, size_t length, Emit&& emit) {
  const char* const stop = text + length;
  const char* done = text;
  size_t count = 0;
  const char* p = text;
  for (;;) {
    const char* nul = static_cast<const char*>(memchr(p, 0, static_cast<size_t>(stop - p)));
    emitInitclips(p, nul != nullptr ? nul : stop, done, count, emit);
    if (nul == nullptr) break;
    // The search resumes at the line end, which no word touches.
    while (nul < stop && *nul != '\n' && *nul != '\r') ++nul;
    p = nul;
  }
  emit(done, static_cast<size_t>(stop - done));
  return count;
}

// Numbers of the file formats are read in the C locale whatever the host set.
class CLocaleScope {
 public:
  CLocaleScope() : old_(uselocale(cLocale())) {}
  ~CLocaleScope() { uselocale(old_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t cLocale();
  locale_t old_;
};

// The instance counter that numbers the temporary copies (created at load,
// closed at unload).
ThreadHandle* copyCounter();

// Keyword lengths as the load-time initialiser stored them (tests).
size_t keywordLength(int index);

}  // namespace detail
}  // namespace ovsdk
