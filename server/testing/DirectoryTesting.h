// Test support for DirectoryService: a host that records what the directory
// reports and can hold status broadcasts back like a slow peer, a listener
// that records the announced changes, and a fixture that runs the service on
// a fresh machine root with the account directory "C:\accounts\".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/DirectoryUpdate.h"
#include "foundation/Listener.h"
#include "foundation/Semaphore.h"
#include "platform/testing/TempRoot.h"
#include "server/directory/DirectoryService.h"

// One status broadcast as the host received it.
struct SentBroadcast {
  std::string user;
  int32_t status;
  int32_t kind;
  uint32_t watchers;
};

class RecordingHost : public DirectoryHost {
 public:
  explicit RecordingHost(String directory) : directory_(std::move(directory)) {}

  String AccountDirectory() override { return directory_; }
  DatabaseStorage& Storage() override {
    return storage_ != nullptr ? *storage_ : DatabaseStorage::Default();
  }
  void ReportStartPending() override {}
  void ReportEvent(const String& text, int kind) override;
  void LogDatabaseCompress(bool success) override;
  // Records the broadcast, waits while broadcasts are held, then sends it
  // by the sender set, or else completes it as the outbound service does
  // once a batch has run.
  void SendStatusBroadcast(DirectoryService& directory, StatusBroadcast& broadcast) override;
  // What sends the broadcasts from now on (the request tests' status
  // fan-out); empty: none, each completes at once.
  void SendBroadcastsBy(std::function<void(DirectoryService&, StatusBroadcast&)> sender) {
    sender_ = std::move(sender);
  }

  void UseStorage(DatabaseStorage* storage) { storage_ = storage; }
  // While held, every broadcast waits for one Release() before it
  // completes.
  void HoldBroadcasts(bool hold) { hold_ = hold; }
  void ReleaseOne() { release_.Release(); }
  // Waits until `count` broadcasts have arrived (at most 10 s).
  bool WaitForBroadcasts(size_t count);

  std::vector<SentBroadcast> Broadcasts();
  std::vector<std::string> Events();
  std::vector<bool> Compactions();

 private:
  String directory_;
  DatabaseStorage* storage_ = nullptr;
  std::atomic<bool> hold_{false};
  std::function<void(DirectoryService&, StatusBroadcast&)> sender_;
  Semaphore release_{0, 1000};
  std::mutex mutex_;
  std::vector<SentBroadcast> broadcasts_;
  std::vector<std::string> events_;
  std::vector<bool> compactions_;
};

// Records every DirectoryUpdate it is told of.
class UpdateRecorder : public Listener {
 public:
  struct Seen {
    int32_t operation;
    int32_t level;
    std::string user;
  };
  int OnUpdate(ListenerList* list, void* argument) override;
  std::vector<Seen> Take();

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class DirectoryFixture : public ::testing::Test {
 protected:
  static constexpr char kAccountDirectory[] = "C:\\accounts\\";

  DirectoryFixture();
  void SetUp() override;
  void TearDown() override;

  // Starts the service (asserting success) and adds the recorder.
  void Start();
  void Stop();
  // Inserts an account of that name with the given first and last name and
  // comments; asserts that the insertion succeeded.
  void Add(const char* name, const char* first = "", const char* last = "",
           const char* comments = "");
  // The stored entry of a name (asserting that it exists).
  AccountEntry Get(const char* name);
  // Whether the system path names a folder (or a file).
  static bool IsFolder(const std::string& path);
  static bool IsFile(const std::string& path);

  platform::TempRoot root_;
  RecordingHost host_;
  std::unique_ptr<DirectoryService> directory_;
  UpdateRecorder recorder_;
  bool started_ = false;
};

// The key of a user name.
inline ByteBuffer Key(const char* name) { return DirectoryService::NameKey(String(name)); }

// Stores a logged-in session of `name` on its account: the session key,
// the status and the status label (asserting that the account exists).
void SetOnline(DirectoryService& directory, const char* name, uint32_t session_key,
               int32_t status = 2, const char* label = "");
