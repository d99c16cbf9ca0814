// vrn under bad input: on its client ports (5000, 5020) and its management
// port (5010), thousands of connections that send random bytes, wrong
// version words, huge or cut lengths and cut headers, and a few that stay
// silent or stop in the middle of a header, while a well-behaved client
// keeps logging in. Every login must be answered throughout, and once the
// bad connections are gone the server's descriptors and threads must be
// back where they were, and its memory must not grow from one round of bad
// input to the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ProtocolVersion.h"
#include "platform/testing/BadInput.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/ProcessResources.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/management/ManagementService.h"
#include "server/network/ClientProtocol.h"
#include "server/network/NetworkService.h"
#include "server/testing/LoginTesting.h"
#include "server/tests/support/ServerRoot.h"

namespace {

constexpr int64_t kTimeoutMs = platform::kTestPatienceMs;
// Rounds of bad connections per attacking thread and port; each round makes
// one connection of every kind.
constexpr int kRounds = 30;
constexpr int kAttackers = 4;
// Connections held open and silent (or stopped inside a header) per port.
// One stopped inside a header holds a request worker for the request
// time-out, so they stay well below the workers' pool (silent ones wait
// without a worker; NetworkService_test floods those).
constexpr int kHeldPerPort = 8;
// Rounds of the whole attack: the first one warms the allocator up, the
// memory of the later ones is compared with what the first one left.
constexpr int kAttackRounds = 3;

class ServerBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    ASSERT_EQ(PrepareServerRoot(root_.path(), {"alice"}, "pw"), "");
  }

  // One round of the attack while the well-behaved client logs in again
  // and again (each new session replacing the one before): empty, or what
  // went wrong with a login.
  static std::string AttackWhileLoggingIn(platform::ChildProcess& vrn) {
    const std::vector<platform::BadInputPort> ports = {
        {NetworkService::kNetworkPort, kClientProtocolWord, kRequestSessionLogin, {}},
        {NetworkService::kAccountPort, kClientProtocolWord, kRequestStatusLookup, {}},
        {ManagementService::kPort, kManagementProtocolWord, 20000, {}},
    };
    auto held = platform::HoldConnections(ports, kHeldPerPort);
    platform::BadInputAttack attack(ports, kAttackers, kRounds);
    int logins = 0;
    std::string refused;
    std::unique_ptr<LoginClient> session;
    while ((attack.Running() || logins < 3) && refused.empty()) {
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
    attack.Join();
    return refused;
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
  const platform::Holdings before = platform::HoldingsOf(vrn.pid());
  ASSERT_FALSE(before.descriptors.empty());

  platform::MemoryGrowth memory;
  for (int round = 0; round < kAttackRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(AttackWhileLoggingIn(vrn), "");

    // Nothing of the connections stays, and no thread holds more than its
    // one wait descriptor.
    EXPECT_EQ(platform::WaitUntilBackTo(vrn.pid(), before), "");
    memory.Measure(vrn.pid());
  }
  EXPECT_TRUE(memory.Holds()) << memory.Report();
  {
    LoginClient last;
    EXPECT_NE(last.LogIn(LoginRecord("alice", "pw")), 0u);
  }
  EXPECT_TRUE(vrn.Interrupt());
  EXPECT_EQ(vrn.Wait(kTimeoutMs), 0) << vrn.Output();
}

}  // namespace
