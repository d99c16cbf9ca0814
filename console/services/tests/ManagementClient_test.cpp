// The management protocol client against fake peers: the bytes of the
// logins, the codes of their refusals, the bounds on what a peer may send,
// and a system message that fails after it was accepted.
#include "console/services/ManagementClient.h"

#include <gtest/gtest.h>

#include <mutex>

#include "console/services/ConsoleMessages.h"
#include "console/services/tests/support/ConsoleTesting.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"

namespace {

using console_testing::FakePeer;
using console_testing::RecordingProgress;
using console_testing::RecordingWindows;

// An arbitrary value the fake peer hands out; the login must return it inside its enciphered
// record.
constexpr uint32_t kCookie = 0xC0FFEE11;

// Plays the peer's side of the ciphering with a key of the shared table. The function hides the
// class of the same name, which is why the class is written with a leading :: inside.
ByteBuffer Cipher(int key_index, const ByteBuffer& in, bool encipher) {
  ByteBuffer key;
  CipherKeyTable().GetKey(key, key_index);
  ::Cipher cipher;
  cipher.SetKey(key);
  ByteBuffer out;
  if (encipher) {
    cipher.EncryptBuffer(out, in);
  } else {
    cipher.DecryptBuffer(out, in);
  }
  return out;
}

// Serves the request pattern up to `replies` go-ahead replies: after the
// header, after the body, after the data record ("TDSize" bytes). Then
// `last` (status 1 with that record, or none) follows the final step.
// False when the console stopped sending.
bool ServeSteps(Socket& socket, int replies) {
  MessageHeader header;
  if (!ReceiveHeader(&socket, &header, 5)) return false;
  // Each of these steps ends in one of two ways: true when the wanted number of replies has been
  // reached, false when a send failed. With 1 reply, the go-ahead is sent, the body is read, and
  // the next such line returns true without sending.
  if (replies < 1 || !console_testing::SendReply(socket, 1, TaggedRecord())) return replies < 1;
  ByteBuffer body(header.body_length);
  if (header.body_length > 0 && !socket.ReceiveExact(body.Data(), body.Length(), 5)) return false;
  if (replies < 2 || !console_testing::SendReply(socket, 1, TaggedRecord())) return replies < 2;
  TaggedRecord first;
  // The body just read is itself a record, and its "TDSize" tells how many bytes of data follow
  // the second reply.
  first.Parse(body);
  ByteBuffer data(first.GetUInt("TDSize"));
  if (data.Length() > 0 && !socket.ReceiveExact(data.Data(), data.Length(), 5)) return false;
  // With 2 replies the data has been read but stays unacknowledged; with 3 the acknowledgement
  // goes out and its success is the result.
  return replies < 3 || console_testing::SendReply(socket, 1, TaggedRecord());
}

// What a fake peer saw of one login.
struct SeenLogin {
  // A login sends two headers: the first opens the exchange, the second comes after the cookie and
  // precedes the enciphered record.
  MessageHeader first;
  MessageHeader second;
  TaggedRecord record;  // deciphered
};

class ManagementClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadLib::Init(97);
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
  }

  // A new client for each call, with short timeouts; they all report to the same windows_, so
  // message boxes add up over a test.
  ManagementClient Client() {
    return ManagementClient(kManagementProtocolWord, console_testing::ShortTimeouts(), &windows_);
  }

  // Serves one login: go-ahead, cookie, then `answer` (status, record,
  // enciphered with `reply_key` or plain when -1).
  FakePeer::Serve LoginPeer(int request_key, uint32_t status, TaggedRecord answer, int reply_key) {
    // The settings are captured by value because the handler runs after this function has
    // returned. It also uses the fixture, so a peer must not outlive the test body.
    return [this, request_key, status, answer, reply_key](Socket& socket) {
      SeenLogin seen;
      ByteBuffer body;
      // The first header announces a length but carries no body.
      if (!ReceiveHeader(&socket, &seen.first, 5)) return;
      console_testing::SendReply(socket, 1, TaggedRecord());
      // The cookie travels as four bare little-endian bytes, with no header before them.
      uint8_t cookie[4];
      StoreLittleEndian32(cookie, kCookie);
      socket.SendAll(cookie, 4);
      if (!console_testing::ReceiveRequest(socket, seen.second, body)) return;
      seen.record.Parse(Cipher(request_key, body, false));
      {
        // The handler runs beside the test, hence the lock. The login is recorded before the reply
        // is sent, so a client that has its answer finds the entry in seen_.
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back(std::move(seen));
      }
      ByteBuffer reply =
          reply_key < 0 ? answer.ToBuffer() : Cipher(reply_key, answer.ToBuffer(), true);
      MessageHeader header;
      // The length is that of the bytes as sent, thus after enciphering when a reply key is given.
      SetHeader(&header, kManagementProtocolWord, status, reply.Length());
      SendHeader(&socket, header);
      socket.SendAll(reply.Data(), reply.Length());
      // Leaves the closing to the console for up to 5 seconds; a peer that hung up at once could
      // make a session socket look dropped.
      socket.WaitForPeerClose(5);
    };
  }

  platform::TempRoot root_;
  RecordingWindows windows_;
  std::mutex mutex_;
  std::vector<SeenLogin> seen_;
};

