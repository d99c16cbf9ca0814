/*
 * Moves 17 settings between the object, the registry and a tagged record. All four transfers loop
 * over kFields, where the kind selects the helper and a member pointer selects the field, so a
 * setting added to the table takes part in each of them. Load keeps the object's current value for
 * a setting it cannot read and tries to write that value back, which lets a first Load fill the
 * key with the constructor's defaults. The password changes form only for the registry, where it
 * is enciphered; the tagged record carries it as the object holds it.
 */
#include "foundation/ServerSettings.h"

#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"

namespace {

using platform::RegistryKey;
using platform::RegistryStatus;

enum class Kind { kText, kNumber, kPassword };

// Exactly one member pointer is set in each entry: number for kNumber, text for kText and
// kPassword. The other is null, so the kind has to be tested before either is used.
struct Field {
  const char* name;
  Kind kind;
  String ServerSettings::*text;
  int32_t ServerSettings::*number;
};

// The 17 settings in their registry and tagged order.
const Field kFields[] = {
    {"AccountDirectory", Kind::kText, &ServerSettings::account_directory, nullptr},
    {"MaxConcurrentUser", Kind::kNumber, nullptr, &ServerSettings::max_concurrent_user},
    {"AllowUserCreateAccount", Kind::kNumber, nullptr, &ServerSettings::allow_user_create_account},
    {"AllowExternalAccountSearch", Kind::kNumber, nullptr,
     &ServerSettings::allow_external_account_search},
    {"RootPassword", Kind::kPassword, &ServerSettings::root_password, nullptr},
    {"RemoteAdministrationEnabled", Kind::kNumber, nullptr,
     &ServerSettings::remote_administration_enabled},
    {"ManageableIP1", Kind::kText, &ServerSettings::manageable_ip1, nullptr},
    {"ManageableIP2", Kind::kText, &ServerSettings::manageable_ip2, nullptr},
    {"ManageableIP3", Kind::kText, &ServerSettings::manageable_ip3, nullptr},
    {"LoggingEnabled", Kind::kNumber, nullptr, &ServerSettings::logging_enabled},
    {"LogFileCreationDayOfWeek", Kind::kNumber, nullptr,
     &ServerSettings::log_file_creation_day_of_week},
    {"LogFileCreationHour", Kind::kNumber, nullptr, &ServerSettings::log_file_creation_hour},
    {"LogFileCreationMinute", Kind::kNumber, nullptr, &ServerSettings::log_file_creation_minute},
    {"LogDirectory", Kind::kText, &ServerSettings::log_directory, nullptr},
    {"IsDomainCoordinator", Kind::kNumber, nullptr, &ServerSettings::is_domain_coordinator},
    {"DomainCoordinatorIP", Kind::kText, &ServerSettings::domain_coordinator_ip, nullptr},
    {"DomainHostList", Kind::kText, &ServerSettings::domain_host_list, nullptr},
};

// The stored form of a password: its cipher text under key 4, or no bytes
// for the empty password. False when it cannot be made.
bool EncipherPassword(const String& password, ByteBuffer& out) {
  out = ByteBuffer();
  if (password.IsEmpty()) return true;
  ByteBuffer key;
  Cipher cipher;
  // GetKey has to run first because it fills the key that SetKey takes; the || also skips SetKey
  // when there is no key.
  if (!CipherKeyTable().GetKey(key, CipherKeyTable::kStoredRootPassword) || !cipher.SetKey(key)) {
    return false;
  }
  cipher.Encrypt(out, reinterpret_cast<const uint8_t*>(password.Data()), password.Length());
  // No output for a non-empty password counts as failure, since no bytes is the stored form of the
  // empty password.
  return !out.IsEmpty();
}

// The password of a stored form; empty for no bytes or bytes that do not
// decipher.
String DecipherPassword(const std::string& stored) {
  if (stored.empty()) return String();
  ByteBuffer key, plain;
  Cipher cipher;
  if (!CipherKeyTable().GetKey(key, CipherKeyTable::kStoredRootPassword) || !cipher.SetKey(key)) {
    return String();
  }
  cipher.Decrypt(plain, reinterpret_cast<const uint8_t*>(stored.data()),
                 static_cast<uint32_t>(stored.size()));
  return String(reinterpret_cast<const char*>(plain.Data()), plain.Length());
}

bool WritePassword(RegistryKey& key, const char* name, const String& password) {
  ByteBuffer stored;
  // On failure nothing is written, so the value already in the registry stays.
  if (!EncipherPassword(password, stored)) return false;
  // Pointer and length are passed because the cipher text may hold zero bytes, although the value
  // has the string type.
  return key.Set(name, platform::kRegSz, stored.Data(), stored.Length()) == RegistryStatus::kOk;
}

// The stored bytes are taken whole: the cipher text may hold zero bytes. A
// binary value is taken too, since it holds the same bytes. A missing value
// (or one of another type) gets the stored form of the current password.
void ReadPassword(RegistryKey& key, const char* name, String& password) {
  platform::RegistryValue value;
  if (key.Query(name, &value) == RegistryStatus::kOk &&
      (value.type == platform::kRegSz || value.type == platform::kRegBinary)) {
    password = DecipherPassword(value.data);
    return;
  }
  WritePassword(key, name, password);
}

}  // namespace

