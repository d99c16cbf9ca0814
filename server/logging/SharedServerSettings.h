// SharedServerSettings: the server's one ServerSettings record, behind a
// lock, as every thread of the server reads it.
//
// The server loads its settings before the services start, the services
// read them on their own threads for every event (the activity log reads
// "LoggingEnabled" and "LogDirectory" for each record), and the management
// service replaces them when a console changes them. Reads take a copy or
// run a short function under the lock, so no reader sees a text while it is
// being replaced.
//
// Thread-safe. Not copyable.
#pragma once

#include <mutex>

#include "foundation/ServerSettings.h"

class SharedServerSettings {
 public:
  SharedServerSettings() = default;
  SharedServerSettings(const SharedServerSettings&) = delete;
  SharedServerSettings& operator=(const SharedServerSettings&) = delete;

  // A copy of the settings.
  ServerSettings Get() const;
  // Replaces every setting.
  void Set(const ServerSettings& settings);
  // The result of `read(settings)`, run under the lock; `read` must not call
  // back into this object.
  template <class F>
  auto Read(F read) const {
    std::lock_guard<std::mutex> lock(lock_);
    return read(settings_);
  }

  // ServerSettings::Load and ::Save of the held record, under the lock.
  int Load();
  int Save();

 private:
  mutable std::mutex lock_;
  ServerSettings settings_;
};
