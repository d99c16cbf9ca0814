/*
 * Checks how the root folder, drive paths and port offset follow from the environment. The
 * variables are set for each test and removed afterwards, so no value leaks into the next.
 */
#include "platform/MachineRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

class MachineRootTest : public ::testing::Test {
 protected:
  // The slash at the end is deliberate: the root must come back without it.
  void SetUp() override { setenv("VANTREL_ROOT", "/tmp/vroot/", 1); }
  void TearDown() override {
    unsetenv("VANTREL_ROOT");
    unsetenv("VANTREL_PORT_OFFSET");
  }
};

TEST_F(MachineRootTest, RootComesFromEnvironmentWithoutTrailingSlash) {
  EXPECT_EQ(MachineRoot(), "/tmp/vroot");
  EXPECT_EQ(MachineRootPath("registry"), "/tmp/vroot/registry");
}

TEST_F(MachineRootTest, HostPathTable) {
  // A drive letter becomes a small-letter folder under the root; "1:" is no drive, so only its
  // backslash turns.
  struct Case {
    const char* system;
    const char* host;
  } cases[] = {
      {"accounts\\j\\o\\", "accounts/j/o/"},
      {"C:\\Program Files\\Vantrel\\", "/tmp/vroot/drive_c/Program Files/Vantrel/"},
      {"d:logs", "/tmp/vroot/drive_d/logs"},
      {"C:", "/tmp/vroot/drive_c"},
      {"/already/host", "/already/host"},
      {"1:\\x", "1:/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.system), c.host) << c.system;
}

TEST_F(MachineRootTest, PortOffsetIgnoresBadValues) {
  struct Case {
    const char* value;
    int offset;
  } cases[] = {{"100", 100}, {"", 0}, {"-5", 0}, {"12x", 0}, {"70000", 0}};
  // A value that is not wholly a usable number counts as 0, so port 5000 stays 5000; "100" gives
  // 5100.
  for (const Case& c : cases) {
    setenv("VANTREL_PORT_OFFSET", c.value, 1);
    EXPECT_EQ(PortOffset(), c.offset) << c.value;
    EXPECT_EQ(OffsetPort(5000), 5000 + c.offset) << c.value;
  }
}

}  // namespace
}  // namespace platform
