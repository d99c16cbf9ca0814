// A fresh machine root for one test: a temporary folder that VANTREL_ROOT
// points to while the object lives, removed with its content afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::testing {

class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (const char* made = ::mkdtemp(pattern.data())) path_ = made;
    ::setenv("VANTREL_ROOT", path_.c_str(), 1);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  ~TempRoot() {
    ::unsetenv("VANTREL_ROOT");
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  // The host path of the root, and of a name inside it.
  const std::string& Path() const { return path_; }
  std::string Host(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace platform::testing
