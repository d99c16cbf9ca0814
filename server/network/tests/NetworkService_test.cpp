/*
 * Drives a running NetworkService through real client connections and checks what the client sees:
 * a go-ahead, a reply, a failure or a close without a reply. The base fixture sets the time-out
 * and an echoing handler, and each test starts the service itself, after any changes of its own.
 * Further fixtures hold workers on a semaphore or open crowds of silent connections, which
 * separates what needs a free worker from what the dispatcher does alone.
 */
#include "server/network/NetworkService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "foundation/Semaphore.h"
#include "foundation/ThreadLib.h"
#include "platform/EventLog.h"
#include "platform/Socket.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/network/ClientProtocol.h"
#include "server/testing/ClientConnection.h"

namespace {

constexpr uint32_t kClientWord = 0x12000003;  // product 1, version 2.0
constexpr uint32_t kUnknownType = 4242;
// A request type the tests give a handler of their own.
constexpr uint32_t kTestType = kRequestStatusLookup;

// The test handler: takes the body and answers it back as the reply
// record, or answers the framing's failure for an empty or oversized body.
int EchoHandler(Socket& socket, const MessageHeader& header) {
  ByteBuffer body;
  // With the limit of 64, a declared length of 65 is the smallest one refused as too large. Both
  // refusals are decided from the declared length, so the client gets its answer without sending a
  // body.
  switch (ReceiveRequestBody(socket, header.body_length, body, 64, 1)) {
    case BodyReceipt::kEmpty:
      SendFailure(socket, header.version_word, kErrorGeneral);
      // The worker closes the socket once the handler returns, so the handler first gives the
      // client time to read the answer and close its end.
      WaitForRequestClose(socket, 5);
      return 0;
    case BodyReceipt::kTooLarge:
      SendFailure(socket, header.version_word, kErrorNoMemory);
      WaitForRequestClose(socket, 5);
      return 0;
    case BodyReceipt::kNotReceived:
      // No failure is sent here: the client that never delivered its body sees only the close,
      // which SilentClientIsDroppedWithoutReply checks.
      return 0;
    case BodyReceipt::kReceived:
      break;
  }
  TaggedRecord record;
  record.Parse(body);
  SendReply(socket, header.version_word, 1, record);
  WaitForRequestClose(socket, 5);
  return 1;
}

// A handler that holds its worker until the test lets it go.
Semaphore* g_hold = nullptr;
// Raised by the workers and polled by the test thread, hence atomic.
std::atomic<int> g_held{0};
int HoldingHandler(Socket& socket, const MessageHeader& header) {
  // Counted before the wait, so a non-zero value tells the test that a worker is inside the
  // handler, about to block or already blocked.
  ++g_held;
  g_hold->Wait();
  TaggedRecord empty;
  SendReply(socket, header.version_word, 1, empty);
  return 1;
}

class NetworkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any start because the service's ports are moved by this offset.
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    ThreadLib::Init(4999);
    service_.SetRequestTimeout(1);
    service_.SetHandler(kTestType, &EchoHandler);
  }
  void TearDown() override { service_.Stop(); }

  void Start(int workers = 4) { ASSERT_NE(service_.StartWithWorkers(workers), 0); }

  // Declared before service_, so it is constructed first and outlives the service.
  platform::TempRoot root_;
  NetworkService service_;
};

// One row of VersionTable. The answer selects which exchange the test runs, and error_code is
// looked at only for kRecord; the other rows leave it 0.
struct VersionCase {
  const char* label;
  uint32_t word;
  enum { kGoAhead, kUnknownVersion, kRecord } answer;
  uint32_t error_code;
};

