/*
 * Tests the client upgrade in layers: reading the offered version from a configuration file,
 * undoing the escapes in its reason text, deciding whether a client gets an offer, and the
 * exchange itself. The exchange tests run the handler on its own thread with one end of a loopback
 * connection while the test speaks through the other: request record, reply, a header that takes
 * or declines the offer, then the program's bytes. The handler's result may be read only after its
 * thread is joined. A last test sends a request through the real network service, including the
 * go-ahead that the direct tests skip.
 */
#include "server/requests/UpgradeRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "server/logging/LogRecord.h"
#include "server/network/NetworkService.h"
#include "server/requests/ClientVersion.h"
#include "server/testing/ClientConnection.h"
#include "server/testing/RecordingSocket.h"
#include "server/testing/UpgradeTesting.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps "\r\n" and program bytes exactly as given, and truncation lets a test
  // replace a file. The stream closes when the function returns, so the contents are complete for
  // the reader.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// --- upgrade.cfg -------------------------------------------------------

struct ReadCase {
  const char* name;
  const char* text;
  // What Read returns. The fields below are compared in failing cases too, because values read
  // before the failure stay in the record.
  int result;
  int32_t major, minor, build;
  const char* platform;
  const char* product;
  const char* reason;
};

// Mixes in what the reader must cope with: comments, an empty line, an unknown key and stray
// blanks. The second Build is commented out and must not replace the first. Blanks inside the
// product shrink to one, and the doubled backslash puts a backslash and an n into the file, which
// Read leaves as they are.
constexpr char kFullSection[] =
    "; the client that is offered\r\n"
    "[ClientVersion]\r\n"
    "MajorVersion = 2\r\n"
    "\r\n"
    "MinorVersion=1\r\n"
    "Colour = blue\r\n"
    "Build =  20010214 \r\n"
    ";Build = 1\r\n"
    "Platform = Win32\r\n"
    "Product =  Vantrel    Communicator  \r\n"
    "UpgradeReason = New\\nversion\r\n";

// A section that breaks off, through a line without "=" or the end of the file before its keys are
// complete, gives 0. A file with no section line gives 1 with an empty record, so a result of 1
// does not prove that a version was found.
const ReadCase kReadCases[] = {
    {"complete section, blanks normalised, comments and unknown keys skipped", kFullSection, 1, 2,
     1, 20010214, "Win32", "Vantrel Communicator", "New\\nversion"},
    {"a later section overwrites the earlier",
     "[ClientVersion]\r\nMajorVersion=1\r\nMinorVersion=0\r\nBuild=5\r\nPlatform=A\r\n"
     "Product=P\r\nUpgradeReason=r\r\nMajorVersion=9\r\n[ClientVersion]\r\nMajorVersion=3\r\n"
     "MinorVersion=4\r\nBuild=6\r\nPlatform=B\r\nProduct=Q\r\nUpgradeReason=s\r\n",
     1, 3, 4, 6, "B", "Q", "s"},
    {"a line without = ends the reading, the values read stay",
     "[ClientVersion]\r\nMajorVersion=2\r\nMinorVersion\r\nBuild=7\r\n", 0, 2, 0, 0, "", "", ""},
    {"the end of the file inside a section", "[ClientVersion]\r\nMajorVersion=2\r\nProduct=P\r\n",
     0, 2, 0, 0, "", "P", ""},
    {"lines outside a section are ignored", "MajorVersion=5\r\nrubbish\r\n", 1, 0, 0, 0, "", "",
     ""},
    {"the section line is exact", "[clientversion]\r\nMajorVersion=5\r\n", 1, 0, 0, 0, "", "", ""},
    {"keys are case-sensitive",
     "[ClientVersion]\r\nmajorversion=5\r\nMajorVersion=2\r\nMinorVersion=1\r\nBuild=3\r\n"
     "Platform=W\r\nProduct=P\r\nUpgradeReason=x\r\n",
     1, 2, 1, 3, "W", "P", "x"},
    {"bare LF line ends lose only the LF",
     "[ClientVersion]\nMajorVersion=2\nMinorVersion=1\nBuild=3\nPlatform=W\nProduct=P\n"
     "UpgradeReason=why",
     1, 2, 1, 3, "W", "P", "why"},
};

class ClientVersionReadTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  platform::TempRoot root_;
};

TEST_P(ClientVersionReadTest, ReadsTheRecord) {
  const ReadCase& c = GetParam();
  // The fixture's temporary directory is new for each case, so no file from another case can be
  // read.
  const std::string path = root_.path() + "/upgrade.cfg";
  WriteFile(path, c.text);
  ClientVersion record;
  EXPECT_EQ(record.Read(String(path)), c.result);
  EXPECT_EQ(record.major_version, c.major);
  EXPECT_EQ(record.minor_version, c.minor);
  EXPECT_EQ(record.build, c.build);
  EXPECT_EQ(record.platform, c.platform);
  EXPECT_EQ(record.product, c.product);
  EXPECT_EQ(record.upgrade_reason, c.reason);
}

// Test names may hold only letters, digits and underscores, and the case names contain blanks and
// commas, so the index is used, as in "Case0".
INSTANTIATE_TEST_SUITE_P(Cases, ClientVersionReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST(ClientVersionRead, MissingFileLeavesTheRecordEmpty) {
  platform::TempRoot root;
  ClientVersion record;
  EXPECT_EQ(record.Read(String(root.path() + "/none.cfg")), 0);
  EXPECT_EQ(record.major_version, 0);
  EXPECT_TRUE(record.product.IsEmpty());
}

TEST(ClientVersionRead, OverlongLineIsSkippedWhole) {
  platform::TempRoot root;
  const std::string path = root.path() + "/upgrade.cfg";
  // Read in two parts, the long line's tail (without "=") would end the
  // reading.
  const std::string long_line = "Comment=" + std::string(1100, 'x') + "\r\n";
  // The long line stands between wanted keys, so the values after it show that reading went on.
  WriteFile(path,
            "[ClientVersion]\r\nMajorVersion=2\r\n" + long_line +
                "MinorVersion=1\r\nBuild=3\r\nPlatform=W\r\nProduct=P\r\nUpgradeReason=x\r\n");
  ClientVersion record;
  EXPECT_EQ(record.Read(String(path)), 1);
  EXPECT_EQ(record.build, 3);
  EXPECT_EQ(record.upgrade_reason, "x");
}

// --- Escapes -------------------------------------------------------------

TEST(UnescapeUpgradeReason, Table) {
  // The literals are escaped once more for C++, so "\\n" is a backslash and an n. Pairs are taken
  // from left to right: in "\\\\n" the two backslashes become one and the n stays a letter, while
  // "\\\\\\n" gives a backslash and then a line feed. Unknown escapes and a lone final backslash
  // stay as they are.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"First.\\nSecond.", "First.\nSecond."},
      {"a\\Nb\\rc\\Rd\\te\\Tf", "a\nb\rc\rd\te\tf"},
      {"keep \\q as is", "keep \\q as is"},
      {"one \\\\ backslash", "one \\ backslash"},
      {"\\\\n is not a line break", "\\n is not a line break"},
      {"ends with \\", "ends with \\"},
      {"\\\\\\n", "\\\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnescapeUpgradeReason(c.in), c.out) << c.in;
  }
}

// --- The decision ----------------------------------------------------------

class DecideUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = root_.path() + "/upgrade.exe";
    // The content does not matter to the decision, but the length does: 1234 must come back as the
    // offer's size.
    WriteFile(program_, std::string(1234, 'u'));
    configured_.major_version = 2;
    configured_.minor_version = 1;
    configured_.build = 20010214;
    configured_.platform = "Win32";
    configured_.product = "Vantrel Communicator";
    configured_.upgrade_reason = "Please upgrade.";
  }

  platform::TempRoot root_;
  std::string program_;
  ClientVersion configured_;
};

