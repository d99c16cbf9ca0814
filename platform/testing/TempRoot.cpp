#include "platform/testing/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

TempRoot::TempRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-root-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  // Without a folder of its own the test would fall back to the real root.
  if (!made) std::abort();
  path_ = made;
  setenv("VANTREL_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  unsetenv("VANTREL_ROOT");
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform
