// LoadClient: many client connections of the client protocol on one thread,
// over one EventPoller: logins that stay open as beating session
// connections, and short requests, each a connection of its own.
//
// The caller starts exchanges and then runs the loop until a condition
// holds; completions and pushes are reported through callbacks on the same
// thread, which may start further exchanges. One thread uses a LoadClient;
// several LoadClients may run on several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Wire.h"
#include "foundation/TaggedRecord.h"
#include "platform/EventPoller.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct Target {
  std::string address = "127.0.0.1";
  int port = 0;
};

class LoadClient {
 public:
  // The index of a session, valid until it is closed.
  using SessionId = int;
  // A login's end: the session (-1 when refused or dropped) and its key.
  using LoginDone = std::function<void(SessionId session, uint32_t session_key)>;
  // A request's end: replied (false when the server closed without a
  // reply), the status, and the reply's body (for PRESENCESUBSCRIBE the
  // records that follow it, concatenated).
  using RequestDone = std::function<void(bool replied, uint32_t status, const Bytes& body)>;
  // A framed message on a session: its body.
  using PushSeen = std::function<void(SessionId session, const uint8_t* body, uint32_t n)>;

  // Connections go from the source addresses in turn (several loopback
  // addresses keep ephemeral ports from running out).
  LoadClient(Target target, std::vector<std::string> sources);
  ~LoadClient();
  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  void OnPush(PushSeen push) { push_ = std::move(push); }
  // Watches one more descriptor of the caller's (a worker's command
  // channel): `readable` runs in the loop when it can be read. One at a
  // time; false when it cannot be watched.
  bool Watch(int fd, std::function<void()> readable);

  void Login(const std::string& user, const std::string& password, LoginDone done);
  void Request(uint32_t type, const TaggedRecord& body, RequestDone done);

  // Runs the loop until `until` holds or `limit` passes: whether it held.
  bool RunUntil(const std::function<bool()>& until, Clock::duration limit);
  // Sessions the server has not closed.
  int OpenSessions() const { return open_sessions_; }
  // Closes every session (with a reset).
  void CloseSessions();
  // Exchanges under way.
  int Pending() const { return pending_; }

 private:
  struct Conn;
  void Start(std::unique_ptr<Conn> conn);
  void OnEvent(uint64_t tag, bool readable, bool writable);
  bool Flush(Conn& c);
  bool Consume(Conn& c);
  void Finish(uint64_t tag, bool ok);
  void Beat();

  Target target_;
  std::vector<std::string> sources_;
  size_t next_source_ = 0;
  platform::EventPoller poller_;
  std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns_;
  uint64_t next_tag_ = 1;
  int open_sessions_ = 0;
  int pending_ = 0;
  PushSeen push_;
  std::function<void()> watched_;
  Clock::time_point next_beat_;
};

}  // namespace bench
