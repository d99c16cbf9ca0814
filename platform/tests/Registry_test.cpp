/*
 * Checks the registry, which keeps each root in a text file of its own under the machine root.
 * Most tests write through one key handle and read through another or straight from the file, so
 * they cover both the calls and what is stored. The last ones let several threads and processes
 * write to one key at once. Damaged files are written by hand, since the calls refuse to make such
 * content. Each test has a temporary root to itself, so none sees another's keys.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

constexpr RegistryRoot kMachine = RegistryRoot::kLocalMachine;
constexpr char kProduct[] = "Software\\Tavik Systems\\Vantrel Messaging Server";

// Reads the raw bytes of a root's file, so tests can compare the stored form and not just what the
// calls give back. A file that does not exist gives an empty string.
std::string FileText(RegistryRoot root) {
  std::ifstream in(RegistryFilePath(root), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RegistryTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(RegistryTest, CreateMakesMissingKeysAndNamesIgnoreCase) {
  RegistryKey key;
  bool created = false;
  ASSERT_EQ(key.Create(kMachine, kProduct, kRegistryReadWrite, &created), RegistryStatus::kOk);
  EXPECT_TRUE(created);
  // The same path in other letter case finds the key made above, so created turns false. The
  // spelling from the first call is the one that stays.
  ASSERT_EQ(key.Create(kMachine, "SOFTWARE\\tavik systems\\VANTREL Messaging Server",
                       kRegistryReadWrite, &created),
            RegistryStatus::kOk);
  EXPECT_FALSE(created);
  ASSERT_EQ(key.SetDword("Build", 20010214), RegistryStatus::kOk);

  RegistryKey parent;
  ASSERT_EQ(parent.Open(kMachine, "software\\TAVIK SYSTEMS", kRegistryRead), RegistryStatus::kOk);
  std::vector<std::string> subkeys;
  ASSERT_EQ(parent.ListSubkeys(&subkeys), RegistryStatus::kOk);
  EXPECT_EQ(subkeys, std::vector<std::string>{"Vantrel Messaging Server"});  // first spelling

  RegistryValue value;
  ASSERT_EQ(key.Query("BUILD", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.name, "Build");
  ASSERT_EQ(key.SetDword("build", 7), RegistryStatus::kOk);  // replaces, keeps one value
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.ListValues(&values), RegistryStatus::kOk);
  ASSERT_EQ(values.size(), 1u);
  // A dword is stored as four bytes with the lowest first, so 7 becomes 07 00 00 00. The length is
  // given because the string holds zero bytes.
  EXPECT_EQ(values[0].data, std::string("\x07\0\0\0", 4));
}

TEST_F(RegistryTest, OpenOfMissingKeyFailsAndCreatesNothing) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kMachine, kProduct, kRegistryRead), RegistryStatus::kNotFound);
  EXPECT_FALSE(key.IsOpen());
  struct stat st;
  // A failed open must not even leave an empty registry file behind.
  EXPECT_NE(stat(RegistryFilePath(kMachine).c_str(), &st), 0);
  // A handle that was never opened gives kInvalidArgument, while one whose key was deleted later
  // gives kNotFound, as DeleteValueAndKeys shows.
  EXPECT_EQ(key.Flush(), RegistryStatus::kInvalidArgument);
}

// Covers data that a text file could easily change: strings without a terminator, zero bytes
// inside a string, empty data, a line break and a quote in binary data, and the value with an
// empty name. Sizes are passed explicitly, so nothing may be cut at a zero byte.
TEST_F(RegistryTest, ValuesKeepTypeAndExactBytesAcrossHandles) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"Dword", kRegDword, std::string("\xf4\x01\0\0", 4)},
      {"Text", kRegSz, "accounts\\"},  // no terminator added
      {"Zeros", kRegSz, std::string("a\0b\0", 4)},
      {"Empty", kRegSz, ""},
      {"Blob", kRegBinary, std::string("\0\xff\n\"\\", 5)},
      {"", kRegSz, "the default value"},
  };
  {
    // This handle is closed at the end of the block, so the reads below depend on what was stored
    // and not on the writer's state.
    RegistryKey key;
    ASSERT_EQ(key.Create(kMachine, kProduct, kRegistryWrite), RegistryStatus::kOk);
    for (const Case& c : cases) {
      ASSERT_EQ(key.Set(c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())),
                RegistryStatus::kOk)
          << c.name;
    }
  }
  RegistryKey key;
  ASSERT_EQ(key.Open(kMachine, kProduct, kRegistryRead), RegistryStatus::kOk);
  for (const Case& c : cases) {
    uint32_t type = 0;
    char buffer[64] = {};
    // The size goes in as the room in the buffer and comes back as the length of the data. It has
    // to be set again for each query.
    uint32_t size = sizeof buffer;
    ASSERT_EQ(key.Query(c.name, &type, buffer, &size), RegistryStatus::kOk) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(buffer, size), c.data) << c.name;
  }
}

// Follows the usual two calls: one with a null buffer to learn the size, then one to fetch the
// data. The text "localhost" has 9 letters and the size is 9, so no terminator is counted.
TEST_F(RegistryTest, QueryReportsSizeAndFailsOnShortBuffer) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kMachine, kProduct, kRegistryReadWrite), RegistryStatus::kOk);
  ASSERT_EQ(key.SetString("Name", "localhost"), RegistryStatus::kOk);
  uint32_t type = 0, size = 0;
  ASSERT_EQ(key.Query("Name", &type, nullptr, &size), RegistryStatus::kOk);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(type, kRegSz);

  char buffer[9];
  std::memset(buffer, 'x', sizeof buffer);
  // One byte too few. The call fails as a whole, without a partial copy, and puts the needed size
  // 9 back into the variable.
  size = 8;
  EXPECT_EQ(key.Query("Name", &type, buffer, &size), RegistryStatus::kMoreData);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(buffer[0], 'x');  // nothing copied
  size = 9;
  EXPECT_EQ(key.Query("Name", &type, buffer, &size), RegistryStatus::kOk);
  EXPECT_EQ(std::string(buffer, size), "localhost");
  EXPECT_EQ(key.Query("Missing", &type, buffer, &size), RegistryStatus::kNotFound);
}

TEST_F(RegistryTest, BadArgumentsAreRefused) {
  RegistryKey key;
  // A separator at the start, at the end or doubled leaves an empty key name, which is refused.
  // The last path is a single name of 256 bytes, one more than the 255 accepted further down.
  for (const std::string& path : std::vector<std::string>{"\\Software", "Software\\",
                                                          "Software\\\\X", std::string(256, 'k')}) {
    EXPECT_EQ(key.Create(kMachine, path, kRegistryWrite), RegistryStatus::kInvalidArgument) << path;
  }
  // Builds a path with the given number of one-letter keys; deep(3) gives d\d\d. The limit itself
  // has to work and one level more has to fail.
  auto deep = [](size_t levels) {
    std::string path = "d";
    for (size_t i = 1; i < levels; ++i) path += "\\d";
    return path;
  };
  EXPECT_EQ(key.Create(kMachine, deep(kRegistryMaxDepth + 1), kRegistryWrite),
            RegistryStatus::kInvalidArgument);
  EXPECT_EQ(key.Create(kMachine, deep(kRegistryMaxDepth), kRegistryWrite), RegistryStatus::kOk);
  ASSERT_EQ(key.Create(kMachine, std::string(255, 'k'), kRegistryWrite), RegistryStatus::kOk);
  const char three[3] = {1, 2, 3};
  std::string big(kRegistryMaxValueBytes + 1, 'b');
  // A dword must be exactly four bytes, so three are refused and not padded.
  EXPECT_EQ(key.Set("D", kRegDword, three, 3), RegistryStatus::kInvalidArgument);
  EXPECT_EQ(key.Set("T", 7, three, 3), RegistryStatus::kInvalidArgument);
  // A null pointer is refused here because the length says there are three bytes to read.
  EXPECT_EQ(key.Set("S", kRegSz, nullptr, 3), RegistryStatus::kInvalidArgument);
  EXPECT_EQ(key.SetString(std::string(kRegistryMaxValueName + 1, 'n'), "x"),
            RegistryStatus::kInvalidArgument);
  EXPECT_EQ(key.SetString("Big", big), RegistryStatus::kInvalidArgument);
  // An empty path stands for the root itself, which cannot be deleted.
  EXPECT_EQ(DeleteRegistryKey(kMachine, ""), RegistryStatus::kInvalidArgument);
}

// Access belongs to the handle and not to the key. Two handles on the same key differ in what they
// may do, and a handle opened for writing alone cannot read back what it wrote.
TEST_F(RegistryTest, HandleAccessIsEnforced) {
  RegistryKey writer, reader;
  ASSERT_EQ(writer.Create(kMachine, kProduct, kRegistryWrite), RegistryStatus::kOk);
  ASSERT_EQ(reader.Open(kMachine, kProduct, kRegistryRead), RegistryStatus::kOk);
  EXPECT_EQ(reader.SetDword("X", 1), RegistryStatus::kAccessDenied);
  // The value does not exist yet, so this also shows that access is checked before the value is
  // looked up.
  EXPECT_EQ(reader.DeleteValue("X"), RegistryStatus::kAccessDenied);
  ASSERT_EQ(writer.SetDword("X", 1), RegistryStatus::kOk);
  RegistryValue value;
  EXPECT_EQ(writer.Query("X", &value), RegistryStatus::kAccessDenied);
  EXPECT_EQ(reader.Query("X", &value), RegistryStatus::kOk);  // sees the other handle's change
}

TEST_F(RegistryTest, DeleteValueAndKeys) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kMachine, std::string(kProduct) + "\\ServerSettings", kRegistryReadWrite),
            RegistryStatus::kOk);
  ASSERT_EQ(key.SetDword("A", 1), RegistryStatus::kOk);
  EXPECT_EQ(key.DeleteValue("a"), RegistryStatus::kOk);
  EXPECT_EQ(key.DeleteValue("a"), RegistryStatus::kNotFound);

  // Deletion does not go down the tree: a key with subkeys is refused, so the child has to be
  // deleted first.
  EXPECT_EQ(DeleteRegistryKey(kMachine, kProduct), RegistryStatus::kHasSubkeys);
  EXPECT_EQ(DeleteRegistryKey(kMachine, std::string(kProduct) + "\\serversettings"),
            RegistryStatus::kOk);
  EXPECT_EQ(DeleteRegistryKey(kMachine, kProduct), RegistryStatus::kOk);
  EXPECT_EQ(DeleteRegistryKey(kMachine, kProduct), RegistryStatus::kNotFound);

  // The handle names a deleted key now.
  RegistryValue value;
  EXPECT_EQ(key.Query("A", &value), RegistryStatus::kNotFound);
  // A write through the old handle must fail. If it made the key again, a program still holding a
  // handle would undo the deletion.
  EXPECT_EQ(key.SetDword("A", 1), RegistryStatus::kNotFound);
  EXPECT_EQ(key.Flush(), RegistryStatus::kNotFound);
  RegistryKey tavik;
  // Deleting a key leaves its parents in place, even when they are now empty.
  EXPECT_EQ(tavik.Open(kMachine, "Software\\Tavik Systems", kRegistryRead), RegistryStatus::kOk);
}

// Fixes the exact text of the file. A change in the format breaks this test first, and files
// already written would need to stay readable.
TEST_F(RegistryTest, FileFormatIsReadableAndExact) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kMachine, "Software\\100% \x01odd]", kRegistryWrite), RegistryStatus::kOk);
  ASSERT_EQ(key.SetDword("MaxConcurrentUser", 500), RegistryStatus::kOk);
  ASSERT_EQ(key.SetString("Dir", "C:\\a \"b\"\n\xe9"), RegistryStatus::kOk);
  ASSERT_EQ(key.Set("Raw", kRegBinary, "\x00\xab", 2), RegistryStatus::kOk);
  ASSERT_EQ(key.Create(kMachine, "Software\\A", kRegistryWrite), RegistryStatus::kOk);
  // This key goes to the other root's file, so it must not show up in the text compared below.
  ASSERT_EQ(key.Create(RegistryRoot::kCurrentUser, "Other", kRegistryWrite), RegistryStatus::kOk);

  // Key names and values are escaped in different ways. In a key name, % becomes %25 and byte 1
  // becomes %01, while the closing bracket stays as it is. In a string value, backslash and quote
  // get a backslash in front, and the line break and byte e9 become \x0a and \xe9. Dwords are
  // written in decimal and binary data as pairs of hex digits. Keys and values appear in the order
  // they were made.
  EXPECT_EQ(FileText(kMachine),
            "# Vantrel registry. Written by the programs; change it with vantrel-reg.\n"
            "\n[HKEY_LOCAL_MACHINE\\Software]\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\100%25 %01odd]]\n"
            "\"MaxConcurrentUser\"=dword:500\n"
            "\"Dir\"=sz:\"C:\\\\a \\\"b\\\"\\x0a\\xe9\"\n"
            "\"Raw\"=binary:00ab\n"
            "\n[HKEY_LOCAL_MACHINE\\Software\\A]\n");

  std::string text;
  ASSERT_EQ(ExportRegistry(kMachine, "software\\a", &text), RegistryStatus::kOk);
  // An export has neither the heading line nor the blank line before the first key, and it uses
  // the stored spelling, not the one asked for.
  EXPECT_EQ(text, "[HKEY_LOCAL_MACHINE\\Software\\A]\n");
  struct stat st;
  ASSERT_EQ(stat(RegistryFilePath(kMachine).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, EveryByteSurvivesTheFile) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string key_name = all.substr(1, 91) + all.substr(93);  // no '\' (92), no empty name
  // Bytes 1 to 91 and 93 to 255 make 91 + 163 = 254 bytes. That is within the limit of 255, so
  // this cut removes nothing.
  key_name = key_name.substr(0, 255);
  RegistryKey key;
  ASSERT_EQ(key.Create(kMachine, key_name, kRegistryWrite), RegistryStatus::kOk);
  // Value names have no separator to avoid, so all 256 byte values, zero and backslash included,
  // serve as both name and data.
  ASSERT_EQ(key.SetString(all, all), RegistryStatus::kOk);

  RegistryKey again;
  ASSERT_EQ(again.Open(kMachine, key_name, kRegistryRead), RegistryStatus::kOk);
  RegistryValue value;
  ASSERT_EQ(again.Query(all, &value), RegistryStatus::kOk);
  EXPECT_EQ(value.name, all);
  EXPECT_EQ(value.data, all);
}

TEST_F(RegistryTest, DamagedFileIsReportedAndLeftAlone) {
  // Each text breaks one rule. In order: a number one above the largest 32-bit value, a value
  // outside any key, a key of the other root, two names that differ only in case, an odd number of
  // hex digits, a string without its closing quote, and a last line that was cut short.
  const char* damaged[] = {
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:4294967296\n",
      "\"x\"=sz:\"value before any key\"\n",
      "[HKEY_CURRENT_USER\\A]\n",
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=sz:\"a\"\n\"X\"=sz:\"b\"\n",
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=binary:abc\n",
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=sz:\"unterminated\n",
      "[HKEY_LOCAL_MACHINE\\A]",  // no line end
      // A key name holding the path separator, which no call can make and
      // which would come back as two keys once the file is rewritten.
      "[HKEY_LOCAL_MACHINE\\A%5cB]\n",
  };
  // Making a key first creates the folder that holds the file; ofstream would not create it.
  ASSERT_EQ(RegistryKey().Create(kMachine, "A", kRegistryWrite), RegistryStatus::kOk);
  for (const char* text : damaged) {
    { std::ofstream(RegistryFilePath(kMachine), std::ios::binary) << text; }
    RegistryKey key;
    EXPECT_EQ(key.Open(kMachine, "A", kRegistryReadWrite), RegistryStatus::kDamaged) << text;
    EXPECT_EQ(key.Create(kMachine, "A", kRegistryReadWrite), RegistryStatus::kDamaged) << text;
    // Even Create, which normally writes, has to leave the bytes as they were, so that a damaged
    // file can still be repaired by hand.
    EXPECT_EQ(FileText(kMachine), text);
  }
}

TEST_F(RegistryTest, RootsAreSeparate) {
  RegistryKey user;
  ASSERT_EQ(user.Create(RegistryRoot::kCurrentUser, "Software\\X", kRegistryWrite),
            RegistryStatus::kOk);
  RegistryKey machine;
  EXPECT_EQ(machine.Open(kMachine, "Software\\X", kRegistryRead), RegistryStatus::kNotFound);
  EXPECT_NE(RegistryFilePath(kMachine), RegistryFilePath(RegistryRoot::kCurrentUser));
}

// Long and short root names are accepted in any letter case, with or without a path after them.
// The root must match up to the separator or the end, so HKLMX is refused although it begins with
// HKLM.
TEST(RegistryRootNames, SplitTable) {
  struct Case {
    const char* full;
    bool ok;
    RegistryRoot root;
    const char* path;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\X", true, kMachine, "Software\\X"},
      {"hklm\\Software", true, kMachine, "Software"},
      {"HKLM", true, kMachine, ""},
      {"HKEY_CURRENT_USER\\A", true, RegistryRoot::kCurrentUser, "A"},
      {"HKCU\\", true, RegistryRoot::kCurrentUser, ""},
      {"Software\\X", false, kMachine, ""},
      {"HKLMX\\A", false, kMachine, ""},
  };
  for (const Case& c : cases) {
    RegistryRoot root = kMachine;
    std::string path;
    ASSERT_EQ(SplitRegistryRoot(c.full, &root, &path), c.ok) << c.full;
    // After a refusal the two outputs are not checked, so the root and path in the refused rows
    // are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(root, c.root) << c.full;
    EXPECT_EQ(path, c.path) << c.full;
  }
}

// Writers in several threads and processes each add their own values to
// one key at the same time; every value must be there afterwards.
constexpr int kWritesEach = 40;

// Each caller opens a handle of its own. A writer that saved the file from an old copy would wipe
// out values the others added in between. A failed Create or SetDword is not reported here, but
// shows up as a missing value in ExpectAllValues.
void WriteValues(const std::string& prefix) {
  RegistryKey key;
  if (key.Create(kMachine, kProduct, kRegistryWrite) != RegistryStatus::kOk) return;
  for (int i = 0; i < kWritesEach; ++i) key.SetDword(prefix + std::to_string(i), i);
}

// Checks the total as well as each name. With four prefixes there must be 4 * 40 = 160 values, so
// both a lost value and an extra one are noticed.
void ExpectAllValues(const std::vector<std::string>& prefixes) {
  RegistryKey key;
  ASSERT_EQ(key.Open(kMachine, kProduct, kRegistryRead), RegistryStatus::kOk);
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.ListValues(&values), RegistryStatus::kOk);
  EXPECT_EQ(values.size(), prefixes.size() * kWritesEach);
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < kWritesEach; ++i) {
      RegistryValue value;
      EXPECT_EQ(key.Query(prefix + std::to_string(i), &value), RegistryStatus::kOk) << prefix << i;
    }
  }
}

TEST(RegistryConcurrency, ThreadsWritingAtOnceLoseNothing) {
  TempRoot root;
  std::vector<std::string> prefixes = {"a", "b", "c", "d"};
  std::vector<std::thread> threads;
  for (const std::string& prefix : prefixes) threads.emplace_back(WriteValues, prefix);
  for (std::thread& t : threads) t.join();
  ExpectAllValues(prefixes);
}

// Does the same with separate processes, which share no memory, so a lock held inside one process
// would not be enough to pass.
TEST(RegistryProcesses, TwoProcessesWritingAtOnceLoseNothing) {
  TempRoot root;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<std::string> prefixes = {"first", "second"};
  std::vector<pid_t> children;
  for (const std::string& prefix : prefixes) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child has to close its copy of the write end. A read reports the end of the pipe only
      // when no process holds that end open, so with this copy left open the child would wait for
      // itself forever.
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }  // both start when the parent closes the gate
      WriteValues(prefix);
      // Leaves at once, so the child neither runs the rest of the test nor destroys its copy of
      // the root that the other process is still using.
      _exit(0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  // Nothing is ever written to the pipe. Closing the last write end is the signal that lets the
  // children go.
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectAllValues(prefixes);
}

}  // namespace
}  // namespace platform
