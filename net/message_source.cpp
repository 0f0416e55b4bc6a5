// Util::MessageSource: writing one message parameter by parameter, with
// announced block and file data fed in pieces. Every piece of caller text
// is checked before its line is written.

#include <string>
#include <vector>

#include "cu.h"
#include "wire_format.h"

namespace Util {

using detail::CheckWireText;
using detail::WireField;

// Writes the header line at once, then each parameter straight to the stream as it is added, so
// nothing is buffered here for later correction. A state field guards the order: a header with a
// positive size blocks further parameters until WriteParamData has delivered exactly that many
// bytes. EndMessage writes the closing line and flushes, after which additions are refused. The
// stream is used until destruction and must outlive this object.
MessageSource::MessageSource(StreamBuffer* out, const wchar_t* c, unsigned long ma, unsigned long mi)
    : stream(out), command(c != nullptr ? c : L""), major(ma), minor(mi), state(kStateOpen), remaining(0) {
  CheckWireText(WireField::Command, command.c_str(), command.size(), stream->GetStreamType());
  stream->WriteLine(detail::HeaderLine(command, major, minor).c_str());
}

// Ends the message if the caller has not. An exception must not leave a destructor, so a failure
// is swallowed; if announced data is still due, no closing line is written.
MessageSource::~MessageSource() {
  try {
    EndMessage();
  } catch (...) {
  }
}

void MessageSource::checkState() const {
  if (state == kStateAwaitingData) throw BaseException(L"Illegal attempt to add param before all file param data written.");
  if (state == kStateEnded) throw BaseException(L"Illegal attempt to add param to an ended message.");
}

void MessageSource::writeString(const wchar_t* name, size_t nameLength, const wchar_t* value, size_t length) {
  checkState();
  const long type = stream->GetStreamType();
  CheckWireText(WireField::Name, name, nameLength, type);
  CheckWireText(WireField::Value, value, length, type);
  detail::WriteStringParam(*stream, name, value, length);
}

void MessageSource::AddParam(const wchar_t* name, const wchar_t* value) {
  if (name == nullptr) name = L"";
  if (value == nullptr) value = L"";
  writeString(name, wcslen(name), value, wcslen(value));
}

void MessageSource::AddParam(const std::wstring& name, const std::wstring& value) {
  writeString(name.c_str(), name.size(), value.c_str(), value.size());
}

void MessageSource::AddIntParam(const wchar_t* name, long value) { AddParam(name, detail::FormatLong(value).c_str()); }

void MessageSource::AddUIntParam(const wchar_t* name, unsigned long value) {
  AddParam(name, detail::FormatULong(value).c_str());
}

void MessageSource::AddDoubleParam(const wchar_t* name, double value) {
  AddParam(name, detail::FormatDouble(value).c_str());
}

void MessageSource::AddFlagParam(const wchar_t* name, bool value) { AddParam(name, value ? L"1" : L"0"); }

// Values 1, 2 and 3 become "1,2,3"; an empty vector gives an empty value.
void MessageSource::AddIntArrayParam(const wchar_t* name, const std::vector<long>& values) {
  std::wstring joined;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined.push_back(L',');
    joined += detail::FormatLong(values[i]);
  }
  AddParam(name, joined.c_str());
}

// A null fileName announces a block, any other a file.
void MessageSource::writeBlockHeader(const wchar_t* name, const wchar_t* fileName, long size) {
  checkState();
  const long type = stream->GetStreamType();
  CheckWireText(WireField::BlockName, name, type);
  if (fileName != nullptr) CheckWireText(WireField::FileName, fileName, type);
  detail::CheckWireSize(name != nullptr ? name : L"", size);
  detail::WriteBlockHeader(*stream, name, fileName, size);
}

void MessageSource::AddBlockParam(const wchar_t* name, const void* data, long size) {
  writeBlockHeader(name, nullptr, size);
  if (size > 0) stream->WriteBinary(data, size);
}

// data is freed only after a successful write; if AddBlockParam throws, it still belongs to the
// caller.
void MessageSource::AddBlockPtrParam(const wchar_t* name, void* data, long size) {
  AddBlockParam(name, data, size);
  CuFree(data);
}

void MessageSource::AddBlockParamHeader(const wchar_t* name, long size) {
  writeBlockHeader(name, nullptr, size);
  remaining = size;
  // A size of 0 expects no data, so the next parameter may follow directly.
  if (size > 0) state = kStateAwaitingData;
}

void MessageSource::AddFileParamHeader(const wchar_t* name, const wchar_t* fileName, long size) {
  // Null becomes empty text here, because null would announce a plain block.
  writeBlockHeader(name, fileName != nullptr ? fileName : L"", size);
  remaining = size;
  if (size > 0) state = kStateAwaitingData;
}

// After a header of 10 bytes, writing 4 leaves 6; a further 7 is refused before anything is
// written, while 6 reopens the message for parameters.
void MessageSource::WriteParamData(const void* data, long n) {
  if (state != kStateAwaitingData) throw BaseException(L"Param write not expected.");
  if (n < 0) throw BaseException(L"Illegal param data size %ld.", n);
  if (n > remaining) throw BaseException(L"Too many bytes written to param.");
  stream->WriteBinary(data, n);
  remaining -= n;
  if (remaining == 0) state = kStateOpen;
}

void MessageSource::EndMessage() {
  if (state == kStateAwaitingData) throw BaseException(L"Message ended before all param data written.");
  // Makes a repeated call harmless, including the destructor's after an explicit end.
  if (state == kStateEnded) return;
  stream->WriteLine(detail::kLastLine);
  stream->Flush();
  state = kStateEnded;
}

}  // namespace Util
