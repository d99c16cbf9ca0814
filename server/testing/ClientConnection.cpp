/*
 * Gives protocol tests a plain TCP client that can send well-formed or deliberately odd bytes and
 * read replies piece by piece. The sending side funnels into SendBytes, while ReceiveReply builds
 * on ReceiveHeader, which builds on Receive. Failures come back as false or an empty vector, so a
 * test decides what counts as an error.
 */
#include "server/testing/ClientConnection.h"

#include <chrono>
#include <thread>

#include "foundation/ProtocolVersion.h"
#include "platform/testing/WaitUntil.h"

ClientConnection::ClientConnection(int port, int patience_ms) {
  platform::WaitUntil(
      [&] {
        if (socket_.Connect("127.0.0.1", port)) return true;
        socket_.Close();
        return false;
      },
      patience_ms);
}

bool ClientConnection::SendWords(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t word : words) {
    // Lowest byte first, so 0x01020304 goes out as 04 03 02 01 whatever the machine's byte order.
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(word >> shift));
  }
  return SendBytes(bytes.data(), bytes.size());
}

bool ClientConnection::SendBytes(const void* bytes, size_t n) {
  return socket_.SendAll(bytes, n, 10);
}

std::vector<uint8_t> ClientConnection::Receive(size_t n, int seconds) {
  std::vector<uint8_t> bytes(n);
  if (!socket_.ReceiveExact(bytes.data(), n, seconds)) bytes.clear();
  return bytes;
}

bool ClientConnection::ReceiveHeader(uint32_t& word, uint32_t& status, uint32_t& length,
                                     int seconds) {
  const std::vector<uint8_t> bytes = Receive(12, seconds);
  if (bytes.size() != 12) return false;
  // Each byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted by
  // 24 would overflow a signed int. Bytes 2C 01 00 00 give 0x12C, which is 300.
  auto at = [&](int i) {
    return static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
           static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
  };
  word = at(0);
  status = at(4);
  length = at(8);
  return true;
}

bool ClientConnection::ReceiveReply(uint32_t& word, uint32_t& status, TaggedRecord& record,
                                    int seconds) {
  uint32_t length = 0;
  if (!ReceiveHeader(word, status, length, seconds)) return false;
  const std::vector<uint8_t> body = Receive(length, seconds);
  // A length of 0 passes this check with an empty body, leaving the verdict to Parse.
  if (body.size() != length) return false;
  return record.Parse(body.data(), length) == 1;
}

bool ClientConnection::ClosedWithoutReply(int seconds) {
  uint8_t byte = 0;
  // A receive of 0 bytes with no error is the peer's close.
  const size_t got = socket_.Receive(&byte, 1, seconds);
  return got == 0 && socket_.GetLastError() == 0;
}

uint32_t VersionWord(int product, int major, int minor) {
  ProtocolVersion version;
  version.Build(product, major, minor);
  return version.GetWord();
}