TEST_F(ManagementClientTest, ServerLoginSendsTheHeadersAndTheEncipheredRecord) {
  TaggedRecord success;
  success.SetUInt("SessionKey", 0x5EED);
  success.SetString("SessionTicket", String("ticket-1"));
  FakePeer peer(ManagementClient::kServerPort,
                LoginPeer(CipherKeyTable::kManagementLoginRequest, 1, success,
                          CipherKeyTable::kManagementLoginReply));
  ASSERT_TRUE(peer.Listening());

  Socket socket;
  Semaphore cancel;
  // -1 is none of the login codes expected in these tests, so a code that was never set cannot
  // pass for a result.
  int16_t code = -1;
  int32_t key = 0;
  String ticket;
  ASSERT_EQ(
      Client().LoginServer("127.0.0.1", "the-password", &socket, &cancel, &code, &key, &ticket), 1);
  EXPECT_EQ(key, 0x5EED);
  EXPECT_EQ(ticket, "ticket-1");
  EXPECT_TRUE(socket.IsConnected()) << "a logged-in socket stays open for the session";

  // One exchange only: a repeated login would leave a second entry.
  ASSERT_EQ(seen_.size(), 1u);
  const SeenLogin& seen = seen_[0];
  EXPECT_EQ(seen.first.version_word, kManagementProtocolWord);
  EXPECT_EQ(seen.first.type_or_status, 20000u);
  EXPECT_EQ(seen.first.body_length, 0u);
  EXPECT_EQ(seen.second.version_word, kManagementProtocolWord);
  EXPECT_EQ(seen.second.type_or_status, 1u);
  // The record in its order, with the cookie as a 4-byte integer.
  TaggedRecord expected;
  expected.SetString("UserName", String("#WAG"));
  expected.SetString("Password", String("the-password"));
  expected.SetUInt("Cookie", kCookie);
  EXPECT_EQ(seen.record.ToBuffer().Length(), expected.ToBuffer().Length());
  // The raw bytes are compared, so the order of the fields and the width of the cookie count, not
  // just the values.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.record.Data()), seen.record.Length()),
            std::string(reinterpret_cast<const char*>(expected.Data()), expected.Length()));
}

TEST_F(ManagementClientTest, LoginRefusalsGiveTheirCodes) {
  struct Case {
    int32_t error_code;
    // Pairs of the peer's error code and the code the console must give: 5 becomes 2, 3 stays 3,
    // and 7 and 0, which have no login code of their own, both fall to 1.
    int16_t login_code;
  } cases[] = {{5, 2}, {3, 3}, {7, 1}, {0, 1}};
  for (const Case& c : cases) {
    for (bool admin : {false, true}) {
      TaggedRecord refusal;
      refusal.SetInt("ErrorCode", c.error_code);
      const int port = admin ? ManagementClient::kAdminPort : ManagementClient::kServerPort;
      const int request_key =
          admin ? CipherKeyTable::kAdministrationLogin : CipherKeyTable::kManagementLoginRequest;
      // Status 0 marks the refusal, and -1 sends it in plain, although the request was enciphered.
      // The peer lives for one round only, which frees its port for the next.
      FakePeer peer(port, LoginPeer(request_key, 0, refusal, -1));
      ASSERT_TRUE(peer.Listening());
      Socket socket;
      Semaphore cancel;
      int16_t code = -1;
      int32_t key = 0;
      String ticket;
      int result = 0;
      if (admin) {
        TaggedRecord login;
        login.SetString("UserName", String("#wag"));
        result = Client().LoginAdminService("127.0.0.1", login, &socket, &cancel, &code, &key);
      } else {
        result = Client().LoginServer("127.0.0.1", "pw", &socket, &cancel, &code, &key, &ticket);
      }
      EXPECT_EQ(result, 0);
      EXPECT_EQ(code, c.login_code)
          << "ErrorCode " << c.error_code << (admin ? " (administration)" : " (server)");
    }
  }
}

