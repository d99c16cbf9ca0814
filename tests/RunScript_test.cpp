// ./run end to end: the script of this clone, run on the programs of this
// build (VANTREL_RUN_PREBUILT), on a fresh machine root and port offset of
// its own. It writes the first-time defaults, serves the server and the
// administration service side by side so that a console logs in to both,
// and every way of ending stops both: the administration service first,
// then the server, which saves its settings on the way out.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "admin/AdministrationApplication.h"
#include "admin/tests/support/AdminTesting.h"
#include "foundation/ServerSettings.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "platform/Registry.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/testing/ManagementConsole.h"

namespace {

using platform::ChildProcess;

// The first start writes the configuration; a stop runs every service's.
constexpr int64_t kStartPatienceMs = 60000;
constexpr int64_t kStopPatienceMs = 60000;

// The fixed ports; foundation's Socket moves them by the test's port offset.
constexpr int kServerPort = 5000;
constexpr int kAdministrationPort = 5015;
// A value of the server settings that vrn-defaults leaves at its default.
constexpr char kSavedSetting[] = "MaxConcurrentUser";
constexpr uint32_t kSavedSettingDefault = 500;

// The texts of vrn -debug and of the script that tell the order of a stop.
constexpr char kServerStopping[] = "Stopping ...";
constexpr char kAdministrationStopped[] = "./run: vdq stopped (exit status 0)";
constexpr char kServerStopped[] = "./run: vrn stopped (exit status 0)";

// A process of this machine that has not ended (a zombie has ended).
bool ProcessRunning(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (pid <= 0 || !std::getline(stat, text)) return false;
  size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}

// The environment a process started with, one "NAME=value" each.
std::vector<std::string> Environment(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> entries;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    entries.push_back(text.substr(start, end - start));
  }
  return entries;
}

// The program a process runs, as it was started (its first argument).
std::string Program(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(file, first, '\0');
  return first;
}

