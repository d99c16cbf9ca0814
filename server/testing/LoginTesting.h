// Test support for the logins: the cipher forms of the login records, and a
// client that runs the client protocol's "SESSIONLOGIN" exchange step by
// step over loopback.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ActiveSocketService.h"
#include "foundation/ByteBuffer.h"
#include "foundation/HandleTable.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"
#include "server/directory/DirectoryService.h"
#include "server/logging/LogRecord.h"
#include "server/management/ManagementService.h"
#include "server/requests/SessionLogin.h"

// A login record as a client sends it (the cookie is added by the client).
TaggedRecord LoginRecord(const char* user, const char* password, int32_t status = 2);

// One client's login, step by step.
class LoginClient {
 public:
  // Connects to the client port of the server (moved by the port offset)
  // on `host`, trying again for a while when it is refused.
  explicit LoginClient(const char* host = "127.0.0.1");

  // Sends the request header and takes the go-ahead and the challenge:
  // false when any of them did not come as the protocol says.
  bool Begin();
  // Sends the login record (with the challenge's cookie unless
  // `keep_cookie`) enciphered with key 0.
  bool SendLogin(TaggedRecord record, bool keep_cookie = false);
  // Sends a raw second header and body.
  bool SendRaw(uint32_t length, const ByteBuffer& body);
  // The reply: its status and record; false when none came.
  bool ReceiveReply(uint32_t& status, TaggedRecord& reply, int seconds = 10);
  // Begin, SendLogin and ReceiveReply: the reply's session key, 0 when the
  // login failed.
  uint32_t LogIn(const TaggedRecord& record);

  // Sends little-endian u32 words.
  bool SendWords(std::initializer_list<uint32_t> words);
  // Exactly `n` bytes within `seconds`; empty on failure.
  std::string Receive(size_t n, int seconds = 10);
  // True when the server closes the connection within `seconds` without
  // sending anything more.
  bool ClosedWithoutReply(int seconds = 10);

  TaggedRecord& challenge() { return challenge_; }
  Socket& socket() { return socket_; }

 private:
  bool ReceiveRecord(uint32_t& word, uint32_t& status, TaggedRecord& record, int seconds);

  Socket socket_;
  TaggedRecord challenge_;
};

// The machine identifier that TestLoginHost gives, the password of "#VDQ".
inline constexpr char kTestMachineIdentifier[] = "5eed1234abcd";

// A login host whose client sessions and "#VDQ" session are watched by two
// plain session services, and which records the override notices and the
// log records.
class TestLoginHost : public SessionLoginHost {
 public:
  explicit TestLoginHost(DirectoryService& directory) : directory_(directory) {}
  ~TestLoginHost() override { Stop(); }

  void Start() {
    sessions_.SetTickForTesting(100);
    ASSERT_NE(sessions_.Start(), 0);
    ASSERT_NE(administration_.Start(), 0);
  }
  void Stop() {
    sessions_.Stop();
    administration_.Stop();
    std::lock_guard<std::mutex> hold(mutex_);
    for (Socket* socket : attached_) {
      HandleTable::Sessions().Remove(socket);
      delete socket;
    }
    attached_.clear();
  }

  DirectoryService* Directory() override { return &directory_; }
  void SubmitOverrideNotify(uint32_t key, const TaggedRecord& content) override {
    std::lock_guard<std::mutex> hold(mutex_);
    overrides_.emplace_back(key, content);
  }
  int AttachSession(Socket* socket) override { return Attach(sessions_, socket, false); }
  int AttachAdministrationSession(Socket* socket) override {
    if (management != nullptr) {
      // The management service owns the session from here on.
      return management->AttachSession(socket);
    }
    return Attach(administration_, socket, true);
  }
  int32_t SessionTotal() override { return sessions_.GetConnectionCount(); }
  // A framed message on the last attached session.
  int SendToLastSession(const ByteBuffer& body) {
    Socket* socket = nullptr;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (attached_.empty()) return 0;
      socket = attached_.back();
    }
    return sessions_.MESSAGE_SEND(socket, body);
  }
  void Log(const LogRecord& record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    logs_.push_back(record);
  }
  String MachineIdentifier() override { return String(kTestMachineIdentifier); }
  int TimeoutSeconds() override { return 2; }

  std::vector<std::pair<uint32_t, TaggedRecord>> Overrides() {
    std::lock_guard<std::mutex> hold(mutex_);
    return overrides_;
  }
  std::vector<LogRecord> Logs() {
    std::lock_guard<std::mutex> hold(mutex_);
    return logs_;
  }
  int administration_attaches() {
    std::lock_guard<std::mutex> hold(mutex_);
    return administration_attaches_;
  }
  bool refuse_attach = false;
  // The worker asks for its own end right after the hand-over, as a stop
  // terminating it at that moment would.
  bool terminate_after_attach = false;
  ManagementService* management = nullptr;

 private:
  int Attach(ActiveSocketService& service, Socket* socket, bool administration) {
    if (refuse_attach || service.MESSAGE_ATTACH(socket, nullptr) == 0) return 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      attached_.push_back(socket);
      if (administration) ++administration_attaches_;
    }
    if (terminate_after_attach) ThreadLib::TerminateThread(ThreadLib::GetCurrentThreadId());
    return 1;
  }

  DirectoryService& directory_;
  ActiveSocketService sessions_;
  ActiveSocketService administration_;
  std::mutex mutex_;
  std::vector<Socket*> attached_;
  std::vector<std::pair<uint32_t, TaggedRecord>> overrides_;
  std::vector<LogRecord> logs_;
  int administration_attaches_ = 0;
};
