/*
 * Plays a client through the login exchange, either one step at a time or whole through LogIn.
 * Begin must come first, since it stores the challenge whose cookie SendLogin copies into the
 * record; ReceiveReply then reads the answer. Tests can break a single step by keeping their own
 * cookie or sending a raw body.
 */
#include "server/testing/LoginTesting.h"

#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "platform/testing/WaitUntil.h"
#include "server/network/ClientProtocol.h"
#include "server/network/NetworkService.h"

#include <chrono>
#include <thread>

// Leaves the cookie out, since its value is known only once Begin has received the challenge.
TaggedRecord LoginRecord(const char* user, const char* password, int32_t status) {
  TaggedRecord record;
  record.SetString("UserName", String(user));
  record.SetString("Password", String(password));
  record.SetInt("UserStatus", status);
  record.SetInt("IsBehindProxy", 0);
  record.SetString("LastLocalIPAddress", String("10.1.2.3"));
  record.SetString("LastRemoteIPAddress", String("192.0.2.7"));
  record.SetString("StatusLabel", String("Lunch"));
  record.SetString("StatusDescription", String("back at two"));
  record.SetInt("PrivacyMode", 2);
  return record;
}

LoginClient::LoginClient(const char* host) {
  platform::WaitUntil([&] {
    if (socket_.Connect(host, NetworkService::kNetworkPort)) return true;
    socket_.Close();
    return false;
  });
}

bool LoginClient::SendWords(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t word : words) {
    uint8_t b[4];
    StoreLittleEndian32(b, word);
    bytes.append(reinterpret_cast<const char*>(b), 4);
  }
  return socket_.SendAll(bytes.data(), bytes.size(), 10);
}

std::string LoginClient::Receive(size_t n, int seconds) {
  std::string bytes(n, '\0');
  if (!socket_.ReceiveExact(bytes.data(), n, seconds)) bytes.clear();
  return bytes;
}

bool LoginClient::ClosedWithoutReply(int seconds) {
  char byte;
  return socket_.Receive(&byte, 1, seconds) == 0 && socket_.GetLastError() == 0;
}

// The word and status are stored before the body is read, so they may have changed even when the
// result is false.
bool LoginClient::ReceiveRecord(uint32_t& word, uint32_t& status, TaggedRecord& record,
                                int seconds) {
  MessageHeader header;
  if (!ReceiveHeader(&socket_, &header, seconds)) return false;
  word = header.version_word;
  status = header.type_or_status;
  ByteBuffer body(header.body_length);
  // A body of 0 bytes skips the receive and goes to Parse as an empty buffer.
  if (header.body_length != 0 && !socket_.ReceiveExact(body.Data(), body.Length(), seconds)) {
    return false;
  }
  return record.Parse(body) != 0;
}

// Two messages must follow the request: a bare go-ahead header with status 1 and no body, then a
// second header whose body is the challenge record. Both must carry the client protocol word.
bool LoginClient::Begin() {
  if (!SendWords({kClientProtocolWord, kRequestSessionLogin, 0})) return false;
  MessageHeader go_ahead;
  if (!ReceiveHeader(&socket_, &go_ahead, 10) || go_ahead.version_word != kClientProtocolWord ||
      go_ahead.type_or_status != 1 || go_ahead.body_length != 0) {
    return false;
  }
  uint32_t word = 0, status = 0;
  return ReceiveRecord(word, status, challenge_, 10) && word == kClientProtocolWord && status == 1;
}

// The record is taken by value, so adding the cookie leaves the caller's copy unchanged and it can
// be used for another login. With keep_cookie the record goes out with whatever cookie it already
// holds, or none.
bool LoginClient::SendLogin(TaggedRecord record, bool keep_cookie) {
  if (!keep_cookie) record.SetUInt("Cookie", challenge_.GetUInt("Cookie"));
  return SendRaw(0, EncipherRecord(CipherKeyTable::kClientLogin, record));
}

bool LoginClient::SendRaw(uint32_t length, const ByteBuffer& body) {
  // A length of 0 stands for the body's real size. Other values are sent as given, so a 40-byte
  // body with length 50 announces 10 bytes that never follow.
  if (length == 0) length = body.Length();
  return SendWords({kClientProtocolWord, kRequestSessionLogin, length}) &&
         socket_.SendAll(body.Data(), body.Length(), 10);
}

// True means that a reply arrived, not that the login succeeded: a refusal also returns true, with
// its status for the caller to check.
bool LoginClient::ReceiveReply(uint32_t& status, TaggedRecord& reply, int seconds) {
  uint32_t word = 0;
  return ReceiveRecord(word, status, reply, seconds) && word == kClientProtocolWord;
}

uint32_t LoginClient::LogIn(const TaggedRecord& record) {
  uint32_t status = 0;
  TaggedRecord reply;
  if (!Begin() || !SendLogin(record) || !ReceiveReply(status, reply) || status != 1) return 0;
  return reply.GetUInt("SessionKey");
}