TEST_F(NetworkServiceTest, VersionTable) {
  Start();
  const VersionCase cases[] = {
      {"2.0", VersionWord(1, 2, 0), VersionCase::kGoAhead, 0},
      {"0.0", VersionWord(1, 0, 0), VersionCase::kGoAhead, 0},
      {"0.1", VersionWord(1, 0, 1), VersionCase::kUnknownVersion, 0},
      {"1.5", VersionWord(1, 1, 5), VersionCase::kUnknownVersion, 0},
      {"2.1", VersionWord(1, 2, 1), VersionCase::kRecord, kErrorNewerVersion},
      {"3.0", VersionWord(1, 3, 0), VersionCase::kRecord, kErrorNewerVersion},
      {"bad checksum", kClientWord + 1, VersionCase::kRecord, kErrorGeneral},
      {"product 2", VersionWord(2, 2, 0), VersionCase::kRecord, kErrorGeneral},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.label);
    ClientConnection client(NetworkService::kNetworkPort);
    ASSERT_TRUE(client.IsConnected());
    uint32_t word = 0, status = 0, length = 0;
    switch (c.answer) {
      case VersionCase::kGoAhead:
        ASSERT_TRUE(client.SendWords({c.word, kUnknownType, 0}));
        ASSERT_TRUE(client.ReceiveHeader(word, status, length));
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(length, 0u);
        // A type the server does not serve: closed without a reply.
        EXPECT_TRUE(client.ClosedWithoutReply());
        break;
      case VersionCase::kUnknownVersion: {
        // This refusal is provoked with a complete header and comes back with the client's own
        // version word, unlike the record refusals below, which are answered with kClientWord.
        ASSERT_TRUE(client.SendWords({c.word, kTestType, 0}));
        ASSERT_TRUE(client.ReceiveHeader(word, status, length));
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(status, 0u);
        // The body is bare text, not a record, so it is read by its length: "UnknownVersion" is 14
        // characters.
        ASSERT_EQ(length, 14u);
        const std::vector<uint8_t> text = client.Receive(length);
        EXPECT_EQ(std::string(text.begin(), text.end()), "UnknownVersion");
        break;
      }
      case VersionCase::kRecord: {
        // Refused on the version word alone.
        ASSERT_TRUE(client.SendWords({c.word}));
        TaggedRecord record;
        ASSERT_TRUE(client.ReceiveReply(word, status, record));
        EXPECT_EQ(word, kClientWord);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(record.GetInt(kErrorCodeKey, -1), static_cast<int32_t>(c.error_code));
        EXPECT_EQ(record.ItemCount(), 1u);
        break;
      }
    }
  }
}

TEST_F(NetworkServiceTest, KnownTypeWithoutHandlerIsNotServed) {
  // A null pointer makes an empty std::function, which counts as no handler. The go-ahead still
  // comes with status 1, so only the missing reply shows that the type is not served.
  service_.SetHandler(kRequestSessionLogin, nullptr);
  Start();
  ClientConnection client(NetworkService::kNetworkPort);
  ASSERT_TRUE(client.SendWords({kClientWord, kRequestSessionLogin, 0}));
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(client.ReceiveHeader(word, status, length));
  EXPECT_EQ(status, 1u);
  EXPECT_TRUE(client.ClosedWithoutReply());
}

TEST_F(NetworkServiceTest, BodiesOnBothPorts) {
  Start();
  for (int port : {NetworkService::kNetworkPort, NetworkService::kAccountPort}) {
    SCOPED_TRACE(port);
    TaggedRecord sent;
    sent.SetString("UserName", "bob");
    ClientConnection client(port);
    // The length must stay within EchoHandler's limit of 64 bytes, or the answer is a refusal
    // instead of the echo.
    ASSERT_TRUE(client.SendWords({kClientWord, kTestType, sent.Length()}));
    uint32_t word = 0, status = 0, length = 0;
    ASSERT_TRUE(client.ReceiveHeader(word, status, length));
    ASSERT_TRUE(client.SendBytes(sent.Data(), sent.Length()));
    TaggedRecord reply;
    ASSERT_TRUE(client.ReceiveReply(word, status, reply));
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(reply.GetString("UserName"), "bob");
  }
}

