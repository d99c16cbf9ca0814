/*
 * Answers a reduced form of the client protocol with little work per request, as a baseline for
 * the benchmarks. Each worker thread has its own listener, poller and connections, and only the
 * Registry of sessions and watchers is shared. Incoming bytes collect in a Conn until the count
 * its step needs is there; Handle then consumes them, moves the step on and sends the reply. A
 * status update crosses workers, as it writes directly to the watchers' session descriptors.
 */
#include "bench/BaselineServer.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/Wire.h"
#include "platform/EventPoller.h"
#include "server/network/ClientProtocol.h"

namespace bench {

namespace {

// Sessions by user name and the session connections that watch each user.
struct Registry {
  // Guards the two maps only. Sending has locks of its own, so a slow socket does not hold up
  // logins and subscriptions.
  std::mutex lock;
  std::unordered_map<std::string, int> sessions;
  // The key is the watched user and the values are those to be told. A repeated subscription adds
  // another entry, and so another push.
  std::unordered_map<std::string, std::vector<std::string>> watchers;
  // Pushes to one session connection must not interleave.
  std::array<std::mutex, 64> send_locks;
};

// The user part of "user!server".
std::string UserOf(const std::string& address) { return address.substr(0, address.find('!')); }

// Runs on a single thread, which is why conns_ and the step of each Conn need no lock.
class Worker {
 public:
  Worker(Registry& registry, int listener) : registry_(registry), listener_(listener) {}

  void Run() {
    // Tag 0 marks the listener; a connection is tagged with its descriptor.
    poller_.Add(listener_, 0, false);
    platform::PollEvent events[512];
    while (true) {
      const int n = poller_.Wait(events, 512, 1000);
      for (int i = 0; i < n; ++i) {
        if (events[i].tag == 0) {
          Accept();
        } else {
          OnReadable(static_cast<int>(events[i].tag));
        }
      }
    }
  }

 private:
  // A login goes kHead, kLoginHead, kLoginBody, kSession. Other requests go kHead, kBody, kLinger,
  // where the connection has its answer and waits for the client to close.
  enum class Step { kHead, kLoginHead, kLoginBody, kBody, kSession, kLinger };
  struct Conn {
    Step step = Step::kHead;
    // A message header is 12 bytes; after it, need takes the body length that the header gives.
    size_t need = 12;
    Bytes in;
    size_t at = 0;
    uint32_t word = 0;
    uint32_t type = 0;
    std::string user;
  };

  void Accept() {
    // One event can stand for several arrivals, so connections are taken until none is left.
    for (int fd; (fd = platform::AcceptTcp(listener_)) >= 0;) {
      conns_[fd] = std::make_unique<Conn>();
      poller_.Add(fd, static_cast<uint64_t>(fd), false);
    }
  }

  void Close(int fd) {
    auto it = conns_.find(fd);
    if (it != conns_.end() && !it->second->user.empty()) {
      std::lock_guard<std::mutex> hold(registry_.lock);
      auto s = registry_.sessions.find(it->second->user);
      // The entry goes only if it still names this descriptor. If a user logged in on 7 and then
      // on 9, closing 7 must leave the session on 9 in place.
      if (s != registry_.sessions.end() && s->second == fd) registry_.sessions.erase(s);
    }
    conns_.erase(fd);
    poller_.Remove(fd);
    // Closed last, because the system may hand the number to a new connection at once, and old
    // entries under it would then be mistaken for the new one's.
    platform::CloseDescriptor(fd);
  }

  // Small replies go out at once; the loads never fill a socket buffer.
  static void Send(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const long n = platform::WriteSome(fd, bytes.data() + done, bytes.size() - done);
      // -1 means that the socket takes nothing just now, so the write is tried again; any other
      // negative value drops the rest of the bytes.
      if (n == -1) {
        std::this_thread::yield();
        continue;
      }
      if (n < 0) return;
      done += static_cast<size_t>(n);
    }
  }

