// A session host for the tests of MultiConnectionService: the directory it
// is given and the log records it was handed, which a test takes one by
// one. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/logging/LogRecord.h"
#include "server/sessions/SessionHost.h"

class DirectoryService;

class RecordingSessionHost : public SessionHost {
 public:
  explicit RecordingSessionHost(DirectoryService* directory) : directory_(directory) {}
  DirectoryService* Directory() override { return directory_; }
  void Log(const LogRecord& record) override {
    std::lock_guard<std::mutex> hold(lock_);
    logs_.push_back(record);
    changed_.notify_all();
  }
  // Waits (at most 10 s) for the next log record not yet taken.
  bool NextLog(LogRecord& record) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, std::chrono::seconds(10), [&] { return logs_.size() > taken_; }))
      return false;
    record = logs_[taken_++];
    return true;
  }

 private:
  DirectoryService* directory_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<LogRecord> logs_;
  size_t taken_ = 0;
};
