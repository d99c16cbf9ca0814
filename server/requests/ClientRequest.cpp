/*
 * Carries one client request from its body through its reply to its log record. ServeClientRequest
 * keeps a ClientRequest on the stack while the handler's step runs, and the destructor logs
 * whatever the record holds by then. ReceiveBytes and ReceiveRecord send any failure reply
 * themselves, so a step that gets false from them only has to return. Fail and Succeed include the
 * closing wait and therefore come last in a step.
 */
#include "server/requests/ClientRequest.h"

#include "accounts/AccountEntry.h"
#include "accounts/ContactAddress.h"
#include "accounts/RequestAddress.h"
#include "foundation/LittleEndian.h"
#include "foundation/Socket.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"
#include "server/network/ClientProtocol.h"
#include "server/requests/RequestHost.h"

int RequestHost::TimeoutSeconds() { return kRequestTimeoutSeconds; }

// The log record starts with success 0, so a step that leaves early is logged as failed unless
// SetSuccess has run.
ClientRequest::ClientRequest(RequestHost& host, Socket& socket, const MessageHeader& header,
                             int32_t log_type)
    : host_(host),
      socket_(socket),
      header_(header),
      peer_(PeerAddress(socket)),
      timeout_(host.TimeoutSeconds()),
      log_(log_type, 0) {
  log_.text[1] = peer_;
}

ClientRequest::~ClientRequest() {
  // A request ended while its worker is being stopped still writes its
  // line, and must not unwind out of this destructor.
  platform::UninterruptibleScope logging;
  host_.Log(log_);
}

void ClientRequest::LogAddress(const RequestAddress& address) {
  log_.text[2] = address.GetRequesterUserName();
  log_.text[3] = address.GetRequesterServerName();
  log_.text[4] = address.GetRequesteeUserName();
  log_.text[5] = address.GetRequesteeServerName();
}

bool ClientRequest::FindAccount(const String& user, AccountEntry& entry) {
  DirectoryService* directory = host_.Directory();
  // Without a directory the search is skipped and the account counts as not found.
  return directory != nullptr &&
         directory->MESSAGE_SEARCH(AccountEntry::kUserName, DirectoryService::NameKey(user),
                                   entry) != 0;
}

bool ClientRequest::ReceiveBytes(uint32_t length, ByteBuffer& body, uint32_t limit) {
  switch (ReceiveRequestBody(socket_, length, body, limit, timeout_)) {
    case BodyReceipt::kReceived:
      return true;
    case BodyReceipt::kEmpty:
      Fail(kErrorGeneral);
      return false;
    case BodyReceipt::kTooLarge:
      Fail(kErrorNoMemory);
      return false;
    case BodyReceipt::kNotReceived:
      break;
  }
  return false;
}

bool ClientRequest::ReceiveRecord(TaggedRecord& record) {
  ByteBuffer body;
  if (!ReceiveBytes(header_.body_length, body, kMaxRequestBodyLength)) return false;
  // Clearing drops whatever a failed parse may have left, so the handler sees missing keys, not a
  // failed receive.
  if (record.Parse(body) == 0) record.Clear();
  return true;
}

int ClientRequest::Fail(uint32_t code) {
  SendFailure(socket_, Word(), code);
  Linger();
  return 0;
}

int ClientRequest::Succeed(const TaggedRecord& record) {
  if (!SendReply(socket_, Word(), MessageHeader::kStatusSuccess, record)) return 0;
  // Set before the closing wait, so a worker stopped during that wait still logs the request as
  // done.
  SetSuccess();
  Linger();
  return 1;
}

bool ClientRequest::SendStatusHeader(uint32_t status, uint32_t length) {
  MessageHeader reply;
  SetHeader(&reply, Word(), status, length);
  return SendHeader(&socket_, reply);
}

// The low byte goes first: 258 is sent as 02 01 00 00.
bool ClientRequest::SendWord(uint32_t value) {
  uint8_t bytes[4];
  StoreLittleEndian32(bytes, value);
  return socket_.SendAll(bytes, sizeof bytes, timeout_);
}

bool ClientRequest::SendCountedRecord(const TaggedRecord& record) {
  // The body is not attempted once its length failed to go out.
  return SendWord(record.Length()) && SendBody(&socket_, record.Data(), record.Length());
}

bool ClientRequest::ReceiveWord(uint32_t& value) {
  uint8_t bytes[4];
  if (!socket_.ReceiveExact(bytes, sizeof bytes, timeout_)) return false;
  value = LoadLittleEndian32(bytes);
  return true;
}

bool ClientRequest::ReceiveHeader(MessageHeader& header) {
  // The leading :: selects the free function; the member of the same name would hide it.
  return ::ReceiveHeader(&socket_, &header, timeout_);
}

void ClientRequest::Linger() { WaitForRequestClose(socket_, timeout_); }

int ServeClientRequest(RequestHost& host, Socket& socket, const MessageHeader& header,
                       int32_t log_type, ClientRequestStep step) {
  ClientRequest request(host, socket, header, log_type);
  // The result is computed before the request's destructor writes the log record.
  return step(request);
}

ContactAddress RequesterOf(const RequestAddress& address) {
  return ContactAddress(address.GetRequesterUserName(), address.GetRequesterServerName());
}

bool SessionMatches(const AccountEntry& account, const TaggedRecord& request) {
  const uint32_t key = static_cast<uint32_t>(account.GetSessionKey());
  // Without the test for 0, an account with key 0 would match a request that lacks "SessionKey",
  // since both read as 0.
  return key != 0 && key == request.GetUInt(kSessionKeyKey);
}
