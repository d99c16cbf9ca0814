// A stand-in for xdg-open that records its calls: a script in a temporary
// folder, named by VANTREL_XDG_OPEN while the object lives, that writes the
// arguments of every call (one per line, the count first) into a file of
// its own. It never opens anything. One test at a time (it sets the
// process environment).
#pragma once

#include <string>
#include <vector>

namespace platform::ui::testing {

class RecordingOpener {
 public:
  explicit RecordingOpener(const std::string& folder);
  ~RecordingOpener();
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  // The calls finished so far, each its list of arguments, in no order.
  std::vector<std::vector<std::string>> Calls() const;
  // Waits until `count` calls have finished; false after the test patience.
  bool WaitForCalls(size_t count) const;

 private:
  std::string folder_;
};

}  // namespace platform::ui::testing
