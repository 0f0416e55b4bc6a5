// The function face of the utility library: Cu functions and the wide runtime.
//
// Ownership: a pointer documented as "new" is a block from CuMalloc that now
// belongs to the caller, who releases it with CuFree (or CuFreeAndZero).
// Functions that fill a caller's buffer or string object allocate nothing the
// caller must free.
//
// Text forms: wide text is wchar_t (32-bit units); UTF-8 text has one to three
// bytes per character (U+0000..U+FFFF only); low-byte 8-bit text keeps the low
// byte of every wide unit.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <wchar.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cu_export.h"

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------
extern "C" {

// malloc / calloc; null on failure.
CU_EXPORT void* CuMalloc(unsigned int size);
CU_EXPORT void* CuCalloc(unsigned int count, unsigned int size);
// free; null does nothing.
CU_EXPORT void CuFree(void* p);
// New block of n bytes holding a copy of src (n 0: an uncopied block); null on failure.
CU_EXPORT void* CuClone(const void* src, unsigned int n);
// p not null and n 0: frees p, returns null. Else realloc(p, n); on failure
// null and p stays valid.
CU_EXPORT void* CuRealloc(void* p, unsigned int n);
// When pp and *pp are not null: frees *pp and sets it to null.
CU_EXPORT void CuFreeAndZero(void** pp);
CU_EXPORT void CuFreeZ(void** pp);
// Frees p (null allowed), then every further argument up to the first null one.
CU_EXPORT void CuFreeMulti(void* p, ...);
// CuFreeAndZero on pp (null skipped), then on every further argument up to the
// first null one.
CU_EXPORT void CuFreeMultiZ(void** pp, ...);

}  // extern "C"

// ---------------------------------------------------------------------------
// Conversions between wide, UTF-8 and low-byte 8-bit text
// ---------------------------------------------------------------------------

// Writes the UTF-8 form of c (1 to 3 bytes, no terminator) to out and returns
// its length. A unit outside U+0000..U+FFFF is written as U+FFFD. A null out
// only answers the length.
CU_EXPORT int CuWideToUTF8(unsigned char* out, wchar_t c);
// Decodes exactly the n bytes (1 to 3) at s as one character; 0xFFFF when they
// do not form one (overlong forms and U+FFFF itself included).
CU_EXPORT wchar_t CuUTF8ToWide(const unsigned char* s, long n);

// New copy of s, cut to max units when max is positive and s is longer.
// Null s gives the empty text. Null when the allocation fails.
CU_EXPORT char* CuStrDup(const char* s, long max = 0);
CU_EXPORT wchar_t* CuStrDup(const wchar_t* s, long max = 0);
// New low-byte 8-bit copy of s; null s gives the empty text.
CU_EXPORT char* CuStrDup8(const wchar_t* s);
// Low-byte copy of at most size units (terminator included when it fits) into
// dst. Null s writes one NUL when size is positive. Returns dst.
CU_EXPORT char* CuStrCpy8(char* dst, const wchar_t* s, long size, char unused = 0);
// Replaces out with the low byte of every character of s; returns out's text.
CU_EXPORT const char* CuStrCpy8(std::string& out, const wchar_t* s, char unused = 0);
// New UTF-8 copy of s; null or empty s gives the empty text.
CU_EXPORT char* CuStrDupUTF8(const wchar_t* s);
// New wide copy of s: raw 0 decodes UTF-8 (invalid text, overlong and
// four-byte forms included, gives the empty text), raw not 0 widens every byte
// unsigned. Null s gives the empty text. Null when the allocation fails.
CU_EXPORT wchar_t* CuStrDup16(const char* s, char raw = 0);
// The same conversions into dst, which holds max units (0: no limit). A cut
// UTF-8 copy is not terminated; a cut raw copy is. Invalid or null s writes a
// lone terminator; a negative max writes nothing. Returns dst.
CU_EXPORT wchar_t* CuStrCpy16(wchar_t* dst, const char* s, long max, char raw = 0);
// The same conversions into out (emptied first); len limits the bytes read
// (0: up to the terminator; never past it). A UTF-8 sequence whose lead lies
// inside len is read whole. Null s, negative len or invalid text leave out
// empty. Returns out's text.
CU_EXPORT const wchar_t* CuStrCpy16(std::wstring& out, const char* s, char raw = 0,
                                    long len = 0);

// ---------------------------------------------------------------------------
// Wide runtime functions
// ---------------------------------------------------------------------------
extern "C" {

// Path wrappers: the path (and fopen mode) is handed to the OS as UTF-8. A null
// argument sets errno EFAULT; more than 1,023 characters, or a UTF-8 form of
// more than 1,023 bytes, errno ENAMETOOLONG; a unit outside U+0001..U+FFFF
// errno EINVAL. All answer -1 (null for the FILE* forms); otherwise the OS
// call's answer.
CU_EXPORT FILE* wfopen(const wchar_t* path, const wchar_t* mode);
CU_EXPORT FILE* wfsopen(const wchar_t* path, const wchar_t* mode, ...);
CU_EXPORT FILE* wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream);
CU_EXPORT int wchdir(const wchar_t* path);
CU_EXPORT int wremove(const wchar_t* path);
CU_EXPORT int wrmdir(const wchar_t* path);
CU_EXPORT int waccess(const wchar_t* path, int mode);
CU_EXPORT int wcstat(const wchar_t* path, struct stat* buf);
// open(2); a file created with O_CREAT gets mode 0666 (less the umask).
CU_EXPORT int wopen(const wchar_t* path, int oflag);
CU_EXPORT int wrename(const wchar_t* from, const wchar_t* to);
// mkdir(path, 0755); a refused path is answered with the error value itself
// (EFAULT, ENAMETOOLONG, EINVAL), errno untouched.
CU_EXPORT int wmkdir(const wchar_t* path);
// The working directory (at most 1,023 bytes from the OS, decoded as UTF-8)
// into buf (size units); buf, or null on failure (errno EILSEQ for a name that
// is not UTF-8). A null buf gives a new copy (caller frees with CuFree).
CU_EXPORT wchar_t* wgetcwd(wchar_t* buf, int size);
// perror(3) of s as UTF-8; null or empty s prints the bare error.
CU_EXPORT void wperror(const wchar_t* s);
// system(3) of command as UTF-8; null asks whether a shell exists. -1 with
// errno ENOMEM when the copy cannot be made, EINVAL for a unit outside
// U+0001..U+FFFF.
CU_EXPORT int wsystem(const wchar_t* command);

