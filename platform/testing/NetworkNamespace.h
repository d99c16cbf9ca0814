// Network namespaces for tests that run servers on addresses of their own.
//
// A LinkedNamespaces object makes two fresh network namespaces joined by a
// virtual ethernet pair, one end in each, each end with its own address in
// one /24 and the loopback device up; its destruction removes both (and the
// pair with them). The addresses exist only inside the two namespaces, so
// nothing a test sends over them leaves this machine, and tests running at
// once never see each other's namespaces (each name carries the process id).
// Making namespaces needs the super user and a working `ip netns`; a test
// skips when Create says no.
//
// A NamespaceScope moves the calling thread into a namespace while it lives:
// sockets the thread makes meanwhile belong to that namespace for good.
//
// Programs are run inside one with NamespaceCommand (`ip netns exec`).
//
// One thread at a time for each object. Not copyable.
#pragma once

#include <string>
#include <vector>

namespace platform {

class LinkedNamespaces {
 public:
  LinkedNamespaces() = default;
  ~LinkedNamespaces();
  LinkedNamespaces(const LinkedNamespaces&) = delete;
  LinkedNamespaces& operator=(const LinkedNamespaces&) = delete;

  // Makes the two namespaces ("vt<pid>-<tag>a", "...b") with the addresses
  // `address_a` and `address_b` (dotted, both in one /24). False, with what
  // went wrong in Error(), when this process may not or cannot.
  bool Create(const std::string& tag, const std::string& address_a, const std::string& address_b);

  const std::string& name_a() const { return name_a_; }
  const std::string& name_b() const { return name_b_; }
  const std::string& Error() const { return error_; }

 private:
  bool Ip(const std::vector<std::string>& arguments);
  void Remove();

  std::string name_a_;
  std::string name_b_;
  std::string error_;
  bool made_a_ = false;
  bool made_b_ = false;
};

class NamespaceScope {
 public:
  // Moves the calling thread into the namespace `name`; Entered() tells.
  explicit NamespaceScope(const std::string& name);
  // Moves the thread back to where it was.
  ~NamespaceScope();
  NamespaceScope(const NamespaceScope&) = delete;
  NamespaceScope& operator=(const NamespaceScope&) = delete;

  bool Entered() const { return entered_; }

 private:
  int previous_fd_ = -1;
  bool entered_ = false;
};

// True when this process runs as the super user.
bool IsSuperUser();

// The program and arguments for ChildProcess::Start that run `program` with
// `arguments` inside the namespace `name`, with the environment variables
// `settings` ("NAME=value") added to the test's own.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
};
Command NamespaceCommand(const std::string& name, const std::vector<std::string>& settings,
                         const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform
