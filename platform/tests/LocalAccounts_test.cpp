// The accounts of this computer as the passwd database lists them.
#include "platform/LocalAccounts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

// Lists accounts from a passwd file written by the test, so the result does not depend on the
// machine. An account counts when its uid lies in the normal range, its shell allows a login and
// its line is well formed.
TEST(LocalAccountsTest, NormalAccountsWithALoginShell) {
  TempRoot root;
  const std::string passwd = root.path() + "/passwd";
  // The uid range is tested at its edges: 999 and 60000 are left out, 1000 is in. The lines with
  // "12ab" as uid, with too few fields and with nothing at all must be skipped without ending the
  // list.
  std::ofstream(passwd) << "root:x:0:0:root:/root:/bin/bash\n"
                           "low:x:999:999:System:/:/bin/bash\n"
                           "first:x:1000:1000:First User:/home/first:/bin/bash\n"
                           "locked:x:1001:1001:Locked,,,:/home/locked:/usr/sbin/nologin\n"
                           "off:x:1002:1002:Off:/home/off:/bin/false\n"
                           "zsh:x:1003:1003:Zed Shell,,,:/home/zsh:/usr/bin/zsh\n"
                           "edge:x:60000:60000:Too High:/home/edge:/bin/bash\n"
                           "bad:x:12ab:1:Bad:/:/bin/bash\n"
                           "short:x:1004\n"
                           "\n";
  struct Case {
    std::string shells;  // empty: no shells file
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"/bin/bash\n/bin/sh\n", {"first"}},
      {"/bin/bash\n/usr/bin/zsh\n", {"first", "zsh"}},
      // Without a shells file every shell counts but the ones that refuse.
      {"", {"first", "zsh"}},
  };
  for (const Case& c : cases) {
    std::string shells = root.path() + "/shells";
    // Removes the file of the case before, so that the empty case really runs without one.
    std::remove(shells.c_str());
    if (!c.shells.empty()) std::ofstream(shells) << c.shells;
    std::vector<LocalAccount> accounts;
    ASSERT_TRUE(ListLocalAccounts(passwd, shells, &accounts));
    std::vector<std::string> names;
    for (const LocalAccount& account : accounts) names.push_back(account.name);
    EXPECT_EQ(names, c.names) << c.shells;
    // The checks below index the list, so an empty one has to stop the test here.
    ASSERT_FALSE(accounts.empty());
    EXPECT_EQ(accounts[0].full_name, "First User");
    EXPECT_EQ(accounts[0].uid, 1000u);
    if (accounts.size() > 1) {
      // The commas after the name begin further fields, so "Zed Shell,,," gives "Zed Shell".
      EXPECT_EQ(accounts[1].full_name, "Zed Shell");
    }
  }
  std::vector<LocalAccount> accounts;
  // A missing passwd file makes the call fail, unlike a missing shells file.
  EXPECT_FALSE(ListLocalAccounts(root.path() + "/none", root.path() + "/shells", &accounts));
}

}  // namespace
}  // namespace platform