TEST_F(NetworkServiceTest, EmptyAndOversizedBodiesAreRefusedBeforeReading) {
  Start();
  const struct {
    uint32_t length;
    uint32_t error_code;
  } cases[] = {{0, kErrorGeneral}, {65, kErrorNoMemory}, {0xFFFFFFFF, kErrorNoMemory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ClientConnection client(NetworkService::kNetworkPort);
    ASSERT_TRUE(client.SendWords({kClientWord, kTestType, c.length}));
    uint32_t word = 0, status = 0, length = 0;
    // Even a length that will be refused gets the go-ahead first, because it is the handler that
    // judges the length and the handler runs after the go-ahead.
    ASSERT_TRUE(client.ReceiveHeader(word, status, length));
    TaggedRecord reply;
    ASSERT_TRUE(client.ReceiveReply(word, status, reply));
    EXPECT_EQ(word, kClientWord);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(reply.GetInt(kErrorCodeKey, -1), static_cast<int32_t>(c.error_code));
  }
}

TEST_F(NetworkServiceTest, SilentClientIsDroppedWithoutReply) {
  Start();
  {
    ClientConnection client(NetworkService::kNetworkPort);
    // The version word is enough to get the connection posted to a worker, so it is the worker's
    // read of the rest of the header that runs out of time here, not the dispatcher's wait.
    ASSERT_TRUE(client.SendWords({kClientWord}));
    EXPECT_TRUE(client.ClosedWithoutReply(10));
  }
  {
    // Silent after the go-ahead: the body never comes.
    ClientConnection client(NetworkService::kNetworkPort);
    ASSERT_TRUE(client.SendWords({kClientWord, kTestType, 10}));
    uint32_t word = 0, status = 0, length = 0;
    ASSERT_TRUE(client.ReceiveHeader(word, status, length));
    EXPECT_TRUE(client.ClosedWithoutReply(10));
  }
}

// Requests whose handler holds its worker until the test lets it go.
class NetworkServiceConcurrency : public NetworkServiceTest {
 protected:
  void SetUp() override {
    // The base goes first because it installs EchoHandler for the same type; the SetHandler below
    // has to come later to replace it.
    NetworkServiceTest::SetUp();
    g_hold = &hold_;
    g_held = 0;
    service_.SetHandler(kTestType, &HoldingHandler);
  }
  void TearDown() override {
    // The service is stopped before g_hold is cleared, since a worker still in HoldingHandler uses
    // the pointer.
    NetworkServiceTest::TearDown();
    g_hold = nullptr;
  }
  // `count` connections that each sent a request header.
  std::vector<std::unique_ptr<ClientConnection>> SendRequests(int count) {
    std::vector<std::unique_ptr<ClientConnection>> clients;
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<ClientConnection>(NetworkService::kNetworkPort));
      EXPECT_TRUE(clients.back()->SendWords({kClientWord, kTestType, 0}));
    }
    return clients;
  }

  // Starts at 0, so each handler blocks until the test releases it; one release lets one handler
  // go.
  Semaphore hold_{0, 10};
};

TEST_F(NetworkServiceConcurrency, RequestsBeyondThePoolWaitForAWorker) {
  Start(2);
  auto clients = SendRequests(3);
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(clients[0]->ReceiveHeader(word, status, length));
  ASSERT_TRUE(clients[1]->ReceiveHeader(word, status, length));
  // Both workers are busy: the third request is not read yet.
  EXPECT_FALSE(clients[2]->ReceiveHeader(word, status, length, 1));
  // Three releases serve three handlers. This one frees either of the two workers, which then
  // takes the third request; the two below let the remaining handlers reply.
  hold_.Release();
  ASSERT_TRUE(clients[2]->ReceiveHeader(word, status, length));
  EXPECT_EQ(status, 1u);
  hold_.Release();
  hold_.Release();
  for (auto& client : clients) {
    TaggedRecord reply;
    ASSERT_TRUE(client->ReceiveReply(word, status, reply));
  }
}

TEST_F(NetworkServiceConcurrency, StopClosesWaitingConnectionsWithoutReply) {
  Start(1);
  auto busy = SendRequests(1);
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(busy[0]->ReceiveHeader(word, status, length));
  // The go-ahead is sent before the handler runs, so having received it does not yet prove that
  // the only worker is held.
  ASSERT_TRUE(platform::WaitUntil([] { return g_held != 0; }));
  auto waiting = SendRequests(3);
  // A client cannot see when its request has been posted, so the pause gives the dispatcher time
  // to move all three behind the busy worker. A connection that is slower is still queued or
  // waiting, and the stop has to close it just the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service_.Stop();
  for (auto& client : waiting) EXPECT_TRUE(client->ClosedWithoutReply(5));
  // hold_ is never released in this test, so the held request can end only through the stop, and
  // without the handler's reply.
  EXPECT_TRUE(busy[0]->ClosedWithoutReply(5));
  ClientConnection after(NetworkService::kNetworkPort, 0);
  EXPECT_FALSE(after.IsConnected());
}

