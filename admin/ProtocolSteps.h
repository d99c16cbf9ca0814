// Small steps of the exchanges that the administration service speaks and
// answers: the version-word test, a bounded body receive and a reply. As
// safe across threads as the Socket given.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/TaggedRecord.h"

class Socket;

// True when the word is valid and carries `product`, version 2.0.
bool IsProtocolWord(uint32_t word, int product);

// Receives a body of `length` bytes, each receive waiting at most `seconds`.
// False, with nothing read, when the length is above `limit` or the buffer
// cannot be had; false when the bytes do not come in time. A length of 0
// gives an empty body at once.
bool ReceiveBody(Socket* socket, uint32_t length, uint32_t limit, int seconds, ByteBuffer& body);

// ReceiveBody, then the bytes parsed into `record`: false also when they do
// not parse.
bool ReceiveRecord(Socket* socket, uint32_t length, uint32_t limit, int seconds,
                   TaggedRecord& record);

// Sends the header {word, status, length of the record} and the record (no
// body when it is null or empty): true when all went.
bool SendReply(Socket* socket, uint32_t word, uint32_t status, const TaggedRecord* record);