TEST_F(DecideUpgradeTest, Table) {
  // The version is compared by major, then minor, then build, so 2.0 with build 99999999 is still
  // older than 2.1. Product and platform ignore case and must match first. An empty product skips
  // these checks: the last row gets an offer despite "Mac" and version 9.9.9, with a reason made
  // from the configured product.
  const struct {
    const char* product;
    const char* platform;
    uint32_t major, minor, build;
    int result;
    const char* reason;
  } cases[] = {
      {"Vantrel Communicator", "Win32", 2, 1, 20010214, 0, "VersionUpToDate"},
      {"Vantrel Communicator", "Win32", 2, 0, 99999999, 1, "Please upgrade."},
      {"Vantrel Communicator", "Win32", 2, 1, 20010213, 1, "Please upgrade."},
      {"Vantrel Communicator", "Win32", 2, 2, 1, 0, "VersionTooNew"},
      {"Vantrel Communicator", "Win32", 3, 0, 0, 0, "VersionTooNew"},
      {"vantrel COMMUNICATOR", "WIN32", 1, 9, 9, 1, "Please upgrade."},
      // Compared unsigned: a "negative" major is a very new one.
      {"Vantrel Communicator", "Win32", 0xFFFFFFFFu, 0, 0, 0, "VersionTooNew"},
      {"Other", "Win32", 1, 0, 0, 0, "UnknownProduct"},
      {"Vantrel Communicator", "Mac", 1, 0, 0, 0, "UnknownPlatform"},
      {"", "Mac", 9, 9, 9, 1, "Upgrade to Vantrel Communicator"},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that a reason left from the row before cannot pass.
    UpgradeDecision decision;
    EXPECT_EQ(DecideUpgrade(configured_, String(program_), c.product, c.platform, c.major, c.minor,
                            c.build, decision),
              c.result)
        << c.product << " " << c.major << "." << c.minor << "." << c.build;
    EXPECT_EQ(decision.reason, c.reason);
    // Type and size are checked just for offers; a refusal is judged by its reason.
    if (c.result == 1) {
      EXPECT_EQ(decision.type, "Required");
      EXPECT_EQ(decision.size, 1234u);
    }
  }
}

TEST_F(DecideUpgradeTest, MissingOrEmptyProgramIsNotAvailable) {
  UpgradeDecision decision;
  EXPECT_EQ(
      DecideUpgrade(configured_, String(root_.path() + "/none.exe"), "", "", 0, 0, 0, decision), 0);
  EXPECT_EQ(decision.reason, "UpgradeNotAvailable");
  // Cuts the existing program to zero bytes, which must count the same as having none.
  WriteFile(program_, "");
  EXPECT_EQ(DecideUpgrade(configured_, String(program_), "", "", 0, 0, 0, decision), 0);
  EXPECT_EQ(decision.reason, "UpgradeNotAvailable");
}

// --- The exchange ----------------------------------------------------------

uint32_t ClientWord() {
  ProtocolVersion version;
  version.Build(1, 2, 0);
  return version.GetWord();
}

// The server's side of one request: the handler on a recording socket,
// connected to the client socket the test speaks through.
class UpgradeExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.path = String(root_.path() + "/upgrade.exe");
    host_.version.major_version = 2;
    host_.version.minor_version = 1;
    host_.version.build = 20010214;
    host_.version.platform = "Win32";
    host_.version.product = "Vantrel Communicator";
    // Holds a real line feed, since the host's version is expected to have its escapes undone
    // already.
    host_.version.upgrade_reason = "Two\nlines";
    // Port 0 lets the system choose a free port, which LocalPort then reports.
    ASSERT_TRUE(listener_.Create() && listener_.Bind(0) && listener_.Listen());
    // Connecting before Accept works on one thread because the listening socket's queue completes
    // the connection. The end that connects plays the server here.
    ASSERT_TRUE(server_.Connect("127.0.0.1", listener_.LocalPort()));
    client_.reset(listener_.Accept());
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    // Closing first ends a handler that is still waiting for the client, so the join cannot wait
    // on it for long. After Finish the thread is no longer joinable and the join is skipped.
    client_->Close();
    if (handler_.joinable()) handler_.join();
  }

  // Starts the handler as the worker does after the go-ahead, for a body
  // of `length` bytes.
  void StartHandler(uint32_t length) {
    MessageHeader header;
    SetHeader(&header, ClientWord(), 1, length);
    // The header is a local of this function, so the thread takes its own copy. The thread writes
    // result_, which is therefore read only after a join.
    handler_ = std::thread([this, header] { result_ = VERSIONUPGRADE(host_, server_, header); });
  }
  // Sends the request record and starts the handler.
  void Request(const TaggedRecord& record) {
    // The handler reads exactly as many bytes as its header announces, so the length must be that
    // of the record sent next.
    StartHandler(record.Length());
    ASSERT_TRUE(client_->SendAll(record.Data(), record.Length(), 5));
  }
  // The reply header and body.
  bool Reply(MessageHeader& header, std::string& body) {
    if (!ReceiveHeader(client_.get(), &header, 5)) return false;
    // Sized from the reply's header, so the read below takes this body and leaves later bytes,
    // such as the program, in the stream.
    body.assign(header.body_length, '\0');
    return client_->ReceiveExact(body.data(), body.size(), 5);
  }
  int Finish() {
    // Closed before the join for the same reason as in TearDown.
    client_->Close();
    handler_.join();
    return result_;
  }

  platform::TempRoot root_;
  TestUpgradeHost host_;
  Socket listener_;
  RecordingSocket server_;
  std::unique_ptr<Socket> client_;
  std::thread handler_;
  int result_ = -1;
};

