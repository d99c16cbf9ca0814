// The registry: a tree of keys holding named values, kept in files under
// the machine root.
//
// Two roots exist, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (one per user
// id). A key is named by its path below a root, its names joined by '\'
// ("Software\Tavik Systems\Vantrel Messaging Server"). Names of keys and of
// values compare ignoring the case of ASCII letters and keep the spelling
// they were created with. A value is a DWORD (exactly 4 bytes), a string
// (any bytes, zeros included, stored exactly as given: no terminator is
// added or expected) or binary data.
//
// Thread and process contract: every operation is safe from any thread and
// from several processes at once. A change reads the root's file, applies
// itself and writes the file anew under an exclusive lock, so concurrent
// writers never lose each other's changes; a read takes a consistent
// snapshot without waiting, because files are replaced by rename and never
// rewritten in place. A change is on disk when its call returns. Files are
// readable by their owner only (mode 0600). Every call is an interruption
// point of the thread layer.
//
// A RegistryKey names its key by path: when the key is deleted, calls on
// the handle report kNotFound. The file format is described in
// Registry.cpp, beside the code that writes it; `vantrel-reg export` prints
// it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

// Value types, numbered as the system's programs store them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// Limits of names and data; longer ones are refused with kInvalidArgument.
inline constexpr size_t kRegistryMaxKeyName = 255;
inline constexpr size_t kRegistryMaxDepth = 512;  // names in a key path
inline constexpr size_t kRegistryMaxValueName = 16383;
inline constexpr uint32_t kRegistryMaxValueBytes = 1u << 20;

enum class RegistryStatus {
  kOk,
  kNotFound,         // the key or the value does not exist
  kMoreData,         // the buffer is too small; the size holds what is needed
  kHasSubkeys,       // a key that still has subkeys cannot be deleted
  kAccessDenied,     // the handle was not opened for this, or the file's
                     // permissions refuse it
  kInvalidArgument,  // a bad path, name, type or size, or a closed handle
  kDamaged,          // the root's file cannot be parsed; it is left alone
  kIoError,          // the file could not be read or written
};

// A short English text for messages ("key or value not found", ...).
const char* RegistryStatusText(RegistryStatus status);

// Access of a handle: queries need read access, changes write access.
inline constexpr unsigned kRegistryRead = 1;
inline constexpr unsigned kRegistryWrite = 2;
inline constexpr unsigned kRegistryReadWrite = kRegistryRead | kRegistryWrite;

struct RegistryValue {
  std::string name;
  uint32_t type = kRegSz;
  std::string data;
};

// An open key. Movable, not copyable (it stands for one open handle). A
// default-constructed or closed handle refuses every call with
// kInvalidArgument.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&&) = default;
  RegistryKey& operator=(RegistryKey&&) = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens the key, creating it and every missing key above it. `created`,
  // when given, tells whether the key itself was new. On failure the
  // handle is closed and nothing is created.
  RegistryStatus Create(RegistryRoot root, std::string_view path, unsigned access,
                        bool* created = nullptr);

  // Opens an existing key; kNotFound (and a closed handle) when it is
  // missing. The empty path opens the root itself.
  RegistryStatus Open(RegistryRoot root, std::string_view path, unsigned access);

  void Close();
  bool IsOpen() const { return open_; }

  // Reads a value. `type`, when given, receives its type. With `data` null
  // only `*size` is set to the value's byte count. With a buffer of `*size`
  // bytes: when the value fits, its bytes are copied and `*size` becomes
  // their exact count; otherwise kMoreData, nothing copied, and `*size`
  // becomes the count needed.
  RegistryStatus Query(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;
  // The whole value, with its name as stored.
  RegistryStatus Query(std::string_view name, RegistryValue* value) const;

  // Creates or replaces a value. A DWORD must be exactly 4 bytes
  // (little-endian, as stored).
  RegistryStatus Set(std::string_view name, uint32_t type, const void* data, uint32_t size);
  RegistryStatus SetDword(std::string_view name, uint32_t value);
  RegistryStatus SetString(std::string_view name, std::string_view bytes);

  // Removes a value; kNotFound when there is none.
  RegistryStatus DeleteValue(std::string_view name);

  // Every change is written through when made, so this only checks that
  // the key still exists.
  RegistryStatus Flush();

  // The key's values in the order they were first set, and the names of
  // its direct subkeys in name order.
  RegistryStatus ListValues(std::vector<RegistryValue>* values) const;
  RegistryStatus ListSubkeys(std::vector<std::string>* names) const;

 private:
  bool open_ = false;
  RegistryRoot root_ = RegistryRoot::kLocalMachine;
  std::vector<std::string> path_;
  unsigned access_ = 0;
};

// Deletes a key with its values. Refused with kHasSubkeys while it has
// subkeys, with kInvalidArgument for a root, kNotFound when missing.
RegistryStatus DeleteRegistryKey(RegistryRoot root, std::string_view path);

// The key at `path` (the whole root for the empty path) and every key below
// it, in the form of the registry file.
RegistryStatus ExportRegistry(RegistryRoot root, std::string_view path, std::string* text);

// The value's line in the registry file's form, without a line break:
// "Name"=dword:500, "Name"=sz:"text", "Name"=binary:00ff.
std::string FormatRegistryValue(const RegistryValue& value);

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* RegistryRootName(RegistryRoot root);

// Splits a full key name that begins with a root ("HKEY_LOCAL_MACHINE",
// "HKLM", "HKEY_CURRENT_USER" or "HKCU", any case), alone or followed by
// '\' and a path. False when it begins with none of them.
bool SplitRegistryRoot(std::string_view full, RegistryRoot* root, std::string* path);

// The file that holds a root, for messages and tests.
std::string RegistryFilePath(RegistryRoot root);

}  // namespace platform
