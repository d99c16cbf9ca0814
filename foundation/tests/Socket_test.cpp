/*
 * Exercises sockets over real loopback connections and, where exact send or receive sizes matter,
 * through a scripted socket that records each call. The single-threaded tests pin return values
 * together with the error code left behind, since a closed peer, a time-out and a missing
 * connection all give a failed call but different codes. The concurrency tests start a blocking
 * call on a second thread and end it from the first by Close or Reset. The remaining tests cover
 * the pause arithmetic for rate-limited sending and the address helpers.
 */
#include "foundation/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "foundation/tests/support/SocketTesting.h"
#include "platform/testing/PortOffset.h"

namespace {

TEST(Socket, UnconnectedSocketRefusesWithError2) {
  Socket socket;
  EXPECT_FALSE(socket.IsValid());
  char buffer[16];
  // Without a handle the call fails with the same code as with a created but unconnected handle,
  // so callers need to handle just one case.
  EXPECT_EQ(socket.Send("x", 1, 1), 0u);
  EXPECT_EQ(socket.GetLastError(), Socket::kErrorNotConnected);
  ASSERT_TRUE(socket.Create());
  // A successful Create also clears the code that the failed Send left.
  EXPECT_EQ(socket.GetLastError(), 0);
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 1), 0u);
  EXPECT_EQ(socket.GetLastError(), Socket::kErrorNotConnected);
  EXPECT_FALSE(socket.GetPeerAddress(buffer, sizeof buffer));
  EXPECT_EQ(socket.GetLastError(), Socket::kErrorNotConnected);
  EXPECT_TRUE(socket.Reset());  // nothing to do when not connected
  EXPECT_TRUE(socket.WaitForPeerClose(60));
  EXPECT_TRUE(socket.Close());
  // Closing twice succeeds, so cleanup code may call Close without checking the state first.
  EXPECT_TRUE(socket.Close());
}

TEST(Socket, ConnectAcceptAndPeerAddresses) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  EXPECT_TRUE(pair.client.IsConnected());
  EXPECT_TRUE(pair.server->IsConnected());
  char address[32];
  ASSERT_TRUE(pair.server->GetPeerAddress(address, sizeof address));
  EXPECT_STREQ(address, "127.0.0.1");
  char tiny[4];
  ASSERT_TRUE(pair.client.GetPeerAddress(tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "127");          // cut to fit, terminated
  EXPECT_FALSE(pair.client.Bind(0));  // connected sockets do not bind
}

TEST(Socket, ConnectByNameAndUnknownNameFailsWith1) {
  Socket listener;
  // Port 0 lets the system pick a free port, which LocalPort then reports; test runs side by side
  // do not collide.
  ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
  Socket by_name;
  EXPECT_TRUE(by_name.Connect("localhost", listener.LocalPort()));
  std::unique_ptr<Socket> accepted(listener.Accept());
  EXPECT_NE(accepted, nullptr);
  Socket unknown;
  // The "invalid" top-level domain is reserved and never resolves, so the failure comes from the
  // name lookup and not from the listener.
  EXPECT_FALSE(unknown.Connect("no-such-host.invalid", listener.LocalPort()));
  EXPECT_EQ(unknown.GetLastError(), Socket::kErrorUnresolved);
  EXPECT_FALSE(unknown.IsConnected());
}