TEST_F(ManagementClientTest, AdministrationLoginAnnouncesThePlainLengthAndUsesKeyThree) {
  TaggedRecord success;
  success.SetUInt("SessionKey", 77);
  FakePeer peer(ManagementClient::kAdminPort,
                LoginPeer(CipherKeyTable::kAdministrationLogin, 1, success, -1));
  ASSERT_TRUE(peer.Listening());
  TaggedRecord login;
  login.SetString("UserName", String("#wag"));
  login.SetInt("IsVRNConnected", 0);
  login.SetString("Password", String("pw"));
  // Taken before the login, so it covers the three fields above but not the cookie. The first
  // header must announce this length, although the record that arrives later holds the cookie too
  // and is enciphered.
  const uint32_t plain_length = login.Length();
  Socket socket;
  Semaphore cancel;
  int16_t code = -1;
  int32_t key = 0;
  ASSERT_EQ(Client().LoginAdminService("127.0.0.1", login, &socket, &cancel, &code, &key), 1);
  EXPECT_EQ(key, 77);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].first.type_or_status, 20103u);
  EXPECT_EQ(seen_[0].first.body_length, plain_length);
  EXPECT_EQ(seen_[0].record.GetString("Password"), "pw");
  EXPECT_EQ(seen_[0].record.GetUInt("Cookie"), kCookie);
}

// No peer is started, so the connect itself fails. Code 1 is also what an unrecognised refusal
// gives.
TEST_F(ManagementClientTest, NobodyListeningFailsTheLoginAsUnavailable) {
  Socket socket;
  Semaphore cancel;
  int16_t code = -1;
  int32_t key = 0;
  String ticket;
  EXPECT_EQ(Client().LoginServer("127.0.0.1", "pw", &socket, &cancel, &code, &key, &ticket), 0);
  EXPECT_EQ(code, 1);
}

TEST_F(ManagementClientTest, ASignalledCancelStopsTheConnect) {
  Socket socket;
  Semaphore cancel;
  // Signalled before the call, so the connect meets the cancel from the start. The Wait(0)
  // afterwards takes the signal, which shows that the connect did not use it up.
  cancel.Release();
  EXPECT_EQ(Client().ConnectServer("127.0.0.1", &socket, &cancel), 0);
  EXPECT_EQ(cancel.Wait(0), 1) << "the signal stays set for whoever looks next";
}

