// RegistrySettings: the base of the registry-backed settings records of
// the console and the administration service (ConsoleSettings,
// AdministrationSettings). It holds the path of the settings' key below
// HKEY_LOCAL_MACHINE; each derived record loads and saves its own values.
//
// The records carry no lock: their owner keeps each to one thread at a
// time. Copying is allowed for the derived records only (they are values);
// the base copies with them.
#pragma once

#include "foundation/String.h"

class RegistrySettings {
 public:
  // An empty key path.
  RegistrySettings() = default;
  virtual ~RegistrySettings() = default;

  // Reads the settings from the key: 1 or 0 as the record says.
  virtual int Load() = 0;
  // Writes them: 1 or 0 as the record says.
  virtual int Save() = 0;

  // Replaces the key path.
  void SetKeyPath(const String& path) { key_path_ = path; }
  const String& KeyPath() const { return key_path_; }

 protected:
  RegistrySettings(const RegistrySettings&) = default;
  RegistrySettings& operator=(const RegistrySettings&) = default;

 private:
  String key_path_;
};
