// vrn soaked: for a bounded time many clients log in, change their status,
// subscribe to each other and drop their sessions at random: with a clean
// logout (status offline, then the close), an abrupt close, or silently
// (the connection stays open and the client never speaks on it again), and
// users log in again while an older session of theirs is still open.
// Afterwards the server's picture matches the sessions still held: every
// user whose latest session is open is online and every other user is
// offline, the server counts exactly the session connections still open,
// and once those close no thread or descriptor of the load is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/ProcessResources.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/network/ClientProtocol.h"
#include "server/testing/LoginTesting.h"
#include "server/testing/ProtocolClient.h"
#include "server/tests/support/ServerRoot.h"

namespace {

constexpr int64_t kPatienceMs = platform::kTestPatienceMs;
// The stop stores every status change of the load first, which on a busy
// machine takes a while.
constexpr int64_t kStopPatienceMs = 3 * platform::kTestPatienceMs;
constexpr int kClients = 12;
constexpr int kUsersPerClient = 4;
constexpr int64_t kSoakMs = 15000;
// Sessions one client keeps open at most, and of them silent ones.
constexpr size_t kMaxSessions = 10;
constexpr size_t kMaxSilent = 3;
// A beat byte (below the framed-message marker) and how often the clients
// send one on each live session.
constexpr char kBeat = 40;
constexpr int64_t kBeatMs = 2000;
constexpr int kProbeAttempts = 50;
constexpr int kProbeRetryMs = 200;
constexpr char kServer[] = "127.0.0.1";
constexpr char kPassword[] = "pw";
constexpr char kProbe[] = "probe";

std::string UserName(int client, int user) {
  return "soak" + std::to_string(client * kUsersPerClient + user);
}

// One session connection the load holds.
struct Session {
  std::unique_ptr<LoginClient> client;
  uint32_t key = 0;
  bool silent = false;  // dropped silently: never used again
};

// One client thread of the load with the users it alone logs in. Each
// user's current session is the last one that logged in; older ones stay
// open until the client closes them.
class SoakClient {
 public:
  explicit SoakClient(int index)
      : index_(index), random_(static_cast<unsigned>(index * 104729 + 7)) {
    for (int u = 0; u < kUsersPerClient; ++u) users_.push_back({UserName(index, u), nullptr});
  }

  // Runs random steps until `stop`: empty, or the first thing that went
  // wrong.
  std::string Run(const std::atomic<bool>& stop) {
    auto last_beat = std::chrono::steady_clock::now();
    while (!stop && failure_.empty()) {
      Step();
      Drain();
      if (std::chrono::steady_clock::now() - last_beat > std::chrono::milliseconds(kBeatMs)) {
        Beat();
        last_beat = std::chrono::steady_clock::now();
      }
    }
    return failure_;
  }

  // The users whose current session is open, and the sessions open.
  std::vector<std::string> Online() const {
    std::vector<std::string> online;
    for (const User& u : users_) {
      if (u.current != nullptr) online.push_back(u.name);
    }
    return online;
  }
  std::vector<std::string> Offline() const {
    std::vector<std::string> offline;
    for (const User& u : users_) {
      if (u.current == nullptr) offline.push_back(u.name);
    }
    return offline;
  }
  size_t OpenSessions() const { return sessions_.size(); }
  size_t SilentSessions() const {
    return std::count_if(sessions_.begin(), sessions_.end(),
                         [](const auto& s) { return s->silent; });
  }
  void CloseAll() {
    sessions_.clear();
    for (User& u : users_) u.current = nullptr;
  }

 private:
  struct User {
    std::string name;
    Session* current;
  };

