/*
 * Checks the secret kept in a file under the machine root: made on the first read, the same on
 * later ones, and refused when damaged. Every test makes its own root, so the first read there
 * starts without a file.
 */
#include "platform/MachineSecret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

std::string SecretPath(const TempRoot& root) { return root.path() + "/machine-secret"; }

TEST(MachineSecretTest, MadeOnceOwnerOnlyAndStable) {
  TempRoot root;
  // The start values differ, so equality shows that the reads really filled them in.
  uint64_t first = 0, second = 1;
  ASSERT_TRUE(ReadMachineSecret(&first));
  ASSERT_TRUE(ReadMachineSecret(&second));
  EXPECT_EQ(first, second);
  struct stat st;
  ASSERT_EQ(stat(SecretPath(root).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(SecretPath(root));
  std::string text(std::istreambuf_iterator<char>(in), {});
  // 16 hexadecimal digits for 64 bits, and a line break.
  EXPECT_EQ(text.size(), 17u);
  EXPECT_EQ(std::stoull(text, nullptr, 16), first);
}

TEST(MachineSecretTest, EachRootHasItsOwn) {
  uint64_t a = 0, b = 0;
  {
    TempRoot root;
    ASSERT_TRUE(ReadMachineSecret(&a));
  }
  {
    TempRoot root;
    ASSERT_TRUE(ReadMachineSecret(&b));
  }
  EXPECT_NE(a, b);  // 64 random bits: equal only by a fault
}

TEST(MachineSecretTest, DamagedOrUnreachableSecretIsRefused) {
  TempRoot root;
  // Empty, too short, a letter beyond f, capitals, and one digit too many.
  const char* damaged[] = {"", "0123", "0123456789abcdeg\n", "0123456789ABCDEF\n",
                           "0123456789abcdef0\n"};
  for (const char* text : damaged) {
    std::ofstream(SecretPath(root), std::ios::trunc) << text;
    uint64_t secret = 0;
    EXPECT_FALSE(ReadMachineSecret(&secret)) << text;
  }
  ::setenv("VANTREL_ROOT", (SecretPath(root) + "/below-a-file").c_str(), 1);
  // The root now lies below a regular file, where no folder can be made.
  uint64_t secret = 0;
  EXPECT_FALSE(ReadMachineSecret(&secret));
}

TEST(MachineSecretConcurrency, ProgramsStartingTogetherAgree) {
  TempRoot root;
  constexpr int kThreads = 8;
  std::vector<uint64_t> seen(kThreads, 0);
  // Not a vector of bool, which packs its elements into shared bytes that threads could not write
  // independently.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { ok[i] = ReadMachineSecret(&seen[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(ok[i]);
    // Whichever thread creates the secret, the others must return that one and not their own.
    EXPECT_EQ(seen[i], seen[0]);
  }
}

}  // namespace
}  // namespace platform
