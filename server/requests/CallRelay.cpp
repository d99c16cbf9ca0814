#include "server/requests/CallRelay.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "accounts/AccountEntry.h"
#include "accounts/RequestAddress.h"
#include "foundation/ByteBuffer.h"
#include "foundation/LittleEndian.h"
#include "foundation/Semaphore.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"
#include "server/logging/LogRecord.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/requests/RequestHost.h"
#include "server/requests/StatusRequests.h"

namespace {

constexpr char kProxyCallThreadIdKey[] = "ProxyCallThreadId";
constexpr char kSpeedLimitKey[] = "SpeedLimit";
constexpr char kTunnelStarted[] = "proxy tunneling started";
constexpr char kTunnelEnded[] = "proxy tunneling ended";

// The codes of the hand-over messages.
constexpr int32_t kMessageAnswer = 1;  // answerer -> caller: the answerer's side
constexpr int32_t kMessageStart = 2;   // caller -> answerer
constexpr int32_t kMessageEnded = 3;   // caller -> answerer

// A relay buffer that cannot be had is tried again after a pause, this
// many times in all.
constexpr int kBufferTries = 7;
constexpr int64_t kBufferRetryMs = 5000;

// The fastest rate an answer may ask for; above it the default applies.
constexpr uint32_t kMaxRelayRate = 0x7FFFFFFF;

// What the two workers of one call share. Each worker keeps it alive while
// it runs; each releases its semaphore once it no longer touches the other
// worker's connection, and waits for the other's before it lets its own
// connection be closed.
struct CallLink {
  Socket* answerer = nullptr;
  Socket* caller = nullptr;
  Semaphore answerer_done{0, 1};
  Semaphore caller_done{0, 1};
};

// One worker's part of a call once the connections are exchanged. When
// it ends, also by unwinding, it resets both connections (so the other
// direction ends wherever it blocks), says that it no longer touches the
// other worker's connection, and waits until the other worker no longer
// touches its own, which its worker closes next. The wait is bounded by the
// longest the other worker can take: two hand-over waits.
class CallSide {
 public:
  static constexpr int64_t kPartnerWaitMs = 2 * kAnswerWaitMs + 5000;

  CallSide(Socket& own, Socket& other, Semaphore& mine_done, Semaphore& others_done)
      : own_(own), other_(other), mine_done_(mine_done), others_done_(others_done) {}
  ~CallSide() {
    platform::UninterruptibleScope quiet;
    own_.Reset();
    other_.Reset();
    mine_done_.Release();
    others_done_.Wait(kPartnerWaitMs);
  }
  CallSide(const CallSide&) = delete;
  CallSide& operator=(const CallSide&) = delete;

