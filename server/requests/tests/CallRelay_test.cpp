/*
 * Tests the relay of calls at two levels. RelayFrames and RelayRateOf are called directly, the
 * first between two loopback connections. The CallRelayConcurrency tests run a real NetworkService
 * with the request handlers: a caller opens a call, the push job recorded by the host yields the
 * call's id, and an answerer presents that id on a second connection. From then on frames pass
 * both ways until one side closes, and the id is dead.
 */
#include "server/requests/CallRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/AccountEntry.h"
#include "foundation/LittleEndian.h"
#include "foundation/TaggedRecord.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/WaitUntil.h"
#include "server/logging/LogRecord.h"
#include "server/network/ClientProtocol.h"
#include "server/network/NetworkService.h"
#include "server/outbound/NetJob.h"
#include "server/requests/RequestHandlers.h"
#include "server/requests/RequestHost.h"
#include "server/testing/ClientConnection.h"
#include "server/testing/DirectoryTesting.h"
#include "server/testing/RecordingSocket.h"
#include "server/testing/RequestTesting.h"

namespace {

constexpr uint32_t kWord = 0x12000003;  // product 1, version 2.0

// One frame: the 12-byte header (third word the length) and its body.
std::string Frame(uint32_t first, uint32_t second, const std::string& body) {
  std::string frame(12, '\0');
  StoreLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()), first);
  StoreLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()) + 4, second);
  // The third word is taken from the body, so a frame describes itself: Frame(7, 8,
  // Pattern(10000)) is 10012 bytes long.
  StoreLittleEndian32(reinterpret_cast<uint8_t*>(frame.data()) + 8,
                      static_cast<uint32_t>(body.size()));
  return frame + body;
}

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  // Neighbouring bytes differ by 31 modulo 256, so a lost or doubled byte shifts the rest and
  // breaks the comparison.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

bool SendText(Socket& socket, const std::string& bytes) {
  return socket.SendAll(bytes.data(), bytes.size(), 5);
}

std::string ReceiveText(Socket& socket, size_t n) {
  std::string bytes(n, '\0');
  // A failed receive gives an empty text, which no expected frame equals, since even an empty
  // frame has 12 bytes.
  return socket.ReceiveExact(bytes.data(), n, 5) ? bytes : std::string();
}

TEST(RelayFrames, CopiesHeadersAsTheyAreAndBodiesInPieces) {
  // source_far -> [source] relay [destination] -> destination_far
  Socket listener;
  ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
  Socket source_far;
  // Each connect is followed by its own accept, so the accepted socket is surely the other end of
  // that connection. One thread can do both because the listener's queue completes the connect.
  ASSERT_TRUE(source_far.Connect("127.0.0.1", listener.LocalPort()));
  std::unique_ptr<Socket> source(listener.Accept());
  RecordingSocket destination;
  ASSERT_TRUE(destination.Connect("127.0.0.1", listener.LocalPort()));
  std::unique_ptr<Socket> destination_far(listener.Accept());
  ASSERT_TRUE(source && destination_far);

  uint32_t frames = 0;
  // RelayFrames blocks until its source ends, so it needs its own thread. The rate of 1 << 30 is
  // high enough not to slow the test.
  std::thread relay([&] { frames = RelayFrames(*source, destination, 5, 1 << 30); });
  const std::string big = Frame(7, 8, Pattern(10000));
  const std::string empty = Frame(1, 2, "");
  ASSERT_TRUE(SendText(source_far, big));
  ASSERT_TRUE(SendText(source_far, empty));
  EXPECT_EQ(ReceiveText(*destination_far, big.size()), big);
  EXPECT_EQ(ReceiveText(*destination_far, empty.size()), empty);
  // Closing the far source is what ends the relay, so it has to come before the join; the frame
  // count is read after the join, when the relay thread no longer writes it.
  source_far.Close();
  relay.join();
  EXPECT_EQ(frames, 2u);
  // A header goes out in a send of its own and the 10000 bytes of body follow as 4096 + 4096 +
  // 1808. The empty frame adds just its 12-byte header.
  EXPECT_EQ(destination.Sends(), (std::vector<size_t>{12, 4096, 4096, 1808, 12}));
  // The relay's end closes the other side too.
  char byte = 0;
  EXPECT_EQ(destination_far->Receive(&byte, 1, 5), 0u);
}

