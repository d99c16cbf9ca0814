// The progress bar's and the scroll bar's arithmetic.
#include <gtest/gtest.h>

#include "platform/ui/controls/ProgressModel.h"
#include "platform/ui/controls/ScrollModel.h"

namespace platform::ui::detail {
namespace {

// Checks the arithmetic of the two models without creating a window. Within a test the steps share
// one model, so each expectation builds on the calls before it: the progress setters return the
// old value, and the field then shows the new one.
TEST(ProgressBarModelTest, PositionStepAndRange) {
  ProgressModel p;
  EXPECT_EQ(p.SetPos(37), 0);
  EXPECT_EQ(p.SetPos(150), 37);
  EXPECT_EQ(p.pos, 100);
  EXPECT_EQ(p.DeltaPos(-30), 100);
  EXPECT_EQ(p.pos, 70);
  EXPECT_EQ(p.SetStep(25), 10);
  EXPECT_EQ(p.StepIt(), 70);
  EXPECT_EQ(p.pos, 95);
  p.StepIt();  // past the end: starts over
  // 95 + 25 = 120 runs 20 past the end at 100, and that overshoot is kept.
  EXPECT_EQ(p.pos, 20);
  p.SetRange(50, 60);
  EXPECT_EQ(p.pos, 50);
  p.SetRange(0, 200);
  p.SetPos(50);
  EXPECT_EQ(p.Filled(100), 25);
  p.SetRange(5, 5);  // an empty range pins the position
  EXPECT_EQ(p.pos, 5);
  EXPECT_EQ(p.Filled(100), 0);
}

TEST(ScrollBarModelTest, PositionIsClampedByThePage) {
  ScrollModel s;
  s.min = 0;
  s.max = 99;
  s.page = 10;
  EXPECT_EQ(s.MaxPos(), 90);
  EXPECT_EQ(s.ClampPos(95), 90);
  EXPECT_EQ(s.ClampPos(-5), 0);
  EXPECT_FALSE(s.Inactive());
  s.page = 100;
  EXPECT_TRUE(s.Inactive());
  EXPECT_EQ(s.MaxPos(), 0);
}

TEST(ScrollBarModelTest, ThumbFollowsThePosition) {
  ScrollModel s;
  s.min = 0;
  s.max = 99;
  s.page = 25;
  auto t0 = s.ThumbIn(200, 8, 0);
  EXPECT_EQ(t0.start, 0);
  EXPECT_EQ(t0.length, 50);
  auto t1 = s.ThumbIn(200, 8, s.MaxPos());
  EXPECT_EQ(t1.start + t1.length, 200);
  EXPECT_EQ(s.PosAt(200, 8, t1.start), s.MaxPos());
  // The highest position is 99 - 25 + 1 = 75 and the thumb can travel 200 - 50 = 150, so 75 gives
  // 37.5, rounded to 38.
  EXPECT_EQ(s.PosAt(200, 8, 75), 38);
  EXPECT_EQ(s.PosAt(200, 8, -20), 0);
}

}  // namespace
}  // namespace platform::ui::detail
