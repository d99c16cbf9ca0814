/*
 * Tests how the management service treats a connection: which peers it admits, the version
 * handshake, the login with its cookie, and the rule of one console session at a time. The fixture
 * starts a service on a recording host, and ManagementConsole speaks to it, either through a whole
 * login or step by step where an exchange has to go wrong. A login runs from an opening header
 * through a go-ahead and a cookie to the enciphered request and its reply, and the session lasts
 * while that connection stays open. Host settings changed while the service runs are written under
 * the host's mutex.
 */
#include "server/management/ManagementService.h"
#include "platform/testing/WaitUntil.h"
#include "server/network/ClientProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CipherKeyTable.h"
#include "foundation/HandleTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "server/logging/LogRecord.h"
#include "server/testing/LoginTesting.h"
#include "server/testing/ManagementConsole.h"

namespace {

// Given to the host in SetUp; a successful login has to return it as the session ticket.
constexpr char kIdentifier[] = "c0ffee42";
constexpr char kRootPassword[] = "Adm1n!";

class ManagementServiceTest : public ::testing::Test {
 protected:
  ManagementServiceTest() : service_(host_) {}

  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    ThreadLib::Init(4999);
    host_.settings.root_password = kRootPassword;
    host_.identifier = kIdentifier;
    // The timeout and the tick are set before Start, so that no connection or session is handled
    // with the service's own values.
    service_.SetRequestTimeout(2);
    service_.SessionService().SetTickForTesting(100);
    ASSERT_NE(service_.Start(), 0);
  }
  void TearDown() override { service_.Stop(); }

  // Logs a console in: its session key (0 when refused).
  uint32_t LogIn(ManagementConsole& console, const char* user = "#WAG",
                 const char* password = kRootPassword) {
    uint32_t status = 0;
    TaggedRecord reply;
    // 0 can stand for a refusal because it is no valid session key: CheckSessionKey(0) is false
    // even while a console is logged in.
    if (!console.Login(user, password, status, reply) || status != 1) return 0;
    EXPECT_EQ(reply.GetString("SessionTicket"), kIdentifier);
    return reply.GetUInt("SessionKey");
  }

  platform::TempRoot root_;
  RecordingManagementHost host_;
  ManagementService service_;
};

TEST_F(ManagementServiceTest, ConsoleLoginOpensTheOneSession) {
  ManagementConsole console;
  const uint32_t key = LogIn(console, "#wag");  // any case
  ASSERT_NE(key, 0u);
  EXPECT_TRUE(service_.CheckSessionKey(key));
  EXPECT_FALSE(service_.CheckSessionKey(key + 1));
  EXPECT_FALSE(service_.CheckSessionKey(0));
  // The key is also a handle: looking it up in the shared session table must give the very session
  // the service holds.
  EXPECT_EQ(service_.MESSAGE_GETSESSIONKEY(), HandleTable::Sessions().Find(key));
  // The session is watched: its first beat comes.
  uint8_t beat = 0;
  // The beat arrives on the login connection itself, as a bare byte with no header around it.
  ASSERT_TRUE(console.socket().ReceiveExact(&beat, 1, 5));
  // A beat lies between 1 and 249; 0 and the values from 250 up must not appear as one.
  EXPECT_GE(beat, 1);
  EXPECT_LT(beat, 250);
  ASSERT_TRUE(platform::WaitUntil([&] { return !host_.Logs().empty(); }));
  const LogRecord log = host_.Logs().back();
  EXPECT_EQ(log.type, LogRecord::LOGIN_MANAGEMENTCONSOLE);
  EXPECT_EQ(log.success, 1);
  EXPECT_EQ(log.text[1], "127.0.0.1");
  // The name is logged as the console typed it, in lower case here, and not in the form it was
  // matched against.
  EXPECT_EQ(log.text[2], "#wag");
}

