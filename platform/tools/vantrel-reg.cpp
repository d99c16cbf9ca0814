// vantrel-reg: reads and changes the registry from the command line, for
// administrators and for black-box tests.
//
//   vantrel-reg query KEY [VALUE]
//   vantrel-reg set KEY VALUE dword|sz|binary DATA
//   vantrel-reg delete KEY [VALUE]
//   vantrel-reg export [KEY]
//
// Exit status: 0 success, 1 the operation failed (the message says why),
// 2 bad arguments (the usage follows the message).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;

// Turns one command line into one registry operation: main picks a handler by the first word and
// passes it the remaining arguments. The handler checks their number, splits a given key into a
// root and a path, calls the platform registry and returns the exit status. Bad arguments go
// through Usage and registry errors through Failed; both write to stderr and return the status, so
// a handler can report and leave in a single return.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: vantrel-reg query KEY [VALUE]\n"
    "       vantrel-reg set KEY VALUE dword|sz|binary DATA\n"
    "       vantrel-reg delete KEY [VALUE]\n"
    "       vantrel-reg export [KEY]\n"
    "\n"
    "KEY begins with HKEY_LOCAL_MACHINE (or HKLM) or HKEY_CURRENT_USER (or HKCU),\n"
    "for example \"HKLM\\Software\\Tavik Systems\\Vantrel Messaging Server\".\n"
    "query KEY lists the key's values and then its subkeys (ending in \\);\n"
    "query KEY VALUE prints that value. set creates the key when it is missing.\n"
    "delete KEY deletes a key that has no subkeys; delete KEY VALUE one value.\n"
    "export prints a key and everything below it (both roots without KEY).\n"
    "DATA of a dword: a number, decimal or hexadecimal after 0x, from\n"
    "-2147483648 to 4294967295; of an sz: the text exactly as given; of a\n"
    "binary: hexadecimal digits, two a byte, blanks allowed between bytes.\n"
    "The registry lives under the machine root ($VANTREL_ROOT when set).\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "vantrel-reg: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

int Failed(const std::string& what, RegistryStatus status) {
  std::fprintf(stderr, "vantrel-reg: %s: %s\n", what.c_str(), platform::RegistryStatusText(status));
  return kExitFailed;
}

