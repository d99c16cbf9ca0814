// A fresh machine root for one test: a new temporary folder that
// VANTREL_ROOT points at while the object lives, removed with everything in
// it afterwards. One test at a time (it sets the process environment).
#pragma once

#include <string>

namespace platform {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace platform
