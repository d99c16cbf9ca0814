/*
 * Checks a table that gives an object's address a 32-bit handle and looks up in both directions.
 * Zero is the handle of nothing, so a refused Add or a failed HandleOf gives 0, while a failed
 * Find gives null. The objects stay in the tests' own locals and vectors; the table is handed
 * their addresses. The last test shares one table between four threads with no lock of its own.
 */
#include "foundation/HandleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(HandleTable, HandleMapsBothWaysUntilRemoved) {
  HandleTable table;
  int a = 0;
  int b = 0;
  uint32_t ha = table.Add(&a);
  uint32_t hb = table.Add(&b);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(table.Add(&a), ha);  // an object keeps its handle
  EXPECT_EQ(table.FindAs<int>(ha), &a);
  EXPECT_EQ(table.HandleOf(&b), hb);
  EXPECT_EQ(table.Count(), 2u);

  EXPECT_TRUE(table.Remove(&a));
  EXPECT_FALSE(table.Remove(&a));
  EXPECT_EQ(table.Find(ha), nullptr);
  EXPECT_EQ(table.HandleOf(&a), 0u);
  EXPECT_EQ(table.Find(hb), &b);
  EXPECT_EQ(table.Count(), 1u);
}

TEST(HandleTable, NullAndZeroNameNothing) {
  HandleTable table;
  EXPECT_EQ(table.Add(nullptr), 0u);
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.HandleOf(nullptr), 0u);
  EXPECT_FALSE(table.Remove(nullptr));
}

TEST(HandleTable, HandlesAreNotAddressesAndDoNotRepeat) {
  HandleTable table;
  std::vector<int> objects(5000);
  std::set<uint32_t> seen;
  for (int& o : objects) {
    uint32_t h = table.Add(&o);
    ASSERT_NE(h, 0u);
    EXPECT_NE(h, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&o)));
    EXPECT_TRUE(seen.insert(h).second);
  }
  // Random, not counted: consecutive objects do not get consecutive handles.
  int neighbours = 0;
  for (size_t i = 1; i < objects.size(); ++i) {
    // The subtraction is unsigned, so d is 1 just when a handle is one above its predecessor; a
    // lower handle wraps to a large number.
    uint32_t d = table.HandleOf(&objects[i]) - table.HandleOf(&objects[i - 1]);
    if (d == 1) ++neighbours;
  }
  EXPECT_LT(neighbours, 5);
}

TEST(HandleTableConcurrency, ParallelAddAndRemoveKeepHandlesUnique) {
  HandleTable table;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<int>> objects(kThreads, std::vector<int>(kPerThread));
  std::vector<std::vector<uint32_t>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        handles[t].push_back(table.Add(&objects[t][i]));
        // Each odd step removes the even element before it, so the odd half stays: 4 * 2000 / 2 =
        // 4000 entries.
        if (i % 2 == 1) table.Remove(&objects[t][i - 1]);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(table.Count(), static_cast<size_t>(kThreads * kPerThread / 2));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 1; i < kPerThread; i += 2) {
      EXPECT_EQ(table.Find(handles[t][i]), &objects[t][i]);
    }
  }
}

}  // namespace