// Case-insensitive comparison by the Unicode upper-case mapping, whatever the
// process locale: negative, 0 or positive.
CU_EXPORT int wcsicmp(const wchar_t* a, const wchar_t* b);
CU_EXPORT int wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n);
// In-place case mapping (Unicode mappings, whatever the process locale) and
// reversal; each returns s.
CU_EXPORT wchar_t* wcslwr(wchar_t* s);
CU_EXPORT wchar_t* wcsupr(wchar_t* s);
CU_EXPORT wchar_t* wcsrev(wchar_t* s);
// wcstol(s, NULL, 10).
CU_EXPORT long watoi(const wchar_t* s);
// value in radix 2..36 (upper-case digits) into buf (room for 66 units);
// another radix writes the empty text. Returns buf.
CU_EXPORT wchar_t* ltow(long value, wchar_t* buf, int radix);
// Low-byte narrowing and sign-extending widening, terminator included, unbounded.
CU_EXPORT void wtoa(char* dst, const wchar_t* src);
CU_EXPORT void atow(wchar_t* dst, const char* src);
// wcstok with one process-wide position (not thread-safe).
CU_EXPORT wchar_t* wcstok2(wchar_t* s, const wchar_t* delim);
// ctime / asctime as wide text (bytes sign-extended) in one shared buffer of 26
// units, overwritten by the next call of either; null for a null argument or a
// text that does not fit (years from 10000).
CU_EXPORT wchar_t* wctime(const time_t* t);
CU_EXPORT wchar_t* wasctime(const struct tm* t);
// Formats into dst, which must hold up to 32,767 characters (a longer text is
// cut there); answers the length copied.
CU_EXPORT long vswprintf2(wchar_t* dst, const wchar_t* format, va_list args);
CU_EXPORT long swprintf2(wchar_t* dst, const wchar_t* format, ...);

// vswprintf into buffer (size characters, terminator included): the length, or
// negative when it did not fit (the buffer then holds a terminated cut text).
CU_EXPORT int CuSPrintf(wchar_t* buffer, long size, const wchar_t* format, ...);
// Formatted wide text to a stdio stream or standard output, written as UTF-8
// bytes (never through the wide stdio functions); answers the characters
// formatted, negative on a format or write failure.
CU_EXPORT int CuFPrintf(FILE* f, const wchar_t* format, ...);
CU_EXPORT int CuPrintf(const wchar_t* format, ...);

}  // extern "C"