 private:
  Socket& own_;
  Socket& other_;
  Semaphore& mine_done_;
  Semaphore& others_done_;
};

// The ThreadLib ids of the PROXYCALL workers that wait for an answer.
class WaitingCallers {
 public:
  void Add(uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.insert(id);
  }
  // Takes the id out: true when it was there (nobody had claimed it).
  bool Remove(uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ids_.erase(id) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<uint32_t> ids_;
};

WaitingCallers& Waiting() {
  static WaitingCallers callers;
  return callers;
}

void Log(RequestHost& host, int32_t type, int success, const char* text, const String& peer,
         const RequestAddress& address) {
  LogRecord record(type, success);
  record.text[0] = text;
  record.text[1] = peer;
  record.text[2] = address.GetRequesterUserName();
  record.text[3] = address.GetRequesterServerName();
  record.text[4] = address.GetRequesteeUserName();
  record.text[5] = address.GetRequesteeServerName();
  host.Log(record);
}

// Reads the request body into `record`. False when the request ends here;
// the refusal, where one is due, has been sent.
bool ReadRequestRecord(RequestHost& host, Socket& socket, const MessageHeader& header,
                       TaggedRecord& record) {
  ByteBuffer body;
  const int timeout = host.TimeoutSeconds();
  switch (ReceiveRequestBody(socket, header.body_length, body, kMaxRequestBodyLength, timeout)) {
    case BodyReceipt::kReceived:
      record.Parse(body);
      return true;
    case BodyReceipt::kEmpty:
      SendFailure(socket, header.version_word, kErrorGeneral);
      break;
    case BodyReceipt::kTooLarge:
      SendFailure(socket, header.version_word, kErrorNoMemory);
      break;
    case BodyReceipt::kNotReceived:
      return false;
  }
  WaitForRequestClose(socket, timeout);
  return false;
}

void Refuse(RequestHost& host, Socket& socket, const MessageHeader& header, uint32_t code) {
  SendFailure(socket, header.version_word, code);
  WaitForRequestClose(socket, host.TimeoutSeconds());
}

// Waits up to kAnswerWaitMs for message 1. The answer's link, or null when
// none came; `message` holds it for the reply.
std::shared_ptr<CallLink> WaitForAnswer(uint32_t self, ThreadMessage& message) {
  int64_t remaining = kAnswerWaitMs;
  bool claimed = false;
  for (;;) {
    message = ThreadMessage();
    if (ThreadLib::ReceiveWithTimeout(&message, remaining) == 0) {
      // An answer that claimed this wait as it ran out is on its way.
      if (claimed || Waiting().Remove(self)) return nullptr;
      claimed = true;
      remaining = kAnswerWaitMs;
      continue;
    }
    if (message.code == kMessageAnswer) {
      Waiting().Remove(self);
      auto* link = static_cast<std::shared_ptr<CallLink>*>(message.payload);
      return link != nullptr ? *link : nullptr;
    }
    // Nothing else is meant for this wait: answered and passed over.
    ThreadMessage none;
    ThreadLib::Reply(message.sender, &none);
  }
}

// Waits for a caller's message of `code` for up to kAnswerWaitMs and
// answers it, passing over anything else.
void TakeCallerMessage(uint32_t caller, int32_t code) {
  for (;;) {
    ThreadMessage message;
    if (ThreadLib::ReceiveWithTimeout(&message, kAnswerWaitMs) == 0) return;
    ThreadMessage reply;
    ThreadLib::Reply(message.sender, &reply);
    if (message.sender == caller && message.code == code) return;
  }
}

// Tells the answerer's worker `code` and waits for its answer.
void TellAnswerer(uint32_t answerer, int32_t code) {
  ThreadMessage message;
  message.code = code;
  ThreadLib::SendWithTimeout(answerer, &message, kAnswerWaitMs);
}

}  // namespace

int64_t RelayRateOf(uint32_t speed_limit) {
  return speed_limit == 0 || speed_limit > kMaxRelayRate ? kDefaultRelayRate
                                                         : static_cast<int64_t>(speed_limit);
}

uint32_t RelayFrames(Socket& source, Socket& destination, int receive_seconds, int64_t rate) {
  std::unique_ptr<uint8_t[]> buffer;
  for (int tries = 0; buffer == nullptr && tries < kBufferTries; ++tries) {
    if (tries > 0) platform::Sleep(kBufferRetryMs);
    buffer.reset(new (std::nothrow) uint8_t[kRelayPieceSize]);
  }
  uint32_t frames = 0;
  while (buffer != nullptr) {
    uint8_t header[MessageHeader::kSize];
    if (!source.ReceiveExact(header, sizeof header, receive_seconds) ||
        !destination.SendAll(header, sizeof header)) {
      break;
    }
    uint32_t remaining = LoadLittleEndian32(header + 8);
    while (remaining > 0) {
      const uint32_t piece = remaining < kRelayPieceSize ? remaining : kRelayPieceSize;
      if (!source.ReceiveExact(buffer.get(), piece, receive_seconds) ||
          !destination.SendAllAtRate(buffer.get(), piece, rate)) {
        break;
      }
      remaining -= piece;
    }
    if (remaining > 0) break;
    ++frames;
  }
  // Both, so that the other direction ends wherever it blocks.
  source.Reset();
  destination.Reset();
  return frames;
}

int PROXYCALL(RequestHost& host, Socket& socket, const MessageHeader& header) {
  const String peer = PeerAddress(socket);
  RequestAddress address;
  int result = 0;
  [&] {
    TaggedRecord record;
    if (!ReadRequestRecord(host, socket, header, record)) return;
    address.FromTaggedRecord(record);
    // Accounts are stored under lower-case names.
    RequestAddress stored = address;
    stored.SetRequesteeUserName(address.GetRequesteeUserName().ToLower());
    DirectoryService* directory = host.Directory();
    AccountEntry callee;
    if (directory == nullptr ||
        !directory->MESSAGE_SEARCH(AccountEntry::kUserName,
                                   DirectoryService::NameKey(stored.GetRequesteeUserName()),
                                   callee)) {
      Refuse(host, socket, header, kErrorUnknownUser);
      return;
    }
    const uint32_t session_key = static_cast<uint32_t>(callee.GetSessionKey());
    if (!IsContactAllowed(host, stored) || callee.GetUserStatus() == 0 || session_key == 0) {
      Refuse(host, socket, header, kErrorNotPermitted);
      return;
    }

    const uint32_t self = ThreadLib::GetCurrentThreadId();
    Waiting().Add(self);
    // Also when a stop ends this worker while it waits.
    struct Unregister {
      uint32_t id;
      ~Unregister() { Waiting().Remove(id); }
    } unregister{self};
    TaggedRecord call;
    call.SetUInt(kProxyCallThreadIdKey, self);
    if (std::unique_ptr<NetJobArray> push =
            NetJobArray::MakePush(kJobProxyCallForward, session_key, call)) {
      host.SubmitJobs(push.release());
    }
    ThreadMessage answer;
    const std::shared_ptr<CallLink> link = WaitForAnswer(self, answer);
    if (link == nullptr || link->answerer == nullptr) {
      if (answer.code == kMessageAnswer) {
        ThreadMessage none;
        ThreadLib::Reply(answer.sender, &none);
      }
      Refuse(host, socket, header,
             link == nullptr && answer.code != kMessageAnswer ? kErrorNoAnswer : kErrorGeneral);
      return;
    }
    const uint32_t answerer = answer.sender;
    link->caller = &socket;
    Socket& other = *link->answerer;
    ThreadMessage handover;
    handover.code = kMessageAnswer;
    handover.payload = &socket;
    if (!ThreadLib::Reply(answerer, &handover)) {
      // The answerer gave up meanwhile and never got this connection.
      Refuse(host, socket, header, kErrorGeneral);
      return;
    }
    {
      CallSide side(socket, other, link->caller_done, link->answerer_done);
      TaggedRecord reply;
      reply.SetInt(kSpeedLimitKey, static_cast<int32_t>(host.SpeedLimit()));
      const bool accepted = SendReply(socket, header.version_word, 1, reply);
      if (accepted) Log(host, LogRecord::PROXYCALL, 1, kTunnelStarted, peer, address);
      TellAnswerer(answerer, kMessageStart);
      if (accepted) {
        RelayFrames(socket, other, host.TimeoutSeconds(), host.SpeedLimit());
      } else {
        socket.Reset();
        other.Reset();
      }
      TellAnswerer(answerer, kMessageEnded);
      result = accepted ? 1 : 0;
    }
  }();
  Log(host, LogRecord::PROXYCALL, result, kTunnelEnded, peer, address);
  return result;
}

int PROXYANSWER(RequestHost& host, Socket& socket, const MessageHeader& header) {
  const String peer = PeerAddress(socket);
  const RequestAddress none;
  int result = 0;
  [&] {
    TaggedRecord record;
    if (!ReadRequestRecord(host, socket, header, record)) return;
    const uint32_t caller = record.GetUInt(kProxyCallThreadIdKey);
    const int64_t rate = RelayRateOf(record.GetUInt(kSpeedLimitKey));
    // Only a caller still waiting can be claimed, and only once.
    if (caller == 0 || !Waiting().Remove(caller)) {
      Refuse(host, socket, header, kErrorCallerUnreachable);
      return;
    }
    auto link = std::make_shared<CallLink>();
    link->answerer = &socket;
    ThreadMessage message;
    message.code = kMessageAnswer;
    message.payload = &link;
    if (ThreadLib::SendWithTimeout(caller, &message, kAnswerWaitMs) == 0) {
      Refuse(host, socket, header, kErrorCallerUnreachable);
      return;
    }
    Socket* other = static_cast<Socket*>(message.payload);
    if (other == nullptr) {
      Refuse(host, socket, header, kErrorGeneral);
      return;
    }
    {
      CallSide side(socket, *other, link->answerer_done, link->caller_done);
      const bool accepted = SendGoAhead(&socket, header.version_word);
      if (accepted) {
        Log(host, LogRecord::PROXYANSWER, 1, kTunnelStarted, peer, none);
      } else {
        socket.Reset();
        other->Reset();
      }
      TakeCallerMessage(caller, kMessageStart);
      if (accepted) RelayFrames(socket, *other, -1, rate);
      TakeCallerMessage(caller, kMessageEnded);
      result = accepted ? 1 : 0;
    }
  }();
  Log(host, LogRecord::PROXYANSWER, result, kTunnelEnded, peer, none);
  return result;
}
