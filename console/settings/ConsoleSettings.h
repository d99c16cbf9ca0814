// ConsoleSettings: the console's own settings, the name of the server to
// which it last connected.
//
// Registry key HKEY_LOCAL_MACHINE
// "Software\Tavik Systems\Vantrel Messaging Server\ConsoleSettings":
//   "ServerName"  sz  default "localhost"  written by the console and setup
//   "UserName"    sz  written by setup     read by nobody
//   "Password"    sz  written by setup     read by nobody
// Texts are stored with their length as the data size and no terminator.
// The console reads and writes "ServerName" only; the other two stay as
// setup wrote them.
//
// A value; no lock (see RegistrySettings).
#pragma once

#include "console/settings/RegistrySettings.h"
#include "foundation/String.h"

class ConsoleSettings : public RegistrySettings {
 public:
  static constexpr char kKeyPath[] =
      "Software\\Tavik Systems\\Vantrel Messaging Server\\ConsoleSettings";
  static constexpr char kDefaultServerName[] = "localhost";

  // Server name "localhost", the key path above.
  ConsoleSettings();
  ConsoleSettings(const ConsoleSettings&) = default;
  ConsoleSettings& operator=(const ConsoleSettings&) = default;
  ~ConsoleSettings() override = default;

  // Opens the key, creating it when missing, and reads "ServerName": 1. A
  // value that cannot be read (missing, not a string, or too long) makes
  // the name "localhost", which is written back. 0, with the name
  // unchanged, when the key can neither be opened nor created.
  int Load() override;
  // Writes "ServerName" to the existing key: 1. 0 when the key does not
  // exist (nothing is created) or the value could not be written.
  int Save() override;

  // Read and assigned directly by the application.
  String server_name;
};
