// vrn-defaults: the default configuration of a console run (./run).
//
// When the machine root holds no "ServerSettings" key yet, writes what setup
// would: the 17 server settings with their defaults, the account and log
// folders under the machine root ("<root>/accounts/", "<root>/logs/", both
// made), a random administrator password, and the installation record
// naming the folder of this program. The password is printed once, on a line
// of its own: "RootPassword: <value>". An existing configuration is left as
// it is and nothing is printed.
//
// Exit status: 0 when a configuration is in place, 1 when it could not be
// written.
#include <cstdio>
#include <random>
#include <string>

#include "foundation/ServerInfo.h"
#include "foundation/ServerSettings.h"
#include "platform/MachineRoot.h"
#include "platform/Program.h"
#include "platform/Registry.h"

namespace {

constexpr size_t kPasswordLength = 16;
constexpr char kPasswordAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
constexpr char kInstallationKey[] =
    "Software\\Tavik Systems\\Vantrel Messaging Server\\Installation";

// Letters and digits from the operating system's random source.
std::string RandomPassword() {
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, sizeof kPasswordAlphabet - 2);
  std::string password;
  for (size_t i = 0; i < kPasswordLength; ++i) password += kPasswordAlphabet[pick(source)];
  return password;
}

std::string ProgramFolder() {
  std::string path = platform::ProgramPath();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool WriteInstallationRecord() {
  platform::RegistryKey key;
  if (key.Create(platform::RegistryRoot::kLocalMachine, kInstallationKey,
                 platform::kRegistryReadWrite) != platform::RegistryStatus::kOk) {
    return false;
  }
  return key.SetString("InstallationDirectory", ProgramFolder()) == platform::RegistryStatus::kOk &&
         key.SetDword("MajorVersion", kServerVersionMajor) == platform::RegistryStatus::kOk &&
         key.SetDword("MinorVersion", kServerVersionMinor) == platform::RegistryStatus::kOk &&
         key.SetDword("Build", kServerVersionBuild) == platform::RegistryStatus::kOk &&
         key.SetString("VersionInformation", "") == platform::RegistryStatus::kOk;
}

}  // namespace

int main() {
  platform::RegistryKey key;
  bool created = false;
  platform::RegistryStatus status =
      key.Create(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                 platform::kRegistryReadWrite, &created);
  if (status != platform::RegistryStatus::kOk) {
    std::fprintf(stderr, "vrn-defaults: cannot open the registry: %s\n",
                 platform::RegistryStatusText(status));
    return 1;
  }
  key.Close();
  if (!created) return 0;

  const std::string root = platform::MachineRoot();
  ServerSettings settings;
  settings.account_directory = String(root + "/accounts/");
  settings.log_directory = String(root + "/logs/");
  settings.root_password = String(RandomPassword());
  bool ok = platform::EnsureDirectory(root + "/accounts") &&
            platform::EnsureDirectory(root + "/logs") && settings.Save() == 1 &&
            WriteInstallationRecord();
  if (!ok) {
    // Without its values the key would pass for a configuration next time.
    platform::DeleteRegistryKey(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath);
    std::fprintf(stderr, "vrn-defaults: cannot write the configuration under %s\n", root.c_str());
    return 1;
  }
  std::printf("A new configuration was written under %s\n", root.c_str());
  std::printf("RootPassword: %s\n", settings.root_password.CStr());
  return 0;
}
