/*
 * Checks lists of pairs in which one user is watched by another, written as "watched;watcher" with
 * "|" between pairs. The two list types share the text form and differ in which half is the key:
 * the watcher in one, the watched user in the other. Around them stand the state that merges
 * status changes during a broadcast, the pair array used to copy a list out, the conversion from a
 * request, and a run with a reader beside a writer.
 */
#include "accounts/PairList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "accounts/RequestAddress.h"

namespace {

TEST(PairList, ParseTable) {
  struct Case {
    const char* text;
    int result;
    const char* formatted;
  };
  // Stray separators at either end are accepted, but a malformed pair stops the parse with 0. The
  // pairs before it stay and those after it are not read: in the fifth case "e!f;g!h" is well
  // formed and still missing from the result.
  const Case cases[] = {
      {"", 1, ""},
      {"A!X;B!Y|c!z;d!w", 1, "a!x;b!y|c!z;d!w"},
      {"|a!x;b!y|", 1, "a!x;b!y"},
      {";a!x;b!y;", 1, "a!x;b!y"},
      {"a!x;b!y|c!z|e!f;g!h", 0, "a!x;b!y"},
      {"a!x;b!y||e!f;g!h", 0, "a!x;b!y"},
      {"a!x;b!y;c!z", 0, ""},
      {"a!x;noBang", 0, ""},
      {"a!x;b!y|q!q;B!Y", 1, "a!x;b!y"},  // the same watcher is kept once
  };
  for (const Case& c : cases) {
    PairList list;
    // Earlier contents go away even when the parse fails, as the cases with result 0 and an empty
    // list show.
    list.Parse("old!x;old!y");
    EXPECT_EQ(list.Parse(c.text), c.result) << c.text;
    String formatted;
    ASSERT_EQ(list.Format(formatted), 1);
    EXPECT_EQ(formatted, c.formatted) << c.text;
  }
}

TEST(PairList, KeyedByTheWatcher) {
  PairList list;
  ASSERT_EQ(list.Parse("a!x;b!y|c!z;d!w"), 1);
  EXPECT_EQ(list.Contains(ContactAddress("B", "Y")), 1);
  // This user occurs only as the watched half, which is not the key here.
  EXPECT_EQ(list.Contains(ContactAddress("a", "x")), 0);
  AddressPair other(ContactAddress("other", "o"), ContactAddress("b", "y"), 1);
  // The watcher b!y is already listed, so the call answers 1 but keeps the old pair: the count
  // stays 2 and the first pair still names "a", not "other".
  EXPECT_EQ(list.Insert(other), 1);
  EXPECT_EQ(list.Count(), 2u);
  AddressPairArray pairs;
  ASSERT_EQ(list.ToPairArray(pairs), 1);
  EXPECT_EQ(pairs.At(0).first.GetUser(), "a");
  EXPECT_EQ(list.Remove(ContactAddress("d", "w")), 1);
  EXPECT_EQ(list.ToText(), "a!x;b!y");
}

TEST(WatcheePairList, KeyedByTheWatchedUser) {
  WatcheePairList list;
  // The second pair repeats the key a!x and is dropped. The third repeats only the watcher b!y,
  // which may occur many times here.
  ASSERT_EQ(list.Parse("a!x;b!y|a!x;c!z|d!w;b!y"), 1);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Contains(ContactAddress("A", "X")), 1);
  EXPECT_EQ(list.Contains(ContactAddress("c", "z")), 0);
  AddressPair pair(ContactAddress("e", "e"), ContactAddress("f", "f"), -1);
  ASSERT_EQ(list.Insert(pair), 1);
  AddressPairArray pairs;
  ASSERT_EQ(list.ToPairArray(pairs), 1);
  ASSERT_EQ(pairs.Count(), 3u);
  // The remote flag survives in the pair array, while the text form below has no place for it.
  EXPECT_EQ(pairs.At(2).remote, -1);
  String text;
  list.Format(text);
  EXPECT_EQ(text, "a!x;b!y|d!w;b!y|e!e;f!f");
}

