/*
 * Checks version words, receives bodies of bounded length and sends replies over a socket.
 * ReceiveRecord relies on ReceiveBody for the bound and adds the parse.
 */
#include "admin/ProtocolSteps.h"

#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"

namespace {

constexpr int kMajor = 2;
constexpr int kMinor = 0;

}  // namespace

bool IsProtocolWord(uint32_t word, int product) {
  ProtocolVersion version;
  if (!version.SetWord(word)) return false;
  // The match is exact, so a word for version 2.1 is refused too.
  return version.GetProduct() == product && version.GetMajor() == kMajor &&
         version.GetMinor() == kMinor;
}

bool ReceiveBody(Socket* socket, uint32_t length, uint32_t limit, int seconds, ByteBuffer& body) {
  body = ByteBuffer();
  if (length == 0) return true;
  // The limit is tested before the allocation, so an oversized length announced by the peer never
  // reserves memory.
  if (length > limit || !body.Allocate(length)) return false;
  return socket->ReceiveExact(body.Data(), length, seconds);
}

bool ReceiveRecord(Socket* socket, uint32_t length, uint32_t limit, int seconds,
                   TaggedRecord& record) {
  ByteBuffer body;
  if (!ReceiveBody(socket, length, limit, seconds, body)) return false;
  return record.Parse(body) != 0;
}

bool SendReply(Socket* socket, uint32_t word, uint32_t status, const TaggedRecord* record) {
  const uint32_t length = record ? record->Length() : 0;
  return SendMessage(socket, word, status, length != 0 ? record->Data() : nullptr, length);
}
