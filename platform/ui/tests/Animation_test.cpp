// The animation control: opening the program's own clips by resource id,
// playing them by timer with their ACN_START/ACN_STOP, and a frame in a
// "Please wait..." dialog.
#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

// A module of its own, so that no other test's resources interfere.
HINSTANCE TestInstance() {
  // The static initialiser runs the lambda once, on the first call, so the module is registered a
  // single time and later calls return the same handle.
  static HINSTANCE instance = [] {
    // An invented value, not a loaded module; here it serves as the key under which the resources
    // are registered and looked up.
    auto* handle = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5A1A0001));
    ResourceModule module;
    module.images = ConsoleArtwork();
    // The tests find this dialog by 167 and its animation item by 1063, so those numbers must
    // change together with their uses. The item starts at 10 and is 180 wide in a dialog of 200,
    // which leaves 10 units on either side.
    module.dialogs.push_back(
        DialogTemplate{167,
                       DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | DS_SETFONT,
                       0,
                       0,
                       0,
                       200,
                       90,
                       "Please wait...",
                       "MS Sans Serif",
                       8,
                       0,
                       {DialogItemTemplate{ANIMATE_CLASSA, "", 1063, 10, 8, 180, 40,
                                           WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT},
                        DialogItemTemplate{"STATIC", "Starting the Server...", 1110, 10, 56, 180,
                                           10, WS_CHILD | WS_VISIBLE | SS_CENTER}}});
    RegisterResourceModule(handle, module);
    return handle;
  }();
  return instance;
}

// Both ids must exist as animations in ConsoleArtwork(), and the tests lean on their contents:
// frame 11 of the second clip must exist, while frame 40 of the first must not.
constexpr int kConsoleWait = 169;
constexpr int kConnecting = 171;

class AnimationTest : public BarHarness {
 protected:
  // Passing TestInstance() lets a bare clip id resolve against the test's own module. The 300 by
  // 120 size differs from the wait clip's, so a test can tell whether opening resized the control.
  HWND MakeAnimation(DWORD style) {
    return Make(ANIMATE_CLASSA, "", style, 10, 10, 300, 120, 1063, 0, TestInstance());
  }
  static LRESULT Send(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    return SendMessageA(hwnd, msg, w, l);
  }
};

TEST_F(AnimationTest, MessagesTable) {
  // One control goes through the whole table. Style 0 leaves out ACS_AUTOPLAY, so a successful
  // open does not start playing by itself.
  HWND anim = MakeAnimation(0);
  const auto id = [](int n) { return reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(n)); };
  // The rows depend on their order, as each starts from the state the previous one left. ACM_PLAY
  // takes the repeat count in wParam, -1 meaning without end, and packs the first frame in the low
  // word and the last in the high word, where 0xFFFF means the clip's last frame. MAKELONG(2, 6)
  // therefore plays frames 2 to 6, and MAKELONG(5, 2) is refused because it runs backwards.
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
    std::vector<UINT> codes;  // WM_COMMAND codes the parent gets inside the call
  } cases[] = {
      {"play without a clip", ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF), FALSE, {}},
      {"stop without a clip", ACM_STOP, 0, 0, FALSE, {}},
      {"a missing id", ACM_OPENA, 0, id(999), FALSE, {}},
      {"a file name", ACM_OPENA, 0, reinterpret_cast<LPARAM>("clock.avi"), FALSE, {}},
      {"the wait clip", ACM_OPENA, 0, id(kConsoleWait), TRUE, {}},
      {"not yet playing", ACM_ISPLAYING, 0, 0, FALSE, {}},
      {"from past the end", ACM_PLAY, 1, MAKELONG(40, 0xFFFF), FALSE, {}},
      {"from after to", ACM_PLAY, 1, MAKELONG(5, 2), FALSE, {}},
      {"a seek shows a frame", ACM_PLAY, 1, MAKELONG(3, 3), TRUE, {}},
      {"a seek does not play", ACM_ISPLAYING, 0, 0, FALSE, {}},
      {"play for ever", ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF), TRUE, {ACN_START}},
      {"playing", ACM_ISPLAYING, 0, 0, TRUE, {}},
      {"play again restarts",
       ACM_PLAY,
       static_cast<WPARAM>(-1),
       MAKELONG(2, 6),
       TRUE,
       {ACN_STOP, ACN_START}},
      {"stop", ACM_STOP, 0, 0, TRUE, {ACN_STOP}},
      {"stopped", ACM_ISPLAYING, 0, 0, FALSE, {}},
      {"another clip", ACM_OPENA, 0, id(kConnecting), TRUE, {}},
      {"play it", ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF), TRUE, {ACN_START}},
      {"close while playing", ACM_OPENA, 0, 0, TRUE, {ACN_STOP}},
      {"closed", ACM_PLAY, 1, MAKELONG(0, 0xFFFF), FALSE, {}},
  };
  for (const auto& c : cases) {
    // Starting each row with no notes ties the codes to this one call: "play again restarts" must
    // yield its own stop and start, without the start of the row before.
    BarNotes().clear();
    EXPECT_EQ(Send(anim, c.msg, c.wparam, c.lparam), c.want) << c.what;
    EXPECT_EQ(TakeCodes(anim, WM_COMMAND), c.codes) << c.what;
  }
}

