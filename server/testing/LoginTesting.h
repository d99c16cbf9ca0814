// Test support for the logins: the cipher forms of the login records, and a
// client that runs the client protocol's "SESSIONLOGIN" exchange step by
// step over loopback.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/ByteBuffer.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "server/requests/SessionLogin.h"

// A login record as a client sends it (the cookie is added by the client).
TaggedRecord LoginRecord(const char* user, const char* password, int32_t status = 2);

// One client's login, step by step.
class LoginClient {
 public:
  // Connects to the client port of the server (moved by the port offset)
  // on `host`, trying again for a while when it is refused.
  explicit LoginClient(const char* host = "127.0.0.1");

  // Sends the request header and takes the go-ahead and the challenge:
  // false when any of them did not come as the protocol says.
  bool Begin();
  // Sends the login record (with the challenge's cookie unless
  // `keep_cookie`) enciphered with key 0.
  bool SendLogin(TaggedRecord record, bool keep_cookie = false);
  // Sends a raw second header and body.
  bool SendRaw(uint32_t length, const ByteBuffer& body);
  // The reply: its status and record; false when none came.
  bool ReceiveReply(uint32_t& status, TaggedRecord& reply, int seconds = 10);
  // Begin, SendLogin and ReceiveReply: the reply's session key, 0 when the
  // login failed.
  uint32_t LogIn(const TaggedRecord& record);

  // Sends little-endian u32 words.
  bool SendWords(std::initializer_list<uint32_t> words);
  // Exactly `n` bytes within `seconds`; empty on failure.
  std::string Receive(size_t n, int seconds = 10);
  // True when the server closes the connection within `seconds` without
  // sending anything more.
  bool ClosedWithoutReply(int seconds = 10);

  TaggedRecord& challenge() { return challenge_; }
  Socket& socket() { return socket_; }

 private:
  bool ReceiveRecord(uint32_t& word, uint32_t& status, TaggedRecord& record, int seconds);

  Socket socket_;
  TaggedRecord challenge_;
};
