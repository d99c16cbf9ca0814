/*
 * Carries out one outbound job and writes one log record for it. A push wraps the job's content in
 * an outer record and hands it to the host for the target session. A status forward talks to a
 * peer over the job's own socket: connect, exchange, close, and again with another server while
 * the peer redirects. The connect waits go through the job's WaitForCancel, so cancelling the job
 * cuts them short, while reads from the peer are bounded by receive_seconds instead.
 */
#include "server/outbound/PushJobs.h"

#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "server/logging/LogRecord.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/OutboundHost.h"

namespace {

// The versions of the client protocol a peer may answer with: 0.0 and 2.0.
constexpr int kClientProduct = 1;
// Product, major and minor must all match, so 2.1 and 1.0 are turned down although their product
// is right. A word that SetWord does not take is turned down as well.
bool IsServedPeerWord(uint32_t word) {
  ProtocolVersion version;
  if (!version.SetWord(word) || version.GetProduct() != kClientProduct) return false;
  return version.GetMinor() == 0 && (version.GetMajor() == 0 || version.GetMajor() == 2);
}

// A message that cannot be built is not sent but is still logged, as a failure. The result is the
// same 1 or 0 as the success flag in the record.
int Push(OutboundHost& host, NetJob& job, int32_t log_type) {
  ByteBuffer body;
  const int sent = BuildPushMessage(job, body) != 0 ? host.SendToSession(job.GetTarget(), body) : 0;
  LogRecord record(log_type, sent != 0 ? 1 : 0);
  host.Log(record);
  return sent != 0 ? 1 : 0;
}

// Leaves `word` untouched unless all four bytes arrive within the time.
bool ReceiveWord(Socket& socket, uint32_t& word, int seconds) {
  uint8_t bytes[4];
  if (!socket.ReceiveExact(bytes, sizeof bytes, seconds)) return false;
  word = LoadLittleEndian32(bytes);
  return true;
}

// One connect to the peer with its attempts: true when connected (the
// socket blocking again). False after the last failed attempt, or at once
// when the job is cancelled.
bool Connect(NetJob& job, const String& peer, const ForwardTiming& timing) {
  Socket& socket = job.GetSocket();
  for (int attempt = 0; attempt < timing.attempts; ++attempt) {
    // The first attempt starts at once and the later ones pause first. With the defaults that is
    // six attempts and five pauses of 5 s. A failed Create uses up an attempt too.
    if (attempt > 0 && job.WaitForCancel(timing.retry_pause_ms)) return false;
    if (!socket.Create()) continue;
    // Non-blocking, so that the wait for the connect can be cut into steps and a cancel is noticed
    // between them.
    socket.SetNonBlocking(1);
    bool connected = socket.Connect(peer.CStr(), job.GetPeerPort());
    // Only "would block" means the connect is still under way. Another error skips the wait and
    // goes on to the next attempt.
    if (!connected && socket.GetLastError() == Socket::kErrorWouldBlock) {
      // The limit is counted in steps, not read from a clock: 15000 ms in steps of 100 ms gives at
      // most 150 looks at the socket.
      for (int64_t waited = 0; waited < timing.connect_limit_ms; waited += timing.connect_step_ms) {
        if (job.WaitForCancel(timing.connect_step_ms)) {
          socket.Close();
          return false;
        }
        if (socket.PollConnected() == 1) {
          connected = true;
          break;
        }
        // A refused or unreachable peer will not come round within the wait.
        if (socket.GetLastError() != Socket::kErrorWouldBlock) break;
      }
    }
    socket.SetNonBlocking(0);
    if (connected) return true;
    // Each attempt starts from a newly created socket, so the failed one is closed first.
    socket.Close();
  }
  return false;
}

enum class PeerAnswer { kAccepted, kFailed, kRedirected };

// The request on a connected socket; `redirect` receives the server that a
// redirecting peer names.
PeerAnswer Exchange(NetJob& job, const ForwardTiming& timing, String& redirect) {
  Socket& socket = job.GetSocket();
  ByteBuffer content;
  // Serialised before anything is sent, because the request header announces the length and the
  // same bytes follow as the body after the go-ahead.
  if (job.Content().Serialize(content) == 0) return PeerAnswer::kFailed;
  MessageHeader request;
  SetHeader(&request, ServerClientProtocolWord(), kRequestStatusUpdateNotifyForward,
            content.Length());
  if (!SendHeader(&socket, request)) return PeerAnswer::kFailed;

  // The answer header is read word by word, so a peer with an unserved version is dropped before
  // its status and length are waited for.
  uint32_t word = 0, status = 0, length = 0;
  if (!ReceiveWord(socket, word, timing.receive_seconds) || !IsServedPeerWord(word)) {
    return PeerAnswer::kFailed;
  }
  if (!ReceiveWord(socket, status, timing.receive_seconds) ||
      !ReceiveWord(socket, length, timing.receive_seconds)) {
    return PeerAnswer::kFailed;
  }
  // The go-ahead only permits the body. Whether the peer accepted the status is decided by the
  // second header, which comes after the body.
  if (status == MessageHeader::kStatusSuccess) {
    if (!SendBody(&socket, content.Data(), content.Length())) return PeerAnswer::kFailed;
    MessageHeader reply;
    if (!ReceiveHeader(&socket, &reply, timing.receive_seconds)) return PeerAnswer::kFailed;
    return reply.type_or_status == MessageHeader::kStatusSuccess ? PeerAnswer::kAccepted
                                                                 : PeerAnswer::kFailed;
  }
  // A refusal: its record is small; a peer announcing more is not believed.
  if (length == 0 || length > kMaxRequestBodyLength) return PeerAnswer::kFailed;
  ByteBuffer body;
  if (body.Allocate(length) == 0 ||
      !socket.ReceiveExact(body.Data(), length, timing.receive_seconds)) {
    return PeerAnswer::kFailed;
  }
  TaggedRecord answer;
  if (answer.Parse(body) == 0) return PeerAnswer::kFailed;
  int32_t code = 0;
  if (!answer.FindInt(kErrorCodeKey, code) || static_cast<uint32_t>(code) != kErrorRedirect) {
    return PeerAnswer::kFailed;
  }
  // The name may be empty here; ForwardStatusToPeer checks it before following.
  redirect = answer.GetString("ErrorReason");
  return PeerAnswer::kRedirected;
}

}  // namespace