TEST_F(NetworkServiceTest, ListenerWhosePortIsTakenKeepsRetrying) {
  // Another program holds the account port.
  platform::TcpSocket squatter;
  ASSERT_EQ(squatter.Open(), 0);
  // The service listens on the moved port, so the plain socket must bind that one too; binding
  // kAccountPort itself would miss the listener whenever the offset is not 0.
  ASSERT_EQ(
      squatter.Bind(static_cast<uint16_t>(platform::SystemPort(NetworkService::kAccountPort))), 0);
  ASSERT_EQ(squatter.Listen(5), 0);
  // Start has to succeed although one port is taken: the listener thread runs and retries, and a
  // port it cannot have yet does not fail the start.
  Start();
  // The other port serves meanwhile.
  ClientConnection client(NetworkService::kNetworkPort);
  ASSERT_TRUE(client.SendWords({kClientWord, kUnknownType, 0}));
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(client.ReceiveHeader(word, status, length));
  // Waiting for the warning makes sure the listener has failed at least once before the port is
  // freed, so what follows tests a retry and not a first attempt.
  EXPECT_TRUE(platform::WaitUntil([] {
    for (const platform::EventRecord& event : platform::ReadEventLog()) {
      if (event.type == platform::EventType::kWarning &&
          event.text == "NetworkService::AccountDaemon::Socket creation failure, recovering...") {
        return true;
      }
    }
    return false;
  }));
  squatter.Close();
  // Once the port is free the listener takes it within its back-off.
  EXPECT_TRUE(platform::WaitUntil([&] {
    ClientConnection late(NetworkService::kAccountPort, 0);
    // Each poll uses a new connection and asks for a go-ahead, which shows that the recovered port
    // is served and not merely open.
    return late.IsConnected() && late.SendWords({kClientWord, kUnknownType, 0}) &&
           late.ReceiveHeader(word, status, length, 2);
  }));
}

// Connections that open and send nothing, many more than the workers.
class SilentConnectionsConcurrency : public NetworkServiceTest {
 protected:
  // Two ports make 600 silent connections, six times even the full pool of 100 workers.
  static constexpr int kSilentPerPort = 300;

  std::vector<std::unique_ptr<ClientConnection>> OpenSilent(int per_port) {
    std::vector<std::unique_ptr<ClientConnection>> silent;
    for (int i = 0; i < per_port; ++i) {
      for (int port : {NetworkService::kNetworkPort, NetworkService::kAccountPort}) {
        silent.push_back(std::make_unique<ClientConnection>(port));
        EXPECT_TRUE(silent.back()->IsConnected());
      }
    }
    return silent;
  }

  // A well-behaved request on the port: true when its echo came back. The
  // dispatcher takes connections in the order they came, so once this is
  // answered every connection opened before it is past the accept queue.
  static bool Echoed(int port) {
    TaggedRecord sent;
    sent.SetString("UserName", "bob");
    ClientConnection client(port);
    uint32_t word = 0, status = 0, length = 0;
    TaggedRecord reply;
    return client.SendWords({kClientWord, kTestType, sent.Length()}) &&
           client.ReceiveHeader(word, status, length) && status == 1 &&
           client.SendBytes(sent.Data(), sent.Length()) &&
           client.ReceiveReply(word, status, reply) && reply.GetString("UserName") == "bob";
  }

  // A started service with silent connections past its accept queue, which
  // wait far longer than the test.
  std::vector<std::unique_ptr<ClientConnection>> StartWithWaitingConnections() {
    service_.SetRequestTimeout(60);
    Start(2);
    auto silent = OpenSilent(20);
    // One echo per port is needed because each port has its own listener: an answer on one says
    // nothing about connections the other has yet to accept.
    EXPECT_TRUE(Echoed(NetworkService::kNetworkPort));
    EXPECT_TRUE(Echoed(NetworkService::kAccountPort));
    return silent;
  }

  // The sockets this process holds (threads make their other descriptors
  // lazily, so only sockets tell a leak).
  static long OpenSockets() {
    // The error_code overloads keep a descriptor that closes during the scan from throwing out of
    // the caller's poll. Client and server ends live in this one process, so both are counted.
    std::error_code error;
    long count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      const std::string target = std::filesystem::read_symlink(it->path(), error).string();
      if (target.rfind("socket:", 0) == 0) ++count;
    }
    return count;
  }
};

