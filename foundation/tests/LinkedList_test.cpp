/*
 * Checks a doubly linked list that stores pointers to items it does not own. Nodes are reached
 * through Head, Tail and Next; popping returns the item, or null when the list is empty.
 */
#include "foundation/LinkedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Items(const LinkedList<int>& list) {
  std::vector<int> out;
  for (int* item : list) out.push_back(*item);
  return out;
}

TEST(LinkedList, PushPopAndRemoveKeepLinksAndCount) {
  int a = 1, b = 2, c = 3;
  LinkedList<int> list;
  EXPECT_EQ(list.PopFront(), nullptr);
  EXPECT_EQ(list.PopBack(), nullptr);
  list.PushBack(&a);
  list.PushBack(&b);
  list.PushBack(&c);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.RemoveNode(list.Next(list.Head())), 1);  // the middle
  EXPECT_EQ(Items(list), (std::vector<int>{1, 3}));
  // Both directions are checked, as a removal from the middle has to mend the next link and the
  // prev link.
  EXPECT_EQ(list.Head()->next, list.Tail());
  EXPECT_EQ(list.Tail()->prev, list.Head());
  EXPECT_EQ(list.PopBack(), &c);
  EXPECT_EQ(list.PopFront(), &a);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.RemoveNode(nullptr), 0);
  EXPECT_EQ(list.Next(nullptr), nullptr);
}

TEST(LinkedList, RemovingTheOnlyNodeEmptiesTheList) {
  int a = 1;
  LinkedList<int> list;
  list.PushBack(&a);
  EXPECT_EQ(list.RemoveNode(list.Head()), 1);
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(a, 1) << "the item is not the list's";
  // Searches by item, not by node, and reports 0 when it is not there.
  EXPECT_EQ(list.Remove(&a), 0);
}

}  // namespace