  void Step() {
    User& user = users_[random_() % users_.size()];
    const bool live = user.current != nullptr && !user.current->silent;
    const unsigned roll = random_() % 100;
    if (roll < 25 || user.current == nullptr) {
      if (sessions_.size() < kMaxSessions) LogIn(user);
    } else if (roll < 50 && live) {
      const Answer answer = client_.UpdateStatus(user.name, user.current->key, 2 + random_() % 3,
                                                 "label " + std::to_string(roll));
      if (!answer.Succeeded()) Fail("status update of " + user.name, answer);
    } else if (roll < 68 && live) {
      const std::string watchee = UserName(random_() % kClients, random_() % kUsersPerClient);
      const Answer answer =
          client_.Subscribe(watchee + "!" + kServer + ";" + user.name + "!" + kServer, nullptr);
      if (!answer.Succeeded()) Fail("subscription of " + user.name + " to " + watchee, answer);
    } else if (roll < 76 && live) {
      // A clean logout: offline first, then the session closes.
      const Answer answer = client_.UpdateStatus(user.name, user.current->key, 0);
      if (!answer.Succeeded()) Fail("logout of " + user.name, answer);
      Close(user.current);
    } else if (roll < 86 && live) {
      Close(user.current);  // abrupt: no word to the server
    } else if (roll < 90 && live && SilentSessions() < kMaxSilent) {
      user.current->silent = true;
    } else {
      // An older session, replaced by a later login, closes.
      for (auto& s : sessions_) {
        bool current = false;
        for (const User& u : users_) current = current || u.current == s.get();
        if (!current && !s->silent) {
          Close(s.get());
          break;
        }
      }
    }
  }

  void LogIn(User& user) {
    auto session = std::make_unique<Session>();
    session->client = std::make_unique<LoginClient>();
    uint32_t status = 0;
    TaggedRecord reply;
    if (!session->client->Begin() ||
        !session->client->SendLogin(LoginRecord(user.name.c_str(), kPassword)) ||
        !session->client->ReceiveReply(status, reply) || status != 1) {
      failure_ = "login of " + user.name + ": status " + std::to_string(status) + ", ErrorCode " +
                 std::to_string(reply.GetInt(kErrorCodeKey, -1));
      return;
    }
    session->key = reply.GetUInt("SessionKey");
    user.current = session.get();
    sessions_.push_back(std::move(session));
  }

  void Close(Session* session) {
    for (User& u : users_) {
      if (u.current == session) u.current = nullptr;
    }
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [&](const auto& s) { return s.get() == session; }),
                    sessions_.end());
  }

  // Reads what the server sent on the live sessions (beats and pushes), so
  // that no live session's connection backs up.
  void Drain() {
    char sink[4096];
    for (auto& s : sessions_) {
      if (s->silent) continue;
      while (s->client->socket().Receive(sink, sizeof sink, 0) > 0) {
      }
    }
  }

  void Beat() {
    for (auto& s : sessions_) {
      if (!s->silent) s->client->socket().SendAll(&kBeat, 1, 1);
    }
  }

  void Fail(const std::string& what, const Answer& answer) {
    failure_ = what + ": answered " + std::to_string(answer.answered) + ", status " +
               std::to_string(answer.status) + ", ErrorCode " + std::to_string(answer.ErrorCode());
  }

  const int index_;
  std::mt19937 random_;
  const ProtocolClient client_;
  std::vector<User> users_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::string failure_;
};

// Reads a child's output on a thread of its own while it lives, so that a
// server that prints a line for every push never blocks on a full pipe;
// meanwhile nobody else may use the child.
class OutputDrain {
 public:
  explicit OutputDrain(platform::ChildProcess& child)
      : thread_([this, &child] {
          while (!stop_ && child.Wait(kDrainMs) == platform::ChildProcess::kStillRunning) {
          }
        }) {}
  ~OutputDrain() {
    stop_ = true;
    thread_.join();
  }
  OutputDrain(const OutputDrain&) = delete;
  OutputDrain& operator=(const OutputDrain&) = delete;

 private:
  static constexpr int64_t kDrainMs = 100;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    std::vector<std::string> users = {kProbe};
    for (int c = 0; c < kClients; ++c) {
      for (int u = 0; u < kUsersPerClient; ++u) users.push_back(UserName(c, u));
    }
    // The log's login lines carry the server's count of sessions.
    ASSERT_EQ(PrepareServerRoot(root_.path(), users, kPassword, 1), "");
  }

  // The status others see of `user`; -1 when the lookup was not answered.
  static int32_t StatusOf(const std::string& user) {
    TaggedRecord body;
    body.SetString("RequesteeUserName", String(user));
    body.SetString("RequesteeServerName", kServer);
    body.SetString("RequesterUserName", kProbe);
    body.SetString("RequesterServerName", kServer);
    const Answer answer = ProtocolClient().Request(kRequestStatusLookup, body);
    return answer.Succeeded() ? answer.record.GetInt("UserStatus", -1) : -1;
  }

  // The session counts of the probe's successful logins in the log, in
  // their order.
  std::vector<long> ProbeLoginTotals() const {
    const std::string tail = std::string(", ") + kServer + ", " + kProbe + ", , , ";
    std::vector<long> totals;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(root_.path() + "/logs", error)) {
      std::ifstream in(file.path());
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t at = line.find(", SESSIONLOGIN, SUCCESS, ");
        if (at == std::string::npos || line.size() < tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
          continue;
        }
        totals.push_back(std::atol(line.c_str() + at + std::strlen(", SESSIONLOGIN, SUCCESS, ")));
      }
    }
    return totals;
  }

  platform::TempRoot root_;
};

