// A program run by a test as a child process, with its console output
// captured: for black-box tests of the programs (vrn, vdq, the tools).
//
// The child inherits the environment (so the test's VANTREL_ROOT and
// VANTREL_PORT_OFFSET), reads /dev/null and writes standard output and
// standard error into one pipe that the test reads. Interrupt and Quit send
// what Ctrl+C and Ctrl+Break of a console send (SIGINT, SIGQUIT). A child
// still running when the object goes is killed and reaped.
//
// One thread at a time. Not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  // Exit code of Wait for a child that did not end in time.
  static constexpr int kStillRunning = -1;

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `arguments` (argv[0] is the program). False when
  // it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments);

  // Reads output until a line equal to `line` has arrived (true) or
  // `timeout_ms` has passed or the output ended (false).
  bool WaitForLine(const std::string& line, int64_t timeout_ms);

  // Reads everything the child has written so far, without waiting. A test
  // that lets a chatty child run for long calls it now and then: a child
  // whose pipe is full blocks in its next write.
  void Drain();

  // Everything the child wrote so far that the test has read.
  const std::string& Output() const { return output_; }
  // The complete lines of Output(), without their line breaks.
  std::vector<std::string> Lines() const;

  bool Interrupt();  // SIGINT, as Ctrl+C
  bool Quit();       // SIGQUIT, as Ctrl+Break
  bool Kill();       // SIGKILL

  // Waits up to `timeout_ms` for the child to end, reading the rest of its
  // output: its exit code, 128 + the signal that ended it, or kStillRunning.
  int Wait(int64_t timeout_ms);

  int pid() const { return pid_; }

 private:
  // Reads what is there, waiting at most `timeout_ms`; false at the end of
  // the output.
  bool ReadSome(int64_t timeout_ms);
  bool Signal(int signo);

  int pid_ = -1;
  int output_fd_ = -1;
  int status_ = kStillRunning;
  std::string output_;
};

}  // namespace platform
