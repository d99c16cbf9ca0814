// A raw client connection for the server's protocol tests: connects to one
// of the fixed ports on 127.0.0.1 (moved by the test's port offset) and
// sends and receives bytes as a client would. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"

class ClientConnection {
 public:
  // Connects to 127.0.0.1 and the fixed `port`; IsConnected() tells. A
  // refused connection is tried again for up to `patience_ms` (a server's
  // listeners start listening shortly after its start returns).
  explicit ClientConnection(int port, int patience_ms = 3000);

  bool IsConnected() const { return socket_.IsConnected(); }
  // Sends little-endian u32 words, or raw bytes.
  bool SendWords(std::initializer_list<uint32_t> words);
  bool SendBytes(const void* bytes, size_t n);
  // Receives exactly `n` bytes within `seconds`; empty on failure.
  std::vector<uint8_t> Receive(size_t n, int seconds = 10);
  // Receives the three words of a header within `seconds`; false on
  // failure.
  bool ReceiveHeader(uint32_t& word, uint32_t& status, uint32_t& length, int seconds = 10);
  // Receives a header and a tagged record body; false on failure.
  bool ReceiveReply(uint32_t& word, uint32_t& status, TaggedRecord& record, int seconds = 10);
  // True when the server closes the connection within `seconds` without
  // sending anything more.
  bool ClosedWithoutReply(int seconds = 10);

  Socket& socket() { return socket_; }

 private:
  Socket socket_;
};

// The 32-bit word of a version (checksum included).
uint32_t VersionWord(int product, int major, int minor);