// Replies whose lengths are beyond the bound fail the request before
// anything is allocated for them.
TEST_F(ManagementClientTest, OversizedRepliesFailTheRequest) {
  struct Case {
    const char* what;
    uint32_t status;
    uint32_t length;
  } cases[] = {
      {"answer body", 1, ManagementClient::kMaxBodyBytes + 1},
      {"refusal body", 0, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    FakePeer peer(ManagementClient::kServerPort, [&c](Socket& socket) {
      if (!ServeSteps(socket, 1)) return;
      MessageHeader reply;
      SetHeader(&reply, kManagementProtocolWord, c.status, c.length);
      // Only the header goes out; none of the announced bytes follow it.
      SendHeader(&socket, reply);
      socket.WaitForPeerClose(5);
    });
    ASSERT_TRUE(peer.Listening());
    TaggedRecord answer;
    EXPECT_EQ(Client().GetInformation("127.0.0.1", 1, 3, &answer), 0) << c.what;
  }
}

// A server that stops answering after the go-ahead fails the item once the
// reply wait is over (60 s in the console; a second here).
TEST_F(ManagementClientTest, AServerSilentAfterTheGoAheadFailsTheItem) {
  // Keeps the peer's connection open and silent until the client has given up, so that the failure
  // comes from the reply wait and not from a close. Declared before the peer, whose handler uses
  // it.
  Semaphore done;
  FakePeer peer(ManagementClient::kServerPort, [&done](Socket& socket) {
    if (!ServeSteps(socket, 1)) return;
    done.Wait(10000);
  });
  ASSERT_TRUE(peer.Listening());
  ProtocolTimeouts timeouts = console_testing::ShortTimeouts();
  timeouts.reply_seconds = 1;
  ManagementClient client(kManagementProtocolWord, timeouts, &windows_);
  TaggedRecord answer;
  EXPECT_EQ(client.GetInformation("127.0.0.1", 1, 3, &answer), 0);
  // Lets the handler end now instead of sitting out its own wait.
  done.Release();
}

TEST_F(ManagementClientTest, AWrongVersionWordFailsTheReply) {
  FakePeer peer(ManagementClient::kServerPort, [](Socket& socket) {
    MessageHeader header;
    if (!ReceiveHeader(&socket, &header, 5)) return;
    MessageHeader reply;
    // Status 1 and length 0 would be a proper go-ahead; only the version word, that of the client
    // protocol, is wrong.
    SetHeader(&reply, kClientProtocolWord, 1, 0);
    SendHeader(&socket, reply);
    socket.WaitForPeerClose(5);
  });
  ASSERT_TRUE(peer.Listening());
  TaggedRecord answer;
  EXPECT_EQ(Client().GetInformation("127.0.0.1", 1, 3, &answer), 0);
}

TEST_F(ManagementClientTest, EmptyServerNameStartsNoExchange) {
  TaggedRecord answer;
  EXPECT_EQ(Client().GetInformation("", 1, 3, &answer), 0);
  EXPECT_EQ(Client().SendAction("", 1, 2), 0);
}

// The dialog that sent a system message waits for the request's last word:
// every failure after the acceptance must say -2, a failed connect too.
TEST_F(ManagementClientTest, SystemMessageFailuresAfterAcceptanceTellTheListener) {
  struct Case {
    const char* what;
    int replies_before_close;  // -1: no peer at all
  } cases[] = {
      {"no server", -1}, {"closed after the go-ahead", 1}, {"closed after the acknowledgement", 3}};
  for (const Case& c : cases) {
    // Stays empty in the first case, so the connect fails. The others close after 1 reply or after
    // all 3, the latter before any progress is sent.
    std::unique_ptr<FakePeer> peer;
    if (c.replies_before_close >= 0) {
      peer = std::make_unique<FakePeer>(ManagementClient::kServerPort, [&c](Socket& socket) {
        ServeSteps(socket, c.replies_before_close);
      });
    }
    RecordingProgress progress;
    Socket socket;
    TaggedRecord data;
    data.SetInt("Option", 1);
    EXPECT_EQ(Client().SendSystemMessage("127.0.0.1", 1, data, &socket, &progress), 0) << c.what;
    // The listener must hear -2 exactly once and nothing else: a missing value would leave its
    // dialog waiting.
    EXPECT_EQ(progress.Values(), std::vector<intptr_t>{-2}) << c.what;
  }
  std::vector<std::string> boxes = windows_.Boxes();
  // One box per case, as windows_ is shared by the three rounds.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], "Warning: Unable to send System Message.");
}

TEST_F(ManagementClientTest, SystemMessageProgressRunsToOneHundred) {
  FakePeer peer(ManagementClient::kServerPort, [](Socket& socket) {
    if (!ServeSteps(socket, 3)) return;
    for (int percent : {25, 50, 100}) {
      TaggedRecord record;
      record.SetInt("Percent", percent);
      console_testing::SendReply(socket, 1, record);
    }
    socket.WaitForPeerClose(5);
  });
  ASSERT_TRUE(peer.Listening());
  RecordingProgress progress;
  Socket socket;
  TaggedRecord data;
  EXPECT_EQ(Client().SendSystemMessage("127.0.0.1", 1, data, &socket, &progress), 1);
  // The final 100 is not passed on as a number: the listener gets -1 as the sign of success, where
  // a failure gives -2.
  EXPECT_EQ(progress.Values(), (std::vector<intptr_t>{25, 50, -1}));
  EXPECT_TRUE(windows_.Boxes().empty());
}

TEST_F(ManagementClientTest, SetInformationShowsTheReasonOfANotPermittedRefusal) {
  FakePeer peer(ManagementClient::kServerPort, [](Socket& socket) {
    if (!ServeSteps(socket, 1)) return;
    TaggedRecord refusal;
    // The peer refuses after the go-ahead with code 9 and a text of its own. The user must see
    // that text unchanged, in an information box and not as a warning.
    refusal.SetInt("ErrorCode", 9);
    refusal.SetString("ErrorReason", String("Not allowed here."));
    console_testing::SendReply(socket, 0, refusal);
    socket.WaitForPeerClose(5);
  });
  ASSERT_TRUE(peer.Listening());
  TaggedRecord data;
  data.SetInt("X", 1);
  EXPECT_EQ(Client().SetInformation("127.0.0.1", 1, 2, data), 0);
  EXPECT_EQ(windows_.Boxes(), std::vector<std::string>{"Information: Not allowed here."});
}

TEST(ManagementWord, OnlyProductTwoVersionTwoPointZero) {
  ProtocolVersion other;
  // A word built with a last part of 1 must be refused, so agreeing in the leading parts is not
  // enough.
  other.Build(2, 2, 1);
  EXPECT_TRUE(ManagementClient::IsManagementWord(kManagementProtocolWord));
  EXPECT_FALSE(ManagementClient::IsManagementWord(kClientProtocolWord));
  EXPECT_FALSE(ManagementClient::IsManagementWord(other.GetWord()));
  EXPECT_FALSE(ManagementClient::IsManagementWord(0));
}

}  // namespace
