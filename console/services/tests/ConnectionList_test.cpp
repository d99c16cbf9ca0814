// The console's list of managed servers.
#include <gtest/gtest.h>

#include "console/services/ConsoleCore.h"
#include "console/services/tests/support/ConsoleTesting.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ThreadLib.h"

namespace {

class ConnectionListTest : public ::testing::Test {
 protected:
  void SetUp() override { ThreadLib::Init(97); }

  // The connection is not freed by the test: once added it belongs to the core's list, and the
  // returned pointer serves for comparison until the server is removed.
  ServerConnection* Add(const char* name) {
    auto* connection = new ServerConnection(core_, String(name), String("pw"), nullptr);
    EXPECT_EQ(core_.AddServer(connection), 1);
    return connection;
  }

  console_testing::RecordingWindows windows_;
  ConsoleCore core_{&windows_};
};

TEST_F(ConnectionListTest, FindsByTheExactName) {
  ServerConnection* alpha = Add("Alpha");
  ServerConnection* beta = Add("beta");
  EXPECT_EQ(core_.FindServer("Alpha"), alpha);
  EXPECT_EQ(core_.FindServer("beta"), beta);
  EXPECT_EQ(core_.FindServer("alpha"), nullptr) << "case counts";
  EXPECT_EQ(core_.FindServer("Alph"), nullptr);
  EXPECT_EQ(core_.AddServer(nullptr), 0);
  EXPECT_EQ(core_.ServerCount(), 2u);
}

// Names need not be unique. The search gives the earliest entry, and a removal takes one entry at
// a time, so two calls are needed to empty the list.
TEST_F(ConnectionListTest, FindsTheFirstOfTwoOfTheSameName) {
  ServerConnection* first = Add("same");
  Add("same");
  EXPECT_EQ(core_.FindServer("same"), first);
  EXPECT_EQ(core_.RemoveServer("same"), 1);
  EXPECT_NE(core_.FindServer("same"), nullptr);
  EXPECT_EQ(core_.RemoveServer("same"), 1);
  EXPECT_EQ(core_.ServerCount(), 0u);
}

// Each round builds the list of three afresh and removes one from another place. Two must remain,
// and removing the same name again must give 0. DestroyServers empties the list for the next
// round.
TEST_F(ConnectionListTest, RemovesFromEveryPlaceInTheList) {
  for (const char* gone : {"head", "middle", "tail"}) {
    for (const char* name : {"head", "middle", "tail"}) Add(name);
    EXPECT_EQ(core_.RemoveServer(gone), 1) << gone;
    EXPECT_EQ(core_.FindServer(gone), nullptr) << gone;
    EXPECT_EQ(core_.ServerCount(), 2u) << gone;
    EXPECT_EQ(core_.RemoveServer(gone), 0) << gone;
    core_.DestroyServers();
    EXPECT_EQ(core_.ServerCount(), 0u);
  }
}

TEST_F(ConnectionListTest, TheConnectAttemptsPasswordCanBeClearedAlone) {
  core_.SetConnectAttempt("server", "secret");
  // Only the password is dropped; the server name of the attempt must survive.
  core_.ClearConnectPassword();
  EXPECT_EQ(core_.GetConnectServerName(), "server");
  EXPECT_TRUE(core_.GetConnectPassword().IsEmpty());
}

}  // namespace

namespace {

TEST(ConsoleServices, StartInOrderWithUnnamedThreadsAndStop) {
  ThreadLib::Init(97);
  ConsoleCore core;
  ASSERT_EQ(core.StartServices(), 1);
  // Both request services give their front desk thread the same name, so the name does not tell
  // which service a thread belongs to.
  EXPECT_EQ(ThreadLib::GetThreadName(core.ServerRequests().GetFrontDeskThread()),
            "MService::::FrontDesk Thread");
  EXPECT_EQ(ThreadLib::GetThreadName(core.AdminRequests().GetFrontDeskThread()),
            "MService::::FrontDesk Thread");
  EXPECT_EQ(core.VersionWord(), kManagementProtocolWord);
  core.SuspendServices();
  // Suspended services refuse a request at once with 0 instead of queueing it, and they can still
  // be stopped from that state.
  EXPECT_EQ(core.ServerRequests().GetServerInformation("any"), 0) << "refused while suspended";
  EXPECT_EQ(core.StopServices(), 1);
  EXPECT_FALSE(core.ServerRequests().IsStarted());
  EXPECT_FALSE(core.Sockets().IsStarted());
}

}  // namespace
