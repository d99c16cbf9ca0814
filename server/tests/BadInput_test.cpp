// vrn under bad input: on its client ports (5000, 5020) and its management
// port (5010), thousands of connections that send random bytes, wrong
// version words, huge or cut lengths and cut headers, and a few that stay
// silent or stop in the middle of a header, while a well-behaved client
// keeps logging in. Every login must be answered throughout, and once the
// bad connections are gone the server's descriptors and threads must be
// back where they were.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "accounts/AccountEntry.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ServerSettings.h"
#include "foundation/Socket.h"
#include "platform/Registry.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/ClientProtocol.h"
#include "server/ManagementService.h"
#include "server/NetworkService.h"
#include "server/tests/support/LoginTesting.h"

namespace {

constexpr int64_t kTimeoutMs = platform::kTestPatienceMs;
// Rounds of bad connections per attacking thread and port; each round makes
// one connection of every kind.
constexpr int kRounds = 30;
constexpr int kAttackers = 4;
// Connections held open and silent (or stopped inside a header) per port,
// well below the request workers' pool, which each of them holds for the
// request time-out.
constexpr int kHeldPerPort = 8;

// The threads of a process (/proc), -1 when unknown.
long ThreadCount(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      long n = -1;
      status >> n;
      return n;
    }
    std::getline(status, key);
  }
  return -1;
}

// The descriptors of a process by kind ("socket", "anon_inode", a path).
std::map<std::string, long> DescriptorKinds(long pid) {
  std::map<std::string, long> kinds;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    ++kinds[target.substr(0, target.find(':'))];
  }
  return kinds;
}

std::string Describe(const std::map<std::string, long>& kinds) {
  std::string out;
  for (const auto& [kind, n] : kinds) out += kind + " " + std::to_string(n) + "; ";
  return out;
}

// Descriptors other than the threads' own wait descriptors (eventfds, one
// for each thread that has waited on a socket, kept while the thread lives).
long ConnectionDescriptors(const std::map<std::string, long>& kinds) {
  long n = 0;
  for (const auto& [kind, count] : kinds) {
    if (kind != "anon_inode") n += count;
  }
  return n;
}

std::string Words(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) {
    uint8_t b[4];
    StoreLittleEndian32(b, w);
    out.append(reinterpret_cast<const char*>(b), 4);
  }
  return out;
}

// One bad connection: sends `bytes`, then, when `linger_seconds` is not 0,
// waits that long for the first bytes of an answer, then closes.
void SendAndClose(int port, const std::string& bytes, int linger_seconds) {
  Socket socket;
  if (!socket.Connect("127.0.0.1", port)) return;
  socket.SendAll(bytes.data(), bytes.size(), 2);
  if (linger_seconds > 0) {
    char sink[256];
    socket.Receive(sink, sizeof sink, linger_seconds);
  }
  socket.Close();
}

// The kinds of bad connection, for a port whose protocol speaks `word`.
std::vector<std::pair<std::string, int>> BadInputs(uint32_t word, uint32_t type, std::mt19937& random) {
  std::string noise(1 + random() % 48, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  return {
      {noise, 0},
      {Words({0, type, 0}), 1},
      {Words({0x12000004, type, 4}), 1},           // bad checksum
      {Words({0x32000005, type, 4}), 1},           // another product
      {Words({0x12010004, type, 4}), 1},           // 2.1: newer
      {Words({0x11050007, type, 4}), 1},           // 1.5: older
      {Words({0xFFFFFFFF, type, 0xFFFFFFFF}), 1},
      {Words({word, type, 0xFFFFFFF0}) + std::string(64, 'x'), 1},  // huge
      {Words({word, type, 1000}) + std::string(10, 'x'), 0},        // cut body
      {Words({word, type}).substr(0, 7), 0},                        // cut header
      {Words({word, 999999, 12}) + std::string(12, 'y'), 1},        // unknown type
  };
}

class ServerBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                         platform::kRegistryReadWrite),
              platform::RegistryStatus::kOk);
    ServerSettings settings;
    settings.account_directory = String(root_.path() + "/accounts/");
    settings.log_directory = String(root_.path() + "/logs/");
    settings.root_password = "secret";
    ASSERT_EQ(settings.Save(), 1);
    std::filesystem::create_directories(root_.path() + "/logs");
    std::filesystem::create_directories(root_.path() + "/accounts");
    AccountDatabase database;
    ASSERT_EQ(database.Open("vrnacc", settings.account_directory), 1);
    AccountEntry alice;
    alice.SetUserName("alice");
    alice.SetPassword("pw");
    TaggedRecord record;
    alice.ToTaggedRecord(record);
    ASSERT_EQ(database.Insert(record), 1);
  }

  platform::TempRoot root_;
};

