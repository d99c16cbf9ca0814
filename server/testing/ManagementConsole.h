// Test support for the management protocol: a console's connection to the
// management port (moved by the test's port offset) that logs
// in and runs the requests step by step. One thread at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/MessageHeader.h"
#include "foundation/ServerInfo.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "server/logging/LogRecord.h"
#include "server/management/ManagementRequests.h"
#include "server/management/ManagementService.h"
#include "server/outbound/NetOutboundService.h"

class ManagementConsole {
 public:
  // Connects to `host`, trying again for a while when it is refused.
  explicit ManagementConsole(const char* host = "127.0.0.1");

  bool SendHeader(uint32_t word, uint32_t type, uint32_t length);
  bool ReceiveHeader(MessageHeader& header, int seconds = 10);
  bool ReceiveBody(uint32_t length, ByteBuffer& body, int seconds = 10);
  // The next header and its body as a record (empty for a body of 0
  // bytes): false when none came.
  bool ReceiveReply(MessageHeader& header, TaggedRecord& record, int seconds = 10);
  // True when the server closes the connection within 10 s without sending
  // anything more.
  bool ClosedWithoutReply();

  // The login request up to its reply: the reply's status and record (the
  // record deciphered on success).
  bool Login(const char* user, const char* password, uint32_t& status, TaggedRecord& reply);

  // A request: its header, the go-ahead and the first record.
  bool Begin(uint32_t type, const TaggedRecord& first);
  // The second step: the server's go-ahead, then the data record.
  bool SendData(const TaggedRecord& data);

  Socket& socket() { return socket_; }

 private:
  Socket socket_;
};

// A management host for tests: the settings and the directory it is given,
// and the log records and console texts it was handed. The machine
// identifier is the machine's own unless `identifier` is set. Thread-safe
// through `mutex`.
class RecordingManagementHost : public ManagementHost {
 public:
  ServerSettings Settings() override;
  DirectoryService* Directory() override { return directory; }
  void Log(const LogRecord& record) override;
  void Print(const String& text) override;
  void ReportEvent(const String&, int) override {}
  String MachineIdentifier() override;

  std::vector<LogRecord> Logs();
  std::vector<std::string> Prints();

  std::mutex mutex;
  ServerSettings settings;
  DirectoryService* directory = nullptr;
  String identifier;
  std::vector<LogRecord> logs;
  std::vector<std::string> prints;
};

// A management request host for tests: a fixed server information, the
// settings replaced in the management host it is given, the pushes it was
// asked for, and batches run by the outbound service it is given.
class RecordingManagementRequestHost : public ManagementRequestHost {
 public:
  struct Push {
    int32_t type;
    uint32_t key;
    TaggedRecord content;
  };

  RecordingManagementRequestHost(RecordingManagementHost& management, NetOutboundService& outbound)
      : management_(management), outbound_(outbound) {}

  ServerInfo Information() override {
    ServerInfo info;
    info.SetServerMajor(2);
    info.SetNetworkDNSName("vantrel.test");
    return info;
  }
  int ReplaceSettings(const ServerSettings& settings) override {
    std::lock_guard<std::mutex> hold(management_.mutex);
    management_.settings = settings;
    ++replaced;
    return 1;
  }
  void SubmitPush(int32_t type, uint32_t key, const TaggedRecord& content) override {
    std::lock_guard<std::mutex> hold(mutex_);
    pushes.push_back({type, key, content});
  }
  NetJobArray* SubmitJobs(NetJobArray* array) override { return outbound_.MESSAGE_SUBMIT(array); }

  int replaced = 0;
  std::vector<Push> pushes;

 private:
  RecordingManagementHost& management_;
  NetOutboundService& outbound_;
  std::mutex mutex_;
};
