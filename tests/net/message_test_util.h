// Sending and receiving messages through in-memory streams for the message
// tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "thrown_message.h"
#include "trickle_stream.h"
#include "util_net.h"

namespace net_test {

using test_support::TrickleStream;

inline std::string Sent(const Util::Message& m, long type = Util::TypeUTF8, long crlf = 0) {
  TrickleStream s("", type, 1 << 30, crlf);
  Util::StreamBuffer sb(s);
  m.Send(&sb);
  return s.written;
}

// The message read from bytes; failure text in *error (empty on success).
inline Util::Message Received(const std::string& bytes, std::wstring* error = nullptr, long type = Util::TypeUTF8,
                              long step = 1 << 30) {
  TrickleStream s(bytes, type, step);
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

using test_support::ThrownMessage;

// The failure text of f ("" when none).
template <class F>
std::wstring Failure(F f) {
  return ThrownMessage(f);
}

}  // namespace net_test