TEST(Socket, NonBlockingConnectReports5ThenPollsConnected) {
  Socket listener;
  ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
  Socket client;
  ASSERT_TRUE(client.Create());
  // A socket that has not begun to connect polls as 0, the same as one still under way.
  EXPECT_EQ(client.PollConnected(), 0);
  ASSERT_TRUE(client.SetNonBlocking(1));
  // A loopback connect may finish at once, so the would-block code is checked only when Connect
  // returns false.
  if (!client.Connect("127.0.0.1", listener.LocalPort())) {
    EXPECT_EQ(client.GetLastError(), Socket::kErrorWouldBlock);
    int connected = 0;
    // At most 200 polls with 10 ms between them, about two seconds, so a connect that never
    // completes fails the test instead of hanging it.
    for (int i = 0; i < 200 && !connected; ++i) {
      connected = client.PollConnected();
      if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(connected, 1);
  }
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.PollConnected(), 1);
  // Blocking mode has to be back before the transfer below, which relies on calls that wait up to
  // their time-out.
  EXPECT_TRUE(client.SetNonBlocking(0));
  std::unique_ptr<Socket> accepted(listener.Accept());
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(client.SendAll("ok", 2, 5));
  char got[2];
  EXPECT_TRUE(accepted->ReceiveExact(got, 2, 5));
}

TEST(Socket, FixedPortsMoveByTheOffset) {
  const int offset = platform::ReserveTestPortOffset();
  ASSERT_GT(offset, 0);
  Socket listener;
  ASSERT_TRUE(listener.Create() && listener.Bind(5010) && listener.Listen());
  // Bind and Connect both add the offset to the port they are given, so the two uses of 5010 meet,
  // while LocalPort reports the port really bound.
  EXPECT_EQ(listener.LocalPort(), 5010 + offset);
  Socket client;
  EXPECT_TRUE(client.Connect("127.0.0.1", 5010));
  std::unique_ptr<Socket> accepted(listener.Accept());
  EXPECT_NE(accepted, nullptr);
  // The environment belongs to the whole process; a variable left behind would move the fixed
  // ports of later tests too.
  unsetenv("VANTREL_PORT_OFFSET");
}

TEST(Socket, SendAllSplitsIntoPiecesAndResendsTheRest) {
  const std::string data(10000, 'd');
  // 10000 bytes make pieces of 4096, 4096 and 1808. With at most 3000 bytes taken per call, a 4096
  // piece leaves 1096, which is offered again before the next piece starts; 1808 is under the
  // limit and goes in one call. A limit of 0 means no limit.
  struct Case {
    size_t limit;
    std::vector<size_t> calls;
  } cases[] = {
      {0, {4096, 4096, 1808}},
      {3000, {4096, 1096, 4096, 1096, 1808}},
  };
  for (const Case& c : cases) {
    ScriptedSocket socket;
    socket.send_limit = c.limit;
    EXPECT_TRUE(socket.SendAll(data.data(), data.size(), 10));
    EXPECT_EQ(socket.send_calls, c.calls) << c.limit;
    EXPECT_EQ(socket.sent, data);
  }
}

TEST(Socket, SendAllStopsAtTheFirstEmptySend) {
  ScriptedSocket socket;
  // Calls count from 0, so the first piece goes out and the second fails; two recorded calls show
  // that the third piece was never tried.
  socket.failing_send = 1;
  EXPECT_FALSE(socket.SendAll(std::string(10000, 'd').data(), 10000));
  EXPECT_EQ(socket.send_calls.size(), 2u);
  // A null pointer is accepted only together with length 0.
  EXPECT_TRUE(socket.SendAll(nullptr, 0));
  EXPECT_FALSE(socket.SendAll(nullptr, 1));
  EXPECT_FALSE(socket.SendAllAtRate(nullptr, 1, 100));
}

TEST(Socket, ReceiveExactGathersAndFailsOnEarlyClose) {
  ScriptedSocket scripted;
  // The first two chunks fill the four bytes asked for; the "e" left over is one byte short of the
  // next request for two, which therefore fails.
  scripted.incoming = {"ab", "cd", "e"};
  char buffer[5];
  EXPECT_TRUE(scripted.ReceiveExact(buffer, 4, 60));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_FALSE(scripted.ReceiveExact(buffer, 2, 60));
  EXPECT_TRUE(scripted.ReceiveExact(nullptr, 0, 60));

  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  ASSERT_TRUE(pair.client.SendAll("xy", 2));
  pair.client.Close();
  // Two of the four bytes do arrive before the close, and a partial read still counts as failure.
  EXPECT_FALSE(pair.server->ReceiveExact(buffer, 4, 5));
  EXPECT_EQ(pair.server->GetLastError(), 0);  // a closed peer is no error
}

