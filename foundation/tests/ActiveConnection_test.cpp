/*
 * Checks the keep-alive arithmetic, the framing of messages, the lifetime of a connection and the
 * table of connections. The timing tests drive KeepAliveTiming directly and add up seconds in a
 * variable, so they need no real clock. The connection tests put a socket under a connection: a
 * plain one where no bytes flow, a scripted one where exact bytes matter, and a loopback pair
 * where arrival, closing or a full buffer matters.
 */
#include "foundation/ActiveConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Socket.h"
#include "foundation/tests/support/SocketTesting.h"

namespace {

TEST(KeepAliveTiming, TargetTable) {
  struct Case {
    uint32_t connections;
    // The rows fit 30 + 10 per connection, held within 40 and 240: 20 connections give 230, 21
    // give 240, and 0 is lifted to 40.
    uint8_t target;
  } cases[] = {{0, 40}, {1, 40}, {2, 50}, {3, 60}, {20, 230}, {21, 240}, {100, 240}};
  for (const Case& c : cases)
    EXPECT_EQ(ComputeKeepAliveTarget(c.connections), c.target) << c.connections;
}

TEST(KeepAliveTiming, BeatTable) {
  struct Case {
    const char* what;
    int lives;
    // W in the row names is `measured`. The first row traced: W is halved from 60 to 30, the next
    // check comes at beat - W/2 = 60 - 15 = 45, and own moves a tenth of its gap to the target, 60
    // - 20/10 = 58. In the last row that step alone would give 49, but the peer's 120 wins.
    uint8_t measured, own, beat, target;
    int lives_after;
    uint8_t measured_after, next_after, own_after;
  } cases[] = {
      {"fresh connection, peer beats every 60 s", 4, 60, 60, 60, 40, 5, 30, 45, 58},
      {"no lives left, W clamped to 120", 0, 120, 60, 100, 40, 5, 120, 40, 100},
      {"beat below half of W", 1, 60, 60, 20, 40, 4, 120, 20, 58},
      {"a marker taken as a beat raises only to 240", 4, 60, 60, 250, 240, 5, 30, 235, 240},
      {"own at the target stays", 4, 60, 40, 40, 40, 5, 30, 25, 40},
      {"own climbs toward the target", 4, 60, 40, 30, 100, 5, 30, 15, 46},
      {"W never below 24", 4, 30, 60, 60, 40, 5, 24, 48, 58},
      {"own raised to the peer's interval", 4, 60, 50, 120, 40, 5, 30, 105, 120},
  };
  for (const Case& c : cases) {
    KeepAliveTiming timing;
    timing.lives = c.lives;
    timing.measured = c.measured;
    timing.own = c.own;
    timing.OnBeat(c.beat, c.target);
    EXPECT_EQ(timing.lives, c.lives_after) << c.what;
    EXPECT_EQ(timing.measured, c.measured_after) << c.what;
    EXPECT_EQ(timing.next_check, c.next_after) << c.what;
    EXPECT_EQ(timing.own, c.own_after) << c.what;
  }
}

// Runs the checks of one connection on a clock of whole seconds: `beats`
// holds, for each check in turn, the beat pending at it (0: none). Returns
// the times of the checks up to and including the one that found it dead.
std::vector<int> CheckTimes(const std::vector<uint8_t>& beats, uint8_t target, bool* dead) {
  KeepAliveTiming timing;
  std::vector<int> times;
  int now = 0;
  *dead = false;
  for (uint8_t beat : beats) {
    // The wait comes before the check, because Check sets the length of the wait that follows it.
    now += timing.next_check;
    // Noted before the verdict, so the check that finds the peer dead is in the list too.
    times.push_back(now);
    if (!timing.Check(beat, target)) {
      *dead = true;
      break;
    }
  }
  return times;
}

TEST(KeepAliveTiming, SilentPeerDiesAtTheFifthCheck) {
  bool dead = false;
  EXPECT_EQ(CheckTimes({0, 0, 0, 0, 0, 0}, 40, &dead), (std::vector<int>{30, 60, 90, 120, 150}));
  EXPECT_TRUE(dead);
}

TEST(KeepAliveTiming, BeatAtTheLastCheckKeepsItAlive) {
  bool dead = true;
  // Four silent checks pass at 30 to 120 s, then the beat of 60 is found at 150 s, where a fifth
  // silent one would have been fatal. A sixth time in the list shows that the run went on.
  const std::vector<int> times = CheckTimes({0, 0, 0, 0, 60, 0}, 40, &dead);
  EXPECT_FALSE(dead);
  ASSERT_EQ(times.size(), 6u);
  EXPECT_EQ(times[4], 150);
}

TEST(KeepAliveTiming, SteadyPeerNeverDies) {
  KeepAliveTiming timing;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(timing.Check(60, 40)) << i;
    // A beat is a single byte on the same stream as the frames, so an interval that reached the
    // marker would read as the start of a message.
    ASSERT_LT(timing.own, ActiveConnection::kMessageMarker);
    ASSERT_GT(timing.next_check, 0);
  }
}