// These defaults are also what Load tries to write for settings the registry lacks.
ServerSettings::ServerSettings()
    : account_directory("accounts\\"),
      max_concurrent_user(500),
      allow_user_create_account(1),
      allow_external_account_search(1),
      remote_administration_enabled(0),
      logging_enabled(0),
      log_file_creation_day_of_week(7),
      log_file_creation_hour(0),
      log_file_creation_minute(0),
      log_directory("logs\\"),
      is_domain_coordinator(0),
      domain_coordinator_ip("127.0.0.1"),
      domain_host_list("localhost") {}

int ServerSettings::Load() {
  RegistryKey key;
  // Write access is needed although this is a load, because missing values are written back. If
  // the key does not open, the settings stay unchanged.
  if (key.Open(platform::RegistryRoot::kLocalMachine, kKeyPath, platform::kRegistryReadWrite) !=
      RegistryStatus::kOk) {
    return 0;
  }
  for (const Field& field : kFields) {
    switch (field.kind) {
      case Kind::kText:
        // The field is both destination and fallback, so an unreadable value leaves it as it was.
        // With MaxConcurrentUser missing after construction, the field stays 500 and 500 is
        // written to the registry.
        ReadString(key, field.name, this->*field.text, this->*field.text);
        break;
      case Kind::kNumber:
        ReadDword(key, field.name, this->*field.number, this->*field.number);
        break;
      case Kind::kPassword:
        ReadPassword(key, field.name, this->*field.text);
        break;
    }
  }
  key.Flush();
  // The 1 tells that the key opened; missing values and failed write-backs do not change it.
  return 1;
}

int ServerSettings::Save() {
  RegistryKey key;
  if (key.Open(platform::RegistryRoot::kLocalMachine, kKeyPath, platform::kRegistryWrite) !=
      RegistryStatus::kOk) {
    return 0;
  }
  bool all_written = true;
  for (const Field& field : kFields) {
    bool written = false;
    switch (field.kind) {
      case Kind::kText:
        written = WriteString(key, field.name, this->*field.text);
        break;
      case Kind::kNumber:
        written = WriteDword(key, field.name, this->*field.number);
        break;
      case Kind::kPassword:
        written = WritePassword(key, field.name, this->*field.text);
        break;
    }
    // One failed write does not end the loop: the remaining settings are still tried, and the
    // failure shows only in the result.
    all_written = all_written && written;
  }
  // A failed flush makes the whole save fail even when each single write succeeded.
  if (key.Flush() != RegistryStatus::kOk) all_written = false;
  return all_written ? 1 : 0;
}

int ServerSettings::ToTaggedRecord(TaggedRecord& record) const {
  for (const Field& field : kFields) {
    if (field.kind == Kind::kNumber) {
      record.SetInt(field.name, this->*field.number);
    } else {
      record.SetString(field.name, this->*field.text);
    }
  }
  return 1;
}

int ServerSettings::FromTaggedRecord(const TaggedRecord& record) {
  for (const Field& field : kFields) {
    if (field.kind == Kind::kNumber) {
      record.FindInt(field.name, this->*field.number);
    } else {
      uint32_t length = 0;
      const uint8_t* value = record.Find(field.name, length);
      // Only a null result keeps the old text; a found item replaces it, bounded by its length and
      // not by a terminator.
      if (value) this->*field.text = String(reinterpret_cast<const char*>(value), length);
    }
  }
  return 1;
}

bool ServerSettings::ReadDword(RegistryKey& key, const char* name, int32_t& out, int32_t fallback) {
  uint8_t bytes[4] = {};
  uint32_t size = sizeof bytes;
  uint32_t type = 0;
  // Type and size are checked as well as the status: a value that is not a 4-byte number counts as
  // missing and is replaced by the fallback.
  if (key.Query(name, &type, bytes, &size) == RegistryStatus::kOk && type == platform::kRegDword &&
      size == sizeof bytes) {
    out = static_cast<int32_t>(LoadLittleEndian32(bytes));
    return true;
  }
  // The fallback came by value, so it is still intact when the caller passes the same field as
  // out.
  out = fallback;
  WriteDword(key, name, fallback);
  return false;
}

bool ServerSettings::ReadString(RegistryKey& key, const char* name, String& out,
                                const String& fallback) {
  char buffer[kTextBufferBytes] = {};
  uint32_t size = kTextBufferBytes - 1;  // the last byte stays the terminator
  uint32_t type = 0;
  if (key.Query(name, &type, buffer, &size) == RegistryStatus::kOk && type == platform::kRegSz) {
    // Reads up to the first zero byte, which suits plain text but would cut cipher text short;
    // ReadPassword therefore takes the value whole.
    out = String(buffer);
    return true;
  }
  // A copy: `out` and `fallback` may be one String.
  String value = fallback;  // NOLINT(performance-unnecessary-copy-initialization)
  WriteString(key, name, value);
  out = value;
  // False tells that the fallback was used, whether or not writing it back succeeded.
  return false;
}

bool ServerSettings::WriteDword(RegistryKey& key, const char* name, int32_t value) {
  // The cast keeps the bit pattern, so negative numbers survive the trip: -1 is stored as
  // 0xFFFFFFFF, and ReadDword casts it back to -1.
  return key.SetDword(name, static_cast<uint32_t>(value)) == RegistryStatus::kOk;
}

bool ServerSettings::WriteString(RegistryKey& key, const char* name, const String& text) {
  return key.SetString(name, text.View()) == RegistryStatus::kOk;
}
