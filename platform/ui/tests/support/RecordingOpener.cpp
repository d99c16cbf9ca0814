/*
 * Puts a shell script in the place of the program that opens files and links, and reads back what
 * the script wrote down. The constructor writes the script and points the environment variable at
 * it, and the destructor unsets the variable. Each run leaves one file, which Calls parses and
 * WaitForCalls polls for.
 */
#include "platform/ui/tests/support/RecordingOpener.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/File.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/Shell.h"

namespace platform::ui::testing {

RecordingOpener::RecordingOpener(const std::string& folder) : folder_(folder + "/opener") {
  mkdir(folder_.c_str(), 0700);
  mkdir((folder_ + "/calls").c_str(), 0700);
  std::string script = folder_ + "/record-open";
  std::ofstream out(script);
  // Writes to a temporary name and renames, so a call file is whole when it
  // appears.
  out << "#!/bin/sh\n"
      << "dir='" << folder_ << "/calls'\n"
      << "f=$(mktemp \"$dir/.call.XXXXXX\")\n"
      << "echo \"$#\" > \"$f\"\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$f\"; done\n"
      << "mv \"$f\" \"$dir/call.${f##*.}\"\n";
  // Closed first, so the full text is written out before the script can be run.
  out.close();
  chmod(script.c_str(), 0700);
  setenv(kOpenerVariable, script.c_str(), 1);
}

RecordingOpener::~RecordingOpener() { unsetenv(kOpenerVariable); }

std::vector<std::vector<std::string>> RecordingOpener::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::vector<DirectoryEntry> entries;
  // The pattern leaves out the .call.* files, which are still being written.
  ListDirectory(folder_ + "/calls", "call.*", &entries);
  for (const DirectoryEntry& entry : entries) {
    std::ifstream in(folder_ + "/calls/" + entry.name);
    std::string line;
    // Skips the argument count; the arguments follow, one per line.
    std::getline(in, line);
    std::vector<std::string> arguments;
    while (std::getline(in, line)) arguments.push_back(line);
    calls.push_back(arguments);
  }
  return calls;
}

bool RecordingOpener::WaitForCalls(size_t count) const {
  return WaitUntil([&] { return Calls().size() >= count; });
}

}  // namespace platform::ui::testing