TEST_F(ManagementServiceTest, SecondConsoleIsRefusedUntilTheFirstDrops) {
  // Held by pointer so that the test can close this connection midway, while the other consoles
  // live on.
  auto first = std::make_unique<ManagementConsole>();
  const uint32_t key = LogIn(*first);
  ASSERT_NE(key, 0u);

  ManagementConsole second;
  uint32_t status = 1;
  TaggedRecord reply;
  // Login returns true for a refusal too, since the exchange itself was completed; the status
  // tells the two apart.
  ASSERT_TRUE(second.Login("#WAG", kRootPassword, status, reply));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(reply.GetUInt("ErrorCode", 99),
            static_cast<uint32_t>(ManagementService::kErrorConsoleLoggedIn));

  first.reset();  // the console goes away; the watch notices
  ASSERT_TRUE(platform::WaitUntil([&] { return service_.MESSAGE_GETSESSIONKEY() == nullptr; }));
  EXPECT_FALSE(service_.CheckSessionKey(key));
  // Awaited separately, because the message may be printed after the session has already been
  // cleared.
  EXPECT_TRUE(platform::WaitUntil([&] {
    for (const std::string& p : host_.Prints()) {
      if (p == ManagementService::kLogoutSucceeded) return true;
    }
    return false;
  }));
  ManagementConsole third;
  EXPECT_NE(LogIn(third), 0u);
}

// One login that must fail: root_password is what the server holds, password what the console
// sends.
struct LoginRefusal {
  const char* label;
  const char* user;
  const char* root_password;
  const char* password;
  uint32_t error_code;
};

TEST_F(ManagementServiceTest, LoginRefusals) {
  // The wrong password differs only in the case of its first letter. In the last row both sides
  // are empty and so equal, yet the login is refused: an empty administrator password admits
  // nobody.
  const LoginRefusal cases[] = {
      {"not the console's name", "admin", kRootPassword, kRootPassword, 9},
      {"wrong password", "#WAG", kRootPassword, "adm1n!", 5},
      {"empty administrator password", "#WAG", "", "", 5},
  };
  for (const LoginRefusal& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // The service is already running and may read the settings on its own threads. The lock ends
      // with this block, before the login that needs them.
      std::lock_guard<std::mutex> hold(host_.mutex);
      host_.settings.root_password = c.root_password;
    }
    ManagementConsole console;
    uint32_t status = 1;
    TaggedRecord reply;
    ASSERT_TRUE(console.Login(c.user, c.password, status, reply));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), c.error_code);
    EXPECT_EQ(service_.MESSAGE_GETSESSIONKEY(), nullptr);
  }
}

TEST_F(ManagementServiceTest, WrongCookieAndEmptyBody) {
  {
    ManagementConsole console;
    MessageHeader go_ahead;
    ASSERT_TRUE(console.SendHeader(kManagementProtocolWord, 20000, 0));
    ASSERT_TRUE(console.ReceiveHeader(go_ahead));
    uint8_t cookie[4];
    ASSERT_TRUE(console.socket().ReceiveExact(cookie, 4, 10));
    TaggedRecord request;
    request.SetString("UserName", String("#WAG"));
    request.SetString("Password", String(kRootPassword));
    // Flipping the lowest bit gives a cookie that is sure to be wrong while the name and password
    // are right, so the cookie alone decides.
    request.SetUInt("Cookie", LoadLittleEndian32(cookie) ^ 1);
    ByteBuffer body = EncipherRecord(CipherKeyTable::kManagementLoginRequest, request);
    ASSERT_TRUE(console.SendHeader(kManagementProtocolWord, 20000, body.Length()));
    ASSERT_TRUE(console.socket().SendAll(body.Data(), body.Length(), 10));
    // A wrong cookie closes the connection without a word, whereas a wrong password is answered
    // with an error code.
    EXPECT_TRUE(console.ClosedWithoutReply());
  }
  {
    ManagementConsole console;
    MessageHeader header;
    ASSERT_TRUE(console.SendHeader(kManagementProtocolWord, 20000, 0));
    ASSERT_TRUE(console.ReceiveHeader(header));
    uint8_t cookie[4];
    ASSERT_TRUE(console.socket().ReceiveExact(cookie, 4, 10));
    // A length of 0 where the login record is due. This is answered with code 0, and the default
    // of 99 below tells that from a reply that has no code.
    ASSERT_TRUE(console.SendHeader(kManagementProtocolWord, 20000, 0));
    ByteBuffer answer;
    ASSERT_TRUE(console.ReceiveHeader(header));
    ASSERT_TRUE(console.ReceiveBody(header.body_length, answer));
    TaggedRecord reply;
    reply.Parse(answer);
    EXPECT_EQ(header.type_or_status, 0u);
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 0u);
  }
}

