/*
 * Spawns a program on one end of a local socket pair and later collects its exit status by
 * polling. StartWorker keeps no record of what it started, so the caller holds both the process
 * id, to pass to EndWorker, and the channel, which EndWorker does not touch.
 */
#include "platform/WorkerProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

namespace {

constexpr int kReapPollMs = 10;

}  // namespace

long StartWorker(const std::string& program, const std::vector<std::string>& arguments,
                 int* channel) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies; the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  std::vector<std::string> all = arguments;
  if (all.empty()) all.push_back(program);
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copy of the child's end whether or not the spawn worked; while it stayed
  // open, reads on the channel would never see the stream end after the worker exits.
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    return -1;
  }
  *channel = ends[0];
  return pid;
}

int EndWorker(long pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool killed = false;
  while (true) {
    int raw = 0;
    const pid_t done = waitpid(static_cast<pid_t>(pid), &raw, WNOHANG);
    if (done < 0) return -1;
    // An exit code of 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
    if (done == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // The kill is sent once, and the loop goes on because the killed worker must still be reaped.
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      kill(static_cast<pid_t>(pid), SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMs));
  }
}

}  // namespace platform
