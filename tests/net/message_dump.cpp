// A test tool that runs cases through the message classes and prints, per
// case, the canonical dump that the Python reference prints for the same
// case, so the two can be compared byte for byte.
//
// Standard input holds cases, each a header line "<mode> <args...> <length>"
// followed by length bytes of payload; each result ends with "==end==".
//   receive TYPE STEP            Message::Receive of the payload
//   sink TYPE STEP SAVEDIR       MessageSink of the payload
//   restore STEP                 MessageEntry::Restore of the payload
//   send TYPE CRLF               Message::Send of the recipe in the payload
//   source TYPE CRLF             MessageSource of the recipe in the payload
//   store                        MessageEntry::Store of the recipe line
// STEP is the most bytes one read of the stream hands out (1: a trickle).
// A recipe line is "command HEX MAJOR MINOR", "s HEXNAME HEXVALUE",
// "b HEXNAME HEXDATA" or "f HEXNAME HEXFILENAME HEXDATA" (hex of UTF-8,
// "-" for empty).

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "trickle_stream.h"
#include "cu.h"
#include "cu_errors.h"
#include "util_net.h"

namespace {

using test_support::TrickleStream;

std::string Hex(const void* data, long n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (long i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string Unhex(const std::string& h) {
  std::string out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// UTF-8 of one to three bytes into wide text, NUL included.
std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    uint32_t u;
    size_t n;
    if (b < 0x80) u = b, n = 1;
    else if (b < 0xE0) u = b & 0x1F, n = 2;
    else u = b & 0x0F, n = 3;
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(static_cast<wchar_t>(u));
    i += n;
  }
  return out;
}

std::string Show(const wchar_t* s, size_t n) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = static_cast<uint32_t>(s[i]);
    if (u == 0x5C) out += "\\\\";
    else if (u >= 0x20 && u < 0x7F) out.push_back(static_cast<char>(u));
    else {
      snprintf(buf, sizeof buf, u <= 0xFFFF ? "\\u%04x" : "\\U%08x", u);
      out += buf;
    }
  }
  return out;
}

std::string Show(const std::wstring& s) { return Show(s.data(), s.size()); }

std::string Utf8(const std::wstring& w) {
  char* s = CuStrDupUTF8(w.c_str());
  std::string out = s;
  CuFree(s);
  return out;
}

std::string FileBytes(const std::wstring& path) {
  std::string out;
  FILE* f = fopen(Utf8(path).c_str(), "rb");
  if (f == nullptr) return "(unreadable)";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

std::string Error(const Util::BaseException& e) {
  std::wstring m = e.what();
  // File-system failures differ in their texts between the two sides.
  if (m.compare(0, 22, L"Could not create file:") == 0 || m == CuErrToString(-1)) return "error: filesystem\n";
  return "error: " + Utf8(m) + "\n";
}

std::string DumpParams(const std::wstring& command, unsigned long major, unsigned long minor,
                       const std::map<std::wstring, Util::MessageEntry>& params, const std::wstring& saveDir) {
  std::ostringstream out;
  out << "command " << Show(command) << "\nversion " << major << "." << minor << "\n";
  for (const auto& p : params) {
    const Util::MessageEntry& e = p.second;
    if (e.IsString()) {
      out << "s " << Show(p.first) << " " << Show(e.GetString(), wcslen(e.GetString())) << "\n";
    } else if (e.IsFile()) {
      out << "f " << Show(p.first) << " ";
      if (e.GetFilePath() == nullptr) {
        out << "-\n";
        continue;
      }
      std::wstring path = e.GetFilePath();
      std::wstring rel = path.compare(0, saveDir.size() + 1, saveDir + L"/") == 0 ? path.substr(saveDir.size() + 1) : path;
      std::string bytes = FileBytes(path);
      out << Show(rel) << " " << Hex(bytes.data(), static_cast<long>(bytes.size())) << "\n";
    } else {
      long size = 0;
      const void* d = e.GetBlock(size);
      out << "b " << Show(p.first) << " " << Hex(d, size) << "\n";
    }
  }
  return out.str();
}

struct Recipe {
  std::wstring command;
  unsigned long major = 0, minor = 0;
  std::vector<std::vector<std::string>> params;  // kind, then fields (decoded bytes)
};

Recipe ParseRecipe(const std::string& text) {
  Recipe recipe;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "command") {
      std::string h;
      words >> h >> recipe.major >> recipe.minor;
      recipe.command = Wide(Unhex(h));
      continue;
    }
    std::vector<std::string> p{kind};
    std::string w;
    while (words >> w) p.push_back(Unhex(w));
    recipe.params.push_back(p);
  }
  return recipe;
}

std::string RunReceive(long type, long step, const std::string& payload) {
  TrickleStream s(payload, type, step);
  Util::StreamBuffer sb(s);
  Util::Message m;
  try {
    m.Receive(&sb);
  } catch (const Util::BaseException& e) {
    return Error(e);
  }
  return DumpParams(m.command, m.major, m.minor, m.params, L"");
}

