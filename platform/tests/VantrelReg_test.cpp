// Black-box tests of the vantrel-reg tool: the built program is run with a
// machine root of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/testing/TempRoot.h"

// POSIX leaves this declaration to the program. RunTool passes it on so that the tool inherits the
// test's environment.
extern char** environ;

namespace platform {
namespace {

struct ToolRun {
  // Stays -1 if the pipes or the spawn fail, or if the tool is killed by a signal, so it cannot be
  // confused with a real exit status.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `args` and collects its output and exit status.
ToolRun RunTool(const std::vector<std::string>& args) {
  ToolRun run;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> all = {VANTREL_REG_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so that vector must be complete before this loop and
  // must not change until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, VANTREL_REG_TOOL, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or the reads below would never see end of file and the
  // loop would not finish.
  close(out[1]);
  close(err[1]);
  // Both pipes are drained together. Reading one to its end first could hang if the tool filled
  // the other and blocked on it.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (spawned == 0 && open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as ready too, since a closed pipe may report only that, and the read is
      // what detects the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // poll ignores negative descriptors, so a finished stream drops out while the other goes
        // on.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  // Waiting comes after draining, because a tool blocked on a full pipe would never exit.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

// The HKLM prefix is the tool's notation for the root; RegistryKey::Open takes the root as a
// separate argument.
constexpr char kKey[] = "HKLM\\Software\\Tavik Systems\\Vantrel Messaging Server\\ServerSettings";

class VantrelRegTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each one gets its own root and sees no keys from
  // another.
  TempRoot root_;
};

TEST_F(VantrelRegTest, SetThenQueryEachType) {
  struct Case {
    const char* name;
    const char* type;
    const char* data;
    const char* line;
  } cases[] = {
      {"MaxConcurrentUser", "dword", "500", "\"MaxConcurrentUser\"=dword:500"},
      {"Minus", "dword", "-1", "\"Minus\"=dword:4294967295"},
      {"Hex", "dword", "0x1F", "\"Hex\"=dword:31"},
      {"AccountDirectory", "sz", "C:\\vrn\\accounts\\",
       "\"AccountDirectory\"=sz:\"C:\\\\vrn\\\\accounts\\\\\""},
      {"Empty", "sz", "", "\"Empty\"=sz:\"\""},
      {"RootPassword", "binary", "00 ff 1A", "\"RootPassword\"=binary:00ff1a"},
  };
  // Output is normalized, not echoed: -1 comes back as 4294967295 (2^32 - 1), 0x1F as 31, and 00
  // ff 1A as 00ff1a. Backslashes in strings are doubled.
  for (const Case& c : cases) {
    ToolRun set = RunTool({"set", kKey, c.name, c.type, c.data});
    ASSERT_EQ(set.status, 0) << c.name << ": " << set.err;
    ToolRun query = RunTool({"query", kKey, c.name});
    EXPECT_EQ(query.status, 0) << c.name;
    EXPECT_EQ(query.out, std::string(c.line) + "\n");
  }
  // The tool wrote what the layer reads.
  RegistryKey key;
  ASSERT_EQ(
      key.Open(RegistryRoot::kLocalMachine,
               "Software\\Tavik Systems\\Vantrel Messaging Server\\ServerSettings", kRegistryRead),
      RegistryStatus::kOk);
  RegistryValue value;
  // The value was stored as MaxConcurrentUser, so the lookup has to ignore case.
  ASSERT_EQ(key.Query("maxconcurrentuser", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.type, kRegDword);
  // 500 is 0x1F4, stored low byte first as f4 01 00 00. The explicit length 4 is needed because
  // the text would otherwise stop at the first zero byte.
  EXPECT_EQ(value.data, std::string("\xf4\x01\0\0", 4));
}

TEST_F(VantrelRegTest, QueryListsValuesThenSubkeysAndExportPrintsTheTree) {
  ASSERT_EQ(RunTool({"set", "HKLM\\Software\\P", "A", "dword", "1"}).status, 0);
  ASSERT_EQ(RunTool({"set", "HKLM\\Software\\P\\Sub", "B", "sz", "x"}).status, 0);
  ASSERT_EQ(RunTool({"set", "HKCU\\U", "C", "binary", ""}).status, 0);

  // The long root name and a lower-case path must find the same key. Subkeys are marked by a
  // trailing backslash.
  EXPECT_EQ(RunTool({"query", "hkey_local_machine\\software\\p"}).out, "\"A\"=dword:1\nSub\\\n");
  EXPECT_EQ(RunTool({"export", "HKLM\\Software\\P"}).out,
            "[HKEY_LOCAL_MACHINE\\Software\\P]\n\"A\"=dword:1\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\P\\Sub]\n\"B\"=sz:\"x\"\n");
  // Without an argument both roots are exported. Software has no values but still gets its header,
  // and a blank line stands between keys.
  EXPECT_EQ(RunTool({"export"}).out,
            "[HKEY_LOCAL_MACHINE\\Software]\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\P]\n\"A\"=dword:1\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\P\\Sub]\n\"B\"=sz:\"x\"\n"
            "\n[HKEY_CURRENT_USER\\U]\n\"C\"=binary:\n");
}

TEST_F(VantrelRegTest, DeleteValueAndKey) {
  ASSERT_EQ(RunTool({"set", "HKLM\\Software\\P\\Sub", "B", "sz", "x"}).status, 0);
  // The value was set as B, so deletion ignores case as well.
  EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\P\\Sub", "b"}).status, 0);
  ToolRun gone = RunTool({"query", "HKLM\\Software\\P\\Sub", "B"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("not found"), std::string::npos) << gone.err;

  // The key still has Sub below it, so the delete is refused; it succeeds once Sub has been
  // removed first.
  ToolRun refused = RunTool({"delete", "HKLM\\Software\\P"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("subkeys"), std::string::npos) << refused.err;
  EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\P\\Sub"}).status, 0);
  EXPECT_EQ(RunTool({"delete", "HKLM\\Software\\P"}).status, 0);
  EXPECT_EQ(RunTool({"query", "HKLM\\Software"}).out, "");
}

TEST_F(VantrelRegTest, BadArgumentsGiveUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"query"}, "query takes"},
      {{"query", "Software\\X"}, "unknown root"},
      {{"set", kKey, "X", "dword"}, "set takes"},
      {{"set", kKey, "X", "qword", "1"}, "unknown type"},
      {{"set", kKey, "X", "dword", "4294967296"}, "not a dword"},
      {{"set", kKey, "X", "dword", "-2147483649"}, "not a dword"},
      {{"set", kKey, "X", "dword", "12abc"}, "not a dword"},
      {{"set", kKey, "X", "binary", "abc"}, "not hexadecimal"},
      {{"delete", "HKLM"}, "root cannot be deleted"},
      {{"export", "HKLM", "HKCU"}, "at most one"},
  };
  // Bad usage exits with 2 and prints the usage text. The dword cases sit just outside the range:
  // 4294967296 is 2^32 and -2147483649 is one below -2^31. The binary case fails on an odd number
  // of digits.
  for (const Case& c : cases) {
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: vantrel-reg"), std::string::npos) << c.message;
  }
  // The path has two backslashes in a row, so one key name is empty. The command line itself is
  // well formed, hence status 1 and not 2.
  ToolRun bad_path = RunTool({"set", "HKLM\\a\\\\b", "X", "sz", "y"});
  EXPECT_EQ(bad_path.status, 1);
  EXPECT_NE(bad_path.err.find("invalid argument"), std::string::npos) << bad_path.err;
  EXPECT_EQ(RunTool({"--help"}).status, 0);
}

}  // namespace
}  // namespace platform
