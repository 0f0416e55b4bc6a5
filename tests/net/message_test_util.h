// Sending and receiving messages through in-memory streams for the message
// tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "byte_stream.h"
#include "util_net.h"

namespace net_test {

using test_support::ByteStream;

inline std::string Sent(const Util::Message& m, long type = Util::TypeUTF8, long crlf = 0) {
  ByteStream s("", type, 1 << 30, crlf);
  Util::StreamBuffer sb(s);
  m.Send(&sb);
  return s.written;
}

// The message read from bytes; failure text in *error (empty on success).
inline Util::Message Received(const std::string& bytes, std::wstring* error = nullptr, long type = Util::TypeUTF8,
                              long step = 1 << 30) {
  ByteStream s(bytes, type, step);
  Util::StreamBuffer sb(s);
  Util::Message m;
  if (error != nullptr) error->clear();
  try {
    m.Receive(&sb);
  } catch (const Util::BaseException& e) {
    if (error == nullptr) ADD_FAILURE() << "unexpected failure";
    else *error = e.what();
  }
  return m;
}

inline std::wstring ReceiveFailure(const std::string& bytes, long type = Util::TypeUTF8) {
  std::wstring error;
  Received(bytes, &error, type);
  return error;
}

template <class F>
std::wstring Failure(F f) {
  try {
    f();
  } catch (const Util::BaseException& e) {
    return e.what();
  }
  return L"";
}

}  // namespace net_test
