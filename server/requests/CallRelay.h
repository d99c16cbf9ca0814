// The call relay: two clients that cannot reach each other talk through the
// server, one request connection each.
//
//   caller    -> server  "PROXYCALL" (10001) {"RequesteeUserName",
//                        "RequesteeServerName", "RequesterUserName",
//                        "RequesterServerName"}
//   server    -> callee  the push "PROXYCALLFORWARD" {"ProxyCallThreadId":
//                        the ThreadLib id of the caller's worker}
//   callee    -> server  "PROXYANSWER" (10002) {"ProxyCallThreadId",
//                        "SpeedLimit": the bytes a second the server may send
//                        to the caller}
//   server    -> caller  {word, 1, n} {"SpeedLimit": the server's speed limit}
//   server    -> callee  {word, 1, 0}
// Then each connection carries frames (a 12-byte header of three u32, the
// third the body's length, and the body) that the server copies to the
// other connection: the header as it is, the body in pieces of at most
// kRelayPieceSize, at the server's speed limit towards the callee and at
// the answer's "SpeedLimit" towards the caller (kDefaultRelayRate when the
// answer gives none or one out of range). A caller silent for the time-out
// ends the call; closing either connection ends both directions.
//
// Failures: the caller gets "ErrorCode" 0 (empty body, a hand-over without a
// connection), 7 (no such user), 9 (the callee is offline or its privacy
// lists do not admit the caller), 11 (a body too large) or 13 (no answer
// within kAnswerWaitMs); the callee gets 0, 11, or 6 when the id names no
// caller waiting for an answer. Every failure is followed by the closing
// wait.
//
// The two workers meet by ThreadLib messages: the answerer sends the
// caller's worker its side of the call (message 1) and gets the caller's
// connection in the reply; the caller then says "start" (message 2) and,
// after its direction has ended, "ended" (message 3). Only a worker waiting
// for an answer can be sent message 1: it is registered from the submit of
// its push until its wait ends, and the first answer claims it. Each worker
// writes only to the other's connection and closes only its own, after the
// other has stopped writing to it; a direction that ends resets both
// connections, so that the other direction ends too, wherever it blocks.
//
// Log records: PROXYCALL with text 0 "proxy tunneling started" (success 1)
// or "proxy tunneling ended" (success the result), text 1 the caller's
// address, texts 2 to 5 the requester's user and server and the requestee's
// user and server; PROXYANSWER with the same text 0 and text 1 the callee's
// address.
//
// Thread contract: the handlers run on NetworkService's pooled workers,
// any number of calls at once.
#pragma once

#include <cstdint>

#include "foundation/MessageHeader.h"

class RequestHost;
class Socket;

inline constexpr uint32_t kRelayPieceSize = 4096;
// The rate towards the caller when the answer gives no usable one.
inline constexpr int64_t kDefaultRelayRate = 102400;
// How long the caller waits for the answer, and each hand-over message.
inline constexpr int64_t kAnswerWaitMs = 30000;

// Copies frames from `source` to `destination` until either fails: each
// receive from the source waits at most `receive_seconds` (-1: without
// limit), each body piece goes at `rate` bytes a second. When it ends, both
// connections are reset. Returns the number of frames copied.
uint32_t RelayFrames(Socket& source, Socket& destination, int receive_seconds, int64_t rate);

// The rate towards the caller for an answer's "SpeedLimit".
int64_t RelayRateOf(uint32_t speed_limit);

// The request handlers of NetworkService (set by SetRequestHandlers), over
// the server's `host`: 1 when the relay ran, else 0. The caller closes the
// socket afterwards.
int PROXYCALL(RequestHost& host, Socket& socket, const MessageHeader& header);
int PROXYANSWER(RequestHost& host, Socket& socket, const MessageHeader& header);
