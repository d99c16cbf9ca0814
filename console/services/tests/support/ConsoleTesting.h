// Helpers of the console's service tests: a machine root prepared for a
// real vrn and vdq, recording fakes of the console's windows, views and
// listeners, and a one-connection fake management peer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/DirectoryUpdate.h"
#include "console/services/ConsoleCore.h"
#include "console/services/ConsoleWindows.h"
#include "foundation/Listener.h"
#include "foundation/MessageHeader.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "platform/testing/ChildProcess.h"

namespace console_testing {

inline constexpr char kPassword[] = "pw-console";
inline constexpr char kHost[] = "127.0.0.1";

// The installation record, and the server settings with `password` and the
// account and log folders inside `root`. Empty, or what failed.
std::string PrepareMachine(const std::string& root, const std::string& password = kPassword);

// Short waits for tests: replies within 5 s, connect attempts of 300 ms.
ProtocolTimeouts ShortTimeouts();

// What the windows were asked to do. Thread-safe.
class RecordingWindows : public ConsoleWindows {
 public:
  struct Message {
    uint32_t message;
    std::string name;  // the String of wParam
    intptr_t lparam;
  };

  bool PostToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  intptr_t SendToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  uintptr_t ShowWaitDialog(int32_t action) override;
  void CloseWaitDialog(uintptr_t dialog) override;
  void ShowInformationBox(const String& text) override;
  void ShowWarningBox(const String& text) override;

  std::vector<Message> Posted();
  std::vector<Message> Sent();
  std::vector<std::string> Boxes();
  // The actions of the wait dialogs shown, and those still open.
  std::vector<int32_t> WaitDialogs();
  int OpenWaitDialogs();

  // Refuses every post (the heap name must then be freed by the poster).
  std::atomic<bool> refuse_posts{false};

 private:
  std::mutex mutex_;
  std::vector<Message> posted_;
  std::vector<Message> sent_;
  std::vector<std::string> boxes_;
  std::vector<int32_t> dialogs_;
  int open_dialogs_ = 0;
};

// The live list's listener: the operation and user name of each event.
class RecordingUpdates : public Listener {
 public:
  struct Event {
    int32_t operation;
    std::string user;
    std::string first_name;
  };
  virtual ~RecordingUpdates() = default;
  int OnEvent(void* argument) override;
  std::vector<Event> Events();
  bool Has(int32_t operation, const std::string& user);

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// The system message's listener: every value it was told.
class RecordingProgress : public Listener {
 public:
  virtual ~RecordingProgress() = default;
  int OnEvent(void* argument) override;
  std::vector<intptr_t> Values();
  bool Ended();  // told -1 or -2

 private:
  std::mutex mutex_;
  std::vector<intptr_t> values_;
};

// Views that start and stop the live list as the real directory services
// view does, and record the rest.
class FakeViews : public ServerViews {
 public:
  FakeViews(ConsoleCore& core, const String& name, RecordingUpdates* updates);
  int StartWatching() override;
  int StopWatching() override;
  void SortUserList() override { ++sorted; }
  int Fill(const ServerInfo&) override {
    ++filled;
    return 1;
  }
  int Clear() override {
    ++cleared;
    return 1;
  }
  void Destroy() override;

  // Set to the connection; Destroy records its users at that moment.
  ServerConnection* connection = nullptr;
  std::atomic<int> sorted{0};
  std::atomic<int> filled{0};
  std::atomic<int> cleared{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> users_at_destroy{-1};
  // Where to record Destroy after the views are gone.
  std::atomic<int>* destroyed_flag = nullptr;
  std::atomic<int>* users_flag = nullptr;

 private:
  ConsoleCore& core_;
  String name_;
  RecordingUpdates* updates_;
};

// A fake peer on one of the fixed ports (moved by the offset) that serves
// each connection with the test's function on a thread of its own.
class FakePeer {
 public:
  using Serve = std::function<void(Socket& socket)>;
  FakePeer(int port, Serve serve);
  ~FakePeer();
  bool Listening() const { return listening_ok_; }

 private:
  Socket listening_;
  bool listening_ok_ = false;
  Serve serve_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

// Sends a header with the management word and a record.
bool SendReply(Socket& socket, uint32_t status, const TaggedRecord& record);
// Receives a header and its body (at most 64 KiB) within 5 s.
bool ReceiveRequest(Socket& socket, MessageHeader& header, ByteBuffer& body);

// A vrn debug run on the test's root and port offset.
class ServerRun {
 public:
  bool Start();
  bool Kill() { return vrn_.Kill(); }
  void Stop();
  platform::ChildProcess& process() { return vrn_; }

 private:
  platform::ChildProcess vrn_;
};

// A connection of `core` named kHost with FakeViews, listed, and the
// server login (and, when `admin`, the administration login) run for it.
struct Connected {
  ServerConnection* connection = nullptr;
  FakeViews* views = nullptr;
  int32_t server_login = 0;
  int32_t admin_login = 0;
  int16_t server_code = 0;
  int16_t admin_code = 0;
};
Connected Connect(ConsoleCore& core, RecordingUpdates* updates,
                  const std::string& password = kPassword, bool admin = false);

}  // namespace console_testing
