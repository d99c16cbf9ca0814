// The progress bar's messages and their answers.
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

// Sends one progress bar control a scripted table of messages and compares each answer with the
// expected one. The rows share that control, so their order matters: later answers depend on the
// position, step and range that earlier rows left behind.
class ProgressBarTest : public ControlHarness {};

TEST_F(ProgressBarTest, MessagesTable) {
  HWND bar = Make(PROGRESS_CLASSA, "", 0, 10, 10, 200, 18, 601);
  // Filled through lParam by the second-to-last PBM_GETRANGE pattern of the table, so it is read
  // only after the loop.
  PBRANGE range;
  struct Case {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
  } cases[] = {
      {PBM_GETPOS, 0, 0, 0},
      {PBM_GETRANGE, TRUE, 0, 0},
      {PBM_GETRANGE, FALSE, 0, 100},
      {PBM_SETPOS, 37, 0, 0},
      {PBM_GETPOS, 0, 0, 37},
      {PBM_SETPOS, 250, 0, 37},  // clamped
      {PBM_GETPOS, 0, 0, 100},
      {PBM_DELTAPOS, static_cast<WPARAM>(-30), 0, 100},
      {PBM_GETPOS, 0, 0, 70},
      {PBM_SETSTEP, 20, 0, 10},
      {PBM_STEPIT, 0, 0, 70},
      {PBM_STEPIT, 0, 0, 90},
      {PBM_GETPOS, 0, 0, 10},  // past the end it starts over
      {PBM_SETRANGE, 0, MAKELPARAM(0, 50), MAKELRESULT(0, 100)},
      {PBM_SETRANGE32, 5, 1000, MAKELRESULT(0, 50)},
      {PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range), 5},
      {PBM_GETPOS, 0, 0, 10},
      {PBM_SETPOS, 1, 0, 10},
      {PBM_GETPOS, 0, 0, 5},
  };
  // Near the end, position 10 still fits the new range 5 to 1000, while a request for 1 is raised
  // to 5.
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(bar, c.msg, c.wparam, c.lparam), c.want)
        << "message 0x" << std::hex << c.msg << " wParam " << std::dec << c.wparam;
  }
  EXPECT_EQ(range.iLow, 5);
  EXPECT_EQ(range.iHigh, 1000);
}

}  // namespace
}  // namespace platform::ui::controls_test
