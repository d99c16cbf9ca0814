#include "server/network/WaitingConnections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testing/WaitUntil.h"

namespace {

// A client and the server's end of its connection, over a listener of the
// test's own on a free port.
struct Pair {
  std::unique_ptr<Socket> client;
  std::unique_ptr<Socket> server;
};

class WaitingConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.Create() && listener_.Bind(0) && listener_.Listen());
  }

  Pair Connect() {
    Pair pair;
    pair.client = std::make_unique<Socket>();
    EXPECT_TRUE(pair.client->Connect("127.0.0.1", listener_.LocalPort()));
    pair.server.reset(listener_.Accept());
    EXPECT_NE(pair.server, nullptr);
    return pair;
  }

  // True while the server has left the client's connection open (nothing
  // to read, no close).
  static bool StillOpen(Socket& client) {
    unsigned char byte = 0;
    int count = 0;
    return client.PollByte(&byte, &count) && count == 0;
  }

  // TakeReady until it has handed back `count` sockets (or the patience
  // ran out).
  static std::vector<std::unique_ptr<Socket>> TakeReady(WaitingConnections& waiting, size_t count) {
    std::vector<std::unique_ptr<Socket>> all;
    platform::WaitUntil([&] {
      for (auto& socket : waiting.TakeReady()) all.push_back(std::move(socket));
      return all.size() >= count;
    });
    return all;
  }

  Socket listener_;
};

TEST_F(WaitingConnectionsTest, HandsBackWhatHasSentOrClosedAndKeepsTheSilent) {
  WaitingConnections waiting;
  Pair silent = Connect();
  Pair sending = Connect();
  Pair closing = Connect();
  for (Pair* pair : {&silent, &sending, &closing}) {
    ASSERT_EQ(waiting.Admit(std::move(pair->server)), nullptr);
  }
  ASSERT_EQ(waiting.Count(), 3u);
  const unsigned char first[] = {1, 2, 3, 4};
  ASSERT_TRUE(sending.client->SendAll(first, sizeof first, 5));
  closing.client->Close();

  std::vector<std::unique_ptr<Socket>> ready = TakeReady(waiting, 2);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(waiting.Count(), 1u);
  int sent = 0, closed = 0;
  for (auto& socket : ready) {
    unsigned char bytes[4] = {};
    if (socket->ReceiveExact(bytes, sizeof bytes, 5)) {
      ++sent;
      EXPECT_EQ(bytes[3], 4);
    } else {
      ++closed;  // the worker's read sees the close
    }
  }
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(StillOpen(*silent.client));

  // The last one to go is closed without a reply.
  waiting.CloseAll();
  EXPECT_EQ(waiting.Count(), 0u);
  unsigned char byte = 0;
  EXPECT_EQ(silent.client->Receive(&byte, 1, 5), 0u);
  EXPECT_EQ(silent.client->GetLastError(), 0);
}

TEST_F(WaitingConnectionsTest, SilentConnectionIsClosedWhenItsTimeRunsOut) {
  WaitingConnections waiting;
  waiting.SetTimeout(50);
  Pair silent = Connect();
  ASSERT_EQ(waiting.Admit(std::move(silent.server)), nullptr);
  // Waits no longer than the connection's time.
  EXPECT_TRUE(platform::WaitUntil([&] {
    EXPECT_TRUE(waiting.TakeReady().empty());
    return waiting.Count() == 0;
  }));
  unsigned char byte = 0;
  EXPECT_EQ(silent.client->Receive(&byte, 1, 5), 0u);
  EXPECT_EQ(silent.client->GetLastError(), 0);
}

TEST_F(WaitingConnectionsTest, OneOverTheLimitClosesTheOldest) {
  WaitingConnections waiting(2);
  std::vector<Pair> pairs;
  for (int i = 0; i < 3; ++i) {
    pairs.push_back(Connect());
    ASSERT_EQ(waiting.Admit(std::move(pairs.back().server)), nullptr);
  }
  EXPECT_EQ(waiting.Count(), 2u);
  unsigned char byte = 0;
  EXPECT_EQ(pairs[0].client->Receive(&byte, 1, 5), 0u);
  EXPECT_TRUE(StillOpen(*pairs[1].client));
  EXPECT_TRUE(StillOpen(*pairs[2].client));
}

TEST_F(WaitingConnectionsTest, SocketThatCannotBeWatchedIsHandedBack) {
  WaitingConnections waiting;
  auto unopened = std::make_unique<Socket>();
  Socket* raw = unopened.get();
  EXPECT_EQ(waiting.Admit(std::move(unopened)).get(), raw);
  EXPECT_EQ(waiting.Count(), 0u);
}

TEST_F(WaitingConnectionsTest, WakeEndsAWaitWithoutALimit) {
  WaitingConnections waiting;
  Pair silent = Connect();
  ASSERT_EQ(waiting.Admit(std::move(silent.server)), nullptr);
  std::atomic<bool> returned{false};
  std::thread taker([&] {
    EXPECT_TRUE(waiting.TakeReady().empty());
    returned = true;
  });
  // However late the wake comes, the wait under way (or the next) ends.
  waiting.Wake();
  taker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(waiting.Count(), 1u);
}

}  // namespace