TEST(RelayRate, ZeroMissingOrOutOfRangeUsesTheDefault) {
  EXPECT_EQ(RelayRateOf(0), 102400);
  // 0x80000000 is the first value that no longer fits a signed 32-bit number, so it gets the
  // default as a missing rate does.
  EXPECT_EQ(RelayRateOf(0x80000000u), 102400);
  EXPECT_EQ(RelayRateOf(5000), 5000);
}

class CallRelayConcurrency : public DirectoryFixture {
 protected:
  void SetUp() override {
    DirectoryFixture::SetUp();
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    Start();
    host_.SetDirectory(directory_.get());
    host_.SetTimeoutSeconds(3);
    // The handlers and the host's directory are in place before the workers start. Several workers
    // are needed because a call and its answer are two requests open at the same time.
    SetRequestHandlers(network_, host_);
    network_.SetRequestTimeout(3);
    ASSERT_NE(network_.StartWithWorkers(4), 0);
    Add("callee");
    Add("caller");
  }
  void TearDown() override {
    // The network stops first: its handlers reach the directory through the host and must be done
    // before the base class takes it down.
    network_.Stop();
    DirectoryFixture::TearDown();
  }

  void GoOnline(const char* name, uint32_t key) { SetOnline(*directory_, name, key); }

  // Opens a request and sends its record: true once the body went.
  static bool Open(ClientConnection& client, uint32_t type, const TaggedRecord& record) {
    uint32_t word = 0, status = 0, length = 0;
    // The chain stops at the first failure, so the body is not sent unless the go-ahead came with
    // status 1.
    return client.IsConnected() && client.SendWords({kWord, type, record.Length()}) &&
           client.ReceiveHeader(word, status, length) && status == 1 &&
           client.SendBytes(record.Data(), record.Length());
  }

  static TaggedRecord CallRecord(const char* callee) {
    TaggedRecord record;
    record.SetString("RequesteeUserName", callee);
    record.SetString("RequesteeServerName", "127.0.0.1");
    record.SetString("RequesterUserName", "caller");
    record.SetString("RequesterServerName", "127.0.0.1");
    return record;
  }

  static TaggedRecord AnswerRecord(uint32_t thread, uint32_t speed) {
    TaggedRecord record;
    record.SetUInt("ProxyCallThreadId", thread);
    record.SetUInt("SpeedLimit", speed);
    return record;
  }

  // The texts 0 of the log records of a type.
  std::vector<std::string> LogTexts(int32_t type) {
    std::vector<std::string> texts;
    for (const LogRecord& record : host_.Logs()) {
      if (record.type == type) texts.push_back(record.text[0].Str());
    }
    return texts;
  }

  RequestTestHost host_;
  NetworkService network_;
};