TEST_F(AnimationTest, TakesTheClipsSizeUnlessCentred) {
  // The two controls differ in ACS_CENTER alone, so a difference in size after the same open comes
  // from that style.
  HWND sized = MakeAnimation(0);
  HWND centred = MakeAnimation(ACS_CENTER);
  ASSERT_TRUE(Animate_Open(sized, MAKEINTRESOURCEA(kConsoleWait)));
  ASSERT_TRUE(Animate_Open(centred, MAKEINTRESOURCEA(kConsoleWait)));
  RECT r;
  // A client rectangle starts at (0, 0), so right and bottom are the width and height: the clip's
  // 180 by 50 here, the original 300 by 120 for the centred control.
  GetClientRect(sized, &r);
  EXPECT_EQ(r.right, 180);
  EXPECT_EQ(r.bottom, 50);
  GetClientRect(centred, &r);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 120);
}

TEST_F(AnimationTest, TheTimerPlaysTheRepeatsAndStops) {
  HWND anim = MakeAnimation(ACS_CENTER);
  ASSERT_TRUE(Animate_Open(anim, MAKEINTRESOURCEA(kConnecting)));
  // Three frames twice: about six timer periods, then ACN_STOP of itself.
  ASSERT_TRUE(Animate_Play(anim, 9, 11, 2));
  // Checked before any pumping, so playing has to begin inside the call and not at the first timer
  // tick.
  EXPECT_TRUE(Animate_IsPlaying(anim));
  ASSERT_TRUE(testing::PumpUntil([&] { return !Animate_IsPlaying(anim); }));
  // Exactly one pair of codes: going round from frame 11 back to frame 9 must not report another
  // stop and start.
  EXPECT_EQ(TakeCodes(anim, WM_COMMAND), (std::vector<UINT>{ACN_START, ACN_STOP}));
}

TEST_F(AnimationTest, AutoplayStartsAtOpenAndPlaysOn) {
  HWND anim = MakeAnimation(ACS_CENTER | ACS_AUTOPLAY | ACS_TIMER);
  ASSERT_TRUE(Animate_Open(anim, MAKEINTRESOURCEA(kConsoleWait)));
  EXPECT_TRUE(Animate_IsPlaying(anim));
  // A repeat count of -1 never ends: it still plays after a full round.
  static bool round_over;
  // A lambda without captures is needed to serve as a timer callback, so it can reach nothing but
  // static data. The static outlives the test body and has to be reset for a repeated run.
  round_over = false;
  UINT_PTR timer = SetTimer(nullptr, 0, kAnimationFrameMs * 13,
                            [](HWND, UINT, UINT_PTR, DWORD) { round_over = true; });
  ASSERT_TRUE(testing::PumpUntil([] { return round_over; }));
  // With a null window the system picks the timer's id, so the returned value is the one to kill;
  // the timer would otherwise keep firing.
  KillTimer(nullptr, timer);
  EXPECT_TRUE(Animate_IsPlaying(anim));
  // Destroying the control in mid-play must still send ACN_STOP, which is why the codes are read
  // afterwards; the handle then merely picks out the notes.
  DestroyWindow(anim);
  EXPECT_EQ(TakeCodes(anim, WM_COMMAND), (std::vector<UINT>{ACN_START, ACN_STOP}));
}

TEST_F(AnimationTest, PleaseWaitDialogShowsAFrame) {
  HWND dialog = CreateDialogParamA(TestInstance(), MAKEINTRESOURCEA(167), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  HWND anim = GetDlgItem(dialog, 1063);
  ASSERT_NE(anim, nullptr);
  ASSERT_TRUE(Animate_Open(anim, MAKEINTRESOURCEA(kConsoleWait)));
  // First and last frame are equal, so this is a seek: it shows frame 4 without starting to play,
  // and the snapshot does not depend on timing.
  ASSERT_TRUE(Animate_Play(anim, 4, 4, 1));
  // The template has no WS_VISIBLE, so the dialog stays hidden until it is shown here.
  ShowWindow(dialog, SW_SHOW);
  EXPECT_TRUE(testing::Snapshot(dialog, "animation-please-wait"));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace platform::ui::bars_test