TaggedRecord ClientRecord(const char* product, uint32_t major, uint32_t minor, uint32_t build) {
  TaggedRecord record;
  record.SetString("Product", product);
  record.SetString("Platform", "Win32");
  record.SetUInt("Major", major);
  record.SetUInt("Minor", minor);
  record.SetUInt("Build", build);
  return record;
}

TEST_F(UpgradeExchangeTest, OfferTakenSendsTheFileInPiecesAtTheRate) {
  std::string program(10000, '\0');
  // Cycles through all 256 byte values, zero included, so a transfer that treated the program as
  // text would be caught.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 7);
  WriteFile(host_.path.Str(), program);
  // Version 2.0 is older than the configured 2.1, which leads to an offer.
  Request(ClientRecord("Vantrel Communicator", 2, 0, 5));

  MessageHeader header;
  std::string body;
  ASSERT_TRUE(Reply(header, body));
  // The reply carries the version word of the request.
  EXPECT_EQ(header.version_word, ClientWord());
  EXPECT_EQ(header.type_or_status, 1u);
  TaggedRecord offer;
  ASSERT_TRUE(offer.Parse(body.data(), static_cast<uint32_t>(body.size())));
  EXPECT_EQ(offer.GetString("Type"), "Required");
  EXPECT_EQ(offer.GetString("Reason"), "Two\nlines");
  EXPECT_EQ(offer.GetUInt("Size"), 10000u);

  MessageHeader take;
  // A header without a body answers the offer: 1 takes it, 0 declines it.
  SetHeader(&take, ClientWord(), 1, 0);
  ASSERT_TRUE(SendHeader(client_.get(), take));
  std::string received(10000, '\0');
  ASSERT_TRUE(client_->ReceiveExact(received.data(), received.size(), 5));
  EXPECT_EQ(received, program);
  EXPECT_EQ(Finish(), 1);

  const std::vector<size_t> sends = server_.Sends();
  // Makes sure that going back three places from the end stays inside the vector.
  ASSERT_GE(sends.size(), 3u);
  // 10000 bytes go out as 4096 + 4096 + 1808. The sends before these belong to the reply and are
  // not compared.
  EXPECT_EQ(std::vector<size_t>(sends.end() - 3, sends.end()),
            (std::vector<size_t>{4096, 4096, 1808}));
  ASSERT_EQ(host_.logs.size(), 1u);
  EXPECT_EQ(host_.logs[0].type, LogRecord::VERSIONUPGRADE);
  EXPECT_EQ(host_.logs[0].success, 1);
  EXPECT_EQ(host_.logs[0].text[1], "127.0.0.1");
}

