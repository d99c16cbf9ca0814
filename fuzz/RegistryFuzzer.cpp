// libFuzzer target: the input is the registry file of HKEY_LOCAL_MACHINE
// under a machine root of the fuzzer's own. Reading it must never crash;
// a file that reads must export to a text that reads back to the same
// export, every key and value it lists must answer its own queries, and a
// change must leave a file that reads again. A damaged file must refuse
// changes and stay as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/Registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryValue;

constexpr RegistryRoot kRoot = RegistryRoot::kLocalMachine;
constexpr size_t kMaxKeysWalked = 200;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  return text;
}

// Opens every key below `path` (breadth first, bounded) and queries every
// value it lists by name.
void Walk(const std::string& start) {
  std::vector<std::string> pending{start};
  for (size_t walked = 0; walked < pending.size() && walked < kMaxKeysWalked; ++walked) {
    const std::string path = pending[walked];
    RegistryKey key;
    Check(key.Open(kRoot, path, platform::kRegistryRead) == RegistryStatus::kOk);
    std::vector<RegistryValue> values;
    Check(key.ListValues(&values) == RegistryStatus::kOk);
    for (const RegistryValue& value : values) {
      RegistryValue again;
      Check(key.Query(value.name, &again) == RegistryStatus::kOk);
      Check(again.type == value.type && again.data == value.data);
    }
    std::vector<std::string> names;
    Check(key.ListSubkeys(&names) == RegistryStatus::kOk);
    for (const std::string& name : names)
      pending.push_back(path.empty() ? name : path + "\\" + name);
  }
}

}  // namespace

// The machine root lives under $TMPDIR, which fuzz/run.sh points at a
// folder it removes afterwards.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  static std::string root =
      std::string(dir && *dir ? dir : "/tmp") + "/vantrel-registry-fuzz-XXXXXX";
  Check(mkdtemp(root.data()) != nullptr);
  setenv("VANTREL_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/registry");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = platform::RegistryFilePath(kRoot);
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!WriteFile(path, input)) return 0;

  std::string exported;
  const RegistryStatus status = platform::ExportRegistry(kRoot, "", &exported);
  if (status != RegistryStatus::kOk) {
    Check(status == RegistryStatus::kDamaged);
    RegistryKey key;
    Check(key.Create(kRoot, "Fuzz", platform::kRegistryReadWrite) == RegistryStatus::kDamaged);
    Check(ReadFile(path) == input);
    return 0;
  }

  // The export is itself a registry file, and a fixed point.
  Check(WriteFile(path, exported));
  std::string again;
  Check(platform::ExportRegistry(kRoot, "", &again) == RegistryStatus::kOk);
  Check(again == exported);

  Check(WriteFile(path, input));
  Walk("");
  RegistryKey key;
  Check(key.Create(kRoot, "Fuzz\\Added", platform::kRegistryReadWrite) == RegistryStatus::kOk);
  Check(key.SetString("Text", std::string("a\\\"\n\x01\x7f", 6)) == RegistryStatus::kOk);
  Check(key.SetDword("Number", 4000000000u) == RegistryStatus::kOk);
  std::string changed;
  Check(platform::ExportRegistry(kRoot, "", &changed) == RegistryStatus::kOk);
  Walk("");
  return 0;
}