// Reads an optional minus sign, an optional 0x and then digits of that base, so "-0x10" is
// accepted and gives 0xFFFFFFF0. *out is written only on success. A bare "0x" stays decimal and
// fails at the x.
bool ParseDword(const std::string& text, uint32_t* out) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // Ten digits are enough for 4294967295, and the limit keeps the 64-bit sum from overflowing: ten
  // hexadecimal digits need 40 bits. Leading zeros count, so 00000000001 is refused.
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t value = 0;
  for (char c : digits) {
    // 99 stands for a character that is no digit. It is above either base, so the one comparison
    // below rejects it as well as a letter in a decimal number.
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (d >= base) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // A negative number may go down to -2147483648, whose magnitude is 0x80000000. It is stored as
  // two's complement, so -1 becomes 0xFFFFFFFF.
  if (negative ? value > 0x80000000u : value > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(negative ? (0u - value) : value);
  return true;
}

// high holds the first digit of a byte until the second arrives, and -1 between bytes. "0a ff"
// gives the bytes 0x0A and 0xFF; "0 a" fails, as a blank is skipped only between bytes. Empty text
// succeeds with no bytes. On failure *out may hold the bytes read so far.
bool ParseBinary(const std::string& text, std::string* out) {
  out->clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' && high < 0) continue;
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out->push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  return high < 0;
}

int Query(const std::vector<std::string>& args) {
  if (args.size() < 1 || args.size() > 2) return Usage("query takes KEY and an optional VALUE");
  RegistryRoot root;
  std::string path;
  if (!platform::SplitRegistryRoot(args[0], &root, &path))
    return Usage("unknown root in key: " + args[0]);
  RegistryKey key;
  if (RegistryStatus s = key.Open(root, path, platform::kRegistryRead); s != RegistryStatus::kOk) {
    return Failed(args[0], s);
  }
  if (args.size() == 2) {
    platform::RegistryValue value;
    RegistryStatus s = key.Query(args[1], &value);
    if (s != RegistryStatus::kOk) return Failed(args[0] + "\\" + args[1], s);
    std::printf("%s\n", platform::FormatRegistryValue(value).c_str());
    return kExitOk;
  }
  std::vector<platform::RegistryValue> values;
  std::vector<std::string> subkeys;
  RegistryStatus s = key.ListValues(&values);
  // Both lists are read before anything is printed, so a failure leaves stdout empty.
  if (s == RegistryStatus::kOk) s = key.ListSubkeys(&subkeys);
  if (s != RegistryStatus::kOk) return Failed(args[0], s);
  for (const auto& value : values)
    std::printf("%s\n", platform::FormatRegistryValue(value).c_str());
  for (const auto& name : subkeys) std::printf("%s\\\n", name.c_str());
  return kExitOk;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage("set takes KEY, VALUE, a type and DATA");
  RegistryRoot root;
  std::string path;
  if (!platform::SplitRegistryRoot(args[0], &root, &path))
    return Usage("unknown root in key: " + args[0]);
  const std::string& type = args[2];
  const std::string& data = args[3];
  uint32_t dword = 0;
  std::string binary;
  // The data is parsed before the key is created, so an unknown type or bad DATA leaves the
  // registry unchanged.
  if (type == "dword") {
    if (!ParseDword(data, &dword)) return Usage("not a dword: " + data);
  } else if (type == "binary") {
    if (!ParseBinary(data, &binary)) return Usage("not hexadecimal bytes: " + data);
  } else if (type != "sz") {
    return Usage("unknown type: " + type + " (dword, sz or binary)");
  }
  RegistryKey key;
  RegistryStatus s = key.Create(root, path, platform::kRegistryWrite);
  if (s != RegistryStatus::kOk) return Failed(args[0], s);
  if (type == "dword") {
    s = key.SetDword(args[1], dword);
  } else if (type == "sz") {
    s = key.SetString(args[1], data);
  } else {
    // Only binary is left here, since other type names were refused above. The length is passed
    // along because the data may contain zero bytes.
    s = key.Set(args[1], platform::kRegBinary, binary.data(), static_cast<uint32_t>(binary.size()));
  }
  return s == RegistryStatus::kOk ? kExitOk : Failed(args[0] + "\\" + args[1], s);
}

int Delete(const std::vector<std::string>& args) {
  if (args.size() < 1 || args.size() > 2) return Usage("delete takes KEY and an optional VALUE");
  RegistryRoot root;
  std::string path;
  if (!platform::SplitRegistryRoot(args[0], &root, &path))
    return Usage("unknown root in key: " + args[0]);
  if (args.size() == 1) {
    // An empty path stands for the root itself, as in Export. The check applies only to deleting a
    // whole key, not to deleting a value.
    if (path.empty()) return Usage("a root cannot be deleted");
    RegistryStatus s = platform::DeleteRegistryKey(root, path);
    return s == RegistryStatus::kOk ? kExitOk : Failed(args[0], s);
  }
  RegistryKey key;
  RegistryStatus s = key.Open(root, path, platform::kRegistryWrite);
  if (s == RegistryStatus::kOk) s = key.DeleteValue(args[1]);
  return s == RegistryStatus::kOk ? kExitOk : Failed(args[0] + "\\" + args[1], s);
}

int Export(const std::vector<std::string>& args) {
  if (args.size() > 1) return Usage("export takes at most one KEY");
  std::vector<std::pair<RegistryRoot, std::string>> keys;
  if (args.empty()) {
    keys = {{RegistryRoot::kLocalMachine, ""}, {RegistryRoot::kCurrentUser, ""}};
  } else {
    RegistryRoot root;
    std::string path;
    if (!platform::SplitRegistryRoot(args[0], &root, &path))
      return Usage("unknown root in key: " + args[0]);
    keys = {{root, path}};
  }
  bool first = true;
  for (const auto& [root, path] : keys) {
    std::string text;
    RegistryStatus s = platform::ExportRegistry(root, path, &text);
    // The first failure ends the export, but a root handled before it has already been printed.
    if (s != RegistryStatus::kOk) {
      return Failed(args.empty() ? platform::RegistryRootName(root) : args[0], s);
    }
    // The blank line goes between two exports that both have text, so an empty first root does not
    // leave one at the top.
    if (!text.empty() && !first) std::fputs("\n", stdout);
    if (!text.empty()) first = false;
    std::fputs(text.c_str(), stdout);
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  // argc is at least 2 here, so the range is valid; it is empty when only the command was given.
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help that was asked for counts as success: it goes to stdout with status 0, unlike Usage.
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command == "query") return Query(args);
  if (command == "set") return Set(args);
  if (command == "delete") return Delete(args);
  if (command == "export") return Export(args);
  return Usage("unknown command: " + command);
}
