// ServerSettings: the 17 settings of the messaging server.
//
// Their home is the registry key HKEY_LOCAL_MACHINE
// "Software\Tavik Systems\Vantrel Messaging Server\ServerSettings", which
// setup creates. The server loads it at start-up (its start fails when the
// key is missing) and saves it at shut-down and after the console changed
// the settings; the administration service and the account converter read
// it. The same record travels as a tagged record in the management
// protocol.
//
// The settings, in order, with their registry value names (also the tagged
// names), registry types and defaults:
//    1 "AccountDirectory"             sz     "accounts\"
//    2 "MaxConcurrentUser"            dword  500
//    3 "AllowUserCreateAccount"       dword  1
//    4 "AllowExternalAccountSearch"   dword  1
//    5 "RootPassword"                 sz     ""  (stored enciphered)
//    6 "RemoteAdministrationEnabled"  dword  0
//    7 "ManageableIP1"                sz     ""
//    8 "ManageableIP2"                sz     ""
//    9 "ManageableIP3"                sz     ""
//   10 "LoggingEnabled"               dword  0
//   11 "LogFileCreationDayOfWeek"     dword  7  (0 Sunday .. 6 Saturday, 7 daily)
//   12 "LogFileCreationHour"          dword  0
//   13 "LogFileCreationMinute"        dword  0
//   14 "LogDirectory"                 sz     "logs\"
//   15 "IsDomainCoordinator"          dword  0
//   16 "DomainCoordinatorIP"          sz     "127.0.0.1"
//   17 "DomainHostList"               sz     "localhost"
//
// Registry forms: a text is stored as its bytes with their count, without
// a terminator; a DWORD as 4 bytes. "RootPassword" holds the cipher text
// (Cipher::Encrypt under built-in key 4) of the password's characters, a
// multiple of 8 bytes that may contain zero bytes; an empty password is an
// empty value.
//
// Tagged form: the 17 items in the order above, integers as 4-byte
// little-endian values, texts as their bytes; "RootPassword" travels as
// the password's plain characters.
//
// A value: copying copies every setting. The object has no lock; its owner
// keeps it to one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/String.h"
#include "foundation/TaggedRecord.h"
#include "platform/Registry.h"

// The product's key below HKEY_LOCAL_MACHINE, the parent of every settings
// key of the system.
inline constexpr char kProductRegistryKey[] = "Software\\Tavik Systems\\Vantrel Messaging Server";

class ServerSettings {
 public:
  static constexpr char kKeyPath[] =
      "Software\\Tavik Systems\\Vantrel Messaging Server\\ServerSettings";

  // A text value is read into a buffer of this many bytes that keeps room
  // for a terminator: a stored text of kTextBufferBytes bytes or more
  // cannot be read and counts as missing.
  static constexpr uint32_t kTextBufferBytes = 2048;

  // The defaults of the table.
  ServerSettings();
  ServerSettings(const ServerSettings&) = default;
  ServerSettings& operator=(const ServerSettings&) = default;
  ~ServerSettings() = default;

  // Reads the 17 values from the existing key: 1. A value that is missing,
  // of another type or too long takes the setting's current value, which
  // is written back. A "RootPassword" that does not decipher gives an
  // empty password. 0, with nothing created or changed, when the key
  // cannot be opened.
  int Load();

  // Writes the 17 values: 1. 0 when the key cannot be opened (nothing is
  // created) or any value could not be written; the others are written
  // all the same.
  int Save();

  // Sets the 17 items, added or replaced: 1.
  int ToTaggedRecord(TaggedRecord& record) const;
  // Takes every one of the 17 items that is present; the other settings
  // keep their values. An integer item shorter than 4 bytes counts as
  // absent. Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);

  // The readers and writers of single values, shared by the console's
  // settings classes. A reader that cannot take the value (missing, of
  // another type than DWORD or string, or too long) gives `fallback` and
  // writes it back; it returns true only when the stored value was taken.
  // A text is taken up to its first zero byte.
  static bool ReadDword(platform::RegistryKey& key, const char* name, int32_t& out,
                        int32_t fallback);
  static bool ReadString(platform::RegistryKey& key, const char* name, String& out,
                         const String& fallback);
  // True when the value was written.
  static bool WriteDword(platform::RegistryKey& key, const char* name, int32_t value);
  static bool WriteString(platform::RegistryKey& key, const char* name, const String& text);

  String account_directory;
  int32_t max_concurrent_user;
  int32_t allow_user_create_account;
  int32_t allow_external_account_search;
  String root_password;  // plain; enciphered only in the registry
  int32_t remote_administration_enabled;
  String manageable_ip1;
  String manageable_ip2;
  String manageable_ip3;
  int32_t logging_enabled;
  int32_t log_file_creation_day_of_week;
  int32_t log_file_creation_hour;
  int32_t log_file_creation_minute;
  String log_directory;
  int32_t is_domain_coordinator;
  String domain_coordinator_ip;
  String domain_host_list;
};