// The content is serialised on its own first, since it travels as one byte item inside the outer
// record. `body` is not touched until the last step, so an earlier failure leaves it as it was.
int BuildPushMessage(const NetJob& job, ByteBuffer& body) {
  TaggedRecord push;
  ByteBuffer data;
  if (job.Content().Serialize(data) == 0) return 0;
  if (push.SetUInt(kPushProtocolIdKey, static_cast<uint32_t>(job.GetType())) == 0) return 0;
  if (push.Set(kPushProtocolDataKey, data) == 0) return 0;
  return push.Serialize(body) != 0 ? 1 : 0;
}

// In these five routines the log type is fixed here, while the "ProtocolId" in the message comes
// from job.GetType(). The caller must therefore pick the routine that fits the job's type.
int SYSTEMMESSAGEBROADCAST(OutboundHost& host, NetJob& job) {
  return Push(host, job, LogRecord::SYSTEMMESSAGEBROADCAST);
}
int STATUSUPDATENOTIFY(OutboundHost& host, NetJob& job) {
  return Push(host, job, LogRecord::STATUSUPDATENOTIFY);
}
int OVERRIDENOTIFY(OutboundHost& host, NetJob& job) {
  return Push(host, job, LogRecord::OVERRIDENOTIFY);
}
int PROXYCALLFORWARD(OutboundHost& host, NetJob& job) {
  return Push(host, job, LogRecord::PROXYCALLFORWARD);
}
int PRIVACYREQUESTFORWARD(OutboundHost& host, NetJob& job) {
  return Push(host, job, LogRecord::PRIVACYREQUESTFORWARD);
}

int ForwardStatusToPeer(OutboundHost& host, NetJob& job, const ForwardTiming& timing) {
  String peer = job.GetPeerServer();
  PeerAnswer answer = PeerAnswer::kFailed;
  for (int redirects = 0;; ++redirects) {
    if (!Connect(job, peer, timing)) {
      answer = PeerAnswer::kFailed;
      break;
    }
    String next;
    answer = Exchange(job, timing, next);
    job.GetSocket().Close();
    if (answer != PeerAnswer::kRedirected) break;
    // With a limit of 4, redirects 0 to 3 are followed and a fifth redirecting answer fails, so at
    // most five servers are asked. `peer` keeps its value here, and the log names the server that
    // sent the last redirect.
    if (redirects == kMaxForwardRedirects || next.Length() == 0) {
      answer = PeerAnswer::kFailed;
      break;
    }
    // Only the server changes. The port stays the job's, so a redirect cannot name another one.
    peer = next;
  }
  job.GetSocket().Close();
  LogRecord record(LogRecord::STATUSUPDATENOTIFYFORWARD, answer == PeerAnswer::kAccepted ? 1 : 0);
  record.text[1] = peer;
  host.Log(record);
  return answer == PeerAnswer::kAccepted ? 1 : 0;
}
