/*
 * Runs many client exchanges at once as small state machines over one poller. Start opens a
 * connection, files it in conns_ under a fresh tag and counts it in pending_. RunUntil hands each
 * ready tag to OnEvent, which reads bytes, lets Consume step through the messages, and has Flush
 * send what Consume queued. Finish takes a connection out of the map, closes it and reports its
 * end. A login that succeeds moves from pending_ to open_sessions_ and stays connected.
 */
#include "bench/LoadClient.h"

#include <cstring>

#include "foundation/ProtocolVersion.h"
#include "server/network/ClientProtocol.h"

namespace bench {

// One connection and where it stands in its exchange.
struct LoadClient::Conn {
  enum class Step {
    kConnecting,
    kGoAhead,        // 12 bytes
    kChallengeHead,  // 12
    kChallengeBody,  // n
    kLoginHead,      // 12
    kLoginBody,      // n
    kSession,        // 1: a beat or a frame marker
    kFrameLength,    // 4
    kFrameBody,      // n
    kReplyHead,      // 12
    kReplyBody,      // n
    kRecordCount,    // 4: PRESENCESUBSCRIBE's records follow
    kRecordLength,   // 4
    kRecordBody,     // n
  };
  int fd = -1;
  bool login = false;
  Step step = Step::kConnecting;
  // How many unread bytes the current step waits for; Consume does not run the step before they
  // are all there.
  size_t need = 0;
  Bytes in;
  // Bytes of `in` before this offset are already used, so a step can advance without shifting the
  // buffer.
  size_t in_at = 0;
  Bytes out;
  size_t out_at = 0;
  // Mirrors the write interest held by the poller. It begins true because Start adds the
  // descriptor with write interest, to learn when the connect ends.
  bool want_write = true;
  // A login.
  std::string user, password;
  LoginDone login_done;
  uint32_t session_key = 0;
  // A request.
  uint32_t type = 0;
  Bytes body;
  RequestDone request_done;
  uint32_t status = 0;
  uint32_t records_left = 0;
  Bytes reply;
};

LoadClient::LoadClient(Target target, std::vector<std::string> sources)
    : target_(std::move(target)), sources_(std::move(sources)), next_beat_(Clock::now()) {
  // Start takes next_source_ modulo the list's size, so the list must hold at least one entry.
  if (sources_.empty()) sources_.push_back("");
}

LoadClient::~LoadClient() {
  // Only closes the descriptors: callbacks of exchanges still under way do not run.
  for (auto& [tag, conn] : conns_) platform::CloseDescriptor(conn->fd, true);
}

// The tag of the watched descriptor; connections count from 1.
constexpr uint64_t kWatchedTag = 0;

bool LoadClient::Watch(int fd, std::function<void()> readable) {
  watched_ = std::move(readable);
  return poller_.Add(fd, kWatchedTag, false);
}

void LoadClient::Login(const std::string& user, const std::string& password, LoginDone done) {
  auto c = std::make_unique<Conn>();
  c->login = true;
  c->user = user;
  c->password = password;
  c->login_done = std::move(done);
  // The first header announces no body, since the login record cannot be sealed until the
  // challenge brings its cookie.
  AppendHeader(c->out, kClientProtocolWord, kRequestSessionLogin, 0);
  Start(std::move(c));
}

void LoadClient::Request(uint32_t type, const TaggedRecord& body, RequestDone done) {
  auto c = std::make_unique<Conn>();
  c->type = type;
  c->body.assign(body.Data(), body.Data() + body.Length());
  c->request_done = std::move(done);
  // The header goes out alone with the body's length; the body waits in c->body until the go-ahead
  // arrives.
  AppendHeader(c->out, kClientProtocolWord, type, body.Length());
  Start(std::move(c));
}

void LoadClient::Start(std::unique_ptr<Conn> c) {
  const std::string& source = sources_[next_source_++ % sources_.size()];
  c->fd = platform::ConnectTcp(source, target_.address, target_.port);
  const uint64_t tag = next_tag_++;
  ++pending_;
  Conn* raw = c.get();
  conns_.emplace(tag, std::move(c));
  // The connection is already counted and in the map, because Finish looks it up by tag and takes
  // it off pending_. On a failure here the caller's callback runs before Login or Request returns.
  if (raw->fd < 0 || !poller_.Add(raw->fd, tag, true)) Finish(tag, false);
}

void LoadClient::Finish(uint64_t tag, bool ok) {
  auto it = conns_.find(tag);
  if (it == conns_.end()) return;
  // Taken out of the map before any callback runs, so a callback may start exchanges freely while
  // this connection's status and reply stay alive until the return.
  std::unique_ptr<Conn> c = std::move(it->second);
  conns_.erase(it);
  if (c->fd >= 0) {
    poller_.Remove(c->fd);
    platform::CloseDescriptor(c->fd, true);
  }
  // A session left pending_ and used up its login callback when it opened, so only open_sessions_
  // changes here.
  if (c->step == Conn::Step::kSession || c->step == Conn::Step::kFrameLength ||
      c->step == Conn::Step::kFrameBody) {
    --open_sessions_;  // a session the server dropped
    return;
  }
  --pending_;
  if (c->login) {
    // A login that ends here never became a session, so it reports -1 whatever `ok` says.
    if (c->login_done) c->login_done(-1, 0);
  } else if (c->request_done) {
    c->request_done(ok, c->status, c->reply);
  }
}

bool LoadClient::Flush(Conn& c) {
  while (c.out_at < c.out.size()) {
    const long n = platform::WriteSome(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at);
    // On -1 the unsent rest stays in `out` from out_at on, and OnEvent keeps write interest for
    // it. Other negative results end the connection.
    if (n == -1) break;
    if (n < 0) return false;
    c.out_at += static_cast<size_t>(n);
  }
  if (c.out_at == c.out.size()) {
    c.out.clear();
    c.out_at = 0;
  }
  return true;
}

// Works through the bytes received: false when the connection ends.
bool LoadClient::Consume(Conn& c) {
  using Step = Conn::Step;
  // One read may hold several messages, so steps run until the bytes fall short. A step that needs
  // 0 bytes, such as an empty login body, runs at once without further input.
  while (c.in.size() - c.in_at >= c.need) {
    const uint8_t* p = c.in.data() + c.in_at;
    const size_t n = c.need;
    c.in_at += n;
    switch (c.step) {
      case Step::kConnecting:
        return false;
      case Step::kGoAhead: {
        const MessageHeader h = ReadHeader(p);
        if (h.type_or_status != 1) return false;
        if (c.login) {
          c.step = Step::kChallengeHead;
          c.need = 12;
        } else {
          // Only queued here; OnEvent calls Flush after Consume returns.
          c.out.insert(c.out.end(), c.body.begin(), c.body.end());
          c.step = Step::kReplyHead;
          c.need = 12;
        }
        break;
      }
      case Step::kChallengeHead:
        c.step = Step::kChallengeBody;
        c.need = ReadHeader(p).body_length;
        break;
      case Step::kChallengeBody: {
        TaggedRecord challenge;
        challenge.Parse(p, static_cast<uint32_t>(n));
        const Bytes sealed = SealLogin(challenge.GetUInt("Cookie"), c.user, c.password);
        AppendHeader(c.out, kClientProtocolWord, kRequestSessionLogin,
                     static_cast<uint32_t>(sealed.size()));
        c.out.insert(c.out.end(), sealed.begin(), sealed.end());
        c.step = Step::kLoginHead;
        c.need = 12;
        break;
      }
      case Step::kLoginHead: {
        const MessageHeader h = ReadHeader(p);
        c.status = h.type_or_status;
        c.step = Step::kLoginBody;
        c.need = h.body_length;
        break;
      }
      case Step::kLoginBody: {
        // Returning while the step is still kLoginBody makes Finish report the login as refused
        // rather than as a dropped session.
        if (c.status != 1) return false;
        TaggedRecord reply;
        reply.Parse(p, static_cast<uint32_t>(n));
        c.session_key = reply.GetUInt("SessionKey");
        c.step = Step::kSession;
        c.need = 1;
        // Step and counters change before the callback, so it sees this login as an open session,
        // and a later Finish takes the session branch.
        --pending_;
        ++open_sessions_;
        if (c.login_done) {
          // The callback may start more connections; the map may grow.
          LoginDone done = std::move(c.login_done);
          // `c` survives a growing map because conns_ holds pointers to the connections, not the
          // connections themselves.
          done(c.fd, c.session_key);
        }
        break;
      }
      case Step::kSession:
        // A byte of 20 is a beat and leaves the step waiting for the next single byte; 250 or more
        // leads on to a length.
        if (p[0] >= kFrameMarker) {
          c.step = Step::kFrameLength;
          c.need = 4;
        }
        break;
      case Step::kFrameLength:
        c.step = Step::kFrameBody;
        c.need = ReadU32(p);
        // Checked before waiting for the body, so an oversized length ends the session instead of
        // filling `in`.
        if (c.need > kMaxRequestBodyLength) return false;
        break;
      case Step::kFrameBody:
        if (push_) push_(c.fd, p, static_cast<uint32_t>(n));
        c.step = Step::kSession;
        c.need = 1;
        break;
      case Step::kReplyHead: {
        const MessageHeader h = ReadHeader(p);
        c.status = h.type_or_status;
        // Here a zero body length does not mean an empty reply: a record count and the records
        // come after the header.
        if (c.type == kRequestPresenceSubscribe && c.status == 1 && h.body_length == 0) {
          c.step = Step::kRecordCount;
          c.need = 4;
        } else if (h.body_length == 0) {
          // False ends the connection; for a request OnEvent turns it into a `replied` of true.
          return false;  // done
        } else {
          c.step = Step::kReplyBody;
          c.need = h.body_length;
        }
        break;
      }
      case Step::kReplyBody:
        c.reply.assign(p, p + n);
        return false;
      case Step::kRecordCount:
        c.records_left = ReadU32(p);
        if (c.records_left == 0) return false;
        c.step = Step::kRecordLength;
        c.need = 4;
        break;
      case Step::kRecordLength:
        c.step = Step::kRecordBody;
        c.need = ReadU32(p);
        break;
      case Step::kRecordBody:
        c.reply.insert(c.reply.end(), p, p + n);
        // With a count of 2 and bodies of 5 and 7 bytes, the length and body steps run twice and
        // reply ends with 12 bytes, the lengths left out.
        if (--c.records_left == 0) return false;
        c.step = Step::kRecordLength;
        c.need = 4;
        break;
    }
  }
  // A used-up buffer is simply emptied. A partial message is moved to the front only once more
  // than 65536 used bytes lie before it, which spares a move on every read.
  if (c.in_at == c.in.size()) {
    c.in.clear();
    c.in_at = 0;
  } else if (c.in_at > 65536) {
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(c.in_at));
    c.in_at = 0;
  }
  return true;
}