// Keeps the arguments of every call in order. It takes no lock, so it fits only tests that notify
// from their own thread.
class ListenerLog : public Listener {
 public:
  int OnUpdate(ListenerList* list, void* argument) override {
    calls.push_back({list, argument});
    return 1;
  }
  std::vector<std::pair<ListenerList*, void*>> calls;
};

TEST(ActiveConnection, LastHolderTellsTheListenersOnce) {
  Socket socket;
  ListenerLog log;
  ActiveConnection* raw = nullptr;
  {
    ActiveConnection::Hold first = ActiveConnection::Create(&socket, false);
    ASSERT_TRUE(first);
    // Kept for its address alone: once the scope ends, the connection must not be used through it.
    raw = first.get();
    first->Add(&log);
    ActiveConnection::Hold second = first;
    first.reset();
    EXPECT_TRUE(log.calls.empty());
    // A move hands the hold over without a moment at zero holders, so the listeners stay untold
    // until `third` goes at the end of the scope.
    ActiveConnection::Hold third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_TRUE(log.calls.empty());
  }
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, static_cast<ListenerList*>(raw));
  EXPECT_EQ(log.calls[0].second, &socket);
}

TEST(ActiveConnection, FramedMessageBytes) {
  ScriptedSocket socket;
  ActiveConnection::Hold connection = ActiveConnection::Create(&socket, false);
  EXPECT_TRUE(connection->SendMessage(ByteBuffer(std::string_view("abc"))));
  // One marker byte, the length 3 with its low byte first, then the body: 1 + 4 + 3 = 8 bytes. The
  // literal is split because a, b and c are hex digits and would join the escape before them; the
  // explicit size keeps the zero bytes.
  EXPECT_EQ(socket.sent, std::string("\xFA\x03\x00\x00\x00"
                                     "abc",
                                     8));
  socket.sent.clear();
  EXPECT_TRUE(connection->SendMessage(ByteBuffer()));
  EXPECT_EQ(socket.sent, std::string("\xFA\x00\x00\x00\x00", 5));
  // The number of sends made so far is the zero-based index of the next one, which is the one to
  // fail.
  socket.failing_send = static_cast<int>(socket.send_calls.size());
  EXPECT_FALSE(connection->SendMessage(ByteBuffer(std::string_view("x"))));
}

