// A named mutex shared between processes: a lock file under the machine root
// ("locks/<name>.lock") held with flock, so that it frees itself when the
// holding process dies, however it dies.
//
// Serves single-instance checks: the first holder of a name gets it, every
// later Create of that name (in this process or another) finds it taken until
// the holder closes it or ends. Names are compared exactly.
//
// Thread contract: one object is used by one thread at a time; different
// objects may be used from any threads.
#pragma once

#include <string>

namespace platform {

class NamedMutex {
 public:
  enum class Result {
    kCreated,        // this object holds the mutex now
    kAlreadyExists,  // another holder has it; this object holds nothing
    kFailed,         // the lock file could not be made or opened
  };

  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the mutex `name`; closes what this object held first.
  Result Create(const std::string& name);

  // True while this object holds a mutex.
  bool Held() const { return fd_ >= 0; }

  // Lets the mutex go. Harmless when nothing is held.
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
