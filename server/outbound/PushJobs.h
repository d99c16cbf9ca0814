// The push and forward routines: what one job of a NetJobArray sends.
//
// Push message, sent on a session connection in the framing of
// foundation/ActiveConnection.h (0xFA, u32 length, body), the body being a
// serialised TaggedRecord of two items in this order:
//   "ProtocolId"    u32    the push kind, 1000 to 1004 (the job type)
//   "ProtocolData"  bytes  the serialised content record of the job
//
// Status forward (job type 1005): a request of the client protocol
// (server/network/ClientProtocol.h) to the peer server's port, its body the job's
// content. The peer's go-ahead sends the body; a refusal with "ErrorCode"
// 15 names in "ErrorReason" the server to ask instead, which is followed at
// most kMaxForwardRedirects times.
//
// Each routine runs on the calling sender thread and returns 1 when the job
// succeeded; each ends with one activity-log record of its type.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"

class NetJob;
class OutboundHost;

// The keys of a push message.
inline constexpr char kPushProtocolIdKey[] = "ProtocolId";
inline constexpr char kPushProtocolDataKey[] = "ProtocolData";

// How often a redirecting peer is followed before the forward fails.
inline constexpr int kMaxForwardRedirects = 4;

// The timing of a status forward. The defaults are the system's; tests
// shorten them.
struct ForwardTiming {
  int attempts = 6;                  // connect attempts to one peer
  int64_t connect_limit_ms = 15000;  // the wait for one connect to complete
  int64_t connect_step_ms = 100;     // between two looks at the connect
  int64_t retry_pause_ms = 5000;     // after a failed attempt
  int receive_seconds = 60;          // every receive from the peer
};

// The push message of a job: {"ProtocolId": type, "ProtocolData": content}.
// 1 with `body` filled, 0 when memory runs out.
int BuildPushMessage(const NetJob& job, ByteBuffer& body);

// The pushes: each sends the push message to the job's target session and
// logs its own type (all six texts empty). 1 when the send succeeded.
int SYSTEMMESSAGEBROADCAST(OutboundHost& host, NetJob& job);
int STATUSUPDATENOTIFY(OutboundHost& host, NetJob& job);
int OVERRIDENOTIFY(OutboundHost& host, NetJob& job);
int PROXYCALLFORWARD(OutboundHost& host, NetJob& job);
int PRIVACYREQUESTFORWARD(OutboundHost& host, NetJob& job);

// The status forward, on the job's own socket; logs
// STATUSUPDATENOTIFYFORWARD with text 1 the peer server finally asked.
// 1 when the peer accepted it. The job's wake semaphore ends every wait
// (the array is being cancelled): the forward then fails.
int ForwardStatusToPeer(OutboundHost& host, NetJob& job, const ForwardTiming& timing);
