/*
 * Speaks the console's side of the management protocol and supplies a host that records what the
 * service hands it. Login runs its whole exchange; other requests go through Begin, then SendData
 * where the request has a second step, then ReceiveReply. Each call reads just its own part of the
 * stream, so calling them out of order makes one step read another's bytes.
 */
#include "server/testing/ManagementConsole.h"

#include <chrono>
#include <thread>

#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"
#include "platform/testing/WaitUntil.h"
#include "server/management/ManagementService.h"
#include "server/network/ClientProtocol.h"

ManagementConsole::ManagementConsole(const char* host) {
  platform::WaitUntil([&] {
    if (socket_.Connect(host, ManagementService::kPort)) return true;
    socket_.Close();
    return false;
  });
}

bool ManagementConsole::SendHeader(uint32_t word, uint32_t type, uint32_t length) {
  MessageHeader header;
  SetHeader(&header, word, type, length);
  // The :: is needed because the member of the same name hides the free function inside the class.
  return ::SendHeader(&socket_, header);
}

bool ManagementConsole::ReceiveHeader(MessageHeader& header, int seconds) {
  return ::ReceiveHeader(&socket_, &header, seconds);
}

bool ManagementConsole::ReceiveBody(uint32_t length, ByteBuffer& body, int seconds) {
  // The buffer gets its full length before the receive, so after a failure its size does not tell
  // how much arrived.
  body = ByteBuffer(length);
  return length == 0 || socket_.ReceiveExact(body.Data(), length, seconds);
}

bool ManagementConsole::ReceiveReply(MessageHeader& header, TaggedRecord& record, int seconds) {
  ByteBuffer body;
  if (!ReceiveHeader(header, seconds) || !ReceiveBody(header.body_length, body, seconds)) {
    return false;
  }
  // Without this, a reply with no body would leave the previous reply's fields in a reused record.
  record.Clear();
  return body.IsEmpty() || record.Parse(body) != 0;
}

bool ManagementConsole::ClosedWithoutReply() {
  char byte;
  return socket_.Receive(&byte, 1, 10) == 0 && socket_.GetLastError() == 0;
}

bool ManagementConsole::Login(const char* user, const char* password, uint32_t& status,
                              TaggedRecord& reply) {
  MessageHeader go_ahead;
  if (!SendHeader(kManagementProtocolWord, ManagementService::kLoginManagementConsole, 0) ||
      !ReceiveHeader(go_ahead) || go_ahead.type_or_status != 1 ||
      go_ahead.version_word != kManagementProtocolWord) {
    return false;
  }
  // The cookie follows the go-ahead as four raw bytes, not as a tagged record. Bytes 0D 0C 0B 0A
  // load as 0x0A0B0C0D.
  uint8_t cookie[4];
  if (!socket_.ReceiveExact(cookie, sizeof cookie, 10)) return false;
  TaggedRecord request;
  request.SetString("UserName", String(user));
  request.SetString("Password", String(password));
  request.SetUInt("Cookie", LoadLittleEndian32(cookie));
  ByteBuffer body = EncipherRecord(CipherKeyTable::kManagementLoginRequest, request);
  MessageHeader header;
  ByteBuffer answer;
  // The second header repeats the login type, now with the length of the enciphered body instead
  // of 0.
  if (!SendHeader(kManagementProtocolWord, ManagementService::kLoginManagementConsole,
                  body.Length()) ||
      !socket_.SendAll(body.Data(), body.Length(), 10) || !ReceiveHeader(header) ||
      !ReceiveBody(header.body_length, answer)) {
    return false;
  }
  status = header.type_or_status;
  // Only a reply with status 1 is enciphered, under a different key from the request; a refusal is
  // parsed as a plain record. The status is already set by then, so it can be read even if the
  // record turns out to be malformed.
  if (status == 1) return DecipherRecord(CipherKeyTable::kManagementLoginReply, answer, reply);
  return reply.Parse(answer) != 0;
}

// Stops once the first record is sent. The server's next go-ahead stays unread for SendData to
// take.
bool ManagementConsole::Begin(uint32_t type, const TaggedRecord& first) {
  MessageHeader go_ahead;
  return SendHeader(kManagementProtocolWord, type, first.Length()) && ReceiveHeader(go_ahead) &&
         go_ahead.type_or_status == 1 && socket_.SendAll(first.Data(), first.Length(), 10);
}

// Waits for the go-ahead before sending, and sends no header of its own: the data record follows
// directly.
bool ManagementConsole::SendData(const TaggedRecord& data) {
  MessageHeader go_ahead;
  return ReceiveHeader(go_ahead) && go_ahead.type_or_status == 1 && go_ahead.body_length == 0 &&
         socket_.SendAll(data.Data(), data.Length(), 10);
}

// Returns a copy made under the mutex, because RecordingManagementRequestHost::ReplaceSettings
// overwrites the settings under the same one.
ServerSettings RecordingManagementHost::Settings() {
  std::lock_guard<std::mutex> hold(mutex);
  return settings;
}

void RecordingManagementHost::Log(const LogRecord& record) {
  std::lock_guard<std::mutex> hold(mutex);
  logs.push_back(record);
}

void RecordingManagementHost::Print(const String& text) {
  std::lock_guard<std::mutex> hold(mutex);
  prints.push_back(text.Str());
}

// The lock ends before the base class is asked. The mutex is not recursive, so holding it would
// deadlock if that call came back to a locking method of this host.
String RecordingManagementHost::MachineIdentifier() {
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!identifier.IsEmpty()) return identifier;
  }
  return ManagementHost::MachineIdentifier();
}

std::vector<LogRecord> RecordingManagementHost::Logs() {
  std::lock_guard<std::mutex> hold(mutex);
  return logs;
}

std::vector<std::string> RecordingManagementHost::Prints() {
  std::lock_guard<std::mutex> hold(mutex);
  return prints;
}
