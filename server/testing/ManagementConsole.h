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
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "server/logging/LogRecord.h"
#include "server/management/ManagementService.h"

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
