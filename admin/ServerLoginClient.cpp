/*
 * Logs in to the messaging server over a socket the caller supplies. Login connects with retries,
 * sends the request header, reads the go-ahead and the challenge, returns the challenge's cookie
 * inside the enciphered login record and reads the answer. A step that fails records its reason
 * through Fail and ends the exchange with 0. After a connection is made, a failure leaves the
 * socket open for the caller to close.
 */
#include "admin/ServerLoginClient.h"

#include "admin/ProtocolSteps.h"
#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "platform/Thread.h"

namespace {

constexpr int kClientProduct = 1;

}  // namespace

bool ServerLoginClient::IsReplyWord(uint32_t word) { return IsProtocolWord(word, kClientProduct); }

int ServerLoginClient::Fail(Failure failure) {
  failure_ = failure;
  return 0;
}

int ServerLoginClient::Connect(const char* address, Socket* socket) {
  for (int attempt = 0; attempt < timing_.attempts; ++attempt) {
    bool connected = false;
    // Non-blocking mode lets the loop below bound the wait for a connection. Each attempt creates
    // the socket again because a failed one closes it.
    if (socket->Create() && socket->SetNonBlocking(1)) {
      if (socket->Connect(address, kServerPort)) {
        connected = true;
      } else if (socket->GetLastError() == Socket::kErrorWouldBlock) {
        // Only the sleeps are counted: with attempt_ms 1000 and connect_poll_ms 100 there are at
        // most ten polls.
        for (int64_t waited = 0; waited < timing_.attempt_ms; waited += timing_.connect_poll_ms) {
          if (socket->PollConnected() == 1) {
            connected = true;
            break;
          }
          // Would-block and 0 both mean the connection is still pending; another error ends this
          // attempt early.
          if (socket->GetLastError() != Socket::kErrorWouldBlock && socket->GetLastError() != 0)
            break;
          platform::Sleep(timing_.connect_poll_ms);
        }
      }
    }
    // A socket that cannot return to blocking mode counts as a failed attempt.
    if (connected && socket->SetNonBlocking(0)) return 1;
    socket->Close();
    platform::Sleep(timing_.connect_pause_ms);
  }
  return 0;
}

int ServerLoginClient::ReceiveRecord(Socket* socket, uint32_t length, TaggedRecord& record,
                                     Failure too_long) {
  // Tested here as well as in ReceiveBody, so that an excessive length is reported as the caller's
  // too_long and not as kNoReply.
  if (length > kMaxBodyBytes) return Fail(too_long);
  ByteBuffer body;
  if (!ReceiveBody(socket, length, kMaxBodyBytes, timing_.receive_seconds, body))
    return Fail(Failure::kNoReply);
  record.Parse(body);
  return 1;
}

int ServerLoginClient::ReadReply(Socket* socket, MessageHeader& header) {
  if (!ReceiveHeader(socket, &header, timing_.receive_seconds)) return Fail(Failure::kNoReply);
  if (!IsReplyWord(header.version_word)) return Fail(Failure::kWrongWord);
  if (header.type_or_status == MessageHeader::kStatusSuccess) return 1;
  if (header.body_length > 0) {
    TaggedRecord refusal;
    // If this receive fails it records its own reason, but the final Fail replaces it, so a
    // refusal stays kRefused even when its record is lost.
    if (ReceiveRecord(socket, header.body_length, refusal, Failure::kRefused)) {
      refusal.FindInt("ErrorCode", error_code_);
      error_reason_ = refusal.GetString("ErrorReason");
    }
  }
  return Fail(Failure::kRefused);
}

int ServerLoginClient::Login(const char* address, Socket* socket, TaggedRecord& login) {
  failure_ = Failure::kNone;
  error_code_ = 0;
  error_reason_ = String();
  if (!Connect(address, socket)) return Fail(Failure::kNoConnection);

  MessageHeader request;
  SetHeader(&request, kClientProtocolWord, kSessionLogin, 0);
  if (!SendHeader(socket, request)) return Fail(Failure::kSendFailed);

  MessageHeader reply;
  if (!ReadReply(socket, reply)) return 0;  // the go-ahead
  if (!ReadReply(socket, reply)) return 0;  // the challenge
  if (reply.body_length == 0) return Fail(Failure::kBadChallenge);
  TaggedRecord challenge;
  if (!ReceiveRecord(socket, reply.body_length, challenge, Failure::kBadChallenge)) return 0;
  int32_t cookie = 0;
  if (!challenge.FindInt("Cookie", cookie) || cookie == 0) return Fail(Failure::kBadChallenge);

  // The cookie goes into the caller's own record and remains there after the return.
  login.SetInt("Cookie", cookie);
  ByteBuffer key;
  CipherKeyTable().GetKey(key, CipherKeyTable::kClientLogin);
  Cipher cipher;
  cipher.SetKey(key);
  ByteBuffer enciphered;
  cipher.Encrypt(enciphered, login.Data(), login.Length());
  MessageHeader body_header;
  // The header announces the enciphered length, since that is what follows on the wire.
  SetHeader(&body_header, kClientProtocolWord, kLoginRecordType, enciphered.Length());
  if (!SendHeader(socket, body_header) ||
      !SendBody(socket, enciphered.Data(), enciphered.Length())) {
    return Fail(Failure::kSendFailed);
  }

  if (!ReadReply(socket, reply)) return 0;
  TaggedRecord answer;
  // The answer's fields are not used, but reading the body keeps its bytes from being taken for
  // the next message. A length of 0 is accepted.
  if (!ReceiveRecord(socket, reply.body_length, answer, Failure::kBadReply)) return 0;
  return 1;
}
