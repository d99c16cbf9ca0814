// ClientRequest: the steps that every client request handler of accounts,
// notes, presence, privacy and status shares, over one request's socket.
//
// It holds the request's socket, header and host and the request's log
// record, whose success flag is set when the last reply went out; the
// destructor hands the log record to the host, so a handler ends with
// exactly one record of its type whichever way it leaves. A failure reply
// is status 0 with {"ErrorCode"}; every reply but the ones a handler sends
// itself is followed by the closing wait (server/network/ClientProtocol.h).
//
// Thread contract: one request, one worker thread. Not copyable.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/MessageHeader.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"
#include "server/logging/LogRecord.h"

class AccountEntry;
class ContactAddress;
class RequestAddress;
class RequestHost;
class Socket;

// The keys of the session check.
inline constexpr char kUserNameKey[] = "UserName";
inline constexpr char kSessionKeyKey[] = "SessionKey";

class ClientRequest {
 public:
  // A request of `log_type` on the socket; the log record's second text is
  // the peer's dotted address.
  ClientRequest(RequestHost& host, Socket& socket, const MessageHeader& header, int32_t log_type);
  ~ClientRequest();
  ClientRequest(const ClientRequest&) = delete;
  ClientRequest& operator=(const ClientRequest&) = delete;

  RequestHost& Host() { return host_; }
  Socket& GetSocket() { return socket_; }
  const MessageHeader& Header() const { return header_; }
  uint32_t Word() const { return header_.version_word; }
  const String& Peer() const { return peer_; }
  int Timeout() const { return timeout_; }
  LogRecord& Log() { return log_; }
  // Marks the request as done (SUCCESS in its log line).
  void SetSuccess() { log_.success = 1; }
  // Log texts 2 to 5: the requester's user and server, the requestee's
  // user and server.
  void LogAddress(const RequestAddress& address);
  // A copy of the account stored under the name (no gate taken): true when
  // there is one.
  bool FindAccount(const String& user, AccountEntry& entry);

  // Receives a body of `length` bytes (`limit` at most): true with the bytes
  // in `body`. False after the reply the framing gives: ErrorCode 0 for an
  // empty body, 11 for one above the limit or without memory, none when it
  // did not arrive.
  bool ReceiveBytes(uint32_t length, ByteBuffer& body, uint32_t limit);
  // The request's own body (the header's length), parsed as a tagged
  // record; bytes that are not a record read as a record without keys.
  bool ReceiveRecord(TaggedRecord& record);

  // The failure reply with the code and the closing wait; returns 0.
  int Fail(uint32_t code);
  // The success reply with the record (empty: header only) and the closing
  // wait; returns 1 and marks the request done when the reply went, else 0.
  int Succeed(const TaggedRecord& record);
  int Succeed() { return Succeed(TaggedRecord()); }
  // A bare header {word, status, length} without the closing wait: true
  // when it went.
  bool SendStatusHeader(uint32_t status, uint32_t length = 0);
  // A u32 length and the record's bytes: true when both went.
  bool SendCountedRecord(const TaggedRecord& record);
  // A little-endian u32: true when it went.
  bool SendWord(uint32_t value);
  // Receives a u32 within the time-out: true with `value` set.
  bool ReceiveWord(uint32_t& value);
  // Receives a 12-byte header within the time-out.
  bool ReceiveHeader(MessageHeader& header);
  // The closing wait.
  void Linger();

 private:
  RequestHost& host_;
  Socket& socket_;
  MessageHeader header_;
  String peer_;
  int timeout_;
  LogRecord log_;
};

// Runs `step` on a request of `log_type` over `host`: its result.
using ClientRequestStep = int (*)(ClientRequest& request);
int ServeClientRequest(RequestHost& host, Socket& socket, const MessageHeader& header,
                       int32_t log_type, ClientRequestStep step);

// The requester of a request address as a contact (user and server).
ContactAddress RequesterOf(const RequestAddress& address);

// The session check of a request made by an account's owner: true when the
// account's session key is not 0 and equals the request's "SessionKey"
// (missing: 0).
bool SessionMatches(const AccountEntry& account, const TaggedRecord& request);
