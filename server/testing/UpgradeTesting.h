// An upgrade host for tests: the program path and client version a test
// sets, and the log records it was handed (under `mutex`).
#pragma once

#include <mutex>
#include <vector>

#include "server/logging/LogRecord.h"
#include "server/requests/ClientVersion.h"
#include "server/requests/UpgradeRequest.h"

class TestUpgradeHost : public UpgradeHost {
 public:
  String UpgradeProgramPath() override { return path; }
  const ClientVersion& Version() override { return version; }
  void Log(const LogRecord& record) override {
    std::lock_guard<std::mutex> hold(mutex);
    logs.push_back(record);
  }
  int TimeoutSeconds() override { return 5; }

  String path;
  ClientVersion version;
  std::mutex mutex;
  std::vector<LogRecord> logs;
};
