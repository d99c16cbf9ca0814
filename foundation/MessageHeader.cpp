#include "foundation/MessageHeader.h"

#include "foundation/Socket.h"

namespace {

void PutU32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetU32(const unsigned char* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void MessageHeader::Encode(unsigned char out[kSize]) const {
  PutU32(out, version_word);
  PutU32(out + 4, type_or_status);
  PutU32(out + 8, body_length);
}

MessageHeader MessageHeader::Decode(const unsigned char in[kSize]) {
  MessageHeader header;
  header.version_word = GetU32(in);
  header.type_or_status = GetU32(in + 4);
  header.body_length = GetU32(in + 8);
  return header;
}

int SetHeader(MessageHeader* header, uint32_t version_word, uint32_t type_or_status, uint32_t body_length) {
  header->version_word = version_word;
  header->type_or_status = type_or_status;
  header->body_length = body_length;
  return 1;
}

bool SendHeader(Socket* socket, const MessageHeader& header) {
  if (!socket) return false;
  unsigned char bytes[MessageHeader::kSize];
  header.Encode(bytes);
  return socket->SendAll(bytes, sizeof bytes);
}

bool SendBody(Socket* socket, const void* bytes, size_t n) {
  if (n == 0) return true;
  return socket && socket->SendAll(bytes, n);
}

bool ReceiveHeader(Socket* socket, MessageHeader* header, int seconds) {
  if (!socket) return false;
  unsigned char bytes[MessageHeader::kSize];
  if (!socket->ReceiveExact(bytes, sizeof bytes, seconds)) return false;
  *header = MessageHeader::Decode(bytes);
  return true;
}