TEST(ActiveConnection, ReceiveMessageTable) {
  struct Case {
    const char* what;
    // What the socket delivers, piece by piece. It begins at the length, since the marker is not
    // part of what ReceiveMessage reads. Bytes 00 00 10 00 mean 0x100000, or 1 << 20, the longest
    // body accepted.
    std::vector<std::string> incoming;
    bool ok;
    std::string body;
  } cases[] = {
      {"body", {std::string("\x03\x00\x00\x00", 4), "abc"}, true, "abc"},
      {"body in pieces",
       {std::string("\x04\x00", 2), std::string("\x00\x00", 2), "ab", "cd"},
       true,
       "abcd"},
      {"empty body", {std::string("\x00\x00\x00\x00", 4)}, true, ""},
      {"peer closes in the body", {std::string("\x04\x00\x00\x00", 4), "ab"}, false, ""},
      {"peer closes in the length", {std::string("\x04\x00", 2)}, false, ""},
      {"longest accepted",
       {std::string("\x00\x00\x10\x00", 4), std::string(1 << 20, 'z')},
       true,
       std::string(1 << 20, 'z')},
      {"one past the limit",
       {std::string("\x01\x00\x10\x00", 4), std::string(1 << 20, 'z') + "z"},
       false,
       ""},
      {"length near 2^32", {std::string("\xFF\xFF\xFF\xFF", 4), "rest"}, false, ""},
  };
  for (const Case& c : cases) {
    ScriptedSocket socket;
    socket.incoming = c.incoming;
    ActiveConnection::Hold connection = ActiveConnection::Create(&socket, false);
    ByteBuffer body;
    EXPECT_EQ(connection->ReceiveMessage(&body), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(body.View(), c.body) << c.what;
    } else {
      EXPECT_TRUE(body.IsEmpty() || c.body.empty()) << c.what;
    }
  }
}

TEST(ActiveConnection, RefusedLengthReadsNoFurther) {
  ScriptedSocket socket;
  socket.incoming = {std::string("\x01\x00\x10\x00", 4), "next"};
  ActiveConnection::Hold connection = ActiveConnection::Create(&socket, false);
  ByteBuffer body;
  EXPECT_FALSE(connection->ReceiveMessage(&body));
  EXPECT_TRUE(body.IsEmpty());
  // Room for exactly the four bytes of "next", which must still be waiting in the socket.
  char rest[4];
  EXPECT_TRUE(socket.ReceiveExact(rest, 4, 1));  // the body was never touched
}

TEST(ActiveConnection, CallbackGetsTheBody) {
  Socket socket;
  std::string seen = "unset";
  ActiveConnection::Hold with = ActiveConnection::Create(
      &socket, false, [&](ByteBuffer* body) { seen = std::string(body->View()); });
  ByteBuffer body(std::string_view("push"));
  EXPECT_TRUE(with->InvokeCallback(&body));
  EXPECT_EQ(seen, "push");
  // An empty body still counts as a message: the callback runs and overwrites "push" with "".
  ByteBuffer empty;
  EXPECT_TRUE(with->InvokeCallback(&empty));
  EXPECT_EQ(seen, "");
  ActiveConnection::Hold without = ActiveConnection::Create(&socket, false);
  EXPECT_FALSE(without->InvokeCallback(&body));
}

TEST(ActiveConnection, PendingByteIsTakenOnce) {
  Socket socket;
  ActiveConnection::Hold connection = ActiveConnection::Create(&socket, false);
  EXPECT_EQ(connection->TakePendingByte(), 0);
  connection->SetPendingByte(45);
  // There is one slot, not a queue: the 50 replaces the 45 that nobody took, and 0 means that
  // nothing is pending.
  connection->SetPendingByte(50);
  EXPECT_EQ(connection->TakePendingByte(), 50);
  EXPECT_EQ(connection->TakePendingByte(), 0);
  connection->SetPendingByte(60);
  // Check takes the pending byte itself. With the starting W of 60 halved to 30, the beat of 60
  // puts the next check at 60 - 15 = 45.
  EXPECT_TRUE(connection->Check(40));
  EXPECT_EQ(connection->TakePendingByte(), 0);
  EXPECT_EQ(connection->Timing().next_check, 45);
}

