/*
 * Checks small system helpers, mostly by tables of input and expected result: sorting an operating
 * system version into a kind, closing a path with a backslash, splitting a key from its value and
 * deriving a machine identifier. The identifier tests work in a temporary root, because the value
 * depends on a secret file kept there. Output arguments start with a recognisable old value, so
 * the tests can tell a written result from an untouched one.
 */
#include "foundation/SystemHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/TempRoot.h"

namespace {

TEST(SystemHelpersTest, VersionCheckTable) {
  using platform::kPlatformNt;
  using platform::kPlatformWin32s;
  using platform::kPlatformWindows;
  // The kind and the result are separate answers: Windows 4.0 gets a kind of its own but result 0.
  // Result 1 needs the NT platform with major version 4 or more, so NT 3.51 and the unknown
  // platform 7 get 0.
  struct Case {
    uint32_t platform_id, major, minor;
    int kind, result;
  } cases[] = {
      {kPlatformWindows, 4, 0, kOsKindWindows95, 0}, {kPlatformWindows, 4, 10, kOsKindWindows98, 0},
      {kPlatformWindows, 4, 90, kOsKindOther, 0},    {kPlatformNt, 4, 0, kOsKindNt4, 1},
      {kPlatformNt, 5, 0, kOsKindNt5OrLater, 1},     {kPlatformNt, 5, 1, kOsKindNt5OrLater, 1},
      {kPlatformNt, 10, 0, kOsKindNt5OrLater, 1},    {kPlatformNt, 3, 51, kOsKindOther, 0},
      {kPlatformWin32s, 3, 10, kOsKindOther, 0},     {7, 5, 0, kOsKindOther, 0},
  };
  for (const Case& c : cases) {
    platform::OsVersion version;
    version.platform_id = c.platform_id;
    version.major = c.major;
    version.minor = c.minor;
    // No row expects -1, so the kind has to be written even when the result is 0.
    int kind = -1;
    EXPECT_EQ(ClassifyWindowsVersion(version, kind), c.result)
        << c.platform_id << " " << c.major << "." << c.minor;
    EXPECT_EQ(kind, c.kind) << c.platform_id << " " << c.major << "." << c.minor;
  }
}

TEST(SystemHelpersTest, ThisPlatformPassesAsNt5) {
  int kind = -1;
  EXPECT_EQ(CheckWindowsVersion(kind), 1);
  EXPECT_EQ(kind, kOsKindNt5OrLater);
}

TEST(SystemHelpersTest, AppendBackslashTable) {
  // Only a backslash counts as already closed: "logs/" gets one added, and the empty path becomes
  // a lone backslash. The result is 1 even when nothing was added.
  struct Case {
    const char* path;
    const char* result;
  } cases[] = {
      {"c:\\x", "c:\\x\\"}, {"c:\\x\\", "c:\\x\\"}, {"", "\\"}, {"\\", "\\"}, {"logs/", "logs/\\"},
  };
  for (const Case& c : cases) {
    String path = c.path;
    EXPECT_EQ(AppendBackslash(path), 1);
    EXPECT_EQ(path, c.result) << c.path;
  }
}

TEST(SystemHelpersTest, SplitKeyValueTable) {
  // The first separator splits, so "a=b=c" gives "a" and "b=c". Both sides lose their outer blanks
  // and inner runs shrink to one. An empty key or value is still a success, but without a
  // separator the result is 0 and both outputs keep what they held.
  struct Case {
    const char* text;
    int result;
    const char* key;
    const char* value;
  } cases[] = {
      {"  Version  =  1 . 2 ", 1, "Version", "1 . 2"},
      {"a=b=c", 1, "a", "b=c"},
      {"abc", 0, "old key", "old value"},
      {"=x", 1, "", "x"},
      {"x=", 1, "x", ""},
      {"File  Name = setup   program .exe", 1, "File Name", "setup program .exe"},
      {"", 0, "old key", "old value"},
  };
  for (const Case& c : cases) {
    String key = "old key", value = "old value";
    EXPECT_EQ(SplitKeyValue(c.text, '=', key, value), c.result) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SystemHelpersTest, MachineIdentifierIsStableLowerHexAndAtMost16) {
  // The root has to live through both calls, since they must find the same secret.
  platform::TempRoot root;
  String first, second;
  GetMachineIdentifier(first);
  GetMachineIdentifier(second);
  EXPECT_EQ(first, second);
  // The low word takes eight digits and the high word one to eight, which gives lengths from 9 to
  // 16.
  EXPECT_GT(first.Length(), 8u);
  EXPECT_LE(first.Length(), 16u);
  for (char c : first.View())
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << first;
}

TEST(SystemHelpersTest, MachineIdentifierFollowsTheSecret) {
  platform::TempRoot root;
  // For 00000001000000ff the high word is 1 and the low word 0xff: 0x9E3779B1 XOR 0xff is
  // 9e37794e, and the high word goes in front without padding, giving 19e37794e.
  struct Case {
    const char* secret;
    const char* identifier;
  } cases[] = {
      // high word, then low XOR (high * 0x9E3779B1) in eight digits
      {"0000000000000000", "000000000"},
      {"00000001000000ff", "19e37794e"},
      {"deadbeef01234567", "deadbeef9d9bbf58"},
  };
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read.
    std::ofstream(root.path() + "/machine-secret", std::ios::trunc) << c.secret << "\n";
    String identifier;
    GetMachineIdentifier(identifier);
    EXPECT_EQ(identifier, c.identifier) << c.secret;
  }
}

TEST(SystemHelpersTest, MachineIdentifierIsEmptyWithoutASecret) {
  platform::TempRoot root;
  std::ofstream(root.path() + "/machine-secret") << "damaged";
  // A secret that cannot be read has to clear the output, not leave the earlier identifier
  // standing.
  String identifier = "stale";
  GetMachineIdentifier(identifier);
  EXPECT_EQ(identifier, "");
}

}  // namespace
