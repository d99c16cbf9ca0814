/*
 * Sets up and removes a pair of linked network namespaces by running `ip` as a child process, and
 * moves single threads between namespaces with setns. Create notes each namespace in a flag as
 * soon as it exists, and Remove deletes just the flagged ones, so a Create that fails half way is
 * still undone by the destructor. Ip leaves the reason for a failed command in error_.
 */
#include "platform/testing/NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "platform/testing/ChildProcess.h"

namespace platform {
namespace {

// `env` finds `ip` on the search path wherever the system keeps it.
constexpr char kEnvProgram[] = "/usr/bin/env";
constexpr int64_t kIpTimeoutMs = 10000;
constexpr char kNamespaceFolder[] = "/var/run/netns/";
// The ends of the pair, one in each namespace.
constexpr char kEndA[] = "vt0";
constexpr char kEndB[] = "vt1";
constexpr char kPrefixLength[] = "/24";

}  // namespace

bool IsSuperUser() { return geteuid() == 0; }

// The settings must stand before `ip`, because env takes leading NAME=value words as variables and
// the first other word as the program: env A=1 ip netns exec <name> <program> ...
Command NamespaceCommand(const std::string& name, const std::vector<std::string>& settings,
                         const std::string& program, const std::vector<std::string>& arguments) {
  Command command{kEnvProgram, {}};
  command.arguments = settings;
  for (const char* word : {"ip", "netns", "exec"}) command.arguments.push_back(word);
  command.arguments.push_back(name);
  command.arguments.push_back(program);
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  return command;
}

LinkedNamespaces::~LinkedNamespaces() { Remove(); }

bool LinkedNamespaces::Ip(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"ip"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ChildProcess ip;
  if (!ip.Start(kEnvProgram, all)) {
    error_ = "cannot run ip";
    return false;
  }
  // A command that runs out of time gives kStillRunning, which is not 0 and so counts as a
  // failure; the child is killed when `ip` goes out of scope.
  const int code = ip.Wait(kIpTimeoutMs);
  if (code == 0) return true;
  error_ = "ip";
  for (const std::string& a : arguments) error_ += " " + a;
  error_ += ": " + ip.Output();
  return false;
}

bool LinkedNamespaces::Create(const std::string& tag, const std::string& address_a,
                              const std::string& address_b) {
  // Another Create would overwrite the names that Remove needs to delete the first pair.
  if (made_a_ || made_b_) return false;
  if (!IsSuperUser()) {
    error_ = "not the super user";
    return false;
  }
  const std::string base = "vt" + std::to_string(getpid()) + "-" + tag;
  name_a_ = base + "a";
  name_b_ = base + "b";
  made_a_ = Ip({"netns", "add", name_a_});
  if (!made_a_) return false;
  made_b_ = Ip({"netns", "add", name_b_});
  if (!made_b_) return false;
  // Each end is created directly inside its namespace, so the fixed names vt0 and vt1 do not
  // collide between tests. The link must exist before its ends get addresses, and the chain stops
  // at the first failure, keeping that command's message.
  return Ip({"link", "add", kEndA, "netns", name_a_, "type", "veth", "peer", "name", kEndB, "netns",
             name_b_}) &&
         Ip({"-n", name_a_, "address", "add", address_a + kPrefixLength, "dev", kEndA}) &&
         Ip({"-n", name_b_, "address", "add", address_b + kPrefixLength, "dev", kEndB}) &&
         Ip({"-n", name_a_, "link", "set", "lo", "up"}) &&
         Ip({"-n", name_b_, "link", "set", "lo", "up"}) &&
         Ip({"-n", name_a_, "link", "set", kEndA, "up"}) &&
         Ip({"-n", name_b_, "link", "set", kEndB, "up"});
}

void LinkedNamespaces::Remove() {
  // Removing a namespace removes its end of the pair, and so the pair.
  if (made_a_) Ip({"netns", "delete", name_a_});
  if (made_b_) Ip({"netns", "delete", name_b_});
  made_a_ = made_b_ = false;
}

NamespaceScope::NamespaceScope(const std::string& name) {
  // setns moves only the calling thread, so the way back is taken from thread-self; /proc/self
  // would name the main thread's namespace.
  previous_fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (previous_fd_ < 0) return;
  const int target = open((kNamespaceFolder + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0) return;
  entered_ = setns(target, CLONE_NEWNET) == 0;
  close(target);
}

NamespaceScope::~NamespaceScope() {
  // This must run on the thread that made the scope, since setns acts on its caller.
  if (entered_) setns(previous_fd_, CLONE_NEWNET);
  if (previous_fd_ >= 0) close(previous_fd_);
}

}  // namespace platform
