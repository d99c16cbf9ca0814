/*
 * Checks how ByteBuffer owns its bytes and how BufferArray keeps a fixed number of such buffers.
 * An empty buffer has a null data pointer, a change of length gives up the old content, and copies
 * share no storage. The array tests rely on the same deep copies slot by slot.
 */
#include "foundation/ByteBuffer.h"

#include <gtest/gtest.h>

#include "foundation/BufferArray.h"

namespace {

ByteBuffer B(std::string_view bytes) { return ByteBuffer(bytes); }

TEST(ByteBuffer, EmptyHasNoBlock) {
  // The third case passes a real source pointer with length 0, so the length alone decides that
  // there is no block.
  const ByteBuffer cases[] = {ByteBuffer(), ByteBuffer(0u), ByteBuffer("x", 0), B("")};
  for (const ByteBuffer& b : cases) {
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
  }
  ByteBuffer zeros(3u);
  EXPECT_EQ(zeros.View(), std::string_view("\0\0\0", 3));
}

TEST(ByteBuffer, AllocateKeepsContentOnlyAtTheSameLength) {
  ByteBuffer b = B("abc");
  EXPECT_EQ(b.Allocate(3), 1);
  EXPECT_EQ(b.View(), "abc");
  // Going from 3 bytes to 2 discards "abc" and leaves two zero bytes, not "ab".
  EXPECT_EQ(b.Allocate(2), 1);
  EXPECT_EQ(b.View(), std::string_view("\0\0", 2));
  EXPECT_EQ(b.Allocate(0), 0);
  EXPECT_EQ(b.Data(), nullptr);
}

TEST(ByteBuffer, AssignCopiesAndZeroBytesEmpties) {
  ByteBuffer b = B("abc");
  const uint8_t* block = b.Data();
  EXPECT_EQ(b.Assign("xyz", 3), 1);
  EXPECT_EQ(b.Data(), block) << "same length reuses the block";
  EXPECT_EQ(b.View(), "xyz");
  // The length changes from 3 to 2, so the block is replaced while the source still points into
  // it. The bytes must be copied out before the old block goes.
  EXPECT_EQ(b.Assign(b.Data() + 1, 2), 1) << "a source inside the buffer itself";
  EXPECT_EQ(b.View(), "yz");
  EXPECT_EQ(b.Assign("q", 0), 0);
  EXPECT_EQ(b.Length(), 0u);
  EXPECT_EQ(b.Data(), nullptr);
}

TEST(ByteBuffer, CopiesAreDeep) {
  ByteBuffer a = B("abc");
  ByteBuffer b(a);
  ByteBuffer c;
  c = a;
  a.Data()[0] = 'z';
  EXPECT_EQ(b.View(), "abc");
  EXPECT_EQ(c.View(), "abc");
  c = c;
  EXPECT_EQ(c.View(), "abc");
}

TEST(ByteBuffer, MatchesAndConcatenation) {
  struct Case {
    std::string_view left, right;
    bool match;
  };
  // The last case sets one zero byte against an empty buffer: lengths must be compared as well as
  // bytes.
  const Case cases[] = {
      {"abc", "abc", true}, {"ab", "abc", false}, {"abc", "ab", false},
      {"", "", true},       {"", "a", false},     {std::string_view("\0", 1), "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B(c.left).Matches(B(c.right)), c.match) << c.left << " / " << c.right;
  }
  EXPECT_EQ((B("ab") + B("c")).View(), "abc");
  EXPECT_EQ((B("") + B("c")).View(), "c");
  ByteBuffer none = B("") + B("");
  EXPECT_EQ(none.Data(), nullptr);
}

TEST(BufferArray, SetAndGetRefuseIndexAtCount) {
  BufferArray a(2);
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(a.Set(1, B("v")), 1);
  EXPECT_EQ(a.Set(2, B("v")), 0);
  EXPECT_EQ(a.Get(2).Length(), 0u);
  EXPECT_EQ(a.Get(1).View(), "v");
  EXPECT_EQ(a.Get(0).Length(), 0u);
  EXPECT_EQ(BufferArray(0).Count(), 0u);
}

TEST(BufferArray, CopyAndAssignmentCopyEverySlot) {
  BufferArray a(2);
  a.Set(0, B("zero"));
  a.Set(1, B("one"));
  BufferArray copy(a);
  // Starting with five slots shows that assignment takes over the source's count of 2 too.
  BufferArray assigned(5);
  assigned = a;
  a.Set(0, B("changed"));
  for (const BufferArray* b : {&copy, &assigned}) {
    EXPECT_EQ(b->Count(), 2u);
    EXPECT_EQ(b->Get(0).View(), "zero");
    EXPECT_EQ(b->Get(1).View(), "one");
  }
  assigned = assigned;
  EXPECT_EQ(assigned.Get(1).View(), "one");
}

}  // namespace