TEST_F(UpgradeExchangeTest, DeclinedOfferSendsNothingMore) {
  WriteFile(host_.path.Str(), "program");
  // An empty product gets an offer whatever the version, so there is something to decline.
  Request(ClientRecord("", 0, 0, 0));
  MessageHeader header;
  std::string body;
  ASSERT_TRUE(Reply(header, body));
  EXPECT_EQ(header.type_or_status, 1u);
  // Counted once the whole reply has arrived, so that any later send shows up as a difference.
  const size_t sends_before = server_.Sends().size();
  MessageHeader decline;
  SetHeader(&decline, ClientWord(), 0, 0);
  ASSERT_TRUE(SendHeader(client_.get(), decline));
  // Joined with the client still open: the decline itself has to end the handler, not a lost
  // connection.
  handler_.join();
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(server_.Sends().size(), sends_before);
  ASSERT_EQ(host_.logs.size(), 1u);
  // A declined offer is logged as unsuccessful, like the result of 0.
  EXPECT_EQ(host_.logs[0].success, 0);
}

TEST_F(UpgradeExchangeTest, RefusalIsTheRawText) {
  WriteFile(host_.path.Str(), "program");
  // Exactly the configured version, so there is nothing to offer.
  Request(ClientRecord("Vantrel Communicator", 2, 1, 20010214));
  MessageHeader header;
  std::string body;
  ASSERT_TRUE(Reply(header, body));
  EXPECT_EQ(header.version_word, ClientWord());
  EXPECT_EQ(header.type_or_status, 0u);
  // A refusal's body is plain text, not a tagged record, and so is compared without parsing.
  EXPECT_EQ(body, "VersionUpToDate");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(UpgradeExchangeTest, EmptyBodyGetsUnknown) {
  // No body follows. The handler must answer from the announced length alone, without waiting for
  // bytes.
  StartHandler(0);
  MessageHeader header;
  std::string body;
  ASSERT_TRUE(Reply(header, body));
  EXPECT_EQ(header.type_or_status, 0u);
  EXPECT_EQ(header.body_length, 7u);
  EXPECT_EQ(body, "Unknown");
  EXPECT_EQ(Finish(), 0);
  ASSERT_EQ(host_.logs.size(), 1u);
  EXPECT_EQ(host_.logs[0].type, LogRecord::VERSIONUPGRADE);
}

// The network service runs the request through the handler set for it.
TEST(VersionUpgradeService, ServedOnTheClientPort) {
  ASSERT_GE(platform::ReserveTestPortOffset(), 0);
  platform::TempRoot root;
  // The thread library is set up before the service starts its workers and shut down only after
  // the service has stopped.
  ThreadLib::Init(4999);
  // The handler holds a reference to this host, so it is declared before the service and outlives
  // it.
  TestUpgradeHost host;
  // No file of this name is created, so even the old version 1.0.0 sent below gets a refusal
  // instead of an offer.
  host.path = String(root.path() + "/none.exe");
  NetworkService service;
  service.SetHandler(kRequestVersionUpgrade, [&host](Socket& socket, const MessageHeader& header) {
    return VERSIONUPGRADE(host, socket, header);
  });
  service.SetRequestTimeout(2);
  ASSERT_NE(service.StartWithWorkers(2), 0);
  {
    // The inner block closes the client before the service is stopped.
    ClientConnection client(NetworkService::kNetworkPort);
    ASSERT_TRUE(client.IsConnected());
    const TaggedRecord record = ClientRecord("Vantrel Communicator", 1, 0, 0);
    // The header goes alone, and the body must wait for the service's go-ahead. The second header
    // received below is the handler's own reply.
    ASSERT_TRUE(client.SendWords({ClientWord(), 1, record.Length()}));
    uint32_t word = 0, status = 0, length = 0;
    ASSERT_TRUE(client.ReceiveHeader(word, status, length));
    EXPECT_EQ(status, 1u);  // the go-ahead
    ASSERT_TRUE(client.SendBytes(record.Data(), record.Length()));
    ASSERT_TRUE(client.ReceiveHeader(word, status, length));
    EXPECT_EQ(status, 0u);
    const std::vector<uint8_t> text = client.Receive(length);
    EXPECT_EQ(std::string(text.begin(), text.end()), "UpgradeNotAvailable");
  }
  service.Stop();
  ThreadLib::Shutdown();
}

}  // namespace
