// Test support for the client request handlers: a host that plays the
// server around them (the directory, a record of every submitted job, push
// and log record; the one fake of RequestHost) and a fixture that runs DirectoryService and
// NetworkService with every request handler on a fresh machine root and its
// own ports, with clients that speak the protocol over loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/StatusBroadcast.h"
#include "foundation/Semaphore.h"
#include "foundation/TaggedRecord.h"
#include "platform/testing/TempRoot.h"
#include "server/directory/DirectoryService.h"
#include "server/logging/LogRecord.h"
#include "server/network/NetworkService.h"
#include "server/requests/RequestHost.h"
#include "server/testing/ClientConnection.h"
#include "server/testing/DirectoryTesting.h"

// One job of a submitted batch, as the host saw it.
struct SubmittedJob {
  std::string batch;  // the batch's text (the user of a named broadcast)
  int32_t type;
  uint32_t target;
  std::string peer;
  int32_t port;
  TaggedRecord content;
};

// One push sent on a session.
struct SessionPush {
  uint32_t session;
  TaggedRecord message;
};

class RequestTestHost : public RequestHost {
 public:
  void SetDirectory(DirectoryService* directory) { directory_ = directory; }

  // RequestHost.
  DirectoryService* Directory() override { return directory_; }
  // Records every filled job; a named batch then completes its user's
  // broadcast, as the outbound service does once the batch has run.
  int SubmitJobs(NetJobArray* array) override;
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void Log(const LogRecord& record) override;
  int32_t AllowUserCreateAccount() override { return allow_create_; }
  int32_t AllowExternalAccountSearch() override { return allow_external_; }
  int32_t SpeedLimit() override { return 102400; }
  int TimeoutSeconds() override { return timeout_seconds_; }

  void SetAllowCreate(int32_t value) { allow_create_ = value; }
  void SetAllowExternal(int32_t value) { allow_external_ = value; }
  void SetSessionSendResult(int result) { session_send_result_ = result; }
  void SetSubmitResult(int result) { submit_result_ = result; }
  void SetTimeoutSeconds(int seconds) { timeout_seconds_ = seconds; }

  // Waits up to 5 s until `count` jobs were submitted in all.
  bool WaitForJobs(size_t count);
  // Waits up to 5 s until `count` log records arrived.
  bool WaitForLogs(size_t count);
  std::vector<SubmittedJob> Jobs();
  std::vector<SessionPush> Pushes();
  std::vector<LogRecord> Logs();
  // The log records of one type.
  std::vector<LogRecord> LogsOf(int32_t type);
  // The last log record of the type, waiting up to 5 s for one (a record
  // of type -1 when none came).
  LogRecord LastLog(int32_t type);
  void Clear();

 private:
  DirectoryService* directory_ = nullptr;
  int32_t allow_create_ = 1;
  int32_t allow_external_ = 1;
  int session_send_result_ = 1;
  int submit_result_ = 1;
  int timeout_seconds_ = 2;
  std::mutex mutex_;
  std::vector<SubmittedJob> jobs_;
  std::vector<SessionPush> pushes_;
  std::vector<LogRecord> logs_;
};

// A reply as a client sees it.
struct Reply {
  bool received = false;
  uint32_t word = 0;
  uint32_t status = 0;
  TaggedRecord record;
  uint32_t ErrorCode() const { return record.GetUInt("ErrorCode", 999); }
};

class RequestFixture : public ::testing::Test {
 protected:
  static constexpr char kAccountDirectory[] = "C:\\accounts\\";
  static constexpr uint32_t kClientWord = 0x12000003;  // product 1, version 2.0

  RequestFixture();
  void SetUp() override;
  void TearDown() override;

  // An account of that name (stored as given: give it lower-cased).
  void AddUser(const char* name);
  // Logs the user in as a session would: the session key and the status.
  void SetOnline(const char* name, uint32_t session_key, int32_t status = 2,
                 const char* label = "");
  // Sets the privacy mode and the allow and block lists (text forms).
  void SetPrivacy(const char* name, uint32_t mode, const char* allow, const char* block);
  // A copy of the stored entry (asserting that it exists).
  AccountEntry Get(const char* name);
  // The text form of one of the user's lists (AccountEntry::kAllowList,
  // kBlockList, kPendingList or kWatcherList), read under its entry gate as
  // the server reads them.
  std::string ListText(const char* name, uint32_t slot);
  std::string Watchers(const char* name) { return ListText(name, AccountEntry::kWatcherList); }

  // A connection whose header and body are sent and whose go-ahead was
  // received; the caller continues the exchange.
  std::unique_ptr<ClientConnection> Begin(uint32_t type, const TaggedRecord& body);
  std::unique_ptr<ClientConnection> BeginBytes(uint32_t type, const ByteBuffer& body);
  // One request and its reply.
  Reply Request(uint32_t type, const TaggedRecord& body);
  Reply RequestBytes(uint32_t type, const ByteBuffer& body);
  static Reply ReadReply(ClientConnection& client);

  // This host's own address as a server name, which makes a watcher local
  // (remote flag 0); empty when the host has only its loopback address.
  static std::string LocalServer();

  platform::TempRoot root_;
  RequestTestHost host_;
  // The directory's host, whose status broadcasts go out by the status
  // fan-out over host_.
  RecordingHost directory_host_;
  std::unique_ptr<DirectoryService> directory_;
  std::unique_ptr<NetworkService> network_;
  bool started_ = false;
};

// A record from key/value pairs of texts; "#" before a key makes its value
// an integer.
TaggedRecord MakeRecord(std::initializer_list<std::pair<const char*, std::string>> items);