bool Accepts(int port) {
  Socket socket;
  return socket.Connect("127.0.0.1", port);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Sends a signal with kill(1): to a process, or to a process group when
// `target` is a negative number.
void SendSignal(const char* signal, int target) {
  ChildProcess kill;
  ASSERT_TRUE(kill.Start("/bin/kill", {"-s", signal, "--", std::to_string(target)}));
  ASSERT_EQ(kill.Wait(platform::kTestPatienceMs), 0) << kill.Output();
}

// How a run is brought to its end, and what the script then says.
enum class Ending {
  kCtrlCToScript,          // SIGINT to the script alone
  kCtrlBackslashToScript,  // SIGQUIT, the stand-in for Ctrl+Break
  kCtrlCToGroup,           // the terminal's Ctrl+C: SIGINT to the foreground group
  kAdministrationEnds,     // vdq stops by itself
  kServerEnds,             // vrn stops by itself
};

struct EndingCase {
  const char* name;
  Ending ending;
  int exit_code;           // of the script
  const char* ended_line;  // the start of the script's word on who ended, or none
  // The start of the line that tells that vdq has ended, which comes before
  // vrn begins its stop; none when vrn ends first.
  const char* administration_gone;
};

// Names the case in the test's name.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class RunScriptEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(platform::ReserveTestPortOffset(), 0); }

  void TearDown() override {
    // Whatever failed above, nothing of this test goes on running.
    if (run_.pid() > 0 && run_.Wait(0) == ChildProcess::kStillRunning) {
      run_.Interrupt();
      if (run_.Wait(kStopPatienceMs) == ChildProcess::kStillRunning) run_.Kill();
    }
    for (int pid : {vdq_pid_, vrn_pid_}) {
      if (ProcessRunning(pid) && Program(pid).rfind(BUILD_DIR "/", 0) == 0) SendSignal("KILL", pid);
    }
  }

  // Starts ./run in a session of its own, as a terminal runs a command in a
  // process group of its own.
  static bool StartScript(ChildProcess& run) {
    return run.Start("/usr/bin/setsid",
                     {"/usr/bin/env", "-u", "VANTREL_REBOOT_COMMAND",
                      "VANTREL_BUILD_DIR=" BUILD_DIR, "VANTREL_RUN_PREBUILT=1", RUN_SCRIPT});
  }

  // Starts ./run and waits until it says that both programs accept
  // connections.
  void Start() {
    ASSERT_TRUE(StartScript(run_));
    std::string server, administration;
    ASSERT_TRUE(platform::WaitUntil(
        [&] {
          run_.Drain();
          server = LineAfter("./run: vrn -debug (process ");
          administration = LineAfter("./run: vdq debug (process ");
          return !administration.empty() || run_.Wait(0) != ChildProcess::kStillRunning;
        },
        kStartPatienceMs))
        << run_.Output();
    ASSERT_FALSE(administration.empty()) << run_.Output();
    vrn_pid_ = std::stoi(server);
    vdq_pid_ = std::stoi(administration);
    password_ = LineAfter("RootPassword: ");
    ASSERT_FALSE(password_.empty()) << run_.Output();
  }

  // The rest of the first output line that begins with `prefix`; empty when
  // there is none.
  std::string LineAfter(const std::string& prefix) const {
    for (const std::string& line : run_.Lines()) {
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return std::string();
  }

  // Where the first line that begins with `prefix` stands in the output;
  // npos when there is none.
  size_t LineIndex(const std::string& prefix) const {
    std::vector<std::string> lines = run_.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    return std::string::npos;
  }

  void End(Ending ending) {
    switch (ending) {
      case Ending::kCtrlCToScript:
        ASSERT_TRUE(run_.Interrupt());
        break;
      case Ending::kCtrlBackslashToScript:
        ASSERT_TRUE(run_.Quit());
        break;
      case Ending::kCtrlCToGroup:
        SendSignal("INT", -run_.pid());
        break;
      case Ending::kAdministrationEnds:
        SendSignal("INT", vdq_pid_);
        break;
      case Ending::kServerEnds:
        SendSignal("INT", vrn_pid_);
        break;
    }
  }

  platform::TempRoot root_;
  ChildProcess run_;
  int vrn_pid_ = -1;
  int vdq_pid_ = -1;
  std::string password_;
};

TEST_F(RunScriptEndToEnd, SecondRunOnTheSamePortsIsRefusedAndTheFirstServesOn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ChildProcess second;
  ASSERT_TRUE(StartScript(second));
  EXPECT_EQ(second.Wait(kStartPatienceMs), 1) << second.Output();
  EXPECT_NE(second.Output().find("is in use: is another ./run running with this port offset?"),
            std::string::npos)
      << second.Output();
  EXPECT_TRUE(ProcessRunning(vrn_pid_));
  EXPECT_TRUE(ProcessRunning(vdq_pid_));
  EXPECT_TRUE(Accepts(kServerPort));
  EXPECT_TRUE(Accepts(kAdministrationPort));
}

TEST_F(RunScriptEndToEnd, AdministrationThatCannotStartStopsTheServerAndSaysSo) {
  // A configuration without the installation record, which vdq needs to
  // start.
  ChildProcess defaults;
  ASSERT_TRUE(defaults.Start(VRN_DEFAULTS_PROGRAM, {}));
  ASSERT_EQ(defaults.Wait(platform::kTestPatienceMs), 0) << defaults.Output();
  const std::string installation =
      std::string(kProductRegistryKey) + "\\" + AdministrationApplication::kInstallationKey;
  ASSERT_EQ(platform::DeleteRegistryKey(platform::RegistryRoot::kLocalMachine, installation),
            platform::RegistryStatus::kOk);

  ASSERT_TRUE(StartScript(run_));
  EXPECT_EQ(run_.Wait(kStartPatienceMs + kStopPatienceMs), 1) << run_.Output();
  const std::string server = LineAfter("./run: vrn -debug (process ");
  ASSERT_FALSE(server.empty()) << run_.Output();
  vrn_pid_ = std::stoi(server);
  EXPECT_NE(LineIndex("./run: vdq ended before it accepted connections on port "),
            std::string::npos)
      << run_.Output();
  EXPECT_NE(LineIndex(kServerStopped), std::string::npos) << run_.Output();
  EXPECT_FALSE(ProcessRunning(vrn_pid_));
  EXPECT_FALSE(Accepts(kServerPort));
  const std::string texts = ReadFile(root_.path() + "/logs/vdq.log");
  EXPECT_NE(texts.find("This application is not installed properly (corrupted registry)."),
            std::string::npos)
      << texts;
}

class RunScriptEndToEndStop : public RunScriptEndToEnd,
                              public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RunScriptEndToEndStop, ServesServerAndAdministrationUntilBothStopInOrder) {
  const EndingCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start());

  ASSERT_TRUE(platform::WaitUntil([] { return Accepts(kServerPort); }));
  ASSERT_TRUE(platform::WaitUntil([] { return Accepts(kAdministrationPort); }));
  // A console's connect: the management login, then MC_CONNECT with the
  // session ticket that the server handed out.
  ManagementConsole server;
  uint32_t status = 0;
  TaggedRecord reply;
  ASSERT_TRUE(server.Login("#WAG", password_.c_str(), status, reply)) << run_.Output();
  ASSERT_EQ(status, 1u) << "ErrorCode " << reply.GetUInt("ErrorCode");
  admin_testing::AdminClient administration;
  TaggedRecord answer;
  ASSERT_EQ(
      administration.Login(
          admin_testing::TicketLogin(std::string(reply.GetString("SessionTicket").View())), answer),
      1)
      << "ErrorCode " << answer.GetUInt("ErrorCode");
  EXPECT_NE(answer.GetUInt("SessionKey"), 0u);

  // The script never hands vdq a reboot command of its own.
  for (const std::string& entry : Environment(vdq_pid_)) {
    EXPECT_NE(entry.rfind("VANTREL_REBOOT_COMMAND=", 0), 0u) << entry;
  }

  // Changed behind the running server's back: its stop writes its own value
  // back.
  {
    platform::RegistryKey key;
    ASSERT_EQ(key.Open(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                       platform::kRegistryReadWrite),
              platform::RegistryStatus::kOk);
    ASSERT_EQ(key.SetDword(kSavedSetting, kSavedSettingDefault + 1), platform::RegistryStatus::kOk);
  }

  ASSERT_NO_FATAL_FAILURE(End(c.ending));
  EXPECT_EQ(run_.Wait(kStopPatienceMs), c.exit_code) << run_.Output();

  EXPECT_FALSE(ProcessRunning(vdq_pid_));
  EXPECT_FALSE(ProcessRunning(vrn_pid_));
  EXPECT_FALSE(Accepts(kServerPort));
  EXPECT_FALSE(Accepts(kAdministrationPort));
  if (c.ended_line) {
    EXPECT_NE(LineIndex(c.ended_line), std::string::npos) << run_.Output();
  }
  if (c.administration_gone) {
    EXPECT_NE(LineIndex(c.administration_gone), std::string::npos) << run_.Output();
    EXPECT_LT(LineIndex(c.administration_gone), LineIndex(kServerStopping)) << run_.Output();
    EXPECT_NE(LineIndex(kServerStopped), std::string::npos) << run_.Output();
  } else {
    EXPECT_NE(LineIndex(kAdministrationStopped), std::string::npos) << run_.Output();
  }
  const std::string texts = ReadFile(root_.path() + "/logs/vdq.log");
  EXPECT_NE(texts.find("Vantrel Administration Service is started"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Vantrel Administration Service is stopped"), std::string::npos) << texts;

  ServerSettings saved;
  ASSERT_EQ(saved.Load(), 1);
  EXPECT_EQ(saved.max_concurrent_user, static_cast<int32_t>(kSavedSettingDefault));
}

constexpr char kAdministrationEnded[] = "./run: vdq ended (exit status 0), its texts are in ";

const EndingCase kEndings[] = {
    {"CtrlC", Ending::kCtrlCToScript, 0, nullptr, kAdministrationStopped},
    {"CtrlBackslash", Ending::kCtrlBackslashToScript, 0, nullptr, kAdministrationStopped},
    {"CtrlCOfTheTerminal", Ending::kCtrlCToGroup, 0, nullptr, kAdministrationStopped},
    {"AdministrationEnds", Ending::kAdministrationEnds, 1, kAdministrationEnded,
     kAdministrationEnded},
    {"ServerEnds", Ending::kServerEnds, 1, "./run: vrn ended (exit status 0); stopping vdq",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Endings, RunScriptEndToEndStop, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& ending) {
                           return ending.param.name;
                         });

}  // namespace
