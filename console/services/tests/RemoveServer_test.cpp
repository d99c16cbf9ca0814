// Removing a server while work items still run on its connection: the
// removal ends them and waits for them before the connection and its views
// are destroyed.
#include <gtest/gtest.h>

#include <memory>

#include "console/services/ConsoleCore.h"
#include "console/services/SystemMessageRequest.h"
#include "console/services/tests/support/ConsoleTesting.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace {

using console_testing::FakePeer;
using console_testing::kHost;
using console_testing::RecordingProgress;
using console_testing::RecordingUpdates;
using console_testing::RecordingWindows;

class RemoveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadLib::Init(97);
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    core_.timeouts = console_testing::ShortTimeouts();
    core_.Sockets().SetTickForTesting(20);
    ASSERT_EQ(core_.StartServices(), 1);
    ASSERT_TRUE(listening_.Create() && listening_.Bind(0) && listening_.Listen());
  }
  void TearDown() override {
    core_.StopServices();
    core_.DestroyServers();
  }

  // A listed connection whose server link is attached over a local pair.
  ServerConnection* Listed() {
    auto views = std::make_unique<console_testing::FakeViews>(core_, kHost, &updates_);
    console_testing::FakeViews* fake = views.get();
    auto* connection = new ServerConnection(core_, kHost, "pw", std::move(views));
    fake->connection = connection;
    fake->users_flag = &users_at_destroy_;
    core_.AddServer(connection);
    auto* console = new Socket();
    EXPECT_TRUE(console->Connect("127.0.0.1", listening_.LocalPort()));
    peer_.reset(listening_.Accept());
    EXPECT_EQ(connection->ServerLink().Attach(kHost, console, 9), 1);
    return connection;
  }

  platform::TempRoot root_;
  RecordingWindows windows_;
  ConsoleCore core_{&windows_};
  RecordingUpdates updates_;
  Socket listening_;
  std::unique_ptr<Socket> peer_;
  std::atomic<int> users_at_destroy_{-1};
};

TEST_F(RemoveServerTest, ASystemMessageInProgressEndsFailedBeforeTheConnectionGoes) {
  Semaphore hold;
  // The server takes the message and then reports no progress.
  FakePeer server(ManagementClient::kServerPort, [&hold](Socket& socket) {
    for (int step = 0; step < 3; ++step) {
      MessageHeader header;
      ByteBuffer body;
      if (step == 0) {
        if (!ReceiveHeader(&socket, &header, 5)) return;
      } else {
        uint8_t byte[256];
        socket.Receive(byte, sizeof byte, 5);
      }
      console_testing::SendReply(socket, 1, TaggedRecord());
    }
    hold.Wait(20000);
  });
  ASSERT_TRUE(server.Listening());
  ServerConnection* connection = Listed();
  SystemMessageRequest request(SystemMessageRequest::kAllUsers);
  request.message = "Going down";
  RecordingProgress progress;
  ASSERT_EQ(core_.ServerRequests().SendSystemMessage(request, &progress, kHost), 1);
  ASSERT_EQ(connection->Users(), 1);
  EXPECT_EQ(core_.RemoveServer(kHost), 1);
  EXPECT_EQ(users_at_destroy_.load(), 0) << "the removal waited for the message's item";
  EXPECT_EQ(progress.Values().back(), -2) << "the sending dialog hears of the failure";
  hold.Release();
}

TEST_F(RemoveServerTest, AStopThatComesWhileTheLiveListConnectsIsNotLost) {
  // Nobody answers on the management port: the list is still connecting
  // when the removal stops it.
  ServerConnection* connection = Listed();
  ASSERT_EQ(core_.ServerRequests().WatchUsers(&updates_, kHost), 1);
  ASSERT_EQ(connection->Users(), 1);
  EXPECT_EQ(core_.RemoveServer(kHost), 1);
  EXPECT_EQ(users_at_destroy_.load(), 0);
}

}  // namespace
