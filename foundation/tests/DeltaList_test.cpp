/*
 * Checks a list of timed items in which each node stores its delay relative to the node before it.
 * Adding up the delays from the head gives an item's due time, so time passing changes only the
 * head. The list holds pointers to the callers' items.
 */
#include "foundation/DeltaList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, uint32_t>> Nodes(const DeltaList<int>& list) {
  std::vector<std::pair<int, uint32_t>> out;
  for (auto* n = list.Head(); n; n = list.Next(n)) out.emplace_back(*n->item, n->delay);
  return out;
}

TEST(DeltaList, InsertKeepsDueOrderAndEqualDueTimesGoLaterFirst) {
  int first = 1, second = 2, third = 3;
  DeltaList<int> list;
  list.Insert(&first, 5);
  list.Insert(&second, 3);
  list.Insert(&third, 5);
  using V = std::vector<std::pair<int, uint32_t>>;
  // Due times 3, 5, 5 are stored as 3, 2, 0. The third item goes ahead of the first although both
  // are due at 5.
  EXPECT_EQ(Nodes(list), (V{{2, 3}, {3, 2}, {1, 0}}));
  int fourth = 4;
  list.Insert(&fourth, 9);
  EXPECT_EQ(Nodes(list), (V{{2, 3}, {3, 2}, {1, 0}, {4, 4}}));
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.Tail()->item, &fourth);
}

TEST(DeltaList, RemoveHandsTheDelayOnAndAdvanceTouchesOnlyTheHead) {
  int a = 1, b = 2, c = 3;
  using V = std::vector<std::pair<int, uint32_t>>;
  {
    DeltaList<int> list;
    list.Insert(&a, 3);
    list.Insert(&b, 5);
    EXPECT_EQ(list.Remove(&a), 1);
    // The removed delay of 3 is added to the next node's 2, so b is still due at 5.
    EXPECT_EQ(Nodes(list), (V{{2, 5}}));
    EXPECT_EQ(list.Remove(&c), 0);
    EXPECT_EQ(list.Remove(nullptr), 0);
  }
  {
    DeltaList<int> list;
    list.Insert(&a, 3);
    list.Insert(&b, 5);
    list.Insert(&c, 6);
    EXPECT_EQ(list.Remove(&b), 1);
    EXPECT_EQ(Nodes(list), (V{{1, 3}, {3, 3}}));
    EXPECT_EQ(list.Remove(&c), 1);
    EXPECT_EQ(Nodes(list), (V{{1, 3}})) << "removing the tail moves no delay";
    EXPECT_EQ(list.Remove(&a), 1);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
  }
  {
    DeltaList<int> list;
    EXPECT_EQ(list.Advance(5), 0u);
    list.Insert(&a, 4);
    list.Insert(&b, 6);
    EXPECT_EQ(list.Advance(1), 1u);
    EXPECT_EQ(Nodes(list), (V{{1, 3}, {2, 2}}));
    // The head has only 3 left, so 3 is returned and the other 7 units do not reach the next node.
    EXPECT_EQ(list.Advance(10), 3u);
    EXPECT_EQ(Nodes(list), (V{{1, 0}, {2, 2}}));
    EXPECT_TRUE(list.HeadDue());
    EXPECT_EQ(list.PopFront(), &a);
    EXPECT_EQ(Nodes(list), (V{{2, 2}})) << "the next node is already relative";
    EXPECT_FALSE(list.HeadDue());
  }
}

}  // namespace
