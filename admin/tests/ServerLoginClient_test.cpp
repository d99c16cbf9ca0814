// The monitor's "SESSIONLOGIN" client against a fake server on the loopback.
#include "admin/ServerLoginClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/ServerMonitoringService.h"
#include "admin/tests/support/AdminTesting.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "foundation/SystemHelpers.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"

namespace {

using admin_testing::FakeServer;
using admin_testing::ServerBehaviour;
using Failure = ServerLoginClient::Failure;

// These tests log the monitor's client in to a fake server whose behaviour can be switched, then
// check what the server received or why the login failed. Each login uses the record the
// monitoring service builds, so its contents are covered too. The waits are cut down so that the
// failing cases end quickly. The last test needs no server and checks only which protocol words
// count as a reply.
ServerLoginClient::Timing ShortTiming() {
  ServerLoginClient::Timing timing;
  timing.attempt_ms = 300;
  timing.connect_pause_ms = 10;
  // Counted in seconds, unlike the two millisecond values above.
  timing.receive_seconds = 1;
  return timing;
}

class ServerLoginClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(platform::ReserveTestPortOffset(), 0); }

  // Each call gets a new socket and a newly built record, so nothing carries over between logins.
  // The socket ends with the call, which leaves the result and the client's failure details for
  // the caller to check.
  int Login(ServerLoginClient& client) {
    Socket socket;
    TaggedRecord login = ServerMonitoringService::BuildLoginRecord();
    return client.Login("127.0.0.1", &socket, login);
  }

  platform::TempRoot root_;
};

TEST_F(ServerLoginClientTest, SendsTheMonitorsLoginRecordWithTheChallengesCookie) {
  FakeServer server(ServerBehaviour::kAccept);
  ServerLoginClient client(ShortTiming());
  ASSERT_EQ(Login(client), 1);
  ASSERT_EQ(server.LoginCount(), 1u);
  TaggedRecord login = server.Logins()[0];
  std::vector<std::string> names;
  // The names are collected in the order sent, so the comparison below also fixes the order of the
  // items, with the cookie last.
  for (const TaggedItem* item : login.Items()) names.emplace_back(item->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"UserName", "Password", "IsBehindProxy", "UserStatus",
                                             "StatusLabel", "StatusDescription", "AllowList",
                                             "BlockList", "PrivacyMode", "Cookie"}));
  String identifier;
  GetMachineIdentifier(identifier);
  // An empty identifier would let the password comparison below succeed on two empty strings.
  ASSERT_FALSE(identifier.IsEmpty());
  EXPECT_EQ(login.GetString("UserName"), "#VDQ");
  EXPECT_EQ(login.GetString("Password"), identifier);
  // Zero is the expected value, so the default is -1; a missing item would otherwise look correct.
  EXPECT_EQ(login.GetInt("IsBehindProxy", -1), 0);
  EXPECT_EQ(login.GetInt("UserStatus"), 1);
  EXPECT_EQ(login.GetValueLength("StatusLabel"), 0u);
  EXPECT_EQ(login.GetInt("PrivacyMode"), 1);
  // The number is the cookie the fake server is expected to hand out, so finding it here shows
  // that the client returned it unchanged.
  EXPECT_EQ(login.GetUInt("Cookie"), 0x1234567u);
}

// Every row must return 0 and name its own cause. Both kinds of refusal count as refused, and
// silence and an immediate close both count as no reply.
TEST_F(ServerLoginClientTest, EachKindOfFailureFailsTheLogin) {
  struct Case {
    ServerBehaviour behaviour;
    Failure failure;
  };
  const Case cases[] = {
      {ServerBehaviour::kRefuse, Failure::kRefused},
      {ServerBehaviour::kRefuseGoAhead, Failure::kRefused},
      {ServerBehaviour::kWrongWord, Failure::kWrongWord},
      {ServerBehaviour::kNoCookie, Failure::kBadChallenge},
      {ServerBehaviour::kSilent, Failure::kNoReply},
      {ServerBehaviour::kCloseAtOnce, Failure::kNoReply},
  };
  FakeServer server(ServerBehaviour::kAccept);
  for (const Case& c : cases) {
    server.SetBehaviour(c.behaviour);
    // A new client for each row, so a failure kept from the previous row cannot satisfy this one.
    ServerLoginClient client(ShortTiming());
    EXPECT_EQ(Login(client), 0) << static_cast<int>(c.behaviour);
    EXPECT_EQ(client.GetFailure(), c.failure) << static_cast<int>(c.behaviour);
  }
  // A refusal also carries a code and a reason from the server, and the client must keep both
  // after the login has failed.
  server.SetBehaviour(ServerBehaviour::kRefuse);
  ServerLoginClient client(ShortTiming());
  Login(client);
  EXPECT_EQ(client.GetErrorCode(), 7);
  EXPECT_EQ(client.GetErrorReason(), "no such account");
}

// No fake server is created, so nothing accepts the connection. Only the result and the kind of
// failure are checked, not the number of attempts.
TEST_F(ServerLoginClientTest, NoServerFailsAfterTwoAttempts) {
  ServerLoginClient client(ShortTiming());
  EXPECT_EQ(Login(client), 0);
  EXPECT_EQ(client.GetFailure(), Failure::kNoConnection);
}

TEST(ServerLoginClientWord, OnlyTheClientWordIsAReplyWord) {
  EXPECT_TRUE(ServerLoginClient::IsReplyWord(kClientProtocolWord));
  EXPECT_FALSE(ServerLoginClient::IsReplyWord(kManagementProtocolWord));
  // Flipping the lowest bit leaves a word that differs in a single place, and even that must be
  // rejected.
  EXPECT_FALSE(ServerLoginClient::IsReplyWord(kClientProtocolWord ^ 1));  // checksum
  EXPECT_FALSE(ServerLoginClient::IsReplyWord(0));
}

}  // namespace