TEST(PairList, BroadcastStateCoalescesChanges) {
  PairList list;
  // An answer of 1 means that a broadcast is to run now. Idle, "done" gives 0 and the first new
  // status gives 1; two more during the run give 0 and leave one pending; the next "done" gives 1
  // for that one, and the last gives 0.
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventBroadcastDone), 0);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventNewStatus), 1);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventNewStatus), 0);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventNewStatus), 0);
  EXPECT_EQ(list.GetPending(), 1);
  // An unknown event answers 0 and leaves the pending mark alone.
  EXPECT_EQ(list.OnBroadcastEvent(7), 0);
  EXPECT_EQ(list.GetPending(), 1);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventBroadcastDone), 1);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventBroadcastDone), 0);
  EXPECT_EQ(list.GetInProgress(), 0);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventBroadcastDone), 0);
  list.SetBroadcastState(0, 1);
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventNewStatus), 0);
  list.Destroy();
  EXPECT_EQ(list.OnBroadcastEvent(PairList::kEventNewStatus), 0);
}

TEST(AddressPairArray, AssignmentAndBounds) {
  AddressPairArray filled;
  ASSERT_EQ(filled.Allocate(2), 1);
  filled.At(1).second.SetUser("w");
  EXPECT_EQ(filled.Allocate(3), 0);
  AddressPairArray empty;
  EXPECT_EQ(empty.Allocate(0), 0);
  // Assigning an empty array changes nothing, so assignment cannot be used to clear one: both
  // pairs and the name "w" remain.
  filled = empty;
  EXPECT_EQ(filled.Count(), 2u);
  EXPECT_EQ(filled.At(1).second.GetUser(), "w");
  EXPECT_TRUE(filled.At(2).second.GetUser().IsEmpty());
  EXPECT_TRUE(empty.At(0).second.GetUser().IsEmpty());

  AddressPairArray three;
  three.Allocate(3);
  three.At(2).first.SetServer("s");
  // Unlike Allocate, which refused a new size above, assignment from a filled array does change
  // the size, here from 2 to 3.
  filled = three;
  ASSERT_EQ(filled.Count(), 3u);
  EXPECT_EQ(filled.At(2).first.GetServer(), "s");
  const AddressPairArray copy(filled);
  EXPECT_EQ(copy.Count(), 3u);
}

TEST(AddressPair, FromRequestAddress) {
  RequestAddress request;
  request.SetRequesteeUserName("Ann");
  request.SetRequesteeServerName("hostA");
  request.SetRequesterUserName("Bob");
  request.SetRequesterServerName("hostB");
  AddressPair pair;
  // Set beforehand to show that the conversion fills only the two addresses: the requestee becomes
  // the watched half, the requester the watcher.
  pair.remote = 1;
  ASSERT_EQ(pair.FromRequestAddress(request), 1);
  EXPECT_EQ(pair.first.ToText(), "Ann!hostA");
  EXPECT_EQ(pair.second.ToText(), "Bob!hostB");
  EXPECT_EQ(pair.remote, 1);
}

}  // namespace

// A watcher list is read without the account's gate (the watcher list
// retrieval) while the server removes and adds watchers: the text form must
// never follow a pair that a removal is freeing.
TEST(PairListConcurrency, TextFormIsReadSafelyBesideRemovals) {
  PairList list;
  // All four pairs share the watched user; they can stand side by side because the list is keyed
  // by the watcher.
  ASSERT_EQ(list.Parse("u!s;w0!s|u!s;w1!s|u!s;w2!s|u!s;w3!s"), 1);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      // Copies the characters in the same statement, so the checks do not depend on the object
      // that ToText returned.
      const std::string text(list.ToText().View());
      // Whatever moment it saw, every pair it wrote is whole.
      for (size_t at = 0; (at = text.find(";w", at)) != std::string::npos; ++at) {
        // In "u!s;w0!s" the match is at 3, so the watched half starts at 0 and "!s" is expected at
        // 6. The offsets hold only for one-digit watcher names.
        ASSERT_EQ(text.compare(at - 3, 5, "u!s;w"), 0) << text;
        ASSERT_EQ(text.compare(at + 3, 2, "!s"), 0) << text;
      }
    }
  });
  for (int round = 0; round < 2000; ++round) {
    const String name = String::Format("w%d", round % 4);
    // Each round takes a watcher out and puts it back, so the reader may see three or four pairs,
    // and the list ends with all four.
    list.Remove(ContactAddress(name, "s"));
    list.Insert(AddressPair(ContactAddress("u", "s"), ContactAddress(name, "s"), 0));
  }
  // Has to come before the join, since the reader loops until it sees the flag.
  done = true;
  reader.join();
  EXPECT_EQ(list.Count(), 4u);
}