TEST(Socket, ReceiveTimesOut) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  char byte;
  // Nothing was sent, so a time-out of 0 expires at once, and the code tells this apart from a
  // closed peer, which leaves 0.
  EXPECT_EQ(pair.server->Receive(&byte, 1, 0), 0u);
  EXPECT_EQ(pair.server->GetLastError(), platform::kSocketTimedOut);
}

TEST(Socket, PollByteStates) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  unsigned char byte = 0;
  // Starting at -1 proves that the 0 expected below was written by PollByte.
  int count = -1;
  EXPECT_TRUE(pair.server->PollByte(&byte, &count));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(pair.client.SendAll("\x3c", 1));
  // The byte may need a moment to cross the loopback, so an empty poll is repeated, for about a
  // second at most.
  for (int i = 0; i < 500 && count == 0; ++i) {
    ASSERT_TRUE(pair.server->PollByte(&byte, &count));
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(byte, 0x3c);
  pair.client.Close();
  bool ok = true;
  // The close also arrives with a delay; until then PollByte succeeds with no byte, and afterwards
  // it returns false.
  for (int i = 0; i < 500 && ok; ++i) {
    ok = pair.server->PollByte(&byte, &count);
    if (ok) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(pair.server->IsConnected());  // PollByte leaves the flag alone
  EXPECT_EQ(pair.server->GetLastError(), 0);
}

TEST(Socket, WaitForPeerCloseEndsConnectedEitherWay) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  // The result is true for a time-out as well as for a real close, so it does not tell which
  // happened. Either way the connected flag drops while the handle stays valid.
  EXPECT_TRUE(pair.server->WaitForPeerClose(0));  // the peer stays: time-out
  EXPECT_FALSE(pair.server->IsConnected());
  EXPECT_TRUE(pair.server->IsValid());

  LoopbackPair closing;
  ASSERT_TRUE(closing.Open());
  closing.client.Close();
  EXPECT_TRUE(closing.server->WaitForPeerClose(60));
  EXPECT_FALSE(closing.server->IsConnected());
}

// The pause is the time a piece should take minus the time it took: 4096 * 1000 / 102400 is 40 ms,
// less the 10 ms used gives 30. In the row past 2^32 the clock moves from 0xFFFFFFF0 to
// 0x100000010, which is 32 ms, and leaves 8. A clock that runs backwards by 5000 adds to the
// pause, 40 + 5000.
TEST(Socket, RatePauseTable) {
  struct Case {
    int64_t before, after;
    size_t piece;
    int64_t rate, pause;
  } cases[] = {
      {0, 10, 4096, 102400, 30},                       // the server's rate: 40 ms a piece
      {0, 50, 4096, 102400, -10},                      // a slow piece: no pause
      {1000, 1000, 4096, 0, 40},                       // no rate: the default
      {1000, 1000, 4096, -7, 40},                      // negative rate: the default
      {0, 0, 4096, 1, 4096000},                        // one byte a second
      {0xFFFFFFF0LL, 0x100000010LL, 4096, 102400, 8},  // past 2^32 ms, no wrap
      {5000, 0, 4096, 102400, 5040},                   // signed throughout
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeRatePause(c.before, c.after, c.piece, c.rate), c.pause)
        << c.before << " " << c.after;
  }
}

TEST(Socket, SendAllAtRateDeliversEverything) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  const std::string data(9000, 'r');
  // At 2^30 bytes a second a piece is due in 0 whole milliseconds, so no pause slows the test. The
  // send completes before anything is read, so the text has to fit the sockets' buffers.
  ASSERT_TRUE(pair.client.SendAllAtRate(data.data(), data.size(), 1 << 30));
  std::string got(data.size(), '\0');
  ASSERT_TRUE(pair.server->ReceiveExact(got.data(), got.size(), 5));
  EXPECT_EQ(got, data);
}