TEST_F(SilentConnectionsConcurrency, DoNotKeepAWellBehavedRequestWaiting) {
  for (int workers : {2, NetworkService::kWorkerCount}) {
    SCOPED_TRACE(workers);
    // Far longer than the client's patience: a silent connection that held
    // a worker would hold it past every answer below.
    service_.SetRequestTimeout(60);
    Start(workers);
    auto silent = OpenSilent(kSilentPerPort);
    // Three rounds on two ports make six requests, more than the two workers of the first pass, so
    // a worker that did not come back after its request would be noticed.
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(Echoed(NetworkService::kNetworkPort));
      EXPECT_TRUE(Echoed(NetworkService::kAccountPort));
    }
    // The same service object is started again for the next worker count, and SetRequestTimeout
    // may be called only while it is not running.
    service_.Stop();
  }
}

TEST_F(SilentConnectionsConcurrency, StopClosesTheWaitingConnectionsWithoutReply) {
  auto silent = StartWithWaitingConnections();
  service_.Stop();
  // The time-out is 60 s and the patience 5, so a close seen here comes from the stop and not from
  // expiry.
  for (auto& client : silent) EXPECT_TRUE(client->ClosedWithoutReply(5));
}

TEST_F(SilentConnectionsConcurrency, SuspensionClosesTheWaitingConnectionsWithoutReply) {
  auto silent = StartWithWaitingConnections();
  ASSERT_EQ(service_.Suspend(), 0);
  // Again only the suspension can close these in time. The service is not stopped, which is why
  // the connection below still gets accepted.
  for (auto& client : silent) EXPECT_TRUE(client->ClosedWithoutReply(5));
  // New connections are still accepted, and closed at once.
  ClientConnection late(NetworkService::kNetworkPort);
  ASSERT_TRUE(late.IsConnected());
  EXPECT_TRUE(late.ClosedWithoutReply(5));
}

TEST_F(SilentConnectionsConcurrency, SilentConnectionTimesOutWhileEveryWorkerIsBusy) {
  Semaphore hold(0, 1);
  g_hold = &hold;
  g_held = 0;
  service_.SetHandler(kTestType, &HoldingHandler);
  Start(1);
  ClientConnection busy(NetworkService::kNetworkPort);
  ASSERT_TRUE(busy.SendWords({kClientWord, kTestType, 0}));
  // Makes sure the only worker is taken before the silent connection opens, so its close can come
  // only from the dispatcher.
  ASSERT_TRUE(platform::WaitUntil([] { return g_held == 1; }));
  // The request time-out is 1 s; no worker is free to run it.
  ClientConnection silent(NetworkService::kNetworkPort);
  EXPECT_TRUE(silent.ClosedWithoutReply(5));
  // The order matters: hold is local and is gone before TearDown runs, so the handler is let go
  // and the service stopped while the semaphore still exists, and only then is the pointer
  // cleared.
  hold.Release();
  service_.Stop();
  g_hold = nullptr;
}

TEST_F(SilentConnectionsConcurrency, PeersThatCloseAtOnceLeaveNothingBehind) {
  // Longer than the patience below: the closed connections go through the
  // workers, not out by their time-out.
  service_.SetRequestTimeout(60);
  Start(2);
  ASSERT_TRUE(Echoed(NetworkService::kNetworkPort));
  // Taken after a served request, so the service's listening sockets are already part of the
  // baseline.
  const long before = OpenSockets();
  // Alternates the ports, 100 connections on each. Every client goes out of scope at the end of
  // its turn without having sent anything.
  for (int i = 0; i < 200; ++i) {
    ClientConnection gone(i % 2 == 0 ? NetworkService::kNetworkPort : NetworkService::kAccountPort);
    EXPECT_TRUE(gone.IsConnected());
  }
  ASSERT_TRUE(Echoed(NetworkService::kNetworkPort));
  ASSERT_TRUE(Echoed(NetworkService::kAccountPort));
  long now = 0;
  // Polled because the workers close their ends in their own time. The lambda stores each count in
  // now, so a failure prints the last one seen.
  EXPECT_TRUE(platform::WaitUntil([&] { return (now = OpenSockets()) <= before; }))
      << now << " sockets, " << before << " before";
}

}  // namespace
