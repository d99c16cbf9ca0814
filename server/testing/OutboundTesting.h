// Test support for the outbound jobs: a host that records what the jobs
// send, log, remove and complete, and a fake peer server that answers the
// connections of status forwards by a script. Thread-safe.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/MessageHeader.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "server/logging/LogRecord.h"
#include "server/outbound/OutboundHost.h"

class RecordingOutboundHost : public OutboundHost {
 public:
  struct Sent {
    uint32_t key;
    std::string body;
  };

  // Sessions whose keys are given here accept sends; others fail.
  void AcceptSession(uint32_t key);

  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void DeleteWatcher(const String& user, const ContactAddress& watcher) override;
  void CompleteStatusBroadcast(const String& user) override;
  void Log(const LogRecord& record) override;
  void Print(const String&) override {}

  std::vector<Sent> SentMessages();
  std::vector<LogRecord> Logs();
  // "user watcher-key" of every watcher removal.
  std::vector<std::string> DeletedWatchers();
  std::vector<std::string> Completions();
  // Waits (at most 10 s) until `count` log records have come.
  bool WaitForLogs(size_t count);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<uint32_t> sessions_;
  std::vector<Sent> sent_;
  std::vector<LogRecord> logs_;
  std::vector<std::string> deleted_;
  std::vector<std::string> completed_;
};

// A peer server on 127.0.0.1 and a free port: every accepted connection is
// given to the script with its number (from 0), on the peer's thread.
class FakePeer {
 public:
  using Script = std::function<void(Socket& connection, int number)>;
  explicit FakePeer(Script script);
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  int port() const { return port_; }
  int Connections();
  // The request bodies the scripts received (ReceiveRequest).
  std::vector<std::string> Bodies();

  // Script steps: receives the 12-byte request header; false on failure.
  static bool ReceiveRequest(Socket& connection, MessageHeader& header);
  // Sends a header with the given word and status and the record.
  static bool Answer(Socket& connection, uint32_t word, uint32_t status,
                     const TaggedRecord& record);
  // Refuses the request with "ErrorCode" 15, naming `server` instead.
  static void Redirect(Socket& connection, const char* server);
  // Go-ahead, body, success reply: the whole accepting side. The body is
  // recorded.
  void Accept(Socket& connection);

 private:
  Script script_;
  Socket listener_;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  int connections_ = 0;
  std::vector<std::string> bodies_;
};

// The word of product 1 and a version.
uint32_t ClientWord(int major, int minor);
