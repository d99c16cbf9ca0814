// MessageHeader: the fixed 12-byte header that opens every request and reply
// of the system's TCP protocols, and the functions that send and receive it.
//
// On the wire (every field a little-endian u32, no padding):
//   offset 0  version word    the sender's protocol version word
//                             (foundation/ProtocolVersion.h)
//   offset 4  type or status  a request's type; a reply's status (1 success
//                             or go-ahead, 0 failure)
//   offset 8  body length     the number of body bytes that follow
// A protocol exchange reads or writes the header, then a body of the length
// it announces. A MessageHeader is a plain value; the functions are as safe
// across threads as the Socket they are given.
#pragma once

#include <cstddef>
#include <cstdint>

class Socket;

struct MessageHeader {
  static constexpr size_t kSize = 12;

  // Status values of a reply.
  static constexpr uint32_t kStatusFailure = 0;
  static constexpr uint32_t kStatusSuccess = 1;

  uint32_t version_word = 0;
  uint32_t type_or_status = 0;
  uint32_t body_length = 0;

  // The 12 wire bytes, and the header they hold.
  void Encode(uint8_t out[kSize]) const;
  static MessageHeader Decode(const uint8_t in[kSize]);
};

// Fills the three fields. Returns 1.
int SetHeader(MessageHeader* header, uint32_t version_word, uint32_t type_or_status,
              uint32_t body_length);

// Sends the 12 bytes without a time-out. True when all went.
bool SendHeader(Socket* socket, const MessageHeader& header);

// Sends the body: true at once for n = 0, else true when all n bytes went.
bool SendBody(Socket* socket, const void* bytes, size_t n);

// A whole message, the framing of every reply: the header {version_word,
// type_or_status, n} and the n bytes of `body`. True when all went.
bool SendMessage(Socket* socket, uint32_t version_word, uint32_t type_or_status, const void* body,
                 uint32_t n);

// The go-ahead of a request: {version_word, 1, 0}. True when it went.
bool SendGoAhead(Socket* socket, uint32_t version_word);

// Receives exactly 12 bytes, the time-out applying to each receive call.
// True, with the header filled, when all 12 arrived.
bool ReceiveHeader(Socket* socket, MessageHeader* header, int seconds);