TEST(ActiveConnection, BeatsAndPollsOverLoopback) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  ActiveConnection::Hold sender = ActiveConnection::Create(&pair.client, false);
  ActiveConnection::Hold watcher = ActiveConnection::Create(pair.server.get(), false);
  int count = -1;
  EXPECT_TRUE(watcher->PollByte(&count));
  EXPECT_EQ(count, 0);
  // Before any beat has arrived, the last polled byte reads as 60.
  EXPECT_EQ(watcher->LastPolledByte(), 60);
  ASSERT_EQ(sender->SendKeepAlive(45), ActiveConnection::BeatResult::kSent);
  // A poll does not wait and the byte needs time to cross the loopback, so it is repeated, with a
  // bound that keeps a lost beat from hanging the test.
  for (int i = 0; i < 100000 && count == 0; ++i) ASSERT_TRUE(watcher->PollByte(&count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(watcher->LastPolledByte(), 45);

  sender->Close();
  EXPECT_EQ(sender->SendKeepAlive(45), ActiveConnection::BeatResult::kFailed);
  // After Close both gates refuse entry with 0, so no new send or receive can begin.
  EXPECT_EQ(sender->SendGate().TryEnter(), 0);
  EXPECT_EQ(sender->ReceiveGate().Enter(), 0);
  bool ok = true;
  // The far end learns of the close through a failing poll, which may also take several tries.
  for (int i = 0; i < 100000 && ok; ++i) ok = watcher->PollByte(&count);
  EXPECT_FALSE(ok);
}

TEST(ActiveConnection, BeatToAPeerThatDoesNotReadIsSkipped) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  ActiveConnection::Hold sender = ActiveConnection::Create(&pair.client, false);
  std::string block(1 << 16, 'x');
  // Sends until the socket takes no more; only then is there no room even for the single byte of a
  // beat.
  while (pair.client.Send(block.data(), block.size(), 0) > 0) {
  }
  // A full buffer is reported apart from a failure, so the caller can skip this beat and keep the
  // connection.
  EXPECT_EQ(sender->SendKeepAlive(45), ActiveConnection::BeatResult::kNotNow);
  EXPECT_TRUE(pair.client.IsConnected());
}

TEST(ConnectionTable, AddFindRemoveAndSnapshots) {
  // Declared ahead of the holders, so the sockets are destroyed after the connections that point
  // to them.
  Socket a_socket, b_socket;
  ActiveConnection::Hold a = ActiveConnection::Create(&a_socket, false);
  ActiveConnection::Hold b = ActiveConnection::Create(&b_socket, false);
  ActiveConnection::Hold no_socket = ActiveConnection::Create(nullptr, false);
  ConnectionTable table;
  EXPECT_FALSE(table.Add(nullptr));
  EXPECT_FALSE(table.Add(no_socket.get()));
  EXPECT_TRUE(table.Add(a.get()));
  EXPECT_TRUE(table.Add(a.get()));  // present already: no second row
  EXPECT_TRUE(table.Add(b.get()));
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.FindBySocket(&b_socket), b.get());
  EXPECT_EQ(table.FindBySocket(nullptr), nullptr);
  std::vector<ActiveConnection*> all;
  EXPECT_EQ(table.Snapshot(&all), 2u);
  // The snapshot lists the connections in the order they were added.
  EXPECT_EQ(all, (std::vector<ActiveConnection*>{a.get(), b.get()}));
  EXPECT_TRUE(table.Remove(a.get()));
  EXPECT_FALSE(table.Remove(a.get()));
  EXPECT_FALSE(table.Contains(a.get()));
  EXPECT_EQ(table.FindBySocket(&a_socket), nullptr);
  // `all` still holds both pointers from the snapshot; finding b alone afterwards shows that
  // TakeAll replaces the contents instead of appending.
  EXPECT_EQ(table.TakeAll(&all), 1u);
  EXPECT_EQ(all, std::vector<ActiveConnection*>{b.get()});
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Snapshot(&all), 0u);
}

}  // namespace