void LoadClient::OnEvent(uint64_t tag, bool readable, bool writable) {
  if (tag == kWatchedTag) {
    if (readable && watched_) watched_();
    return;
  }
  auto it = conns_.find(tag);
  // An earlier event of the same batch may have closed this connection. Tags are never reused, so
  // a late event finds nothing instead of another connection.
  if (it == conns_.end()) return;
  Conn& c = *it->second;
  if (c.step == Conn::Step::kConnecting) {
    if (!writable && !readable) return;
    if (platform::ConnectResult(c.fd) != 0) return Finish(tag, false);
    c.step = Conn::Step::kGoAhead;
    c.need = 12;
  }
  if (readable) {
    uint8_t buffer[16384];
    while (true) {
      const long n = platform::ReadSome(c.fd, buffer, sizeof buffer);
      if (n == -1) break;
      if (n <= 0) {
        // A reply complete in what was read still counts.
        const bool replied = !Consume(c) && !c.login;
        return Finish(tag, replied);
      }
      c.in.insert(c.in.end(), buffer, buffer + n);
      // A short read is taken to mean the socket is drained, which saves another call.
      if (static_cast<size_t>(n) < sizeof buffer) break;
    }
    if (!Consume(c)) return Finish(tag, !c.login);
  }
  if (!Flush(c)) return Finish(tag, false);
  // Write interest lasts only while unsent bytes remain, and Modify is called only when that
  // changes.
  const bool want = !c.out.empty();
  if (want != c.want_write) {
    c.want_write = want;
    poller_.Modify(c.fd, tag, want);
  }
}

