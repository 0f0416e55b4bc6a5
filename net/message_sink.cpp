// Util::MessageSink: reading one message and saving its file parameters
// under a save directory.
//
// A received file name is folded as a path of its own root first, so "x/../y"
// and "/y" become "y" and a ".." that climbs above it is refused; control
// characters are refused too. The check is made on the wide text that goes
// to the OS unchanged (as UTF-8), so what was checked is what is created.

#include <sys/stat.h>

#include <string>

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
  Filename base(saveDirectory.c_str(), true);
  std::wstring root = base.Text();
  Filename target(base);
  target.Append(folded.c_str());
  if (root.back() != L'/') root.push_back(L'/');
  if (target.Text().compare(0, root.size(), root) != 0) throw BaseException(L"Illegal path: %ls", fileName.c_str());
  // Checked only when there is a save directory to write into.
  if (checkLinks && throughLink(target.Text(), root.size())) throw BaseException(L"Illegal path: %ls", fileName.c_str());
  return target.Text();
}

struct SinkReader {
  MessageSink& sink;
  MessageSink::Params& params;
  const std::wstring& saveDirectory;
  StreamBuffer* in;
  void header(const std::wstring& line) { sink.checkHeader(line); }
  void stringParam(const std::wstring& name, const std::wstring& value) {
    params[name] = MessageEntry(value.c_str(), false);
  }
  void dataParam(const std::wstring& name, const std::wstring& rest) {
    const size_t at = rest.find(L'@');
    if (at == std::wstring::npos) {
      const long size = detail::ParseWireSize(rest);
      params[name] = MessageEntry(in, size);
      return;
    }
    const std::wstring fileName = rest.substr(at + 1);
    std::wstring target;
    if (!saveDirectory.empty()) target = targetPath(saveDirectory, fileName, true);
    else targetPath(L"/", fileName, false);
    const long size = detail::ParseWireSize(rest.substr(0, at));
    if (saveDirectory.empty()) throw MessageException(L"No file param path supplied to save incoming file to");
    params[name + L":" + fileName] = MessageEntry(in, size, target.c_str());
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
