// Helpers of the message fuzz targets: the stream type an input byte picks
// and a comparable text of a read message.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>

#include "util_net.h"

namespace net_fuzz {

inline long StreamType(uint8_t b) {
  static const long kTypes[] = {Util::TypeBinary,  Util::TypeAscii,   Util::TypeUTF8,
                                Util::TypeUTF8BOM, Util::TypeUTF16BE, Util::TypeUTF16LE};
  return kTypes[b % 6];
}

// Every unit as its number: comparable whatever the text holds.
inline std::string Narrow(const wchar_t* s) {
  std::string out;
  for (; *s != 0; ++s) out += std::to_string(static_cast<uint32_t>(*s)) + ",";
  return out;
}

inline std::string Dump(const std::wstring& command, unsigned long major, unsigned long minor,
                        const std::map<std::wstring, Util::MessageEntry>& params) {
  std::string out = Narrow(command.c_str()) + " " + std::to_string(major) + "." + std::to_string(minor) + "\n";
  for (const auto& p : params) {
    out += Narrow(p.first.c_str()) + (p.second.IsString() ? " s " : p.second.IsFile() ? " f " : " b ");
    long n = 0;
    const void* d = p.second.IsString() ? p.second.GetString() : p.second.GetBlock(n);
    if (p.second.IsString()) n = p.second.GetSize();
    if (d != nullptr) out.append(static_cast<const char*>(d), static_cast<size_t>(n));
    out += "\n";
  }
  return out;
}

}  // namespace net_fuzz
