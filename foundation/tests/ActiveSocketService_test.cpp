#include "foundation/ActiveSocketService.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Listener.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "foundation/tests/support/SocketTesting.h"
#include "platform/testing/TempRoot.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records which sockets the service reported as ended, and how often.
class DropLog : public Listener {
 public:
  int OnUpdate(ListenerList*, void* argument) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* socket = static_cast<Socket*>(argument);
    if (++told_[socket] == 1) first_told_[socket] = Clock::now();
    ++total_;
    changed_.notify_all();
    return 1;
  }
  int Told(Socket* socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_.count(socket) ? told_[socket] : 0;
  }
  int Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  // Waits until at least `total` reports came in; false after `ms`.
  bool WaitForTotal(int total, int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, milliseconds(ms), [&] { return total_ >= total; });
  }
  std::map<Socket*, int> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_;
  }
  // When the socket was first reported (the epoch when never).
  Clock::time_point FirstTold(Socket* socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = first_told_.find(socket);
    return found != first_told_.end() ? found->second : Clock::time_point();
  }
  // Waits until `done` holds for the reports so far; false after `ms`.
  bool WaitFor(const std::function<bool(const std::map<Socket*, int>&)>& done, int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, milliseconds(ms), [&] { return done(told_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Socket*, int> told_;
  std::map<Socket*, Clock::time_point> first_told_;
  int total_ = 0;
};

// The longest time this process's threads were kept from running while a
// test went on: a watcher that should wake every `period` records how late
// it woke, and the test adds the delays it saw itself. A machine
// loaded far beyond its cores stalls threads for many ticks of a test's
// short tick, which is more than the timing of a connection allows.
class StallWatch {
 public:
  explicit StallWatch(milliseconds period)
      : watcher_([this, period] {
          while (!stop_) {
            const auto due = Clock::now() + period;
            std::this_thread::sleep_until(due);
            Note(Clock::now() - due);
          }
        }) {}
  ~StallWatch() {
    stop_ = true;
    watcher_.join();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // A thread was held up for `late` beyond its plan.
  void Note(Clock::duration late) {
    const int64_t ms = std::chrono::duration_cast<milliseconds>(late).count();
    int64_t longest = longest_ms_.load();
    while (ms > longest && !longest_ms_.compare_exchange_weak(longest, ms)) {
    }
  }
  milliseconds Longest() const { return milliseconds(longest_ms_.load()); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> longest_ms_{0};
  std::thread watcher_;  // last: it uses the members above
};

// A peer of the service: `pair.server` is attached, `pair.client` is the far
// end that the test drives.
struct Peer {
  LoopbackPair pair;
  Socket* attached() { return pair.server.get(); }
};

class ActiveSocketServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ThreadLib::Init(97), 0u);
    ASSERT_TRUE(listener_.Create() && listener_.Bind(0) && listener_.Listen());
  }
  void TearDown() override {
    service_.Stop();
    peers_.clear();
    ThreadLib::Shutdown();
  }

  void Start(int64_t tick_ms = ActiveSocketService::kTickMs) {
    service_.SetTickForTesting(tick_ms);
    ASSERT_NE(service_.Start(), 0);
  }

  // A new peer, not attached.
  std::unique_ptr<Peer> Connect() {
    auto peer = std::make_unique<Peer>();
    if (!peer->pair.OpenThrough(&listener_)) return nullptr;
    return peer;
  }

  // A new peer, attached with the drop log as its listener.
  Peer* Attach(ActiveConnection::ReceiveCallback callback = nullptr) {
    std::unique_ptr<Peer> peer = Connect();
    if (!peer) return nullptr;
    if (service_.MESSAGE_ATTACH(peer->attached(), &log_, std::move(callback)) != 1) return nullptr;
    peers_.push_back(std::move(peer));
    return peers_.back().get();
  }

  // Reads bytes at the far end until one arrives that is not `skip`.
  static bool ReadByte(Peer* peer, uint8_t* byte, int seconds) {
    return peer->pair.client.ReceiveExact(byte, 1, seconds);
  }

  platform::TempRoot root_;
  Socket listener_;
  DropLog log_;
  ActiveSocketService service_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

using ActiveSocketServiceConcurrency = ActiveSocketServiceTest;

TEST_F(ActiveSocketServiceConcurrency, FirstBeatCarriesTheOwnIntervalWithinASecond) {
  Start();
  Peer* peer = Attach();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(service_.GetConnectionCount(), 1);
  EXPECT_EQ(service_.GetTarget(), 40);
  const auto attached = Clock::now();
  uint8_t beat = 0;
  ASSERT_TRUE(ReadByte(peer, &beat, 2));
  EXPECT_LT(Clock::now() - attached, milliseconds(1500));
  EXPECT_EQ(beat, 60);
}

TEST_F(ActiveSocketServiceConcurrency, ClosedPeerIsReportedOnceWithItsSocket) {
  Start(20);
  Peer* leaving = Attach();
  Peer* staying = Attach();
  ASSERT_NE(leaving, nullptr);
  ASSERT_NE(staying, nullptr);
  EXPECT_EQ(service_.GetTarget(), 50);
  leaving->pair.client.Close();
  ASSERT_TRUE(log_.WaitForTotal(1, 5000));
  EXPECT_EQ(log_.Told(leaving->attached()), 1);
  EXPECT_EQ(service_.GetConnectionCount(), 1);
  EXPECT_EQ(service_.GetTarget(), 40);
  EXPECT_EQ(service_.MESSAGE_SEND(leaving->attached(), ByteBuffer(std::string_view("x"))), 0);
  EXPECT_FALSE(log_.WaitForTotal(2, 200));  // and only once
  EXPECT_EQ(log_.Told(staying->attached()), 0);
}

TEST_F(ActiveSocketServiceConcurrency, SilentPeerIsDroppedAtTheFifthCheck) {
  constexpr int64_t kTick = 10;
  Start(kTick);
  Peer* silent = Attach();
  Peer* beating = Attach();
  ASSERT_NE(silent, nullptr);
  ASSERT_NE(beating, nullptr);
  const auto attached = Clock::now();
  // The beating peer announces 60 s and beats every 50 ticks.
  auto beats = std::async(std::launch::async, [&] {
    const uint8_t beat = 60;
    while (log_.Total() == 0 && Clock::now() - attached < milliseconds(20000)) {
      if (!beating->pair.client.SendAll(&beat, 1, 1)) return;
      std::this_thread::sleep_for(milliseconds(50 * kTick));
    }
  });
  ASSERT_TRUE(log_.WaitForTotal(1, 20000));
  const auto dropped_after = Clock::now() - attached;
  beats.get();
  EXPECT_EQ(log_.Told(silent->attached()), 1);
  EXPECT_EQ(log_.Told(beating->attached()), 0);
  // Checks at 30, 60, 90, 120 and 150 ticks; ticks are never early.
  EXPECT_GE(dropped_after, milliseconds(149 * kTick));
  EXPECT_EQ(service_.GetConnectionCount(), 1);
}

TEST_F(ActiveSocketServiceConcurrency, SendFramesTheBodyAndRefusesUnknownSockets) {
  Start();
  Peer* peer = Attach();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(service_.MESSAGE_SEND(peer->attached(), ByteBuffer(std::string_view("push"))), 1);
  EXPECT_EQ(service_.MESSAGE_SEND(peer->attached(), ByteBuffer()), 1);
  // Beats may come before, between or after the frames.
  std::string frames;
  while (frames.size() < 14) {
    uint8_t byte = 0;
    ASSERT_TRUE(ReadByte(peer, &byte, 5));
    if (byte < ActiveConnection::kMessageMarker && (frames.empty() || frames.size() == 9)) continue;
    frames.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(frames, std::string("\xFA\x04\x00\x00\x00push\xFA\x00\x00\x00\x00", 14));
  Socket stranger;
  EXPECT_EQ(service_.MESSAGE_SEND(&stranger, ByteBuffer(std::string_view("x"))), 0);
  EXPECT_EQ(service_.MESSAGE_SEND(nullptr, ByteBuffer(std::string_view("x"))), 0);
  EXPECT_EQ(service_.MESSAGE_ATTACH(nullptr, &log_), 0);
  EXPECT_EQ(service_.MESSAGE_ATTACH(peer->attached(), &log_), 0);  // attached already
  const ByteBuffer too_long(ActiveConnection::kMaxMessageLength + 1);
  EXPECT_EQ(service_.MESSAGE_SEND(peer->attached(), too_long), 0);
  EXPECT_EQ(service_.GetConnectionCount(), 1);  // refused, not dropped
}

TEST_F(ActiveSocketServiceConcurrency, ReceivedFramesReachTheCallbackAndOversizeDrops) {
  Start(20);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> bodies;
  auto callback = [&](ByteBuffer* body) {
    std::lock_guard<std::mutex> lock(mutex);
    bodies.emplace_back(body->View());
    arrived.notify_all();
  };
  Peer* peer = Attach(callback);
  ASSERT_NE(peer, nullptr);
  const std::string wire = std::string("\x3c\xFA\x05\x00\x00\x00hello\x3c\xFB\x00\x00\x00\x00", 17);
  ASSERT_TRUE(peer->pair.client.SendAll(wire.data(), wire.size(), 5));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, milliseconds(5000), [&] { return bodies.size() == 2; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"hello", ""}));
  }
  // A frame that announces more than the limit ends the connection.
  const std::string oversize = std::string("\xFA\x01\x00\x10\x00", 5);
  ASSERT_TRUE(peer->pair.client.SendAll(oversize.data(), oversize.size(), 5));
  ASSERT_TRUE(log_.WaitForTotal(1, 5000));
  EXPECT_EQ(log_.Told(peer->attached()), 1);
}

