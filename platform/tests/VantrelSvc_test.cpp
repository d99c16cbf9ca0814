// The vantrel-svc tool, run as a program against its own machine root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempRoot.h"

namespace {

using platform::ShellQuote;

// Builds a shell command for the tool, runs it, and checks the exit status and the text left on
// standard output and standard error. Run does the work: it sends both streams to files in the
// temporary root, waits for the command and reads the files back into a Result. Services created
// by one Run stay in that root for the next, so the lifecycle test is one ordered sequence whose
// later steps rely on the earlier ones.
struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class VantrelSvcTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = temp_root_.path(); }
  // A started service is a process of its own, so it is stopped while its root still exists: the
  // fixture's members are destroyed only after TearDown. The result is ignored, as the service may
  // never have been created or may be stopped already.
  void TearDown() override { Run({"stop", "Test Service"}); }

  Result Run(const std::vector<std::string>& args) {
    std::string command =
        "VANTREL_ROOT=" + ShellQuote(root_) + " " + ShellQuote(VANTREL_SVC_PROGRAM);
    // Quoting each argument by itself keeps "Test Service" one argument when the shell splits the
    // command.
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " >" + ShellQuote(root_ + "/out") + " 2>" + ShellQuote(root_ + "/err");
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(root_ + "/out"),
            ReadFile(root_ + "/err")};
  }

  platform::TempRoot temp_root_;
  std::string root_;
};

TEST_F(VantrelSvcTest, BadArgumentsExitWithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"create"},
      {"create", "only-a-name"},
      {"create", "--start", "sometimes", "x", "/bin/true"},
      {"create", "--colour", "red", "x", "/bin/true"},
      {"create", "--display"},
      {"start"},
      {"stop", "a", "b"},
      {"list", "extra"},
  };
  for (const auto& args : cases) {
    Result r = Run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(r.err.find("usage: vantrel-svc"), std::string::npos);
  }
}

TEST_F(VantrelSvcTest, ServiceLifecycleFromTheCommandLine) {
  ASSERT_EQ(Run({"create", "--start", "auto", "--display", "A test", "Test Service",
                 TEST_SERVICE_PROGRAM, "Test Service"})
                .status,
            0);
  Result dup = Run({"create", "Test Service", TEST_SERVICE_PROGRAM});
  EXPECT_EQ(dup.status, 1);
  EXPECT_EQ(dup.err, "vantrel-svc: Test Service: The specified service already exists.\n");
  ASSERT_EQ(Run({"create", "Manual", TEST_SERVICE_PROGRAM, "Manual"}).status, 0);

  // Manual was created second but is expected first, so the listing does not follow the order of
  // creation. It was created without --start and is expected as DEMAND_START.
  EXPECT_EQ(Run({"list"}).out,
            "STOPPED          DEMAND_START  Manual\n"
            "STOPPED          AUTO_START    Test Service\n");

  Result boot = Run({"boot"});
  EXPECT_EQ(boot.status, 0) << boot.err;
  EXPECT_EQ(boot.out, "Test Service: RUNNING\n") << "boot starts the automatic services only";

  Result query = Run({"query", "test service"});
  EXPECT_EQ(query.status, 0);
  EXPECT_NE(query.out.find("Name: Test Service\nDisplayName: A test\nState: RUNNING\nProcessId: "),
            std::string::npos)
      << query.out;
  EXPECT_NE(query.out.find("ControlsAccepted: STOP SHUTDOWN\nStartType: AUTO_START\n"),
            std::string::npos);
  EXPECT_NE(query.out.find("Argument: Test Service\n"), std::string::npos);

  Result stop = Run({"stop", "Test Service"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "Test Service: STOPPED\n");
  Result again = Run({"stop", "Test Service"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "vantrel-svc: Test Service: The service has not been started.\n");

  Result start = Run({"start", "Manual"});
  EXPECT_EQ(start.status, 0) << start.err;
  // TearDown stops only Test Service, so Manual has to be stopped here.
  EXPECT_EQ(Run({"stop", "Manual"}).status, 0);

  EXPECT_EQ(Run({"delete", "Test Service"}).status, 0);
  Result gone = Run({"query", "Test Service"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(
      gone.err,
      "vantrel-svc: Test Service: The specified service does not exist as an installed service.\n");
}

}  // namespace