TEST(SocketConcurrency, CloseEndsARateLimitedSendDuringItsPause) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  const std::string data(3 * Socket::kSendPiece, 'r');
  // 4096 bytes a second: a pause of about a second after every piece.
  auto sending = std::async(std::launch::async, [&] {
    return pair.client.SendAllAtRate(data.data(), data.size(), 4096);
  });
  // Having the whole first piece means the sender is at its pause with two pieces to go, which is
  // where Close has to reach it.
  char first[Socket::kSendPiece];
  ASSERT_TRUE(pair.server->ReceiveExact(first, sizeof first, 5));
  pair.client.Close();
  EXPECT_FALSE(sending.get());
}

TEST(SocketConcurrency, ResetFromAnotherThreadWakesABlockedReceive) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  auto receiving = std::async(std::launch::async, [&] {
    char byte;
    return pair.server->Receive(&byte, 1, -1);
  });
  // Gives the other thread time to block in Receive. Nothing is ever sent, so it is Reset that has
  // to end the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(pair.server->Reset());
  EXPECT_EQ(receiving.get(), 0u);
  EXPECT_FALSE(pair.server->IsConnected());
  EXPECT_TRUE(pair.server->IsValid());  // a fresh handle
}

TEST(SocketConcurrency, CloseFromAnotherThreadEndsABlockedAccept) {
  Socket listener;
  ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
  auto accepting = std::async(std::launch::async, [&] { return listener.Accept(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  listener.Close();
  EXPECT_EQ(accepting.get(), nullptr);
  // The null result comes with a non-zero code, so an accept loop can see that the listener
  // failed.
  EXPECT_NE(listener.GetLastError(), 0);
}

TEST(SocketHosts, AddressHelpers) {
  struct Case {
    const char* text;
    unsigned char bytes[4];
  } dotted[] = {{"1.2.3.4", {1, 2, 3, 4}},
                {"127.0.0.1", {127, 0, 0, 1}},
                {"server", {0, 0, 0, 0}},
                {"1.2.3.400", {0, 0, 0, 0}}};
  for (const Case& c : dotted) {
    // The word holds the address in the order it is written, whatever the machine's byte order, so
    // it is compared as memory and not as a number. A name or a part above 255, such as 400, gives
    // 0.
    const uint32_t word = ParseDottedAddress(c.text);
    EXPECT_EQ(std::memcmp(&word, c.bytes, 4), 0) << c.text;
  }
  EXPECT_TRUE(IsLocalAddress("127.0.0.1"));
  EXPECT_FALSE(IsLocalAddress("192.0.2.1"));  // documentation range, never ours
  EXPECT_FALSE(IsLocalAddress("localhost"));  // not a dotted address

  char buffer[64] = "localhost";
  // The buffer is input and output at once: the name in it is replaced by the dotted address, and
  // a failed lookup leaves the name in place.
  ASSERT_TRUE(ResolveAddress(buffer, sizeof buffer));
  EXPECT_EQ(std::strncmp(buffer, "127.", 4), 0) << buffer;
  char unknown[64] = "no-such-host.invalid";
  EXPECT_FALSE(ResolveAddress(unknown, sizeof unknown));
  EXPECT_STREQ(unknown, "no-such-host.invalid");

  char local[64];
  ASSERT_TRUE(GetLocalAddress(local, sizeof local));
  EXPECT_NE(ParseDottedAddress(local), 0u) << local;
  char name[256];
  ASSERT_TRUE(GetLocalHostName(name, sizeof name));
  EXPECT_GT(std::strlen(name), 0u);
  // Three bytes hold two characters and the terminator; a longer name is cut and the call still
  // succeeds.
  char cut[3];
  ASSERT_TRUE(GetLocalHostName(cut, sizeof cut));
  EXPECT_LE(std::strlen(cut), 2u);
  EXPECT_TRUE(InitSockets());
  EXPECT_TRUE(CleanupSockets());
}

}  // namespace
