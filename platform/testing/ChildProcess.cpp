/*
 * Runs one child process, from spawning through reading its output to reaping it. ReadSome is the
 * only place that reads the pipe; WaitForLine, Drain and Wait all go through it and so add to the
 * same output_. status_ stays kStillRunning until Wait reaps the child, and Signal and the
 * destructor check it before they use the process id. Start has to succeed before the other calls
 * have anything to work on.
 */
#include "platform/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr int64_t kReapPollMs = 10;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildProcess::~ChildProcess() {
  // Once Wait has reaped the child, its id may belong to another process, so it must not be
  // signalled any more.
  if (pid_ > 0 && status_ == kStillRunning) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) close(output_fd_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  // pid_ is set only on success and never reset: an object runs one child, but a failed Start may
  // be tried again.
  if (pid_ > 0) return false;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // A child starts with the default handling of every signal and none
  // blocked, whatever the test's own threads do with theirs.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags posix_spawn ignores the mask and the default set given above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> all_args = {program};
  all_args.insert(all_args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must not keep the write end, or the pipe would never report the end of the output.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    return false;
  }
  pid_ = pid;
  output_fd_ = pipe_fds[0];
  status_ = kStillRunning;
  output_.clear();
  return true;
}

bool ChildProcess::ReadSome(int64_t timeout_ms) {
  if (output_fd_ < 0) return false;
  pollfd fd = {output_fd_, POLLIN, 0};
  // A negative timeout would make poll wait without limit, so it becomes 0.
  int ready = poll(&fd, 1, static_cast<int>(timeout_ms < 0 ? 0 : timeout_ms));
  if (ready < 0) return errno == EINTR;
  // Nothing arriving in time still returns true; false means that no more output can be read.
  // Callers keep their own deadlines.
  if (ready == 0) return true;
  char buffer[4096];
  ssize_t n = read(output_fd_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) {
    close(output_fd_);
    output_fd_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

void ChildProcess::Drain() {
  while (output_fd_ >= 0) {
    pollfd fd = {output_fd_, POLLIN, 0};
    // ReadSome also returns true when nothing is there, so this poll is what ends the loop on an
    // empty pipe that is still open.
    if (poll(&fd, 1, 0) <= 0 || !ReadSome(0)) break;
  }
}

bool ChildProcess::WaitForLine(const std::string& line, int64_t timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    // The search covers all output read so far and comes before the deadline check, so a line that
    // arrived before the call is found even with a timeout of 0.
    for (const std::string& l : Lines()) {
      if (l == line) return true;
    }
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (!ReadSome(left)) return false;
  }
}

std::vector<std::string> ChildProcess::Lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last line break is left out until its break arrives: "a\nb\nc" gives "a" and
  // "b".
  for (size_t end; (end = output_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output_.substr(start, end - start));
  }
  return lines;
}

bool ChildProcess::Signal(int signo) {
  return pid_ > 0 && status_ == kStillRunning && kill(pid_, signo) == 0;
}
bool ChildProcess::Interrupt() { return Signal(SIGINT); }
bool ChildProcess::Quit() { return Signal(SIGQUIT); }
bool ChildProcess::Kill() { return Signal(SIGKILL); }

int ChildProcess::Wait(int64_t timeout_ms) {
  if (pid_ <= 0) return kStillRunning;
  const int64_t deadline = NowMs() + timeout_ms;
  while (status_ == kStillRunning) {
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // The result is kept, so a later Wait returns it without another waitpid.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (NowMs() >= deadline) return kStillRunning;
    // Reading while waiting keeps a child from blocking on a full pipe, and its timeout paces the
    // loop. After the output has ended ReadSome returns at once, so the sleep takes over the
    // pacing.
    if (!ReadSome(kReapPollMs)) std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMs));
  }
  // The child has ended: take what it left in the pipe.
  Drain();
  return status_;
}

}  // namespace platform
