/*
 * Checks the address form "user!server" and the set built on it. An address keeps the case it was
 * given, while its key is lower case; the set compares and prints members by that key, so
 * spellings that differ only in case are one member. Further tests cover whether a server is this
 * machine, the exchange with pair arrays, and a set whose table has been destroyed.
 */
#include "accounts/ContactSet.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/ContactAddress.h"
#include "foundation/String.h"
#include "platform/SocketNames.h"

namespace {

TEST(ContactAddress, ParseSplitsAtTheLastBang) {
  struct Case {
    // A std::string because one case contains a NUL: built with a length of 5 it keeps all its
    // characters, where a plain pointer would end after "a".
    std::string text;
    int result;
    const char* user;
    const char* server;
  };
  const Case cases[] = {
      {"bob!host", 1, "bob", "host"},
      {"bob!host!b", 1, "bob!host", "b"},
      {"Bob!Host", 1, "Bob", "Host"},
      {"!host", 1, "", "host"},
      {"bob!", 1, "bob", ""},
      {"!", 1, "", ""},
      {"", 0, "keep", "me"},
      {"no-bang", 0, "keep", "me"},
      {std::string("a\0b!c", 5), 0, "keep", "me"},
  };
  for (const Case& c : cases) {
    // Starting from known parts shows that a refused text leaves both of them as they were.
    ContactAddress address("keep", "me");
    EXPECT_EQ(address.Parse(String(c.text)), c.result) << c.text;
    EXPECT_EQ(address.GetUser(), c.user) << c.text;
    EXPECT_EQ(address.GetServer(), c.server) << c.text;
  }
}

TEST(ContactAddress, KeyIsLowerCaseAsciiOnly) {
  ContactAddress address("B\xC4n", "Host.EXAMPLE");
  String key;
  ASSERT_EQ(address.ToKey(key), 1);
  // Only A to Z are folded. The byte C4 stays as it is, whatever letter a code page gives it.
  EXPECT_EQ(key, "b\xC4n!host.example");
  EXPECT_EQ(address.ToText(), "B\xC4n!Host.EXAMPLE");
}

TEST(ContactAddress, IsRemote) {
  struct Case {
    const char* server;
    int remote;
  };
  // The answer has three values: 1 for another server, 0 for this machine and -1 when the name
  // cannot be resolved. Names under ".invalid" are reserved never to resolve.
  const Case cases[] = {
      {"127.0.0.1", 1},  // the loopback is forwarded over TCP like another server
      {"localhost", 1},
      {"no-such-host.invalid", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContactAddress("u", c.server).IsRemote(), c.remote) << c.server;
  }
  // Far longer than a DNS name may be, so it has to end as unresolved.
  EXPECT_EQ(ContactAddress("u", String(std::string(512, 'a'))).IsRemote(), -1);
  for (uint32_t address : platform::InterfaceAddresses()) {
    // The loopback is expected to answer 1, as in the table above, so it cannot be checked as an
    // own address.
    if (platform::IsLoopback(address)) continue;
    const std::string own = platform::FormatIpv4(address);
    EXPECT_EQ(ContactAddress("u", String(own)).IsRemote(), 0) << own;
  }
}

TEST(ContactSet, ParseRepairsTheText) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // Empty pieces and pieces without a "!" are dropped while the rest is kept, repeats count once,
  // and the order of the text is preserved and not sorted.
  const Case cases[] = {
      {"", ""},
      {"|a!x||b!y|", "a!x|b!y"},
      {"Bob!Host|bob!host", "bob!host"},
      {"b!y|a!x", "b!y|a!x"},
      {"nobang|!h|u!|c!z", "!h|u!|c!z"},
      {"|||", ""},
  };
  for (const Case& c : cases) {
    ContactSet set;
    // Gives the set a member first, so each case also shows that parsing replaces the contents,
    // even with an empty text.
    set.Parse("old!entry");
    EXPECT_EQ(set.Parse(c.text), 1) << c.text;
    String formatted;
    ASSERT_EQ(set.Format(formatted), 1);
    EXPECT_EQ(formatted, c.formatted) << c.text;
  }
}

TEST(ContactSet, InsertRemoveContainsByKey) {
  ContactSet set;
  ASSERT_TRUE(set.IsValid());
  EXPECT_EQ(set.Insert(ContactAddress("Bob", "Host")), 1);
  // Inserting a member that is already there answers 1 too; only the count shows that nothing was
  // added.
  EXPECT_EQ(set.Insert(ContactAddress("bob", "host")), 1);
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.Contains(ContactAddress("BOB", "HOST")), 1);
  EXPECT_EQ(set.Remove(ContactAddress("bob", "HOST")), 1);
  EXPECT_EQ(set.Remove(ContactAddress("bob", "host")), 0);
  EXPECT_EQ(set.Contains(ContactAddress("bob", "host")), 0);
}

TEST(ContactSet, PairArraysBothWays) {
  ContactSet set;
  set.Parse("a!x|b!y");
  AddressPairArray pairs;
  ASSERT_EQ(set.ToPairArray(pairs), 1);
  ASSERT_EQ(pairs.Count(), 2u);
  // A contact goes into the second half of its pair and the first half stays empty.
  EXPECT_TRUE(pairs.At(0).first.GetUser().IsEmpty());
  EXPECT_EQ(pairs.At(1).second.GetUser(), "b");

  ContactSet other;
  other.Parse("z!z");
  ASSERT_EQ(other.AssignFromPairs(pairs), 1);
  EXPECT_EQ(other.ToText(), "a!x|b!y");

  ContactSet empty;
  // An empty set answers 1 without touching the array, so the count seen afterwards is the one
  // from the earlier call, not the size of the set.
  ASSERT_EQ(empty.ToPairArray(pairs), 1);
  EXPECT_EQ(pairs.Count(), 2u);  // untouched
}

TEST(ContactSet, InvalidTableRefusesEverything) {
  ContactSet set;
  set.Insert(ContactAddress("a", "b"));
  ASSERT_EQ(set.Destroy(), 1);
  EXPECT_FALSE(set.IsValid());
  EXPECT_EQ(set.Insert(ContactAddress("a", "b")), 0);
  // The same 0 stands for "not a member" and for "no table"; IsValid tells them apart.
  EXPECT_EQ(set.Contains(ContactAddress("a", "b")), 0);
  EXPECT_EQ(set.Parse("a!b"), 0);
  AddressPairArray pairs;
  EXPECT_EQ(set.ToPairArray(pairs), 0);
}

}  // namespace