// Packs the version through ProtocolVersion, so a case differs from the accepted word only in the
// parts it names. Product 1 is the client protocol and 2 the console's.
uint32_t Word(int product, int major, int minor) {
  ProtocolVersion version;
  version.Build(product, major, minor);
  return version.GetWord();
}

TEST_F(ManagementServiceTest, VersionHandshake) {
  struct Case {
    const char* label;
    uint32_t word;
    uint32_t error_code;
  } const cases[] = {
      {"client protocol 2.0", Word(1, 2, 0), 0},
      {"bad checksum", kManagementProtocolWord ^ 1, 0},
      {"1.0", Word(2, 1, 0), 1},
      {"2.1", Word(2, 2, 1), 2},
      {"3.0", Word(2, 3, 0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManagementConsole console;
    ASSERT_TRUE(console.SendHeader(c.word, 20000, 0));
    MessageHeader header;
    ByteBuffer body;
    ASSERT_TRUE(console.ReceiveHeader(header));
    ASSERT_TRUE(console.ReceiveBody(header.body_length, body));
    // A refusal carries the server's own version word, not an echo of the one received.
    EXPECT_EQ(header.version_word, kManagementProtocolWord);
    EXPECT_EQ(header.type_or_status, 0u);
    TaggedRecord reply;
    ASSERT_EQ(reply.Parse(body), 1);
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), c.error_code);
  }
  // An unknown request type gets the go-ahead and then nothing.
  ManagementConsole console;
  ASSERT_TRUE(console.SendHeader(kManagementProtocolWord, 20042, 0));
  MessageHeader go_ahead;
  ASSERT_TRUE(console.ReceiveHeader(go_ahead));
  EXPECT_EQ(go_ahead.type_or_status, 1u);
  EXPECT_TRUE(console.ClosedWithoutReply());
}

TEST(ManagementPeerCheck, ManageableAddresses) {
  // The last row guards an edge: with remote administration on and an empty list, an empty peer
  // address must not match an empty entry.
  struct Case {
    const char* label;
    const char* peer;
    int enabled;
    const char* ip1;
    const char* ip2;
    const char* ip3;
    bool admitted;
  } const cases[] = {
      {"loopback, remote administration off", "127.0.0.1", 0, "", "", "", true},
      {"other machine, remote administration off", "192.0.2.5", 0, "192.0.2.5", "", "", false},
      {"listed first", "192.0.2.5", 1, "192.0.2.5", "", "", true},
      {"listed third", "192.0.2.5", 1, "10.0.0.1", "10.0.0.2", "192.0.2.5", true},
      {"an empty entry ends the list", "192.0.2.5", 1, "", "192.0.2.5", "", false},
      {"not listed", "192.0.2.6", 1, "192.0.2.5", "", "", false},
      {"texts compared exactly", "192.0.2.5", 1, "192.0.2.05", "", "", false},
      {"no address", "", 1, "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerSettings settings;
    settings.remote_administration_enabled = c.enabled;
    settings.manageable_ip1 = c.ip1;
    settings.manageable_ip2 = c.ip2;
    settings.manageable_ip3 = c.ip3;
    EXPECT_EQ(ManagementService::IsManageablePeer(String(c.peer), settings), c.admitted);
  }
}

TEST_F(ManagementServiceTest, PeerOfAnotherAddressIsClosedWithoutAReply) {
  char address[64] = {};
  // Comparing with rfind at position 0 asks whether the address starts with "127.". Loopback is
  // admitted whatever the settings say, so such an address could not show a refusal.
  if (!GetLocalAddress(address, sizeof address) || std::string(address).rfind("127.", 0) == 0) {
    GTEST_SKIP() << "this machine has no address but loopback";
  }
  {
    ManagementConsole console(address);
    // The connection is still accepted; the refusal shows only afterwards, as a close without a
    // go-ahead.
    ASSERT_TRUE(console.socket().IsConnected());
    ASSERT_TRUE(console.SendHeader(kManagementProtocolWord, 20000, 0));
    EXPECT_TRUE(console.ClosedWithoutReply());
  }
  {
    // The service is not restarted, so the new settings have to take effect for the next
    // connection.
    std::lock_guard<std::mutex> hold(host_.mutex);
    host_.settings.remote_administration_enabled = 1;
    host_.settings.manageable_ip1 = address;
  }
  ManagementConsole console(address);
  EXPECT_NE(LogIn(console), 0u);
}

}  // namespace