TEST_F(CallRelayConcurrency, CallIsRelayedBothWaysUntilEitherSideCloses) {
  GoOnline("callee", 0xCA11);
  ClientConnection caller(NetworkService::kNetworkPort);
  ASSERT_TRUE(Open(caller, kRequestProxyCall, CallRecord("Callee")));
  // The caller hears nothing until someone answers, so the recorded push is both the sign that the
  // call is waiting and the one place to learn its id.
  ASSERT_TRUE(platform::WaitUntil([&] { return host_.Jobs().size() == 1; }));
  const SubmittedJob push = host_.Jobs()[0];
  const uint32_t thread = push.content.GetUInt("ProxyCallThreadId");
  EXPECT_EQ(push.type, kJobProxyCallForward);
  EXPECT_EQ(push.target, 0xCA11u);
  EXPECT_NE(thread, 0u);

  ClientConnection answerer(NetworkService::kAccountPort);
  // The answer comes in on the other port and asks for speed 0. The caller is therefore told the
  // default rate, 102400, further down.
  ASSERT_TRUE(Open(answerer, kRequestProxyAnswer, AnswerRecord(thread, 0)));
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(answerer.ReceiveHeader(word, status, length));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(length, 0u);
  TaggedRecord accepted;
  ASSERT_TRUE(caller.ReceiveReply(word, status, accepted));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(accepted.GetUInt("SpeedLimit"), 102400u);

  const std::string big = Frame(1, 2, Pattern(10000));
  const std::string empty = Frame(3, 4, "");
  // Both frames go out in one send, so the relay has to find the boundary from the first header's
  // length word and not from how the bytes arrive.
  ASSERT_TRUE(SendText(caller.socket(), big + empty));
  EXPECT_EQ(ReceiveText(answerer.socket(), big.size()), big);
  EXPECT_EQ(ReceiveText(answerer.socket(), empty.size()), empty);
  const std::string back = Frame(5, 6, "hello");
  ASSERT_TRUE(SendText(answerer.socket(), back));
  EXPECT_EQ(ReceiveText(caller.socket(), back.size()), back);

  answerer.socket().Close();
  char byte = 0;
  EXPECT_EQ(caller.socket().Receive(&byte, 1, 5), 0u);
  // The "ended" records may be written after the sockets have closed, so the test waits for two
  // records of each type before comparing.
  ASSERT_TRUE(platform::WaitUntil([&] { return LogTexts(LogRecord::PROXYANSWER).size() == 2; }));
  ASSERT_TRUE(platform::WaitUntil([&] { return LogTexts(LogRecord::PROXYCALL).size() == 2; }));
  EXPECT_EQ(LogTexts(LogRecord::PROXYCALL),
            (std::vector<std::string>{"proxy tunneling started", "proxy tunneling ended"}));
  EXPECT_EQ(LogTexts(LogRecord::PROXYANSWER),
            (std::vector<std::string>{"proxy tunneling started", "proxy tunneling ended"}));
  for (const LogRecord& record : host_.Logs()) {
    EXPECT_EQ(record.success, 1) << record.text[0];
    if (record.type == LogRecord::PROXYCALL) {
      EXPECT_EQ(record.text[2], "caller");
      // The log keeps the spelling the caller used, although the call reached the account
      // "callee".
      EXPECT_EQ(record.text[4], "Callee");
    }
  }

  // The call is over: its id no longer takes an answer.
  ClientConnection late(NetworkService::kNetworkPort);
  ASSERT_TRUE(Open(late, kRequestProxyAnswer, AnswerRecord(thread, 0)));
  TaggedRecord refusal;
  ASSERT_TRUE(late.ReceiveReply(word, status, refusal));
  // The default of 99 keeps a reply without the key from passing as a real code.
  EXPECT_EQ(refusal.GetUInt("ErrorCode", 99), 6u);
}

TEST_F(CallRelayConcurrency, RefusalsOfTheCaller) {
  const struct {
    const char* callee;
    uint32_t code;
  } cases[] = {
      {"callee", kErrorNotPermitted},  // offline
      {"nobody", kErrorUnknownUser},
  };
  for (const auto& c : cases) {
    ClientConnection caller(NetworkService::kNetworkPort);
    ASSERT_TRUE(Open(caller, kRequestProxyCall, CallRecord(c.callee))) << c.callee;
    uint32_t word = 0, status = 0;
    TaggedRecord reply;
    ASSERT_TRUE(caller.ReceiveReply(word, status, reply)) << c.callee;
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), c.code) << c.callee;
  }
  // Neither refusal may leave a push behind.
  EXPECT_TRUE(host_.Jobs().empty());
}

TEST_F(CallRelayConcurrency, AnswerToNoWaitingCallerIsRefusedAtOnce) {
  // The last id belongs to the test's own thread: it is a live thread, but no caller waits on it,
  // so being a valid thread id is not enough.
  for (uint32_t id : {0u, 12345u, ThreadLib::GetCurrentThreadId()}) {
    ClientConnection answerer(NetworkService::kNetworkPort);
    ASSERT_TRUE(Open(answerer, kRequestProxyAnswer, AnswerRecord(id, 0)));
    uint32_t word = 0, status = 0;
    TaggedRecord reply;
    // The limit of 2 is below the 3 seconds given to the host, so a handler that waited out its
    // time-out before refusing would fail here.
    ASSERT_TRUE(answerer.ReceiveReply(word, status, reply, 2)) << id;
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 6u) << id;
  }
}

TEST_F(CallRelayConcurrency, EmptyBodiesAreRefused) {
  for (uint32_t type : {kRequestProxyCall, kRequestProxyAnswer}) {
    ClientConnection client(NetworkService::kNetworkPort);
    uint32_t word = 0, status = 0, length = 0;
    ASSERT_TRUE(client.SendWords({kWord, type, 0}));
    // Even a header that announces no body gets the go-ahead first; the refusal follows as a
    // separate reply with code 0.
    ASSERT_TRUE(client.ReceiveHeader(word, status, length));
    TaggedRecord reply;
    ASSERT_TRUE(client.ReceiveReply(word, status, reply)) << type;
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 0u) << type;
  }
}

}  // namespace
