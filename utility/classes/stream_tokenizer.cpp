// Tokens from the wide text of a stream buffer, separated by any character
// of a delimiter set. The character 0 always separates: the delimiter text's
// own terminator matches it.

#include <wchar.h>

#include "util_streams.h"

namespace Util {

namespace {

bool isDelimiter(long c, const wchar_t* delimiters) {
  if (c == 0) return true;
  return delimiters != nullptr && wcschr(delimiters, static_cast<wchar_t>(c)) != nullptr;
}

}  // namespace

StreamTokenizer::StreamTokenizer(StreamBuffer& src) : source(&src) {}

long StreamTokenizer::nextChar(const wchar_t* delimiters) const {
  for (;;) {
    long c = source->ReadChar();
    if (c == -1 || !isDelimiter(c, delimiters)) return c;
  }
}

const std::wstring& StreamTokenizer::NextToken(const wchar_t* delimiters) {
  token.clear();
  if (nextChar(delimiters) == -1) return token;
  source->pushBack = source->lastChar;
  for (;;) {
    long c = source->ReadChar();
    if (c == -1 || isDelimiter(c, delimiters)) break;
    token.push_back(static_cast<wchar_t>(c));
  }
  return token;
}

long StreamTokenizer::HasMoreTokens(const wchar_t* delimiters) const {
  long c = nextChar(delimiters);
  if (c == -1) return 0;
  source->pushBack = c;
  return 1;
}

}  // namespace Util
