/*
 * Copies, replaces, loads and saves one settings record, each under the same mutex.
 */
#include "server/logging/SharedServerSettings.h"

ServerSettings SharedServerSettings::Get() const {
  std::lock_guard<std::mutex> lock(lock_);
  // The copy is complete before the guard unlocks, so no Set can interleave.
  return settings_;
}

void SharedServerSettings::Set(const ServerSettings& settings) {
  std::lock_guard<std::mutex> lock(lock_);
  settings_ = settings;
}

int SharedServerSettings::Load() {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_.Load();
}

int SharedServerSettings::Save() {
  std::lock_guard<std::mutex> lock(lock_);
  return settings_.Save();
}
