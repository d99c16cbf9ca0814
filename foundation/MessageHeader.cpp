/*
 * Turns the three header words into 12 bytes and back and moves them over a Socket. Sending runs
 * from SendMessage through SetHeader, SendHeader and Encode, then SendBody; a go-ahead takes the
 * same path with no body. Receiving ends with the header: the body that body_length announces is
 * left to the caller.
 */
#include "foundation/MessageHeader.h"

#include "foundation/LittleEndian.h"
#include "foundation/Socket.h"

void MessageHeader::Encode(uint8_t out[kSize]) const {
  StoreLittleEndian32(out, version_word);
  StoreLittleEndian32(out + 4, type_or_status);
  StoreLittleEndian32(out + 8, body_length);
}

MessageHeader MessageHeader::Decode(const uint8_t in[kSize]) {
  MessageHeader header;
  header.version_word = LoadLittleEndian32(in);
  header.type_or_status = LoadLittleEndian32(in + 4);
  header.body_length = LoadLittleEndian32(in + 8);
  return header;
}

int SetHeader(MessageHeader* header, uint32_t version_word, uint32_t type_or_status,
              uint32_t body_length) {
  header->version_word = version_word;
  header->type_or_status = type_or_status;
  header->body_length = body_length;
  return 1;
}

bool SendHeader(Socket* socket, const MessageHeader& header) {
  if (!socket) return false;
  uint8_t bytes[MessageHeader::kSize];
  header.Encode(bytes);
  return socket->SendAll(bytes, sizeof bytes);
}

bool SendBody(Socket* socket, const void* bytes, size_t n) {
  // Tested before the socket, so an empty body succeeds even with a null socket.
  if (n == 0) return true;
  return socket && socket->SendAll(bytes, n);
}

bool SendMessage(Socket* socket, uint32_t version_word, uint32_t type_or_status, const void* body,
                 uint32_t n) {
  MessageHeader header;
  SetHeader(&header, version_word, type_or_status, n);
  // The order is the wire order, and a header that fails to go keeps the body from being sent.
  return SendHeader(socket, header) && SendBody(socket, body, n);
}

bool SendGoAhead(Socket* socket, uint32_t version_word) {
  return SendMessage(socket, version_word, MessageHeader::kStatusSuccess, nullptr, 0);
}

bool ReceiveHeader(Socket* socket, MessageHeader* header, int seconds) {
  if (!socket) return false;
  uint8_t bytes[MessageHeader::kSize];
  if (!socket->ReceiveExact(bytes, sizeof bytes, seconds)) return false;
  *header = MessageHeader::Decode(bytes);
  return true;
}
