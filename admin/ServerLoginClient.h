// ServerLoginClient: the client side of the server's "SESSIONLOGIN"
// exchange, as the administration service's monitor runs it to log in as
// "#VDQ" on the local server.
//
// The exchange (client protocol word, product 1, version 2.0):
//   1. connect to the address, port 5000: two attempts, each a non-blocking
//      connect polled every 100 ms for up to 2000 ms, with the socket closed
//      and a pause of 1000 ms after a failed attempt;
//   2. send the header {word, 10000, 0};
//   3. read the go-ahead reply, then the challenge reply;
//   4. receive the challenge body and take its "Cookie" (missing or 0 fails);
//   5. set "Cookie" in the login record, encipher the record's bytes with
//      built-in key 0 and send {word, 1, length} and the bytes;
//   6. read the reply and receive its body (its content is not used).
// A reply header is accepted only with a valid word of product 1 and
// version 2.0; status 1 is success, anything else failure, and a failure's
// body gives "ErrorCode" and "ErrorReason". Every receive waits at most the
// receive time-out (60 s), and no body longer than kMaxBodyBytes is taken.
//
// Thread contract: one thread per call; the socket is the caller's.
#pragma once

#include <cstdint>

#include "foundation/MessageHeader.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

class Socket;

class ServerLoginClient {
 public:
  static constexpr int kServerPort = 5000;
  static constexpr uint32_t kSessionLogin = 10000;
  static constexpr uint32_t kLoginRecordType = 1;
  // The longest challenge, reply or refusal body taken from the server.
  static constexpr uint32_t kMaxBodyBytes = 64 * 1024;

  // Why a login failed, for tests and traces.
  enum class Failure {
    kNone,
    kNoConnection,
    kSendFailed,
    kNoReply,       // a header or body that did not come in time
    kWrongWord,     // a reply word other than the client protocol's
    kRefused,       // a status other than 1
    kBadChallenge,  // a challenge body that is empty, too long, or without cookie
    kBadReply,      // a reply body that is too long
  };

  // The waits of the exchange; tests shorten them.
  struct Timing {
    int attempts = 2;
    int64_t attempt_ms = 2000;  // each non-blocking connect
    int64_t connect_poll_ms = 100;
    int64_t connect_pause_ms = 1000;  // after a failed attempt
    int receive_seconds = 60;
  };

  ServerLoginClient() = default;
  explicit ServerLoginClient(const Timing& timing) : timing_(timing) {}

  // The whole exchange on `socket` with the login record (its "Cookie" is
  // set here): 1 when logged in (the socket stays connected), else 0.
  int Login(const char* address, Socket* socket, TaggedRecord& login);

  // Connects to the address, port kServerPort, first of the exchange: 1
  // when connected (the socket in blocking mode again).
  int Connect(const char* address, Socket* socket);

  // Reads one reply header: 1 for status 1; 0 otherwise, with a refusal's
  // "ErrorCode" and "ErrorReason" taken. `header` receives the header.
  int ReadReply(Socket* socket, MessageHeader& header);

  // The word of the client protocol, product 1 and version 2.0.
  static bool IsReplyWord(uint32_t word);

  Failure GetFailure() const { return failure_; }
  int32_t GetErrorCode() const { return error_code_; }
  const String& GetErrorReason() const { return error_reason_; }

 private:
  int Fail(Failure failure);
  // Receives a body of `length` bytes (at most kMaxBodyBytes) into the
  // record: 1 when it came and parsed.
  int ReceiveRecord(Socket* socket, uint32_t length, TaggedRecord& record, Failure too_long);

  Timing timing_;
  Failure failure_ = Failure::kNone;
  int32_t error_code_ = 0;
  String error_reason_;
};