  void OnReadable(int fd) {
    auto it = conns_.find(fd);
    if (it == conns_.end()) return;
    Conn& c = *it->second;
    uint8_t buffer[16384];
    while (true) {
      const long n = platform::ReadSome(fd, buffer, sizeof buffer);
      if (n == -1) break;
      // Close destroys the Conn that c refers to, so the method must return here without touching
      // c again.
      if (n <= 0) return Close(fd);
      if (c.step == Step::kSession || c.step == Step::kLinger) continue;  // beats, or nothing
      c.in.insert(c.in.end(), buffer, buffer + n);
    }
    // One read may bring several parts. A login header and a 40-byte body arriving together make
    // 52 bytes: the first turn takes 12 and sets need to 40, the second takes the rest.
    while (c.step != Step::kSession && c.step != Step::kLinger && c.in.size() - c.at >= c.need) {
      const uint8_t* p = c.in.data() + c.at;
      const size_t n = c.need;
      c.at += n;
      Handle(fd, c, p, n);
    }
    // The buffer is emptied only once all of it is used; a partial message stays and at marks
    // where it begins.
    if (c.at == c.in.size()) {
      c.in.clear();
      c.at = 0;
    }
  }

  void Handle(int fd, Conn& c, const uint8_t* p, size_t n) {
    Bytes out;
    switch (c.step) {
      case Step::kHead: {
        const MessageHeader h = ReadHeader(p);
        c.word = h.version_word;
        c.type = h.type_or_status;
        // Every request gets a go-ahead with its own word echoed; a login's challenge follows in
        // the same write.
        AppendHeader(out, c.word, 1, 0);
        if (c.type == kRequestSessionLogin) {
          TaggedRecord challenge;
          challenge.SetString("RemoteIPAddress", "127.0.0.1");
          challenge.SetUInt("Cookie", 1);
          AppendMessage(out, c.word, 1, challenge);
          c.step = Step::kLoginHead;
          c.need = 12;
        } else if (h.body_length == 0) {
          TaggedRecord failure;
          failure.SetUInt(kErrorCodeKey, kErrorGeneral);
          AppendMessage(out, c.word, 0, failure);
          c.step = Step::kLinger;
        } else {
          c.step = Step::kBody;
          c.need = h.body_length;
        }
        break;
      }
      case Step::kLoginHead:
        c.step = Step::kLoginBody;
        c.need = ReadHeader(p).body_length;
        // An empty login body opens no session; the connection just waits for its close.
        if (c.need == 0) c.step = Step::kLinger;
        break;
      case Step::kLoginBody: {
        TaggedRecord login;
        OpenLogin(p, static_cast<uint32_t>(n), login);
        c.user = login.GetString("UserName").ToLower().Str();
        {
          std::lock_guard<std::mutex> hold(registry_.lock);
          // The latest login wins: an earlier connection of the same user stays open but is no
          // longer found for pushes.
          registry_.sessions[c.user] = fd;
        }
        TaggedRecord reply;
        // Adding 1 keeps the key above zero; descriptor 7 gives key 8.
        reply.SetUInt("SessionKey", static_cast<uint32_t>(fd) + 1);
        reply.SetUInt("NumberOfNotes", 0);
        reply.SetUInt("NumberOfSystemMessages", 0);
        AppendMessage(out, c.word, 1, reply);
        c.step = Step::kSession;
        break;
      }
      case Step::kBody: {
        TaggedRecord body;
        body.Parse(p, static_cast<uint32_t>(n));
        Answer(c, body, out);
        c.step = Step::kLinger;
        break;
      }
      case Step::kSession:
      case Step::kLinger:
        break;
    }
    if (!out.empty()) Send(fd, out);
  }

