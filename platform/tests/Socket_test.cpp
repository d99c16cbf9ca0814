/*
 * The tests drive TcpSocket over real loopback connections, then check port shifting and the IPv4
 * name functions. The fixture opens a listener and connects client_ to server_ through it, so its
 * tests start from a live pair. Calls that move bytes return a count and report failure through an
 * error out-parameter, while the others return a code where 0 means success. The concurrency tests
 * close, send or suspend while another thread is inside a call. The port tests change an
 * environment variable of the whole process and unset it before they finish.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "platform/SocketNames.h"
#include "platform/Thread.h"
#include "platform/testing/PortOffset.h"

namespace platform {
namespace {

// The first octet sits in the top byte: 0x7F is 127, so this is 127.0.0.1.
constexpr uint32_t kLoopback = 0x7F000001;

// A listener on an ephemeral loopback port and one connected pair.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(listener_.Open(), 0);
    // Port 0 lets the system pick a free port, so the number is known only by asking LocalEndpoint
    // after the bind.
    ASSERT_EQ(listener_.Bind(0), 0);
    ASSERT_EQ(listener_.Listen(kListenBacklog), 0);
    ASSERT_EQ(listener_.LocalEndpoint(&listening_), 0);
    // A fatal failure inside this helper also counts against SetUp, and gtest then skips the test
    // body.
    Connect(&client_, &server_);
  }

  void Connect(TcpSocket* client, TcpSocket* server) {
    ASSERT_EQ(client->Open(), 0);
    // One thread can connect and then accept, because the kernel completes the handshake and
    // queues the connection in the listener's backlog.
    ASSERT_EQ(client->Connect({kLoopback, listening_.port}), 0);
    Ipv4Endpoint peer;
    ASSERT_EQ(listener_.Accept(server, &peer), 0);
    EXPECT_EQ(peer.address, kLoopback);
  }

  // Returns only the byte count; the error is dropped, so callers compare the count with the text
  // length.
  size_t SendText(TcpSocket* socket, const std::string& text) {
    int error = -1;
    return socket->Send(text.data(), text.size(), 1000, &error);
  }

  TcpSocket listener_, client_, server_;
  Ipv4Endpoint listening_;
};

TEST_F(SocketPair, BytesCrossAndOrderlyCloseReadsAsZeroWithoutError) {
  EXPECT_EQ(SendText(&client_, "hello"), 5u);
  char buffer[16] = {};
  int error = -1;
  EXPECT_EQ(server_.Receive(buffer, sizeof buffer, 1000, &error), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  client_.Close();
  // A count of 0 with error 0 means end of stream. Callers need the error to tell this from a
  // timeout, which also returns 0.
  EXPECT_EQ(server_.Receive(buffer, sizeof buffer, 1000, &error), 0u);
  EXPECT_EQ(error, 0);
}

TEST_F(SocketPair, WaitsEndWithTimedOut) {
  char byte;
  int error = 0;
  // A timeout of 0 checks once and gives up, with the same error as a wait that runs out.
  EXPECT_EQ(server_.Receive(&byte, 1, 0, &error), 0u);
  EXPECT_EQ(error, kSocketTimedOut);
  EXPECT_EQ(server_.Receive(&byte, 1, 30, &error), 0u);
  EXPECT_EQ(error, kSocketTimedOut);
  EXPECT_EQ(server_.WaitReadable(30), kSocketTimedOut);

  // A peer that never reads fills the buffers; the send then times out.
  std::vector<char> block(1 << 16, 'x');
  size_t sent = 0;
  // A partial send still returns more than 0 and keeps the loop going, so it ends only when a
  // whole wait passes without room for one byte.
  while ((sent = client_.Send(block.data(), block.size(), 50, &error)) > 0) {
  }
  EXPECT_EQ(error, kSocketTimedOut);
}

TEST_F(SocketPair, ClosedSlotRefusesEveryCall) {
  server_.Close();
  EXPECT_FALSE(server_.IsOpen());
  char byte = 0;
  int error = 0;
  // Even with a timeout of 0 the answer is kSocketClosed, not kSocketTimedOut, so the closed state
  // takes precedence.
  EXPECT_EQ(server_.Send(&byte, 1, 0, &error), 0u);
  EXPECT_EQ(error, kSocketClosed);
  EXPECT_EQ(server_.Receive(&byte, 1, 0, &error), 0u);
  EXPECT_EQ(error, kSocketClosed);
  EXPECT_EQ(server_.WaitReadable(0), kSocketClosed);
  server_.Close();  // twice is harmless
}

TEST_F(SocketPair, SendToClosedPeerFailsWithoutSignal) {
  server_.Close();
  std::vector<char> block(1 << 16, 'x');
  int error = 0;
  // The first sends can succeed, since they only fill the local buffer until the peer's reset
  // arrives. Hence up to 100 tries, stopping at the first error.
  for (int i = 0; i < 100 && error == 0; ++i)
    client_.Send(block.data(), block.size(), 1000, &error);
  EXPECT_NE(error, 0);  // EPIPE or ECONNRESET, and the process is still alive
}

TEST_F(SocketPair, NonBlockingConnectCompletesByPolling) {
  TcpSocket client, server;
  ASSERT_EQ(client.Open(), 0);
  ASSERT_EQ(client.SetBlocking(false), 0);
  const int started = client.Connect({kLoopback, listening_.port});
  // A loopback connect may finish at once or still be under way; PollConnected has to return 0 in
  // both cases.
  ASSERT_TRUE(started == 0 || started == kSocketInProgress) << started;
  EXPECT_EQ(client.PollConnected(1000), 0);
  Ipv4Endpoint peer;
  EXPECT_EQ(listener_.Accept(&server, &peer), 0);
}

TEST(Socket, ConnectToClosedPortFails) {
  TcpSocket probe;
  ASSERT_EQ(probe.Open(), 0);
  ASSERT_EQ(probe.Bind(0), 0);
  Ipv4Endpoint free_port;
  ASSERT_EQ(probe.LocalEndpoint(&free_port), 0);
  probe.Close();  // bound but never listening: the port refuses
  TcpSocket client;
  ASSERT_EQ(client.Open(), 0);
  const int result = client.Connect({kLoopback, free_port.port});
  EXPECT_NE(result, 0);
  // The socket is still in blocking mode, so Connect has to report the final outcome and not a
  // pending one.
  EXPECT_NE(result, kSocketInProgress);
}

TEST_F(SocketPair, RebindingAClosedListenersPortSucceeds) {
  listener_.Close();
  TcpSocket again;
  ASSERT_EQ(again.Open(), 0);
  // server_ is still open here with the same local port, left over from the accepted connection.
  EXPECT_EQ(again.Bind(listening_.port), 0);  // SO_REUSEADDR despite TIME_WAIT
  EXPECT_EQ(again.Listen(kListenBacklog), 0);
}

// Adds no state; the separate suite name lets a gtest filter select the threaded tests.
class SocketConcurrency : public SocketPair {};

TEST_F(SocketConcurrency, CloseFromAnotherThreadWakesBlockedCalls) {
  auto receive = std::async(std::launch::async, [&] {
    char byte;
    int error = 0;
    size_t got = server_.Receive(&byte, 1, kSocketWaitForever, &error);
    // A received byte would be unexpected, and -1 keeps that case apart from the error codes.
    return got == 0 ? error : -1;
  });
  auto accept = std::async(std::launch::async, [&] {
    TcpSocket accepted;
    return listener_.Accept(&accepted, nullptr);
  });
  // Gives both threads time to block. If the close came first, Receive would return kSocketClosed
  // anyway and the wake-up would go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server_.Close();
  listener_.Close();
  EXPECT_EQ(receive.get(), kSocketClosed);
  EXPECT_EQ(accept.get(), kSocketClosed);
}

TEST_F(SocketConcurrency, OneThreadSendsWhileAnotherReceives) {
  // 1 << 20 is 1,048,576 bytes, so the reader needs at least 256 receives with its 4096-byte
  // buffer.
  constexpr size_t kTotal = 1 << 20;
  auto reader = std::async(std::launch::async, [&] {
    std::vector<char> buffer(4096);
    size_t total = 0;
    int error = 0;
    while (size_t got = server_.Receive(buffer.data(), buffer.size(), 5000, &error)) total += got;
    return total;
  });
  std::vector<char> block(kTotal, 'y');
  size_t sent = 0;
  int error = 0;
  while (sent < kTotal) {
    size_t n = client_.Send(block.data() + sent, kTotal - sent, 5000, &error);
    ASSERT_GT(n, 0u) << error;
    sent += n;
  }
  // The close ends the reader's loop: Receive returns 0 once the queued bytes have been read.
  client_.Close();
  EXPECT_EQ(reader.get(), kTotal);
}

TEST_F(SocketConcurrency, BlockedReceiveIsAnInterruptionPoint) {
  std::atomic<int> outcome{0};  // 1 received, 2 terminated
  auto thread = Thread::Create([&] {
    try {
      char byte;
      int error = 0;
      for (;;) {
        if (server_.Receive(&byte, 1, kSocketWaitForever, &error) == 1) outcome = 1;
      }
    } catch (const ThreadTerminated&) {
      outcome = 2;
      // Rethrown so that the termination goes on unwinding out of the thread body.
      throw;
    }
  });
  ASSERT_NE(thread, nullptr);
  thread->Resume();
  // A suspend request wakes the blocked receive, which parks there...
  thread->Suspend();
  // The byte may be sent only after parking is confirmed, or the receive could take it first.
  ASSERT_TRUE(thread->WaitParked(5000));
  EXPECT_EQ(SendText(&client_, "x"), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(outcome, 0);  // ...and reads nothing while parked
  thread->Resume();
  for (int i = 0; i < 500 && outcome == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The byte waited in the socket buffer during the suspension and is read after the resume.
  EXPECT_EQ(outcome, 1);
  // A terminate request unwinds it from the blocked receive.
  thread->Terminate();
  ASSERT_TRUE(thread->WaitEnded(5000));
  EXPECT_EQ(outcome, 2);
}

// Raises the soft descriptor limit as far as `wanted`, within the hard one.
rlim_t RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    // With a soft limit of 1024 and a hard limit of 1200, asking for 2048 gives 1200, which is too
    // low for the test below.
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

TEST_F(SocketPair, DescriptorsAbove1024Work) {
  if (RaiseDescriptorLimit(2048) < 1400) GTEST_SKIP() << "descriptor limit too low";
  // dup returns the lowest free number, so once one reaches 1100 the numbers below are taken and
  // the new sockets land above it. The required limit of 1400 leaves room for them.
  std::vector<int> fillers;
  while (fillers.empty() || fillers.back() < 1100) fillers.push_back(dup(0));
  TcpSocket client, server;
  Connect(&client, &server);
  ASSERT_EQ(SendText(&client, "above"), 5u);
  char buffer[8] = {};
  int error = 0;
  EXPECT_EQ(server.Receive(buffer, sizeof buffer, 1000, &error), 5u);
  EXPECT_EQ(server.Receive(buffer, sizeof buffer, 20, &error), 0u);
  EXPECT_EQ(error, kSocketTimedOut);
  for (int fd : fillers) close(fd);
}

TEST(SocketPorts, OnlyFixedPortsMoveByTheOffset) {
  setenv("VANTREL_PORT_OFFSET", "300", 1);
  struct Case {
    int port, moved;
  } cases[] = {{5000, 5300}, {5020, 5320}, {5010, 5310}, {5015, 5315},
               {0, 0},       {5001, 5001}, {80, 80}};
  for (const Case& c : cases) EXPECT_EQ(SystemPort(c.port), c.moved) << c.port;
  unsetenv("VANTREL_PORT_OFFSET");
  // SystemPort has to follow the variable on later calls, so a value cached from the loop above
  // would fail here.
  EXPECT_EQ(SystemPort(5000), 5000);
}

TEST(SocketPorts, ReservedTestOffsetIsSetHeldAndFree) {
  unsetenv("VANTREL_PORT_OFFSET");
  const int offset = ReserveTestPortOffset();
  ASSERT_GT(offset, 0);
  EXPECT_EQ(offset % kTestPortOffsetStep, 0);
  // A second reservation returns the same offset instead of taking a new one.
  EXPECT_EQ(ReserveTestPortOffset(), offset);
  EXPECT_EQ(SystemPort(5000), 5000 + offset);
  TcpSocket listener;
  ASSERT_EQ(listener.Open(), 0);
  EXPECT_EQ(listener.Bind(static_cast<uint16_t>(SystemPort(5010))), 0);
  unsetenv("VANTREL_PORT_OFFSET");
}

TEST(SocketNames, DottedTextTable) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
  } cases[] = {{"127.0.0.1", true, 0x7F000001},
               {"10.1.2.3", true, 0x0A010203},
               {"0.0.0.0", true, 0},
               {"256.1.1.1", false, 0},
               {"localhost", false, 0},
               {"1.2.3", false, 0},
               {"", false, 0}};
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(ParseIpv4(c.text, &address), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(FormatIpv4(address), c.text);
    }
  }
}

TEST(SocketNames, ResolutionOfNames) {
  std::vector<uint32_t> addresses;
  ASSERT_TRUE(ResolveIpv4("localhost", &addresses));
  ASSERT_FALSE(addresses.empty());
  EXPECT_TRUE(IsLoopback(addresses[0]));
  EXPECT_TRUE(ResolveIpv4("10.9.8.7", &addresses));
  // The vector still held the localhost result, so equality with a single element shows that
  // resolving replaces old entries.
  EXPECT_EQ(addresses, std::vector<uint32_t>{0x0A090807});
  EXPECT_FALSE(ResolveIpv4("no-such-host.invalid", &addresses));
  EXPECT_FALSE(ResolveIpv4("", &addresses));
  std::string name;
  ASSERT_TRUE(LocalHostName(&name));
  std::string canonical;
  EXPECT_TRUE(CanonicalHostName(name, &canonical));
  EXPECT_FALSE(canonical.empty());
  const std::vector<uint32_t> own = InterfaceAddresses();
  EXPECT_NE(std::find(own.begin(), own.end(), kLoopback), own.end());
}

}  // namespace
}  // namespace platform