TEST_F(ActiveSocketServiceConcurrency, DetachClosesWithoutTellingItsListener) {
  Start(20);
  Peer* peer = Attach();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(service_.MESSAGE_DETACH(peer->attached(), &log_), 1);
  EXPECT_EQ(service_.GetConnectionCount(), 0);
  EXPECT_FALSE(peer->attached()->IsValid());  // closed
  EXPECT_EQ(service_.MESSAGE_DETACH(peer->attached(), &log_), 0);
  EXPECT_EQ(service_.MESSAGE_DETACH(nullptr, &log_), 0);
  EXPECT_FALSE(log_.WaitForTotal(1, 100));
  // The far end sees the close once the beats before it are read.
  uint8_t byte;
  while (peer->pair.client.ReceiveExact(&byte, 1, 5)) {
  }
  EXPECT_EQ(peer->pair.client.GetLastError(), 0);
}

// A listener that, like the console's session links, takes its own lock
// when told and around its detach.
class LockingListener : public DropLog {
 public:
  int OnUpdate(ListenerList* list, void* argument) override {
    std::lock_guard<std::mutex> lock(own_lock);
    return DropLog::OnUpdate(list, argument);
  }
  std::mutex own_lock;
};

TEST_F(ActiveSocketServiceConcurrency, ListenerMayHoldItsLockAroundDetachWhileDropsComeIn) {
  Start(5);
  LockingListener listener;
  auto round = std::async(std::launch::async, [&]() -> std::string {
    for (int i = 0; i < 30; ++i) {
      std::unique_ptr<Peer> kept = Connect();
      std::unique_ptr<Peer> dropped = Connect();
      if (!kept || !dropped) return "connect failed in round " + std::to_string(i);
      if (!service_.MESSAGE_ATTACH(kept->attached(), &listener) ||
          !service_.MESSAGE_ATTACH(dropped->attached(), &listener)) {
        return "attach failed in round " + std::to_string(i);
      }
      dropped->pair.client.Close();
      std::this_thread::sleep_for(milliseconds(i % 7));
      {
        std::lock_guard<std::mutex> lock(listener.own_lock);
        if (service_.MESSAGE_DETACH(kept->attached(), &listener) != 1) {
          return "detach failed in round " + std::to_string(i);
        }
      }
      if (!listener.WaitForTotal(i + 1, 5000)) return "drop not told in round " + std::to_string(i);
      // The service is done with the socket once it told or detached.
    }
    return "";
  });
  ASSERT_EQ(round.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
  EXPECT_EQ(round.get(), "");
  // The listener lives on this stack: nothing may reach it after the test.
  service_.Stop();
  EXPECT_EQ(listener.Total(), 30);
}

TEST_F(ActiveSocketServiceConcurrency, StuckPeerDoesNotHoldTheOthersBeats) {
  Start();
  std::unique_ptr<Peer> stuck = Connect();
  ASSERT_NE(stuck, nullptr);
  // The far end never reads: fill the way to it first.
  const std::string block(1 << 16, 'x');
  while (stuck->attached()->Send(block.data(), block.size(), 0) > 0) {
  }
  ASSERT_EQ(service_.MESSAGE_ATTACH(stuck->attached(), &log_), 1);
  peers_.push_back(std::move(stuck));
  Peer* other = Attach();
  ASSERT_NE(other, nullptr);
  uint8_t beat = 0;
  ASSERT_TRUE(ReadByte(other, &beat, 3));
  EXPECT_EQ(beat, 60);
  EXPECT_EQ(service_.GetConnectionCount(), 2);  // a full buffer is no failure
  EXPECT_EQ(log_.Total(), 0);
}

TEST_F(ActiveSocketServiceConcurrency, StopTellsEveryListenerAndRefusesAfterwards) {
  Start(20);
  constexpr int kPeers = 25;
  for (int i = 0; i < kPeers; ++i) ASSERT_NE(Attach(), nullptr);
  EXPECT_EQ(service_.GetTarget(), 240);
  EXPECT_EQ(service_.Stop(), 1);
  EXPECT_EQ(log_.Total(), kPeers);
  for (auto& peer : peers_) EXPECT_EQ(log_.Told(peer->attached()), 1);
  EXPECT_EQ(service_.GetConnectionCount(), 0);
  std::unique_ptr<Peer> late = Connect();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(service_.MESSAGE_ATTACH(late->attached(), &log_), 0);
  EXPECT_EQ(service_.MESSAGE_SEND(peers_[0]->attached(), ByteBuffer(std::string_view("x"))), 0);
  EXPECT_EQ(service_.MESSAGE_DETACH(peers_[0]->attached(), &log_), 0);
}

TEST_F(ActiveSocketServiceConcurrency, RandomDisconnectsWhileSendsAndBeatsRunNeverFreeze) {
  constexpr int64_t kTickMs = 5;
  // A stall this long (20 ticks) is far beyond what a machine with cores to
  // spare shows, and a fifth of the silence that kills a beating peer.
  constexpr int64_t kExcusedStallMs = 20 * kTickMs;
  constexpr auto kBeatEvery = milliseconds(10 * kTickMs);
  constexpr int kPeers = 300;
  Start(kTickMs);
  // The far ends beat from before their attach on (the beats wait in the
  // sockets), so that no session falls silent while the others attach.
  for (int i = 0; i < kPeers; ++i) {
    peers_.push_back(Connect());
    ASSERT_NE(peers_.back(), nullptr);
  }
  // Attached only at the end, it is beaten from the start like the others.
  std::unique_ptr<Peer> fresh = Connect();
  ASSERT_NE(fresh, nullptr);
  std::vector<Socket*> sockets, far_ends;
  for (auto& peer : peers_) {
    sockets.push_back(peer->attached());
    far_ends.push_back(&peer->pair.client);
  }
  far_ends.push_back(&fresh->pair.client);
  StallWatch stalls{milliseconds(kTickMs)};
  std::atomic<bool> pushing{true}, beating{true};
  // Two pushers send to random sessions; readers at the far ends keep the
  // ways open and beat, and the closer ends sessions at random moments,
  // from the far end, by detaching, or by closing the session socket under
  // the service.
  auto pusher = [&](unsigned seed) {
    std::mt19937 random(seed);
    const ByteBuffer body(std::string_view("status update"));
    int sent = 0;
    while (pushing) sent += service_.MESSAGE_SEND(sockets[random() % sockets.size()], body);
    return sent;
  };
  auto reader = [&](size_t first) {
    std::vector<char> buffer(4096);
    auto next_beat = Clock::now();
    auto last_beat = next_beat;
    while (beating) {
      // The far ends beat too (every 10 ticks), or they would fall silent.
      const auto now = Clock::now();
      const bool beat = now >= next_beat;
      if (beat) {
        next_beat += kBeatEvery;
        stalls.Note(now - last_beat - kBeatEvery);
        last_beat = now;
      }
      for (size_t i = first; i < far_ends.size(); i += 4) {
        far_ends[i]->Receive(buffer.data(), buffer.size(), 0);
        const uint8_t interval = 60;
        if (beat) far_ends[i]->Send(&interval, 1, 0);
      }
    }
  };
  std::vector<std::future<void>> readers;
  for (size_t first = 0; first < 4; ++first)
    readers.push_back(std::async(std::launch::async, reader, first));
  std::vector<std::future<int>> pushers;
  // A test that ends early still lets its threads go.
  struct LetGo {
    std::atomic<bool>& pushing;
    std::atomic<bool>& beating;
    ~LetGo() { pushing = beating = false; }
  } let_go{pushing, beating};
  for (Socket* socket : sockets) ASSERT_EQ(service_.MESSAGE_ATTACH(socket, &log_), 1);
  for (unsigned seed : {1u, 2u}) pushers.push_back(std::async(std::launch::async, pusher, seed));
  std::mt19937 random(7);
  std::vector<int> order(kPeers);
  for (int i = 0; i < kPeers; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  constexpr int kEnded = 200;
  // How often each ended session must be told: once, or never when its
  // detach found it.
  std::vector<int> expected(kEnded, 1);
  std::vector<Clock::time_point> ended_at(kEnded);
  int detached = 0;
  auto closing = std::async(std::launch::async, [&] {
    for (int n = 0; n < kEnded; ++n) {
      Peer* peer = peers_[order[n]].get();
      ended_at[n] = Clock::now();
      switch (n % 3) {
        case 0:
          peer->pair.client.Close();
          break;
        case 1:
          expected[n] = 1 - service_.MESSAGE_DETACH(peer->attached(), &log_);
          detached += 1 - expected[n];
          break;
        case 2:
          peer->attached()->Close();
          break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
  });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "frozen";
  closing.get();
  auto told_of = [&](const std::map<Socket*, int>& told, int n) {
    auto found = told.find(peers_[order[n]]->attached());
    return found != told.end() ? found->second : 0;
  };
  EXPECT_TRUE(log_.WaitFor(
      [&](const std::map<Socket*, int>& told) {
        for (int n = 0; n < kEnded; ++n) {
          if (told_of(told, n) < expected[n]) return false;
        }
        return true;
      },
      20000))
      << log_.Total() << " told";
  // How far behind the service itself fell: the longest time from ending a
  // session under it to its report, which takes a tick or two when the
  // service's threads get the processor.
  for (int n = 0; n < kEnded; ++n) {
    const Clock::time_point told_at = log_.FirstTold(peers_[order[n]]->attached());
    if (n % 3 != 1 && told_at != Clock::time_point()) stalls.Note(told_at - ended_at[n]);
  }
  pushing = false;
  int sent = 0;
  for (auto& p : pushers) sent += p.get();
  EXPECT_GT(sent, 0);

  // Everyone ended is reported as expected; the rest still beat and stay.
  // A machine so busy that this process or the service fell many ticks
  // behind may keep a survivor's beats from the service long enough that it
  // is right to drop it for silence; only then is a survivor's drop
  // accepted, and it is still reported once.
  const std::map<Socket*, int> told = log_.All();
  const bool stalled = stalls.Longest() >= milliseconds(kExcusedStallMs);
  int survivors_dropped = 0;
  for (int n = 0; n < kPeers; ++n) {
    const int times = told_of(told, n);
    if (n < kEnded) {
      EXPECT_EQ(times, expected[n]) << n;
    } else if (stalled) {
      EXPECT_LE(times, 1) << n;
      survivors_dropped += times;
    } else {
      EXPECT_EQ(times, 0) << n << ", with stalls of at most " << stalls.Longest().count() << " ms";
    }
  }
  // Asked afresh: a stall since may have dropped more survivors.
  if (stalls.Longest() >= milliseconds(kExcusedStallMs)) {
    EXPECT_LE(service_.GetConnectionCount(), kPeers - kEnded - survivors_dropped);
  } else {
    EXPECT_EQ(service_.GetConnectionCount(), kPeers - kEnded);
  }
  ASSERT_EQ(service_.MESSAGE_ATTACH(fresh->attached(), &log_), 1);
  EXPECT_EQ(service_.MESSAGE_SEND(fresh->attached(), ByteBuffer(std::string_view("after"))), 1);
  EXPECT_EQ(service_.Stop(), 1);
  beating = false;
  for (auto& r : readers) r.get();
  // Whatever the load, every session but those detached is told exactly
  // once by the end of the stop.
  for (const auto& [socket, times] : log_.All()) EXPECT_EQ(times, 1);
  EXPECT_EQ(log_.Total(), kPeers - detached + 1);
}

// Raises the soft descriptor limit to `wanted` if the hard limit allows.
bool RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(ActiveSocketServiceTest, TwoThousandConnectionsOnOneService) {
  constexpr int kPeers = 2000;
  if (!RaiseDescriptorLimit(2 * kPeers + 256)) GTEST_SKIP() << "descriptor limit too low";
  Start();
  for (int i = 0; i < kPeers; ++i) ASSERT_NE(Attach(), nullptr) << i;
  EXPECT_EQ(service_.GetConnectionCount(), kPeers);
  EXPECT_EQ(service_.GetTarget(), 240);
  // Every session gets its first beat.
  for (auto& peer : peers_) {
    uint8_t beat = 0;
    ASSERT_TRUE(ReadByte(peer.get(), &beat, 5));
    EXPECT_EQ(beat, 60);
  }
  // Sessions above descriptor 1024 are watched like the others.
  Peer* last = peers_.back().get();
  last->pair.client.Close();
  ASSERT_TRUE(log_.WaitForTotal(1, 5000));
  EXPECT_EQ(log_.Told(last->attached()), 1);
  EXPECT_EQ(service_.Stop(), 1);
  EXPECT_EQ(log_.Total(), kPeers);
}

}  // namespace