  void Answer(Conn& c, const TaggedRecord& body, Bytes& out) {
    if (c.type == kRequestStatusLookup) {
      TaggedRecord reply;
      reply.SetInt("UserStatus", 2);
      AppendMessage(out, c.word, 1, reply);
    } else if (c.type == kRequestPresenceSubscribe) {
      std::vector<TaggedRecord> records;
      {
        std::lock_guard<std::mutex> hold(registry_.lock);
        for (const auto& [watchee, watcher] : Pairs(body.GetString("WatcheeList").Str())) {
          registry_.watchers[UserOf(watchee)].push_back(UserOf(watcher));
          TaggedRecord r;
          r.SetString("WatcheeAddress", String(watchee));
          r.SetInt("UserStatus", 2);
          records.push_back(r);
        }
      }
      // The header states length 0, so the reader goes by the count and the length before each
      // record. Two records of 40 and 50 bytes make 4 + 4 + 40 + 4 + 50 = 102 bytes after the
      // header.
      AppendHeader(out, c.word, 1, 0);
      uint8_t w[4];
      StoreU32(w, static_cast<uint32_t>(records.size()));
      out.insert(out.end(), w, w + 4);
      for (const TaggedRecord& r : records) {
        StoreU32(w, r.Length());
        out.insert(out.end(), w, w + 4);
        out.insert(out.end(), r.Data(), r.Data() + r.Length());
      }
    } else if (c.type == kRequestStatusUpdate) {
      const std::string user = body.GetString("UserName").ToLower().Str();
      TaggedRecord job;
      job.SetString("RequesteeUserName", String(user));
      job.SetInt("UserStatus", body.GetInt("UserStatus"));
      job.SetString("StatusLabel", body.GetString("StatusLabel"));
      job.SetString("StatusDescription", body.GetString("StatusDescription"));
      TaggedRecord push;
      push.SetInt("ProtocolId", kStatusPush);
      push.SetRecord("ProtocolData", job);
      Bytes frame;
      AppendFrame(frame, push);
      // Descriptors are gathered under the registry lock and written to after its release, so the
      // sends do not block other workers' lookups.
      std::vector<int> targets;
      {
        std::lock_guard<std::mutex> hold(registry_.lock);
        for (const std::string& watcher : registry_.watchers[user]) {
          auto s = registry_.sessions.find(watcher);
          if (s != registry_.sessions.end()) targets.push_back(s->second);
        }
      }
      for (int target : targets) {
        // Two workers may push to the same watcher at once, and the lock keeps their frames whole.
        // Descriptors 5 and 69 share a lock, which costs only some waiting.
        std::lock_guard<std::mutex> hold(registry_.send_locks[static_cast<size_t>(target) % 64]);
        Send(target, frame);
      }
      // Handle sends this after Answer returns, so the updater hears of success once the pushes
      // have been attempted.
      AppendHeader(out, c.word, 1, 0);
    } else {
      TaggedRecord failure;
      failure.SetUInt(kErrorCodeKey, kErrorGeneral);
      AppendMessage(out, c.word, 0, failure);
    }
  }

  static void StoreU32(uint8_t* w, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) w[i] = static_cast<uint8_t>(v >> (8 * i));
  }

  // The pairs "watchee;watcher" of a watchee list joined by "|".
  static std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
    // A token without ";" is skipped: "a!s;b!s|c" gives the single pair a!s and b!s.
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('|', start);
      if (end == std::string::npos) end = text.size();
      const std::string token = text.substr(start, end - start);
      const size_t semi = token.find(';');
      if (semi != std::string::npos)
        out.emplace_back(token.substr(0, semi), token.substr(semi + 1));
      start = end + 1;
    }
    return out;
  }

  Registry& registry_;
  int listener_;
  platform::EventPoller poller_;
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
};

}  // namespace

// All listeners are opened before any thread starts, so a false return leaves no worker running.
// Once started, the workers loop without end and the joins keep the caller here.
bool RunBaselineServer(const std::string& address, int port, int threads) {
  Registry registry;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < threads; ++i) {
    const int listener = platform::ListenTcp(address, port, true);
    if (listener < 0) return false;
    workers.push_back(std::make_unique<Worker>(registry, listener));
  }
  std::vector<std::thread> running;
  for (auto& w : workers) running.emplace_back([&w] { w->Run(); });
  for (auto& t : running) t.join();
  return true;
}

}  // namespace bench