void LoadClient::Beat() {
  const uint8_t beat = kBeatSeconds;
  for (auto& [tag, conn] : conns_) {
    // The beat bypasses `out`, so it is sent only when nothing is queued and cannot land inside a
    // half-sent message. A session in the middle of receiving a frame misses this beat.
    if (conn->step == Conn::Step::kSession && conn->out.empty()) {
      platform::WriteSome(conn->fd, &beat, 1);
    }
  }
}

bool LoadClient::RunUntil(const std::function<bool()>& until, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  platform::PollEvent events[512];
  // The condition is tested before the deadline, so one that already holds gives true even with a
  // limit of zero.
  while (!until()) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return false;
    if (now >= next_beat_) {
      Beat();
      // Counted from now, not from the missed time: a beat due at second 20 but noticed at 65 goes
      // out once, and the next is due at 85.
      next_beat_ = now + std::chrono::seconds(kBeatSeconds);
    }
    const int n = poller_.Wait(events, 512, 50);
    for (int i = 0; i < n; ++i) OnEvent(events[i].tag, events[i].readable, events[i].writable);
  }
  return true;
}

void LoadClient::CloseSessions() {
  // Finish erases from conns_, which would break a loop over the map, so the tags are gathered
  // first. Exchanges that are not yet sessions are left alone.
  std::vector<uint64_t> tags;
  for (auto& [tag, conn] : conns_) {
    if (conn->step == Conn::Step::kSession || conn->step == Conn::Step::kFrameLength ||
        conn->step == Conn::Step::kFrameBody) {
      tags.push_back(tag);
    }
  }
  for (uint64_t tag : tags) Finish(tag, true);
}

}  // namespace bench
