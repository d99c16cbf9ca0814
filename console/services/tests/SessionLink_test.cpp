// Session links over local socket pairs watched by a real
// ActiveSocketService: attach, detach, drops and their messages.
#include "console/services/SessionLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "console/services/ConsoleMessages.h"
#include "console/services/tests/support/ConsoleTesting.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/WaitUntil.h"

namespace {

using console_testing::RecordingWindows;

// A connected pair: the console's end (heap, for a link to own) and the
// peer's end.
struct Pair {
  Socket* console = nullptr;
  std::unique_ptr<Socket> peer;
};

class SessionLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadLib::Init(97);
    ASSERT_TRUE(listening_.Create() && listening_.Bind(0) && listening_.Listen());
    sockets_.SetTickForTesting(10);
    ASSERT_NE(sockets_.Start(), 0);
  }
  void TearDown() override { sockets_.Stop(); }

  Pair MakePair() {
    Pair pair;
    pair.console = new Socket();
    EXPECT_TRUE(pair.console->Connect("127.0.0.1", listening_.LocalPort()));
    pair.peer.reset(listening_.Accept());
    return pair;
  }

  Socket listening_;
  ActiveSocketService sockets_;
  RecordingWindows windows_;
};

TEST_F(SessionLinkTest, AttachingAnAttachedLinkIsRefusedAndKeepsTheFirstSocket) {
  ServerSessionLink link(&sockets_, &windows_);
  EXPECT_EQ(link.GetState(), SessionLink::kNew);
  Pair first = MakePair();
  ASSERT_EQ(link.Attach("alpha", first.console, 11), 1);
  Pair second = MakePair();
  EXPECT_EQ(link.Attach("alpha", second.console, 22), 0);
  delete second.console;  // still the caller's
  EXPECT_EQ(link.GetState(), SessionLink::kAttached);
  EXPECT_EQ(link.GetSessionKey(), 11);
  EXPECT_EQ(sockets_.GetConnectionCount(), 1);
}

TEST_F(SessionLinkTest, AnAttachTheServiceRefusesLeavesTheLinkAsItWas) {
  ActiveSocketService stopped;
  AdminSessionLink link(&stopped, &windows_);
  Pair pair = MakePair();
  EXPECT_EQ(link.Attach("alpha", pair.console, 5), 0);
  EXPECT_EQ(link.GetState(), SessionLink::kNew);
  delete pair.console;
}

TEST_F(SessionLinkTest, ADropPostsTheRemoveMessageOfItsKind) {
  struct Case {
    bool admin;
    intptr_t lparam;
  } cases[] = {{false, 0}, {true, 1}};
  for (const Case& c : cases) {
    RecordingWindows windows;
    std::unique_ptr<SessionLink> link;
    if (c.admin) {
      link = std::make_unique<AdminSessionLink>(&sockets_, &windows);
    } else {
      link = std::make_unique<ServerSessionLink>(&sockets_, &windows);
    }
    Pair pair = MakePair();
    ASSERT_EQ(link->Attach("beta", pair.console, 3), 1);
    pair.peer->Close();
    ASSERT_TRUE(platform::WaitUntil([&] { return !windows.Posted().empty(); }));
    std::vector<RecordingWindows::Message> posted = windows.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, console_messages::kRemoveServer);
    EXPECT_EQ(posted[0].name, "beta");
    EXPECT_EQ(posted[0].lparam, c.lparam);
    EXPECT_EQ(link->GetState(), SessionLink::kDetached);
    // A detached link takes a fresh socket again.
    Pair again = MakePair();
    EXPECT_EQ(link->Attach("beta", again.console, 4), 1);
  }
}

TEST_F(SessionLinkTest, ADropWhosePostFailsFreesTheName) {
  // The leak checker of the sanitizer run sees the name if it stays.
  windows_.refuse_posts = true;
  ServerSessionLink link(&sockets_, &windows_);
  Pair pair = MakePair();
  ASSERT_EQ(link.Attach("gamma", pair.console, 3), 1);
  pair.peer->Close();
  ASSERT_TRUE(platform::WaitUntil([&] { return link.GetState() == SessionLink::kDetached; }));
  EXPECT_TRUE(windows_.Posted().empty());
}

TEST_F(SessionLinkTest, DetachSendsNoMessageAndClosesTheSession) {
  ServerSessionLink link(&sockets_, &windows_);
  Pair pair = MakePair();
  ASSERT_EQ(link.Attach("delta", pair.console, 3), 1);
  EXPECT_EQ(link.Detach(), 1);
  EXPECT_EQ(link.GetState(), SessionLink::kDetached);
  EXPECT_EQ(sockets_.GetConnectionCount(), 0);
  // The peer sees its end close.
  EXPECT_TRUE(pair.peer->WaitForPeerClose(5));
  EXPECT_EQ(link.Detach(), 1);
  EXPECT_TRUE(windows_.Posted().empty());
}

// A disconnect on the GUI thread while the socket service reports the same
// connection's drop: neither waits for the other under a lock, and the
// socket is freed exactly once (the sanitizer runs check the latter).
TEST(SessionLinkConcurrency, DetachWhileTheConnectionDrops) {
  ThreadLib::Init(97);
  Socket listening;
  ASSERT_TRUE(listening.Create() && listening.Bind(0) && listening.Listen());
  ActiveSocketService sockets;
  sockets.SetTickForTesting(1);
  ASSERT_NE(sockets.Start(), 0);
  RecordingWindows windows;
  for (int round = 0; round < 40; ++round) {
    ServerSessionLink link(&sockets, &windows);
    auto* console = new Socket();
    ASSERT_TRUE(console->Connect("127.0.0.1", listening.LocalPort()));
    std::unique_ptr<Socket> peer(listening.Accept());
    ASSERT_EQ(link.Attach("race", console, 1), 1);
    std::thread dropper([&] { peer->Close(); });
    if (round % 2 == 0) {
      // Let the drop be under way now and then.
      platform::WaitUntil([&] { return sockets.GetConnectionCount() == 0; },
                          round % 4 == 0 ? 50 : 0);
    }
    EXPECT_EQ(link.Detach(), 1);
    dropper.join();
    EXPECT_EQ(link.GetState(), SessionLink::kDetached);
  }
  sockets.Stop();
}

}  // namespace