// Formatting into string objects. Wide forms answer vswprintf's result: the
// length, or negative when the text did not fit (out then holds its first
// 16,383 characters). 8-bit forms answer vsnprintf's full length; out holds at
// most 16,383 bytes.
CU_EXPORT int CuSPrintf(std::wstring& out, const wchar_t* format, ...);
CU_EXPORT int CuSPrintf(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
CU_EXPORT int CuSAppendf(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

namespace Util {
CU_EXPORT int VPrintf(std::wstring& out, const wchar_t* format, va_list args);
CU_EXPORT int Printf(std::wstring& out, const wchar_t* format, ...);
CU_EXPORT int VAppendf(std::wstring& out, const wchar_t* format, va_list args);
CU_EXPORT int VPrintf(std::string& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
CU_EXPORT int Printf(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
CU_EXPORT int VAppendf(std::string& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
}  // namespace Util

// ---------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------
// Paths go to the OS as UTF-8; names that come back are decoded as UTF-8.
// Unless stated, results are 0 for success and -1 (errno set) for failure.

// Called by CuDoForEachFile: kind 0 an entry that is no directory (or whose
// stat failed), 1 a directory, 2 leaving a directory whose contents were
// walked. Result 2 stops the walk; 1 after a kind-1 call skips that
// directory; anything else goes on.
typedef int (*CuForEachFileProc)(int kind, const wchar_t* path, void* context);
// Walks the tree below directory depth first; an entry's path is its
// directory's path (one trailing separator dropped), '/', and its name.
// Directories that cannot be opened are walked as empty; a symbolic link to
// an ancestor is reported but not entered; names that are not UTF-8 are
// skipped. Returns 0 (complete, unreadable, or stopped from a kind-2 call),
// -2 (stopped from a kind-0 or kind-1 call), -1 (no memory). An exception
// from callback ends the walk and passes on once every handle is closed.
CU_EXPORT int CuDoForEachFile(const wchar_t* directory, CuForEachFileProc callback, void* context);
// The path of the module file (library or program) that holds address (this
// function when null), decoded as UTF-8 into buffer (size units). Null for
// an unknown address, a path of size bytes or more, or undecodable text. A
// null buffer gives a new copy (caller frees with CuFree).
CU_EXPORT wchar_t* CuDirGetModuleDirectory(void* address, wchar_t* buffer, unsigned long size);
// "/tmp", owned by the library.
CU_EXPORT const char* CuDirGetTempDirectory();
CU_EXPORT const wchar_t* CuDirGetC16TempDirectory();
// mkdir with mode (0777 when negative), rmdir.
CU_EXPORT int CuDirCreate(const wchar_t* path, long mode);
CU_EXPORT int CuDirRemove(const wchar_t* path);
// Creates path and every missing parent ('/' or '\' separate); an existing
// entry of any kind is a success. Trailing separators are ignored. -1 with
// errno on failure; a path or name too long for the OS (ENAMETOOLONG) fails
// before any directory is made.
CU_EXPORT int CuDirCreatePath(const wchar_t* path, long mode);
// Creates the directory part of a file's path (nothing without one); fails
// as CuDirCreatePath does.
CU_EXPORT int CuDirCreateMissingDirectories(const wchar_t* filePath, long mode);
// POSIX dirname and basename of path ('/' separates), into out cut to
// outLength - 1 characters and terminated (outLength 0: no limit, so out must
// hold the whole result; negative: nothing written); a null out gives a new
// block (caller frees with CuFree; null when it cannot be allocated).
// Returns out.
CU_EXPORT wchar_t* CuDirname(wchar_t* out, const wchar_t* path, long outLength);
CU_EXPORT wchar_t* CuBasename(wchar_t* out, const wchar_t* path, long outLength);

// ---------------------------------------------------------------------------
// Singly linked lists
// ---------------------------------------------------------------------------
extern "C" {

// Items belong to the caller; a list owns only its nodes. An iterator stays
// valid while the node it stands on is in the list. No locking.
struct CuSListNode {
  CuSListNode* next;  // null at the end
  void* item;
};
struct CuSList {
  CuSListNode* head;  // null when empty
  CuSListNode* tail;  // null when empty
};
struct CuSListIterator {
  CuSList* list;
  CuSListNode* current;  // the node whose item CuSListGetNext gives next
};

// New empty list; null when it cannot be allocated. Caller kills it.
CU_EXPORT CuSList* CuSListNew(void);
// Calls freeItem (when not null) on every item, head to tail, null items too,
// then frees the nodes and the list. Null list does nothing.
CU_EXPORT void CuSListKill(CuSList* list, void (*freeItem)(void* item));
// New node at the tail or head. Null list, or no memory: the list is unchanged.
CU_EXPORT void CuSListAppend(CuSList* list, void* item);
CU_EXPORT void CuSListPrepend(CuSList* list, void* item);
// Unlinks and frees the first node holding item (the item is not freed).
CU_EXPORT void CuSListRemove(CuSList* list, void* item);
// The head and tail nodes (not their items); null for an empty or null list.
CU_EXPORT CuSListNode* CuSListGetFirst(CuSList* list);
CU_EXPORT CuSListNode* CuSListGetLast(CuSList* list);
// New iterator on the head; null for a null list or no memory. Caller frees
// it with CuSListKillIterator.
CU_EXPORT CuSListIterator* CuSListNewIterator(CuSList* list);
// Back to the head; null it does nothing.
CU_EXPORT void CuSListReset(CuSListIterator* it);
// 1 while an item is left, else 0 (also for a null it).
CU_EXPORT int CuSListHaveNext(CuSListIterator* it);
// The next item and a step on; null at the end (a null item looks the same).
CU_EXPORT void* CuSListGetNext(CuSListIterator* it);
// Frees it (null allowed); the list is untouched.
CU_EXPORT void CuSListKillIterator(CuSListIterator* it);

}  // extern "C"

// ---------------------------------------------------------------------------
// Counted arrays
// ---------------------------------------------------------------------------
// One CuMalloc block each: an int32_t count at byte 0, then count elements
// from byte 4 at their natural width (8-byte doubles and string slots, not
// aligned to 8). Read and write elements with memcpy at these offsets, or by
// value through the packed members (a->items[i] = x; x = a->items[i]); never
// bind a pointer or reference to an element.
// String slots hold owned copies (or null) and change only through the Set
// functions.
extern "C" {

#pragma pack(push, 1)
struct CuArrayS32 {
  int32_t count;
  int32_t items[];
};
struct CuArrayDouble {
  int32_t count;
  double items[];
};
struct CuArrayString {
  int32_t count;
  wchar_t* items[];
};
#pragma pack(pop)

// New zero-filled block of n elements; null when the block (4 + 4n bytes, or
// 4 + 8n for doubles and string slots) does not fit an unsigned int or cannot
// be allocated. Caller frees with the matching Free function.
CU_EXPORT CuArrayS32* CuArrayS32New(unsigned int n);
CU_EXPORT CuArrayDouble* CuArrayDoubleNew(unsigned int n);
CU_EXPORT CuArrayString* CuArrayStringNew(unsigned int n);
// New byte copy of a; null for a null a, a negative count or no memory.
CU_EXPORT CuArrayS32* CuArrayS32Copy(const CuArrayS32* a);
CU_EXPORT CuArrayDouble* CuArrayDoubleCopy(const CuArrayDouble* a);
// New copy with its own copy of every string (null slots stay null); null for
// a null a, a negative count or no memory (nothing is left allocated then).
CU_EXPORT CuArrayString* CuArrayStringCopy(const CuArrayString* a);
// CuFree(a).
CU_EXPORT void CuArrayS32Free(CuArrayS32* a);
CU_EXPORT void CuArrayDoubleFree(CuArrayDouble* a);
// Frees every string, then the block; a null a or a negative count does nothing.
CU_EXPORT void CuArrayStringFree(CuArrayString* a);
// Replaces slot i by a copy of s (null s: the slot becomes null). 1 when the
// copy cannot be allocated (the slot is then null), else 0; an index outside
// the array changes nothing and answers 0.
CU_EXPORT int CuArrayStringSet(CuArrayString* a, long i, const wchar_t* s);
// The same with UTF-8 s; invalid UTF-8 is stored as the empty string.
CU_EXPORT int CuArrayStringSetC8(CuArrayString* a, long i, const char* s);

}  // extern "C"

static_assert(offsetof(CuArrayS32, items) == 4 && sizeof(CuArrayS32) == 4, "count at 0, items at 4");
static_assert(offsetof(CuArrayDouble, items) == 4 && sizeof(CuArrayDouble) == 4, "doubles at 4, unaligned");
static_assert(offsetof(CuArrayString, items) == 4 && sizeof(CuArrayString) == 4, "string slots at 4, unaligned");
static_assert(sizeof(double) == 8 && sizeof(wchar_t*) == 8, "8-byte elements");

// ---------------------------------------------------------------------------
// Dictionaries
// ---------------------------------------------------------------------------
// Wide-string keys to wide-string values, kept in key order, optionally
// ignoring case in keys (wcsicmp order; a key keeps its first-written
// spelling). A miss continues in the subordinate dictionary, if any. Keys and
// values are copied in; a value handed out stays valid until its entry is set
// again or the dictionary is cleared or killed. No locking.
extern "C" {

typedef struct CuDict CuDict;

// New empty dictionary without subordinate; null when it cannot be allocated.
CU_EXPORT CuDict* CuDictNew(long caseInsensitive);
// Inserts key or replaces its value; a null d, key or value does nothing.
CU_EXPORT void CuDictSet(CuDict* d, const wchar_t* key, const wchar_t* value);
// CuDictSet of value as "%ld" text.
CU_EXPORT void CuDictSetS32(CuDict* d, const wchar_t* key, long value);
// CuDictSet of value as "%f" text (six decimals, '.' whatever the locale).
CU_EXPORT void CuDictSetDouble(CuDict* d, const wchar_t* key, double value);
// The value of key in d or its subordinate chain; fallback when no dictionary
// of the chain has it, or for a null d or key. An empty value is a hit.
CU_EXPORT const wchar_t* CuDictGetD(CuDict* d, const wchar_t* key, const wchar_t* fallback);
CU_EXPORT const wchar_t* CuDictGet(CuDict* d, const wchar_t* key);
// Number of d's own entries; 0 for a null d.
CU_EXPORT long CuDictGetSize(CuDict* d);
// callback once per entry of d itself, in key order; a null d or callback does
// nothing. The All form goes on through the subordinate chain.
CU_EXPORT void CuDictEnumerate(CuDict* d, void (*callback)(const wchar_t* key, const wchar_t* value, void* context),
                               void* context);
CU_EXPORT void CuDictEnumerateAll(CuDict* d,
                                  void (*callback)(const wchar_t* key, const wchar_t* value, void* context),
                                  void* context);
// Removes d's own entries; the subordinate link stays. Null d does nothing.
CU_EXPORT void CuDictClear(CuDict* d);
// Frees d and its entries, not its subordinate; null does nothing.
CU_EXPORT void CuDictKill(CuDict* d);
// New deep copy of d whose subordinate is a new copy of d's chain; null for a
// null d or no memory. The caller kills the copy and every dictionary of its
// chain (reach them with CuDictGetSubordinate).
CU_EXPORT CuDict* CuDictCopy(const CuDict* d);
// Sets or (null) clears d's subordinate, which d does not own. A link that
// would close a cycle is refused and changes nothing. Null d does nothing.
CU_EXPORT void CuDictSetSubordinate(CuDict* d, CuDict* subordinate);
// d's subordinate; null for none or a null d. (An addition of this library,
// so that the chain copies of CuDictCopy can be killed.)
CU_EXPORT CuDict* CuDictGetSubordinate(CuDict* d);

}  // extern "C"

// ---------------------------------------------------------------------------
// Regular expressions
// ---------------------------------------------------------------------------
// CuPRegex: a PCRE pattern (8-bit, UTF-8 mode never on) with its compile
// options. Wide text is matched as its low bytes (a unit whose low byte is 0
// ends the text seen by the matcher), so offsets count characters of the wide
// text; pieces of wide text are cut from the wide text itself. A match result
// holds (begin, end) byte offsets: the whole match, then capture group k at k,
// (-1, -1) for a group that took no part. Matching takes little of the
// calling thread's stack; a match that runs out of its backtracking room
// (some 250,000 characters through an alternation in a repeat) stops and
// reports no match. Failures throw CuPRegex::exception. Several threads may
// match with one object at once as long as none assigns to it meanwhile.
struct real_pcre;
namespace cu::detail {
struct RegexAccess;
}

class CU_EXPORT CuPRegex {
 public:
  // Not a Util::BaseException: what() is 8-bit text.
  class CU_EXPORT exception : public std::runtime_error {
   public:
    explicit exception(const std::string& message);
  };

  // No pattern yet.
  explicit CuPRegex(unsigned options = 0);
  // Compiles pattern with options (wide patterns as their low bytes); a null
  // pattern is the empty pattern. Throws PCRE's message + " at: " + the rest
  // of the pattern when it does not compile.
  CuPRegex(const char* pattern, unsigned options);
  CuPRegex(const std::string& pattern, unsigned options);
  CuPRegex(const wchar_t* pattern, unsigned options);
  CuPRegex(const std::wstring& pattern, unsigned options);
  // A private copy of other's compiled pattern and its options.
  CuPRegex(const CuPRegex& other);
  ~CuPRegex();

  // Compile a new pattern with the current options. On a compile error the
  // object is left without a pattern and the error is thrown.
  CuPRegex& operator=(const char* pattern);
  CuPRegex& operator=(const std::string& pattern);
  CuPRegex& operator=(const wchar_t* pattern);
  CuPRegex& operator=(const std::wstring& pattern);
  // Takes other's options and a copy of its pattern; self-assignment is safe,
  // and a failed copy leaves the object unchanged.
  CuPRegex& operator=(const CuPRegex& other);

  unsigned options() const { return options_; }
  // Sets the options for the next compile; the current pattern stays as it is.
  void options(unsigned options) { options_ = options; }
  // Compiles pattern (null: the empty pattern) in place of the current one;
  // throws as the constructors do, leaving the object without a pattern.
  void compile(const char* pattern);
  // New copy of a compiled pattern (from pcre_malloc, freed with pcre_free);
  // null for null. Throws "not enough memory".
  static real_pcre* clone_re(real_pcre* re);

  // The first match at or after byte offset start, with its groups; empty
  // when nothing matches. Throws "match on unitialized expression" without a
  // pattern.
  std::vector<std::pair<int, int>> match(const char* s, unsigned start = 0) const;
  std::vector<std::pair<int, int>> match(const std::string& s, unsigned start = 0) const;
  std::vector<std::pair<int, int>> match(const wchar_t* s, unsigned start = 0) const;
  std::vector<std::pair<int, int>> match(const std::wstring& s, unsigned start = 0) const;
  // The whole-match pair of every successive match; a match that does not
  // advance moves the search on by one character, and no search starts at the
  // end of the text. Throws "gmatch on unitialized expression" without a pattern.
  std::vector<std::pair<int, int>> gmatch(const std::string& s) const;
  std::vector<std::pair<int, int>> gmatch(const std::wstring& s) const;
  // The pieces of s between the matches; empty pieces only when keepEmpty;
  // maxPieces not 0 makes the last piece hold the rest of the text.
  std::vector<std::string> split(const std::string& s, bool keepEmpty = false, unsigned maxPieces = 0) const;
  std::vector<std::wstring> split(const std::wstring& s, bool keepEmpty = false, unsigned maxPieces = 0) const;
  std::vector<std::string> split(const std::string& s, unsigned maxPieces, bool keepEmpty) const;
  std::vector<std::wstring> split(const std::wstring& s, unsigned maxPieces, bool keepEmpty) const;

  // Results need no pattern. matched: pair i exists and took part;
  // match_length: its length, else -1.
  static bool matched(const std::vector<std::pair<int, int>>& m, unsigned i);
  static int match_length(const std::vector<std::pair<int, int>>& m, unsigned i);
  // The text of pair i: empty for a group that took no part or a pair whose
  // begin is past its end; string objects clamp the pair to their length.
  // Throws "bad substring index" when i is not below m's size.
  static std::string substr(const char* s, const std::vector<std::pair<int, int>>& m, unsigned i);
  static std::string substr(const std::string& s, const std::vector<std::pair<int, int>>& m, unsigned i);
  static std::wstring substr(const std::wstring& s, const std::vector<std::pair<int, int>>& m, unsigned i);
  // The text of every pair, in order.
  static std::vector<std::string> substr(const std::string& s, const std::vector<std::pair<int, int>>& m);
  static std::vector<std::wstring> substr(const std::wstring& s, const std::vector<std::pair<int, int>>& m);

 private:
  friend struct cu::detail::RegexAccess;
  void adopt(real_pcre* re);

  real_pcre* re_;
  unsigned options_;
};

// ---------------------------------------------------------------------------
// Base64, digests and byte order
// ---------------------------------------------------------------------------
// Base64 of RFC 4648 (A-Z a-z 0-9 + /, '=' padding), no line breaks. None of
// these functions throws.

// Characters of the encoding of n bytes, padding included: (n + 2) / 3 * 4;
// 0 for n <= 0 or a length that does not fit a long.
CU_EXPORT long CuBase64EncodedLength(long n);
// Writes exactly CuBase64EncodedLength(n) characters for the n bytes at src to
// out (no terminator; the caller provides the room) and returns out. n <= 0
// writes nothing.
CU_EXPORT char* CuBase64Encode(const unsigned char* src, long n, char* out);
CU_EXPORT wchar_t* CuBase64EncodeC16(const unsigned char* src, long n, wchar_t* out);
// Replaces out by the encoding (left empty when no memory).
CU_EXPORT void CuBase64EncodeWString(const unsigned char* src, long n, std::wstring& out);
// Decodes the terminated text in into out, whose room is *len on entry; line
// feed, carriage return, blank and tab are skipped and '=' ends the text. 0:
// *len = the bytes written, followed by a 0 byte when room is left for it (so
// a text without digits writes only that). -1: a unit outside the alphabet;
// -2: out is too small. On -1 and -2 *len is unchanged and out may hold part
// of the bytes. A null in decodes as the empty text.
CU_EXPORT short CuBase64Decode(const char* in, unsigned char* out, long* len);
CU_EXPORT short CuBase64DecodeC16(const wchar_t* in, unsigned char* out, long* len);

// out = the CRC-32 (zlib crc32 from 0) or Adler-32 (zlib adler32 from 1) of
// the len bytes at data as exactly `digits` decimal digits (leading zeros;
// higher digits dropped), then a 0 character: out holds digits + 1 units.
CU_EXPORT void CuCRCHash(wchar_t* out, unsigned long digits, const unsigned char* data, unsigned long len);
CU_EXPORT void CuAdlerHash(wchar_t* out, unsigned long digits, const unsigned char* data, unsigned long len);
// Replaces s by "%lx" of the CRC-32 and "%08lx" of the Adler-32 of its low
// bytes (up to the first 0 byte): 9 to 16 characters.
CU_EXPORT void CuClientHash(std::wstring& s);
// Replaces s by its request-locator hash over its characters as 4-byte
// big-endian units: "/ccc/ccc/cccccccccc_aaaaaaaaaa_0" (CRC-32 and Adler-32 in
// 10 decimal digits), 32 characters.
CU_EXPORT void CuQVTHash(std::wstring& s);

// The low 32 bits of x with their bytes in big-endian (or little-endian)
// order in memory; applying either twice gives those 32 bits back.
CU_EXPORT unsigned long CuEndianNativeToBig(unsigned long x);
CU_EXPORT unsigned long CuEndianNativeToLittle(unsigned long x);

// ---------------------------------------------------------------------------
// Date parsing
// ---------------------------------------------------------------------------

// Seconds since 1970-01-01 00:00:00 UTC of a date in one of four forms:
// numeric "2004-02-29-12-00-00" (UTC when "GMT" follows the last '-'), RFC
// 1123 "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37
// GMT" (two-digit years up to 31 are 20xx, the others 19xx; four digits are
// kept) and asctime "Sun Nov  6 08:49:37 1994" (always local time); the two
// header forms are UTC when "GMT" occurs after the day name, else local time.
// Day and month names are case-sensitive; days beyond a month's end carry
// into the next month. -1 for null, a text in none of the forms, a field out
// of range, a number or word too long, or a time that time_t cannot hold.
// time_t is 64-bit here, so dates outside 1901 to 2038 are accepted.
CU_EXPORT time_t CuDateParse(const wchar_t* text);

// ---------------------------------------------------------------------------
// Table argument parser
// ---------------------------------------------------------------------------

#include <stddef.h>
#include <stdint.h>

// One switch or positional argument of CuParseArgs. key: the switch letter
// after '-', or the ordinal among positional arguments (0 first). type: 0
// switch without value (value.i becomes 1), 1 integer (saturated to the
// 32-bit range), 2 double, 3 text (value.s points into argv; nothing copied).
struct CuParseArgsEntry {
  signed char key;
  int32_t type;
  union {
    int32_t i;
    double d;
    const char* s;
  } value;
};
static_assert(offsetof(CuParseArgsEntry, type) == 4 && offsetof(CuParseArgsEntry, value) == 8 &&
                  sizeof(CuParseArgsEntry) == 16,
              "CuParseArgsEntry layout");

// Parses argv[1..argc-1] against count entries (the first entry with a key
// wins): 1 when every element was taken, 0 at the first problem, with a
// message on err (nothing printed for a null err). Entries of elements before
// the problem keep their new values.
CU_EXPORT int CuParseArgs(int argc, const char** argv, CuParseArgsEntry* entries, int count,
                          FILE* err);

// ---------------------------------------------------------------------------
// Expression evaluator
// ---------------------------------------------------------------------------

extern "C" {
// Outcome of the last evaluation: 0 clean, -1 reported problems after a usable
// start, -2 nothing usable at the start of the text. Process-wide.
CU_EXPORT extern int expr_error;
}

// Value of an arithmetic expression (+ - * / %, ^, pi, e, sqrt, sin, sind,
// pow, atan2, ..., literals 0x1F, 017, 0t08, 0b2:101, 1e3). Never fails: a
// bad part is reported on standard output ("expr: MESSAGE: text[bad]rest"),
// counts as 0 and sets expr_error. A null text counts as empty. Not
// thread-safe (expr_error is shared).
CU_EXPORT double CuNumExprEval(const wchar_t* text);
// The value truncated toward zero and saturated to the signed 32-bit range
// (a NaN gives -2147483648).
CU_EXPORT long CuNumExprEvalAsLong(const wchar_t* text);
CU_EXPORT int CuNumExprEvalAsInt(const wchar_t* text);

// ---------------------------------------------------------------------------
// Format-string argument parser
// ---------------------------------------------------------------------------
//
// A description is one variadic list: for each option a format string
// (L"-size %d %d:width:height", L"%S:file", L"-v"), then the addresses of the
// variables that receive its values (or a marker and its word), then a
// documentation string that is itself a printf format followed by its own
// arguments (%s arguments are UTF-8 text, %ls wide text; %D and %O take a
// long). The list ends with a pointer-sized null: write nullptr, never 0
// (an int). Codes: d int, D long, f float, F double, s a wide buffer of
// kArgStringMax units, S a new wide copy (caller frees with CuFree), any of
// i o u x X e E g G a A c p an 8-bit sscanf conversion. '[' before a code
// makes the rest optional.

// A form of a description; the list and its texts belong to it (released by
// CuArgParse2Dispose).
struct arg_form {
  arg_form* next;
  wchar_t* format;  // before the names; "FORMAT ..." for a subroutine flag
  wchar_t* names;   // after the first ':', or null
  wchar_t* flag;    // empty for a positional form
  wchar_t* codes;   // one code per parameter
  wchar_t* doc;     // formatted documentation text (at most 255 characters)
  short kind;       // 1 positional, 2 setting, 3 with parameters, 4 subroutine, 5 sublist, 6 none
  short paramCount;
  uint32_t parammask;  // bit k: k parameters are acceptable
  void** params;
  int (*subr)(int count, wchar_t** args);
  arg_form* sublist;  // not owned
  short timesSeen;
};

// Markers stand where a pointer would in a description: after a format
// without parameters, kArgFlagMarker and an int* (set to 1 when the flag is
// given), kArgSubrMarker and an int (*)(int, wchar_t**) handler,
// kArgSublistMarker and an arg_form* list (the caller's to dispose);
// kArgUsageMarker and a void (*)() procedure in place of a format string
// (called for a lone "-" that matches no flag).
inline void* const kArgFlagMarker = reinterpret_cast<void*>(0x80000001UL);
inline void* const kArgSubrMarker = reinterpret_cast<void*>(0x80000002UL);
inline void* const kArgSublistMarker = reinterpret_cast<void*>(0x80000003UL);
inline void* const kArgUsageMarker = reinterpret_cast<void*>(0x80000004UL);

// Units a code 's' buffer must hold: at most kArgStringMax - 1 characters and
// a terminator are copied.
constexpr size_t kArgStringMax = 256;

extern "C" {
// Warn about a flag given twice (1), column of the documentation texts in the
// usage listing (24), trace parses on standard error (0). Process-wide.
CU_EXPORT extern int arg_warning;
CU_EXPORT extern int arg_doccol;
CU_EXPORT extern int arg_debug;
}

// Builds a form list from the description after the first argument (unused).
// Null after an error in the description (message on standard error, nothing
// kept) and for an empty description. Caller disposes with CuArgParse2Dispose.
CU_EXPORT arg_form* CuArgParse2Init(unsigned long unused, ...);
// The same from a description already started by the caller (its va_list is
// read from a copy). Note: CuArgParse2Init(0, nullptr) binds here and gives null.
CU_EXPORT arg_form* CuArgParse2Init(unsigned long unused, va_list args);
// The usage listing of forms on standard error (UTF-8).
CU_EXPORT void CuArgParse2PrintUsage(arg_form* forms);
// Releases every form of the list; nested lists stay the caller's.
CU_EXPORT void CuArgParse2Dispose(arg_form* forms);

// Parses argv[1..argc-1] against forms (argv itself is not modified): 0 when
// every argument was taken; -1 argc below 1 (or, for the description form,
// above 10000 or a bad description), or a sublist given that leads back into
// a list being parsed or nests more than 64 lists deep (nested lists are
// looked up, reset and listed only that far, each at most once per path); -2
// a value that does not convert; -3 a count of values a format does not
// allow, or a required positional argument missing; -4 an unknown or
// ambiguous flag, or an argument nothing takes. Messages go to standard error
// as UTF-8. Not thread-safe.
CU_EXPORT int CuArgParse2(int argc, wchar_t** argv, arg_form* forms);
// Builds a list from the description after argv, parses (argument lines from
// standard input when the only argument is "-stdin", in any case) and
// releases it.
CU_EXPORT int CuArgParse2(int argc, wchar_t** argv, ...);
// Parses argument lines read from in (one byte per character; quotes and
// backslash escapes; at most 127 tokens a line). The first failing line's
// result, else 0. A line over 255 characters prints "input line too long"
// and ends the process with status 1.
CU_EXPORT int CuArgParse2(FILE* in, arg_form* forms);

// ---------------------------------------------------------------------------
// Pixel formats
// ---------------------------------------------------------------------------

// One row of the library's pixel-format table (rows belong to the library).
// Masks cover the pixel's bytes in memory order, the first byte in the top
// eight bits. family: 1 RGB-like, 2 CMYK, 3 gray, 4 alpha only, 0 none.
struct CuPixelInfo {
  int32_t id;  // -2 for row 0 (no format)
  int32_t bitsPerSample;
  int32_t bytesPerPixel;
  int32_t samplesPerPixel;
  int32_t family;
  uint64_t colorMask;
  uint64_t alphaMask;
  int32_t workingFormat;
  int32_t alphaByte;     // -1 when alpha is not a whole byte or absent
  int32_t withAlpha;     // -2 when there is none
  int32_t withoutAlpha;  // -2 when there is none
  int32_t channelPositions[4];
  int32_t extra[4];
  const wchar_t* names[4];  // main name first; ends at the first null
};

// The row of format id (1 to 14); row 0 for any other id.
CU_EXPORT const CuPixelInfo* CuPixelInfoGet(long id);
// The first row with a name equal to name ignoring case; row 0 for a null,
// empty or unknown name.
CU_EXPORT const CuPixelInfo* CuPixelInfoGetByName(const wchar_t* name);
// Replaces *out with the main name of every named row, sep between two.
CU_EXPORT void CuPixelInfoGetFormatNames(std::wstring* out, const wchar_t* sep);

// ---------------------------------------------------------------------------
// String utilities
// ---------------------------------------------------------------------------
#include <vector>

// In-place case mapping up to the first NUL; each returns its argument, which
// must not be null. The 8-bit forms map ASCII letters only (bytes from 0x80
// up stay as they are); the wide forms use the Unicode mappings of wcsupr and
// wcslwr, whatever the process locale, as wcsicmp does.
CU_EXPORT char* CuStrToLower(char* s);
CU_EXPORT char* CuStrToUpper(char* s);
CU_EXPORT wchar_t* CuStrToLower(wchar_t* s);
CU_EXPORT wchar_t* CuStrToUpper(wchar_t* s);
CU_EXPORT std::string& CuStringToLower(std::string& s);
CU_EXPORT std::string& CuStringToUpper(std::string& s);
CU_EXPORT std::wstring& CuStringToLower(std::wstring& s);
CU_EXPORT std::wstring& CuStringToUpper(std::wstring& s);
// 1 when s begins (ends) with the pattern, which comes FIRST, else 0; the I
// forms ignore case (strncasecmp, wcsnicmp). An empty prefix matches only an
// empty s; an empty suffix matches every s. Neither argument may be null.
CU_EXPORT int CuStrStartsWith(const char* prefix, const char* s);
CU_EXPORT int CuStrStartsWith(const wchar_t* prefix, const wchar_t* s);
CU_EXPORT int CuStrStartsWithI(const char* prefix, const char* s);
CU_EXPORT int CuStrStartsWithI(const wchar_t* prefix, const wchar_t* s);
CU_EXPORT int CuStrEndsWith(const char* suffix, const char* s);
CU_EXPORT int CuStrEndsWith(const wchar_t* suffix, const wchar_t* s);
CU_EXPORT int CuStrEndsWithI(const char* suffix, const char* s);
CU_EXPORT int CuStrEndsWithI(const wchar_t* suffix, const wchar_t* s);
// out = the parts joined by sep, in order (empty for no parts); out's text.
CU_EXPORT const wchar_t* CuStrJoin(const std::vector<std::wstring>& parts, const wchar_t* sep, std::wstring& out);
// Appends to out (not cleared) the pieces of s between the matches of the
// regular expression pattern (matched as CuPRegex does, on the low bytes)
// and returns out's new size. Each search starts where the last match ended;
// no match, or a match that ends where its search began, ends the split.
// -1 when the pattern does not compile or matching fails with a PCRE error;
// pieces appended before stay.
CU_EXPORT long CuStrSplit(const wchar_t* s, const wchar_t* pattern, std::vector<std::wstring>& out);

// A string list as the adapters read it: string pointers the caller owns.
typedef std::vector<const wchar_t*> CuStringList;

extern "C" {

// CuCalloc(size, 1).
CU_EXPORT void* stub_Calloc(unsigned int size);
// *block = CuRealloc(*block, size): 0 on success. 1 when it fails, the old
// block then freed and *block null; size 0 frees *block, sets it null and
// answers 1.
CU_EXPORT int stub_Realloc(void** block, unsigned int size);
// CuDictNew(flag != 0).
CU_EXPORT CuDict* stub_DictNew(int flag);
// The number of strings of list (0 for null), and string index (null when
// index is negative or not below the count).
CU_EXPORT int stub_StringListGetCount(const CuStringList* list);
CU_EXPORT const wchar_t* stub_StringListGetString(const CuStringList* list, int index);

}  // extern "C"

// ---------------------------------------------------------------------------
// Flate (zlib format, RFC 1950)
// ---------------------------------------------------------------------------
#include "util_streams.h"

// Decompresses the *len bytes at data (one complete zlib stream; bytes after
// its end are ignored) and sets *len to the decompressed length. The output
// has no size cap: it is as large as the stream expands. Throws
// Util::BaseException ("CuFlateDecode: inflate failed (%d) in
// Stream::FlateDecode" with zlib's code, for corrupt, cut or empty input and
// for a stream that needs a preset dictionary); *len is then unchanged.
CU_EXPORT Util::SharedArray<char> CuFlateDecode(const char* data, unsigned long* len);
// Compresses the *len bytes at data into one zlib stream at the default level
// and sets *len to its length. Throws Util::BaseException; *len is then
// unchanged.
CU_EXPORT Util::SharedArray<char> CuFlateEncode(const char* data, unsigned long* len);

// ---------------------------------------------------------------------------
// Command execution
// ---------------------------------------------------------------------------

#include <type_traits>

// Runs the command line formatted from format (at full length) through the
// shell, which is the point: the caller composes it, and whatever it holds
// runs, so outside text must never reach it unquoted. Standard output and
// standard error of the whole line go to "/tmp/CuExec_<thread>.out" and
// ".err", created beforehand (exclusive, mode 0600) and removed afterwards; a
// leftover of a call killed half-way is taken over when it is a regular file
// of the effective user with one link that no running call holds. out and
// err (each may be null) get their bytes, or keep their content when a file
// cannot be read or no shell could start. Returns system()'s wait status
// (exit code x 256), or -1 when the format fails, another call or anything
// else holds a capture name (nothing then runs), no shell could start, or the
// shell ran but could not be waited for (SIGCHLD ignored: out and err are
// then filled). Pass an explicitly typed null for err.
CU_EXPORT long CuExec(std::string* out, std::string* err, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
CU_EXPORT long CuExec(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
CU_EXPORT long CuExec(std::string* out, std::string* err, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// One integer or nullptr after the format, taken at its own type: a literal
// 0, NULL or nullptr would otherwise convert to va_list (a pointer here) and
// pick that form. Other calls keep the compiler's format check above.
template <class Arg, std::enable_if_t<std::is_integral_v<Arg> || std::is_null_pointer_v<Arg>, int> = 0>
inline long CuExec(std::string* out, std::string* err, const char* format, Arg arg) {
  long (*const variadic)(std::string*, std::string*, const char*, ...) = CuExec;
  return variadic(out, err, format, arg);
}

// ---------------------------------------------------------------------------
// File search, host information and small helpers
// ---------------------------------------------------------------------------
extern "C" {

// One search of CuFindFirstFile: every result collected up front, handed out
// one at a time. Callers only hold the pointer.
struct CuFindHandle {
  CuSList* results;           // wchar_t* paths, each a CuMalloc block
  CuSListIterator* iterator;  // over results
  wchar_t* current;           // the result handed out now; null after the last
};

// Collects the absolute physical paths of the regular files under directory
// whose names match pattern (fnmatch(3), flags 0, on the UTF-8 forms), in walk
// order, descending into subdirectories when recurse is set; with
// directoriesOnly, the directories directly inside directory instead (no
// pattern test). Symbolic links are followed, cycles are not; names that are
// not UTF-8 are skipped. The working directory is never changed. With a
// result: *handle = the search standing on the first one, 1. Else *handle =
// null, 0. Free with CuFindClose.
CU_EXPORT int CuFindFirstFile(CuFindHandle** handle, const wchar_t* directory,
                              const wchar_t* pattern, int recurse, int directoriesOnly);
// Moves to the next result: 1, or 0 after the last (current is then null).
CU_EXPORT int CuFindNextFile(CuFindHandle** handle);
// Frees the search and every result; *handle = null. Null does nothing.
CU_EXPORT void CuFindClose(CuFindHandle** handle);
// Parts of the current result: the whole path, its directory, its last
// component, that component without / from its last '.' (dot included; empty
// without one). Copied into out (large enough) and out returned, or with a
// null out a new copy; null when there is no current result.
CU_EXPORT wchar_t* CuFindGetPathNameExtension(CuFindHandle* handle, wchar_t* out);
CU_EXPORT wchar_t* CuFindGetPath(CuFindHandle* handle, wchar_t* out);
CU_EXPORT wchar_t* CuFindGetNameExtension(CuFindHandle* handle, wchar_t* out);
CU_EXPORT wchar_t* CuFindGetName(CuFindHandle* handle, wchar_t* out);
CU_EXPORT wchar_t* CuFindGetExtension(CuFindHandle* handle, wchar_t* out);

// The native path form here is the '/' form: both copy source (null counts as
// the empty text) into destination and return it, or with a null destination
// return a new copy (null when it cannot be allocated).
CU_EXPORT wchar_t* CuUnixToNativePath(const wchar_t* source, wchar_t* destination);
CU_EXPORT wchar_t* CuNativeToUnixPath(const wchar_t* source, wchar_t* destination);

// The machine's name (gethostname) in buffer, at most size bytes with the
// terminator; its length in bytes, or -1 when unavailable or too long (then
// buffer[0] is 0 unless size is 0).
CU_EXPORT long CuHostInfoGetName(char* buffer, unsigned long size);
// The index-th IPv4 address (0 first) of the machine's interfaces, loopback
// interfaces left out, in the order the kernel lists them (interface index
// order, as `ip -4 addr` shows; an interface with several addresses gives
// one index per address). The first octet is the most significant byte
// (192.168.0.1 is 0xC0A80001); 0 when there is no such address.
CU_EXPORT uint32_t CuHostInfoGetIPAddress(long index);

// Memory-debugging hooks of other platforms; they do nothing here.
CU_EXPORT void CuCrtDebugEnable(long flags);
CU_EXPORT void CuCrtDebugDumpMemoryLeaks(void);
CU_EXPORT void CuCrtDebugSetBreakAlloc(long allocation);

}  // extern "C"

// The addresses of CuHostInfoGetIPAddress in dotted decimal form, up to the
// first index without one.
CU_EXPORT std::vector<std::wstring> CuHostInfoGetIPAddresses();

// A rectangle of signed 32-bit values; right edge x + width, bottom edge
// y + height.
struct CU_EXPORT CcRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  // Becomes the smallest rectangle holding both (empty ones included); other
  // may be this rectangle. Width and height that pass the 32-bit range are
  // saturated.
  void Add(CcRect& other);
};

// Debugging aids: the text as UTF-8 in a static buffer of the function (one
// buffer per overload, overwritten by its next call), cut at 4,095 bytes on a
// character boundary; null gives "". Not for concurrent use.
CU_EXPORT const char* gdbP(const char* text);
CU_EXPORT const char* gdbP(const wchar_t* text);
CU_EXPORT const char* gdbP2(const wchar_t* text);
CU_EXPORT const char* gdbP3(const std::wstring& text);
CU_EXPORT const char* gdbP(const std::wstring& text);