TEST_F(ServerBadInputTest, WellBehavedClientIsAnsweredAndResourcesComeBack) {
  platform::ChildProcess vrn;
  ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {"-debug"}));
  ASSERT_TRUE(vrn.WaitForLine("Service Init Done ...", kTimeoutMs)) << vrn.Output();
  {
    LoginClient first;
    ASSERT_NE(first.LogIn(LoginRecord("alice", "pw")), 0u);
  }
  // What the server holds when one session came and went.
  const std::map<std::string, long> descriptors = DescriptorKinds(vrn.pid());
  ASSERT_FALSE(descriptors.empty());
  const long threads = ThreadCount(vrn.pid());

  const struct {
    int port;
    uint32_t word;
    uint32_t type;
  } ports[] = {
      {NetworkService::kNetworkPort, kClientProtocolWord, kRequestSessionLogin},
      {NetworkService::kAccountPort, kClientProtocolWord, kRequestStatusLookup},
      {ManagementService::kPort, kManagementProtocolWord, 20000},
  };

  // Held connections: silent ones, and ones stopped inside a header.
  std::vector<std::unique_ptr<Socket>> held;
  for (const auto& p : ports) {
    for (int i = 0; i < kHeldPerPort; ++i) {
      auto socket = std::make_unique<Socket>();
      if (!socket->Connect("127.0.0.1", p.port)) continue;
      if (i % 2 == 1) socket->SendAll(Words({p.word}).data(), 6, 2);
      held.push_back(std::move(socket));
    }
  }

  std::atomic<bool> attacking{true};
  std::vector<std::thread> attackers;
  for (int t = 0; t < kAttackers; ++t) {
    attackers.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t * 7919 + 1));
      for (int round = 0; round < kRounds; ++round) {
        for (const auto& p : ports) {
          for (const auto& [bytes, linger] : BadInputs(p.word, p.type, random)) {
            SendAndClose(p.port, bytes, linger);
          }
        }
      }
    });
  }
  std::thread watcher([&] {
    for (auto& a : attackers) a.join();
    attacking = false;
  });

  // The well-behaved client logs in again and again while the attack runs;
  // each new session replaces the one before.
  int logins = 0;
  std::string refused;
  std::unique_ptr<LoginClient> session;
  while ((attacking || logins < 3) && refused.empty()) {
    auto next = std::make_unique<LoginClient>();
    uint32_t status = 0;
    TaggedRecord reply;
    if (!next->Begin() || !next->SendLogin(LoginRecord("alice", "pw")) ||
        !next->ReceiveReply(status, reply) || status != 1) {
        refused = "login " + std::to_string(logins) + ": status " + std::to_string(status) +
                ", ErrorCode " + std::to_string(reply.GetInt(kErrorCodeKey, -1)) + "\n" +
                vrn.Output();
    }
    session = std::move(next);
    ++logins;
    // The debug run prints a few lines for each login.
    vrn.Drain();
  }
  watcher.join();
  EXPECT_EQ(refused, "");
  session.reset();
  held.clear();

  // Nothing of the connections stays, and no thread holds more than its
  // one wait descriptor.
  std::map<std::string, long> now;
  EXPECT_TRUE(platform::WaitUntil([&] {
    now = DescriptorKinds(vrn.pid());
    return ConnectionDescriptors(now) <= ConnectionDescriptors(descriptors) &&
           now["anon_inode"] <= ThreadCount(vrn.pid());
  })) << Describe(now) << "before: " << Describe(descriptors);
  EXPECT_TRUE(platform::WaitUntil([&] { return ThreadCount(vrn.pid()) <= threads; }))
      << ThreadCount(vrn.pid()) << " threads, " << threads << " before";
  {
    LoginClient last;
    EXPECT_NE(last.LogIn(LoginRecord("alice", "pw")), 0u);
  }
  EXPECT_TRUE(vrn.Interrupt());
  EXPECT_EQ(vrn.Wait(kTimeoutMs), 0) << vrn.Output();
}

}  // namespace
