// Util::MessageSink: reading one message and saving its file parameters
// under a save directory.
//
// A received file name is folded as a path of its own root first, so "x/../y"
// and "/y" become "y" and a ".." that climbs above it is refused; control
// characters are refused too. The check is made on the wide text that goes
// to the OS unchanged (as UTF-8), so what was checked is what is created.

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../utility/base/os_path.h"
#include "../utility/base/os_text.h"
#include "cu.h"
#include "param_lookup.h"
#include "wire_format.h"

namespace Util {

namespace {

// True when a component of target below root (root itself excluded) is a
// symbolic link: following it would create or write outside the save
// directory. Stops at the first component that does not exist yet.
bool throughLink(const std::wstring& target, size_t rootLength) {
  for (size_t end = target.find(L'/', rootLength);; end = target.find(L'/', end + 1)) {
    cu::detail::OsText os(target.substr(0, end).c_str());
    struct stat st;
    if (os.get() == nullptr || lstat(os.get(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    if (end == std::wstring::npos) return false;
  }
}

// UTF-8 bytes of text as the OS gets it (units above U+FFFF never get
// there).
size_t osBytes(const wchar_t* text, size_t n) {
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = static_cast<uint32_t>(text[i]);
    bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  }
  return bytes;
}

// The save directory as an absolute path: a relative one is taken from the
// working directory; repeated '/', "." components and a trailing '/' go.
// Otherwise it is the caller's POSIX path as given: ':' and '\' are
// characters of names there, not volume or separator marks.
std::wstring saveRoot(const std::wstring& dir) {
  std::wstring text;
  if (dir.empty() || dir[0] != L'/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      std::vector<wchar_t> wide(strlen(cwd) + 1);
      if (cu::detail::WidenOsName(cwd, wide.data(), wide.size()) == 0) text = wide.data();
      free(cwd);
    }
    if (text.empty()) throw BaseException(L"Illegal path: %ls", dir.c_str());
    text.push_back(L'/');
  }
  text += dir;
  std::wstring root;
  for (size_t from = 0; from <= text.size();) {
    size_t end = text.find(L'/', from);
    if (end == std::wstring::npos) end = text.size();
    const size_t n = end - from;
    if (n > 0 && !(n == 1 && text[from] == L'.')) {
      root.push_back(L'/');
      root.append(text, from, n);
    }
    from = end + 1;
  }
  return root;  // empty for the root directory itself
}

// The save path of a received file name under saveDirectory.
std::wstring targetPath(const std::wstring& saveDirectory, const std::wstring& fileName, bool checkLinks) {
  for (wchar_t c : fileName)
    if (static_cast<uint32_t>(c) < 0x20) throw BaseException(L"Illegal path: %ls", fileName.c_str());
  std::wstring folded;
  try {
    folded = Filename::canonical(fileName.c_str(), false);
  } catch (const BaseException&) {
    // A ".." above the name's own root; reported with the name as received.
    folded.clear();
  }
  if (folded.empty() || folded == L"/") throw BaseException(L"Illegal path: %ls", fileName.c_str());
  // folded is "/a/b": joined to the root as it stands, so nothing in the
  // save directory's text is folded with it.
  const std::wstring root = saveRoot(saveDirectory);
  const std::wstring target = root + folded;
  // A path or a component the system could not open is refused before a
  // single directory on the way is made.
  if (osBytes(target.c_str(), target.size()) >= PATH_MAX) throw BaseException(L"Illegal path: %ls", fileName.c_str());
  for (size_t from = 1; from < folded.size();) {
    size_t end = folded.find(L'/', from);
    if (end == std::wstring::npos) end = folded.size();
    if (osBytes(folded.c_str() + from, end - from) > NAME_MAX) throw BaseException(L"Illegal path: %ls", fileName.c_str());
    from = end + 1;
  }
  // Checked only when there is a save directory to write into.
  if (checkLinks && throughLink(target, root.size() + 1)) throw BaseException(L"Illegal path: %ls", fileName.c_str());
  return target;
}

struct SinkReader {
  MessageSink& sink;
  MessageSink::Params& params;
  const std::wstring& saveDirectory;
  StreamBuffer* in;
  void header(const std::wstring& line) { sink.checkHeader(line); }
  void stringParam(const std::wstring& name, MessageEntry&& value) {
    detail::CheckParamRoom(params, name);
    params[name] = std::move(value);
  }
  void dataParam(const std::wstring& name, const std::wstring& rest) {
    const size_t at = rest.find(L'@');
    if (at == std::wstring::npos) {
      const long size = detail::ParseWireSize(rest);
      detail::CheckParamRoom(params, name);
      params[name] = MessageEntry(in, size);
      return;
    }
    const std::wstring fileName = rest.substr(at + 1);
    std::wstring target;
    if (!saveDirectory.empty()) target = targetPath(saveDirectory, fileName, true);
    else targetPath(L"/", fileName, false);
    const long size = detail::ParseWireSize(rest.substr(0, at));
    if (saveDirectory.empty()) throw MessageException(L"No file param path supplied to save incoming file to");
    const std::wstring key = name + L":" + fileName;
    detail::CheckParamRoom(params, key);
    params[key] = MessageEntry(in, size, target.c_str());
  }
};

}  // namespace

MessageSink::MessageSink(StreamBuffer* in, const wchar_t* dir)
    : major(0), minor(0), saveDirectory(dir != nullptr ? dir : L"") {
  SinkReader r{*this, params, saveDirectory, in};
  detail::MessageReader(in).Run(r);
}

MessageSink::~MessageSink() = default;

MessageSink::const_iterator MessageSink::Find(const wchar_t* key) const {
  return key != nullptr ? params.find(key) : params.end();
}

const wchar_t* MessageSink::GetParam(const wchar_t* name) const { return detail::ParamString(params, name); }

long MessageSink::GetParamAsInt(const wchar_t* name, long defaultValue) const {
  return detail::ParamInt(params, name, defaultValue);
}

double MessageSink::GetParamAsDouble(const wchar_t* name, double defaultValue) const {
  return detail::ParamDouble(params, name, defaultValue);
}

bool MessageSink::GetParamAsFlag(const wchar_t* name, bool defaultValue) const {
  return detail::ParamFlag(params, name, defaultValue);
}

const void* MessageSink::GetParamAsBlock(const wchar_t* name, long& size) const {
  return detail::ParamBlock(params, name, size);
}

void* MessageSink::GetParamAsBlockPtr(const wchar_t* name, long& size) { return detail::ParamBlockPtr(params, name, size); }

void MessageSink::checkHeader(const std::wstring& line) { Message::CheckMessageHeader(line, command, major, minor); }

}  // namespace Util