TEST_F(SoakTest, OnlineUsersAndSessionCountMatchTheSessionsHeldAndNothingLeaks) {
  platform::ChildProcess vrn;
  ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {"-debug"}));
  ASSERT_TRUE(vrn.WaitForLine("Service Init Done ...", kPatienceMs)) << vrn.Output();
  {
    LoginClient first;
    ASSERT_NE(first.LogIn(LoginRecord(kProbe, kPassword)), 0u);
  }
  ASSERT_TRUE(platform::WaitUntil([&] { return StatusOf(kProbe) == 0; }));
  // What the server holds when one session came and went.
  const int pid = vrn.pid();
  const platform::Holdings before = platform::HoldingsOf(pid);
  auto drain = std::make_unique<OutputDrain>(vrn);

  std::vector<std::unique_ptr<SoakClient>> clients;
  for (int c = 0; c < kClients; ++c) clients.push_back(std::make_unique<SoakClient>(c));
  std::vector<std::string> failures(kClients);
  std::atomic<bool> stop{false};
  {
    std::vector<std::thread> load;
    for (int c = 0; c < kClients; ++c)
      load.emplace_back([&, c] { failures[c] = clients[c]->Run(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(kSoakMs));
    stop = true;
    for (std::thread& t : load) t.join();
  }
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], "") << "client " << c;

  // Every user whose latest session is open (silent ones too: the server
  // cannot tell those from idle ones yet) is online, every other offline.
  std::vector<std::string> online, offline;
  size_t open = 0, silent = 0;
  for (const auto& c : clients) {
    for (const std::string& u : c->Online()) online.push_back(u);
    for (const std::string& u : c->Offline()) offline.push_back(u);
    open += c->OpenSessions();
    silent += c->SilentSessions();
  }
  ASSERT_FALSE(online.empty());
  ASSERT_FALSE(offline.empty());
  std::string wrong;
  EXPECT_TRUE(platform::WaitUntil([&] {
    wrong.clear();
    for (const std::string& u : online) {
      const int32_t status = StatusOf(u);
      if (status < 2 || status > 4) wrong += u + " " + std::to_string(status) + " (online); ";
    }
    for (const std::string& u : offline) {
      if (StatusOf(u) != 0) wrong += u + " " + std::to_string(StatusOf(u)) + " (offline); ";
    }
    return wrong.empty();
  })) << wrong;

  // The server counts the open sessions: each probe login (the probe's
  // earlier sessions stay open, replaced) reports them and itself, once the
  // drops still under way are done.
  std::vector<std::unique_ptr<LoginClient>> probes;
  long total = -1;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    probes.push_back(std::make_unique<LoginClient>());
    ASSERT_NE(probes.back()->LogIn(LoginRecord(kProbe, kPassword)), 0u);
    std::vector<long> totals;
    // The first probe login of all came before the load.
    ASSERT_TRUE(platform::WaitUntil([&] {
      totals = ProbeLoginTotals();
      return totals.size() >= probes.size() + 1;
    }));
    total = totals.back();
    if (total == static_cast<long>(open + probes.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbeRetryMs));
  }
  EXPECT_EQ(total, static_cast<long>(open + probes.size()))
      << open << " sessions open (" << silent << " of them silent), " << probes.size() << " probes";

  // Once every session closes, the server holds what it held before.
  for (auto& c : clients) c->CloseAll();
  probes.clear();
  EXPECT_EQ(platform::WaitUntilBackTo(pid, before), "");
  EXPECT_TRUE(
      platform::WaitUntil([&] { return StatusOf(kProbe) == 0 && StatusOf(online.front()) == 0; }));
  drain.reset();
  EXPECT_TRUE(vrn.Interrupt());
  EXPECT_EQ(vrn.Wait(kStopPatienceMs), 0) << vrn.Output();
}

}  // namespace