std::string RunSink(long type, long step, const std::string& saveDir, const std::string& payload) {
  TrickleStream s(payload, type, step);
  Util::StreamBuffer sb(s);
  std::wstring dir = Wide(saveDir);
  try {
    Util::MessageSink sink(&sb, dir.c_str());
    std::map<std::wstring, Util::MessageEntry> params(sink.Begin(), sink.End());
    return DumpParams(sink.GetCommand(), sink.GetCommandMajorVersion(), sink.GetCommandMinorVersion(), params, dir);
  } catch (const Util::BaseException& e) {
    return Error(e);
  }
}

std::string RunRestore(long step, const std::string& payload) {
  TrickleStream s(payload, Util::TypeBinary, step);
  Util::StreamBuffer sb(s);
  Util::MessageEntry e;
  try {
    e.Restore(sb);
  } catch (const Util::BaseException& x) {
    return Error(x);
  }
  if (e.IsString()) return "entry s " + Show(e.GetString(), wcslen(e.GetString())) + "\n";
  if (e.IsFile())
    return e.GetFilePath() == nullptr ? "entry f -\n" : "entry f " + Show(e.GetFilePath(), wcslen(e.GetFilePath())) + "\n";
  long size = 0;
  const void* d = e.GetBlock(size);
  return "entry b " + Hex(d, size) + "\n";
}

std::string RunSend(long type, long crlf, const std::string& payload) {
  Recipe recipe = ParseRecipe(payload);
  TrickleStream s("", type, 1 << 30, crlf);
  try {
    Util::Message m(recipe.command.c_str(), recipe.major, recipe.minor);
    for (const auto& p : recipe.params) {
      if (p[0] == "s") m.AddParam(Wide(p[1]), Wide(p[2]));
      else m.AddBlockParam(Wide(p[1]).c_str(), p[2].data(), static_cast<long>(p[2].size()));
    }
    Util::StreamBuffer sb(s);
    m.Send(&sb);
  } catch (const Util::BaseException& e) {
    return Error(e);
  }
  return "bytes " + Hex(s.written.data(), static_cast<long>(s.written.size())) + "\n";
}

std::string RunSource(long type, long crlf, const std::string& payload) {
  Recipe recipe = ParseRecipe(payload);
  TrickleStream s("", type, 1 << 30, crlf);
  std::string error;
  {
    Util::StreamBuffer sb(s);
    try {
      Util::MessageSource src(&sb, recipe.command.c_str(), recipe.major, recipe.minor);
      try {
        for (const auto& p : recipe.params) {
          if (p[0] == "s") {
            src.AddParam(Wide(p[1]), Wide(p[2]));
          } else if (p[0] == "b") {
            src.AddBlockParam(Wide(p[1]).c_str(), p[2].data(), static_cast<long>(p[2].size()));
          } else {
            // Announced, then fed in two pieces.
            const long n = static_cast<long>(p[3].size());
            src.AddFileParamHeader(Wide(p[1]).c_str(), Wide(p[2]).c_str(), n);
            if (n / 2 > 0) src.WriteParamData(p[3].data(), n / 2);
            if (n - n / 2 > 0) src.WriteParamData(p[3].data() + n / 2, n - n / 2);
          }
        }
      } catch (const Util::BaseException& e) {
        // The writer ends the message as it goes.
        error = Error(e);
      }
    } catch (const Util::BaseException& e) {
      error = Error(e);
    }
    sb.Flush();
  }
  return "bytes " + Hex(s.written.data(), static_cast<long>(s.written.size())) + "\n" + error;
}

std::string RunStore(const std::string& payload) {
  Recipe recipe = ParseRecipe(payload);
  const auto& p = recipe.params.at(0);
  Util::MessageEntry e;
  if (p[0] == "s") e = Util::MessageEntry(Wide(p[1]).c_str(), false);
  else if (p[0] == "f") e = Util::MessageEntry(Wide(p[1]).c_str(), true);
  else e = Util::MessageEntry(p[1].data(), static_cast<long>(p[1].size()));
  TrickleStream s("", Util::TypeBinary);
  Util::StreamBuffer sb(s);
  e.Store(sb);
  sb.Flush();
  return "bytes " + Hex(s.written.data(), static_cast<long>(s.written.size())) + "\n";
}

}  // namespace

int main() {
  std::string header;
  while (std::getline(std::cin, header)) {
    std::istringstream words(header);
    std::vector<std::string> w;
    std::string x;
    while (words >> x) w.push_back(x);
    if (w.size() < 2) return 2;
    const size_t n = std::stoul(w.back());
    std::string payload(n, '\0');
    std::cin.read(&payload[0], static_cast<std::streamsize>(n));
    const std::string& mode = w[0];
    std::string out;
    if (mode == "receive") out = RunReceive(std::stol(w[1]), std::stol(w[2]), payload);
    else if (mode == "sink") out = RunSink(std::stol(w[1]), std::stol(w[2]), w[3], payload);
    else if (mode == "restore") out = RunRestore(std::stol(w[1]), payload);
    else if (mode == "send") out = RunSend(std::stol(w[1]), std::stol(w[2]), payload);
    else if (mode == "source") out = RunSource(std::stol(w[1]), std::stol(w[2]), payload);
    else if (mode == "store") out = RunStore(payload);
    else return 2;
    std::cout << out << "==end==\n";
  }
  return 0;
}
