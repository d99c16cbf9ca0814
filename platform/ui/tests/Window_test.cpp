// The window core on one thread: classes, creation and destruction, slots,
// text, geometry, the tree, focus, capture and the default procedure.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Thread.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"
#include "platform/ui/testing/UiDriver.h"
#include "platform/ui/tests/support/TestWindows.h"

namespace platform::ui {
namespace {

using testsupport::MakeWindow;
using testsupport::MessageLog;
using testsupport::TestWindow;

// Hands each message straight to the default procedure, so windows of a class using it show the
// core's own behaviour with nothing logged or hooked in between.
LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Walks one class through its whole life in a fixed order: register, refuse duplicates, create,
// refuse removal, destroy, remove. The closing removal also leaves the name free, so the test can
// run again in the same process.
TEST(UiClasses, RegistrationIsUniqueAndUnregistrationWaitsForTheLastWindow) {
  WNDCLASSA wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "UiClassesRule";
  ASSERT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0) << "a second registration of the same name fails";
  wc.lpszClassName = "uiclassesrule";
  EXPECT_EQ(RegisterClassA(&wc), 0) << "names compare ignoring case";

  // Two windows hold the class, the second made through a differently cased name. Destroying b
  // alone must not release the class, because a still uses it; only the removal after
  // DestroyWindow(a) succeeds.
  HWND a = CreateWindowExA(0, "UiClassesRule", "a", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  HWND b = CreateWindowExA(0, "UICLASSESRULE", "b", WS_CHILD, 0, 0, 10, 10, a, nullptr, nullptr,
                           nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(UnregisterClassA("UiClassesRule", nullptr)) << "refused while windows exist";
  DestroyWindow(b);
  EXPECT_FALSE(UnregisterClassA("UiClassesRule", nullptr));
  DestroyWindow(a);
  EXPECT_TRUE(UnregisterClassA("UiClassesRule", nullptr));
  // Once the class is gone, removing it again fails, and creating a window by that name yields
  // null.
  EXPECT_FALSE(UnregisterClassA("UiClassesRule", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "UiClassesRule", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  char name[64];
  HWND c = MakeWindow(nullptr, WS_POPUP, 0, 0, 5, 5);
  // The return value is the number of characters copied, without the terminator, hence the
  // comparison with strlen.
  EXPECT_EQ(GetClassNameA(c, name, sizeof(name)),
            static_cast<int>(strlen(testsupport::kTestClass)));
  EXPECT_STREQ(name, testsupport::kTestClass);
  DestroyWindow(c);
}

TEST(UiWindows, CreationSendsNcCreateCreateSizeAndMoveWithTheCreateStruct) {
  MessageLog log;
  // The state and the log live on the stack while the window keeps a pointer to the state, so
  // every window here must be destroyed before the test returns. The first member is the prefix of
  // the log lines: "p" gives "p:WM_CREATE".
  TestWindow parent_state{"p", &log, nullptr};
  HWND parent = MakeWindow(&parent_state, WS_POPUP, 10, 20, 300, 200);
  ASSERT_TRUE(parent);
  CREATESTRUCTA seen;
  TestWindow child_state{"c", &log,
                         [&](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                           // The struct is copied out because lp points to data that is only good
                           // while the message is being handled; the checks below run after
                           // creation has returned.
                           if (msg == WM_CREATE) seen = *reinterpret_cast<CREATESTRUCTA*>(lp);
                           // A hook that returns nullopt only watches, and the message goes on to
                           // its usual handling. Returning a value answers the message instead, as
                           // the failed creation test does.
                           return std::nullopt;
                         }};
  // The parent writes to the same log, so its own creation messages are dropped before the child
  // is made; otherwise lines[0] would belong to "p".
  log.Clear();
  HWND child = MakeWindow(&child_state, WS_CHILD | WS_VISIBLE, 5, 6, 70, 80, parent, 42);
  ASSERT_TRUE(child);
  auto lines = log.Lines();
  // Only the first four messages are fixed, and more may follow. The assertion stops the test
  // before the indexing below could run past the end.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "c:WM_NCCREATE");
  EXPECT_EQ(lines[1], "c:WM_CREATE");
  EXPECT_EQ(lines[2], "c:WM_SIZE");
  EXPECT_EQ(lines[3], "c:WM_MOVE");
  EXPECT_EQ(seen.x, 5);
  EXPECT_EQ(seen.y, 6);
  EXPECT_EQ(seen.cx, 70);
  EXPECT_EQ(seen.cy, 80);
  EXPECT_EQ(seen.hwndParent, parent);
  // MakeWindow passes the state's address as the creation parameter, which ties the window to its
  // TestWindow. The title checked below likewise comes from the state's name.
  EXPECT_EQ(seen.lpCreateParams, &child_state);
  EXPECT_EQ(GetDlgCtrlID(child), 42);
  EXPECT_EQ(GetParent(child), parent);
  char text[16];
  GetWindowTextA(child, text, sizeof(text));
  EXPECT_STREQ(text, "c");
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child)) << "children go with their parent";
}

// Refuses creation at each of its two steps and compares the clean-up. A window refused at
// WM_NCCREATE gets WM_NCDESTROY alone; one refused at WM_CREATE has come further and gets
// WM_DESTROY first.
TEST(UiWindows, FailedCreationFailsAndCleansUp) {
  struct Case {
    // The message to refuse and the answer that refuses it: -1 for WM_CREATE, but zero for
    // WM_NCCREATE.
    UINT refuse;
    LRESULT answer;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {WM_CREATE, -1, {"x:WM_NCCREATE", "x:WM_CREATE", "x:WM_DESTROY", "x:WM_NCDESTROY"}},
      {WM_NCCREATE, FALSE, {"x:WM_NCCREATE", "x:WM_NCDESTROY"}},
  };
  for (const Case& c : cases) {
    MessageLog log;
    TestWindow state{"x", &log, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                       if (msg == c.refuse) return c.answer;
                       return std::nullopt;
                     }};
    EXPECT_EQ(MakeWindow(&state, WS_POPUP, 0, 0, 10, 10), nullptr);
    // Only() keeps just the named messages in the order they arrived, so other traffic during
    // creation does not affect the comparison.
    EXPECT_EQ(log.Only({"WM_NCCREATE", "WM_CREATE", "WM_DESTROY", "WM_NCDESTROY"}), c.expected);
  }
}

// The tree is p with children c1 and c2, and g under c1. WM_DESTROY visits a parent before its
// children (p, c1, g, c2), while WM_NCDESTROY visits it after them (g, c1, c2, p), so a parent's
// final message comes when its whole subtree is finished.
TEST(UiWindows, DestructionSendsDestroyParentFirstAndNcDestroyChildrenFirst) {
  MessageLog log;
  TestWindow p{"p", &log, nullptr}, c1{"c1", &log, nullptr}, g{"g", &log, nullptr},
      c2{"c2", &log, nullptr};
  HWND hp = MakeWindow(&p, WS_POPUP, 0, 0, 100, 100);
  HWND hc1 = MakeWindow(&c1, WS_CHILD, 0, 0, 50, 50, hp, 1);
  MakeWindow(&g, WS_CHILD, 0, 0, 10, 10, hc1, 3);
  MakeWindow(&c2, WS_CHILD, 0, 0, 50, 50, hp, 2);
  log.Clear();
  ASSERT_TRUE(DestroyWindow(hp));
  EXPECT_EQ(log.Only({"WM_DESTROY", "WM_NCDESTROY"}),
            (std::vector<std::string>{"p:WM_DESTROY", "c1:WM_DESTROY", "g:WM_DESTROY",
                                      "c2:WM_DESTROY", "g:WM_NCDESTROY", "c1:WM_NCDESTROY",
                                      "c2:WM_NCDESTROY", "p:WM_NCDESTROY"}));
  // The handle is already dead, so a second destruction reports failure.
  EXPECT_FALSE(DestroyWindow(hp));
}

TEST(UiWindows, ChildrenDestroyedInsideTheParentsDestroyAreGoneOnce) {
  // The console's hidden window destroys its children in its WM_DESTROY.
  MessageLog log;
  // The hook takes the first child until none is left, so it ends only because each DestroyWindow
  // unlinks its window before returning. The core's own pass over the children must then cope with
  // finding none.
  TestWindow p{"p", &log, [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (msg == WM_DESTROY) {
                   while (HWND k = GetWindow(hwnd, GW_CHILD)) DestroyWindow(k);
                 }
                 return std::nullopt;
               }};
  TestWindow k{"k", &log, nullptr};
  HWND hp = MakeWindow(&p, WS_POPUP, 0, 0, 100, 100);
  MakeWindow(&k, WS_CHILD, 0, 0, 5, 5, hp, 1);
  log.Clear();
  DestroyWindow(hp);
  // Both of k's messages fall between the two of p, and each appears once. A core that walked a
  // child list saved before the hook ran would show k twice or touch a dead window.
  EXPECT_EQ(log.Only({"WM_DESTROY", "WM_NCDESTROY"}),
            (std::vector<std::string>{"p:WM_DESTROY", "k:WM_DESTROY", "k:WM_NCDESTROY",
                                      "p:WM_NCDESTROY"}));
}

TEST(UiWindows, StaleHandlesFailCleanly) {
  HWND old = MakeWindow(nullptr, WS_POPUP, 0, 0, 10, 10);
  ASSERT_TRUE(old);
  DestroyWindow(old);
  // Make and drop windows so that the slot comes round again.
  std::vector<HWND> made;
  // All 200 windows stay alive together, so each needs a slot of its own and the freed one gets
  // its chance to be used. A reused slot must still yield a handle different from old.
  for (int i = 0; i < 200; ++i) made.push_back(MakeWindow(nullptr, WS_POPUP, 0, 0, 1, 1));
  for (HWND h : made) {
    EXPECT_NE(h, old);
    DestroyWindow(h);
  }
  RECT r;
  char text[8] = "x";
  // Each call below must recognise the dead handle by itself and return its failure value: FALSE,
  // zero or null, depending on the function.
  EXPECT_FALSE(IsWindow(old));
  EXPECT_EQ(GetWindowLongA(old, GWL_USERDATA), 0);
  EXPECT_EQ(SendMessageA(old, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(old, WM_USER, 0, 0));
  EXPECT_FALSE(GetWindowRect(old, &r));
  EXPECT_FALSE(SetWindowTextA(old, "y"));
  EXPECT_EQ(GetWindowTextA(old, text, sizeof(text)), 0);
  EXPECT_EQ(GetParent(old), nullptr);
  EXPECT_FALSE(ShowWindow(old, SW_SHOW));
  EXPECT_FALSE(DestroyWindow(old));
  // A made-up value and null are turned down just like a handle that was once valid.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x12345678)));
  EXPECT_FALSE(IsWindow(nullptr));
}

TEST(UiWindows, SlotsHoldWhatTheProgramsKeepThere) {
  WNDCLASSA wc;
  wc.lpfnWndProc = PlainProc;
  // Reserves the extra bytes behind the DWL_ slots used below; without them those writes would
  // have no room in the window.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = "UiSlots";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, "UiSlots", "", WS_POPUP | WS_BORDER, 0, 0, 10, 10,
                           nullptr, nullptr, nullptr, nullptr);
  int anchor = 0;
  // A real address is used as the value because, on a 64-bit build, it would not survive a slot
  // that keeps only 32 bits.
  auto pointer = reinterpret_cast<LONG_PTR>(&anchor);
  // Setting a slot returns its former value, which is zero in a new window.
  EXPECT_EQ(SetWindowLongA(w, GWL_USERDATA, pointer), 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), pointer) << "pointer-sized";
  // The mask limits the check to the bits asked for, so further style bits set by the core do not
  // matter.
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & (WS_POPUP | WS_BORDER), WS_POPUP | WS_BORDER);
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  SetWindowLongA(w, DWL_USER, pointer);
  SetWindowLongA(w, DWL_MSGRESULT, 5);
  EXPECT_EQ(GetWindowLongA(w, DWL_USER), pointer);
  EXPECT_EQ(GetWindowLongA(w, DWL_MSGRESULT), 5);
  // This offset is the first byte past the reserved area, so the read must be refused with zero
  // and not reach neighbouring memory.
  EXPECT_EQ(GetWindowLongA(w, DLGWINDOWEXTRA), 0) << "beyond the class's extra bytes";
  // For a child window the menu argument carries the control id. GWL_ID and GetDlgCtrlID are two
  // views of that one value, so writing 9 through the first shows in the second.
  HWND child = CreateWindowExA(0, "UiSlots", "", WS_CHILD, 0, 0, 1, 1, w,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  EXPECT_EQ(GetWindowLongA(child, GWL_ID), 7);
  SetWindowLongA(child, GWL_ID, 9);
  EXPECT_EQ(GetDlgCtrlID(child), 9);
  EXPECT_EQ(GetWindowLongA(child, GWL_HINSTANCE), 0);
  DestroyWindow(w);
}

// The procedure that Subclass replaced. It sits at namespace scope because a window procedure is a
// plain function with no captured state, and it must be set before the first message reaches
// Subclass, which passes it on unchecked.
LRESULT (*g_original)(HWND, UINT, WPARAM, LPARAM) = nullptr;
// Answers one private message itself and forwards everything else, so the window keeps its text
// and its normal destruction.
LRESULT Subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 1) return 1234;
  return CallWindowProcA(g_original, hwnd, msg, wparam, lparam);
}

TEST(UiWindows, SubclassingThroughTheWindowProcedureSlot) {
  HWND w = MakeWindow(nullptr, WS_POPUP, 0, 0, 10, 10);
  // Installing the new procedure returns the old one, which is the only link back to the original
  // behaviour.
  g_original = reinterpret_cast<WNDPROC>(
      SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  ASSERT_NE(g_original, nullptr);
  // 1234 can come only from Subclass. The text calls after it take the other branch and prove that
  // forwarding works, with 7 being the length of "through".
  EXPECT_EQ(SendMessageA(w, WM_USER + 1, 0, 0), 1234);
  SetWindowTextA(w, "through");
  char text[16];
  EXPECT_EQ(GetWindowTextA(w, text, sizeof(text)), 7);
  EXPECT_STREQ(text, "through");
  DestroyWindow(w);
}

TEST(UiWindows, TextThroughTheDefaultProcedure) {
  HWND w = MakeWindow(nullptr, WS_POPUP, 0, 0, 10, 10);
  EXPECT_TRUE(SetWindowTextA(w, "Vantrel Management Console"));
  EXPECT_EQ(GetWindowTextLengthA(w), 26);
  // Eight bytes hold seven characters and the terminator, so the copy stops after the first word
  // and returns 7, not the full length of 26.
  char small[8];
  EXPECT_EQ(GetWindowTextA(w, small, sizeof(small)), 7) << "cut to the buffer, terminated";
  EXPECT_STREQ(small, "Vantrel");
  EXPECT_EQ(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0), 26);
  // A null text is accepted and empties the title.
  SetWindowTextA(w, nullptr);
  EXPECT_EQ(GetWindowTextLengthA(w), 0);
  DestroyWindow(w);
}

// Follows one set of numbers through all the conversions. The framed window is at (100,50), 400 x
// 300; its client area starts 4 in and 4 + 19 down, at screen (104,73).
TEST(UiGeometry, ClientAndScreenCoordinatesOfFramedAndChildWindows) {
  HWND top = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW, 100, 50, 400, 300);
  RECT wr, cr;
  GetWindowRect(top, &wr);
  EXPECT_EQ(wr.left, 100);
  EXPECT_EQ(wr.right, 500);
  GetClientRect(top, &cr);
  // Thick frame 4 on each side, caption 19.
  EXPECT_EQ(cr.right, 400 - 8);
  // This gives a client area of 392 x 273: the frame takes 8 in each direction and the caption a
  // further 19 of the height.
  EXPECT_EQ(cr.bottom, 300 - 8 - 19);
  RECT adjusted = cr;
  // The inverse calculation: 392 x 273 must grow back to exactly 400 x 300. FALSE means that no
  // menu bar is counted.
  AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(adjusted.right - adjusted.left, 400);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 300);

  HWND child = MakeWindow(nullptr, WS_CHILD | WS_BORDER, 10, 20, 50, 40, top, 1);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  // The last 1 is the child's own border, since its client origin lies inside it. The point
  // becomes (115,94) on the screen.
  EXPECT_EQ(p.x, 100 + 4 + 10 + 1);
  EXPECT_EQ(p.y, 50 + 4 + 19 + 20 + 1);
  // Relative to the parent's client origin at (104,73), that point is (11,21): the child's
  // position of (10,20) plus its border.
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  POINT q{0, 0};
  // Mapping straight from child to parent must agree with the two steps through the screen.
  MapWindowPoints(child, top, &q, 1);
  EXPECT_EQ(q.x, 11);
  EXPECT_EQ(q.y, 21);
  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 1024);
  EXPECT_EQ(desk.bottom, 768);
  POINT screen{p.x + 100 + 4 + 5, p.y + 50 + 23 + 5};
  (void)screen;
  // Screen point (119,98), which is 5 pixels inside the child's outer corner at (114,93).
  POINT inside{100 + 4 + 10 + 5, 50 + 23 + 20 + 5};
  // Both windows were created hidden, and WindowFromPoint passes over hidden windows, so they must
  // be shown first.
  ShowWindow(top, SW_SHOW);
  ShowWindow(child, SW_SHOW);
  EXPECT_EQ(WindowFromPoint(inside), child);
  // These points are in the parent's client coordinates. The child covers (10,20) to (60,60), so
  // (15,25) hits it, while (200,200) hits only the parent's own area and returns the parent.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 25}), child);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{200, 200}), top);
  DestroyWindow(top);
}

TEST(UiGeometry, MoveWindowSendsSizeAtOnceOnlyWhenTheSizeChanges) {
  struct Case {
    const char* what;
    int x, y, w, h;
    // Whether WM_SIZE and WM_MOVE are expected, judged against the starting rectangle of 100 x 50
    // at (10,10).
    bool size;
    bool move;
  };
  const Case cases[] = {
      {"same place and size", 10, 10, 100, 50, false, false},
      {"moved only", 20, 30, 100, 50, false, true},
      {"resized only", 10, 10, 120, 50, true, false},
      {"moved and resized", 0, 0, 10, 10, true, true},
  };
  for (const Case& c : cases) {
    MessageLog log;
    TestWindow s{"w", &log, nullptr};
    HWND parent = MakeWindow(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    HWND w = MakeWindow(&s, WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, parent, 1);
    // Creation sends both messages as well, so they must be dropped before the move is measured.
    log.Clear();
    // No message loop runs before the log is read, so whatever it holds was sent before MoveWindow
    // returned.
    MoveWindow(w, c.x, c.y, c.w, c.h, TRUE);
    auto lines = log.Only({"WM_SIZE", "WM_MOVE"});
    std::vector<std::string> expected;
    // A move reports WM_MOVE before WM_SIZE, the reverse of the order during creation.
    if (c.move) expected.push_back("w:WM_MOVE");
    if (c.size) expected.push_back("w:WM_SIZE");
    EXPECT_EQ(lines, expected) << c.what;
    RECT cr;
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, c.w) << c.what;
    DestroyWindow(parent);
  }
}

TEST(UiGeometry, AFrameChangeThatShrinksTheClientAreaSendsSize) {
  MessageLog log;
  LPARAM last = 0;
  TestWindow s{"w", &log, [&](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                 if (msg == WM_SIZE) last = lp;
                 return std::nullopt;
               }};
  HWND parent = MakeWindow(nullptr, WS_POPUP, 0, 0, 300, 300);
  HWND w = MakeWindow(&s, WS_CHILD, 0, 0, 100, 50, parent, 1);
  // Adds a sunken edge, 2 pixels on each side, to a window whose outer rectangle stays the same.
  // SWP_FRAMECHANGED below makes the core work out the client area again.
  SetWindowLongA(w, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  log.Clear();
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_EQ(log.Only({"WM_SIZE", "WM_MOVE"}), (std::vector<std::string>{"w:WM_MOVE", "w:WM_SIZE"}))
      << "the client area moved in and shrank by the edge";
  // WM_SIZE packs the client width in the low word and the height in the high word: 100 - 4 = 96
  // and 50 - 4 = 46.
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(last)), 96);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(last)), 46);
  log.Clear();
  // The same request again finds the client area as it already is, so the flag alone must not
  // cause messages.
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_TRUE(log.Only({"WM_SIZE", "WM_MOVE"}).empty()) << "nothing changed";
  DestroyWindow(parent);
}

TEST(UiGeometry, WindowPosChangingMayChangeTheRequestAndMinMaxInfoLimitsTopLevels) {
  TestWindow s{"w", nullptr, [](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                 if (msg == WM_GETMINMAXINFO) {
                   // The limit is written into the caller's structure in place. The 50 x 50
                   // request below is then raised to 200 x 150.
                   reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{200, 150};
                 }
                 return std::nullopt;
               }};
  HWND w = MakeWindow(&s, WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
  MoveWindow(w, 0, 0, 50, 50, TRUE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 150);
  DestroyWindow(w);
}

TEST(UiGeometry, MaximizeCoversTheScreenAndRestoreReturns) {
  MessageLog log;
  // Collects the wParam of each WM_SIZE, which tells a maximized size from a restored one. The
  // entries from creation are cleared before the first check.
  std::vector<WPARAM> kinds;
  TestWindow s{"w", &log, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                 if (msg == WM_SIZE) kinds.push_back(wp);
                 return std::nullopt;
               }};
  HWND w = MakeWindow(&s, WS_OVERLAPPEDWINDOW, 30, 40, 300, 200);
  kinds.clear();
  ShowWindow(w, SW_SHOWMAXIMIZED);
  RECT r;
  GetWindowRect(w, &r);
  // The window is larger than the screen by its 4-pixel frame on every side, from -4 to 1028
  // across and down to 772, so the frame takes no visible space.
  EXPECT_EQ(r.left, -4) << "the frame lies beyond the screen";
  EXPECT_EQ(r.right, 1024 + 4);
  EXPECT_EQ(r.bottom, 768 + 4);
  EXPECT_TRUE(IsZoomed(w));
  ASSERT_FALSE(kinds.empty());
  // Only the last entry is checked, since a change of state may send more than one WM_SIZE.
  EXPECT_EQ(kinds.back(), SIZE_MAXIMIZED);
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &r);
  // The rectangle from before maximizing must have been kept: left 30 and width 300 give right
  // 330.
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 330);
  EXPECT_FALSE(IsZoomed(w));
  EXPECT_EQ(kinds.back(), SIZE_RESTORED);
  DestroyWindow(w);
}

TEST(UiTree, ZOrderParentsAndEnumeration) {
  HWND top = MakeWindow(nullptr, WS_POPUP, 0, 0, 100, 100);
  HWND a = MakeWindow(nullptr, WS_CHILD, 0, 0, 1, 1, top, 1);
  HWND b = MakeWindow(nullptr, WS_CHILD, 0, 0, 1, 1, top, 2);
  // c sits under b, which makes it a descendant of top but not a direct child; the IsChild and
  // enumeration checks rely on this.
  HWND c = MakeWindow(nullptr, WS_CHILD, 0, 0, 1, 1, b, 3);
  // Children keep their creation order from the top of the z-order (the
  // dialogs' tab order).
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetTopWindow(top), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), b);
  EXPECT_TRUE(IsChild(top, c));
  EXPECT_FALSE(IsChild(a, c));
  std::vector<HWND> seen;
  EnumChildWindows(
      top,
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  // The enumeration covers all descendants, each parent before its children, so c follows b.
  EXPECT_EQ(seen, (std::vector<HWND>{a, b, c}));
  // SetParent returns the former parent. From here on c belongs to a, which is why the next
  // attempt to put a under c would close a loop and must fail.
  EXPECT_EQ(SetParent(c, a), b);
  EXPECT_EQ(GetParent(c), a);
  EXPECT_EQ(SetParent(a, c), nullptr) << "no cycles";
  // Raising b puts it ahead of a, so it becomes the first child; position and size are left alone
  // by the flags.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  // A title used nowhere else lets the search without a class name find exactly this window.
  SetWindowTextA(top, "UiTreeFind");
  EXPECT_EQ(FindWindowA(testsupport::kTestClass, "UiTreeFind"), top);
  EXPECT_EQ(FindWindowA(nullptr, "UiTreeFind"), top);
  EXPECT_EQ(FindWindowA("NoSuchClass", nullptr), nullptr);
  DestroyWindow(top);
}

TEST(UiFocus, FocusMovesWithKillThenSetAndLeavesDisabledWindows) {
  MessageLog log;
  TestWindow t{"t", &log, nullptr}, a{"a", &log, nullptr}, b{"b", &log, nullptr};
  HWND top = MakeWindow(&t, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND ha = MakeWindow(&a, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
  HWND hb = MakeWindow(&b, WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, top, 2);
  SetFocus(ha);
  EXPECT_EQ(GetFocus(), ha);
  EXPECT_EQ(GetActiveWindow(), top) << "focus activates the top-level window";
  log.Clear();
  // SetFocus returns the window that had the focus before. The old holder hears of its loss before
  // the new one hears of its gain.
  EXPECT_EQ(SetFocus(hb), ha);
  EXPECT_EQ(log.Only({"WM_SETFOCUS", "WM_KILLFOCUS"}),
            (std::vector<std::string>{"a:WM_KILLFOCUS", "b:WM_SETFOCUS"}));
  log.Clear();
  // EnableWindow reports whether the window was disabled before the call, so FALSE here means that
  // it had been enabled.
  EXPECT_FALSE(EnableWindow(hb, FALSE)) << "it was enabled";
  EXPECT_FALSE(IsWindowEnabled(hb));
  // Disabling the focus window leaves no window with the focus, unlike hiding it further down,
  // which passes the focus to the parent. WM_KILLFOCUS comes before WM_ENABLE.
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(log.Only({"WM_KILLFOCUS", "WM_ENABLE"}),
            (std::vector<std::string>{"b:WM_KILLFOCUS", "b:WM_ENABLE"}));
  EXPECT_TRUE(EnableWindow(hb, TRUE)) << "it was disabled";
  log.Clear();
  EnableWindow(hb, TRUE);
  EXPECT_TRUE(log.Only({"WM_ENABLE"}).empty()) << "no change, no message";
  SetFocus(ha);
  ShowWindow(ha, SW_HIDE);
  EXPECT_EQ(GetFocus(), top) << "hiding the focus window gives the focus to its parent";
  DestroyWindow(top);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST(UiFocus, ActivationSendsActivateToBothWindows) {
  MessageLog log;
  TestWindow one{"one", &log, nullptr}, two{"two", &log, nullptr};
  HWND h1 = MakeWindow(&one, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100);
  // Created hidden, so the first window stays active until ShowWindow below activates this one.
  HWND h2 = MakeWindow(&two, WS_OVERLAPPEDWINDOW, 50, 50, 200, 100);
  EXPECT_EQ(GetActiveWindow(), h1);
  log.Clear();
  ShowWindow(h2, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), h2);
  // The window losing activation is told first, then the one gaining it.
  EXPECT_EQ(log.Only({"WM_ACTIVATE"}),
            (std::vector<std::string>{"one:WM_ACTIVATE", "two:WM_ACTIVATE"}));
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), h2) << "the active window is on top";
  DestroyWindow(h2);
  EXPECT_EQ(GetActiveWindow(), h1) << "activation returns to the other window";
  DestroyWindow(h1);
}

TEST(UiFocus, AClickOnAWindowDisabledByItsPopUpActivatesThePopUp) {
  HWND owner = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  // For a pop-up the parent argument names its owner. It is not clipped to or placed within the
  // owner, but it is destroyed along with it.
  HWND popup = MakeWindow(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE, 500, 100, 200, 100, owner);
  EnableWindow(owner, FALSE);
  EXPECT_EQ(GetWindow(owner, GW_ENABLEDPOPUP), popup);
  // Clears the activation the pop-up got when it was created, so that finding it active afterwards
  // can only be the work of the click.
  SetActiveWindow(nullptr);
  ASSERT_TRUE(testing::Click(owner));
  EXPECT_EQ(GetActiveWindow(), popup);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(popup)) << "owned windows go with their owner";
}

TEST(UiCapture, CaptureTakesTheMouseOutsideTheWindow) {
  MessageLog log;
  POINT last{-1, -1};
  TestWindow s{"s", &log, [&](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                 // The coordinates are read as signed values because under capture the pointer may
                 // lie left of or above the window.
                 if (msg == WM_LBUTTONUP) last = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                 return std::nullopt;
               }};
  HWND top = MakeWindow(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
  HWND w = MakeWindow(&s, WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top, 1);
  HWND other = MakeWindow(nullptr, WS_CHILD | WS_VISIBLE, 100, 100, 20, 20, top, 2);
  EXPECT_EQ(SetCapture(w), nullptr);
  EXPECT_EQ(GetCapture(), w);
  log.Clear();
  // The release happens over other at screen (105,105). The capturing window has its origin at
  // (10,10), so it sees (95,95).
  ASSERT_TRUE(testing::MouseUp(other, POINT{5, 5}));
  EXPECT_EQ(log.Only({"WM_LBUTTONUP"}).size(), 1u);
  EXPECT_EQ(last.x, 100 + 5 - 10) << "client coordinates of the capturing window";
  EXPECT_EQ(last.y, 100 + 5 - 10);
  log.Clear();
  // Handing capture directly to another window must notify the former holder, without a
  // ReleaseCapture in between.
  SetCapture(other);
  EXPECT_EQ(log.Only({"WM_CAPTURECHANGED"}), (std::vector<std::string>{"s:WM_CAPTURECHANGED"}));
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(top);
}

TEST(UiInput, ClickAndTypeArriveThroughTheHostsInputPath) {
  MessageLog log;
  std::string typed;
  TestWindow s{"s", &log, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                 if (msg == WM_CHAR) typed += static_cast<char>(wp);
                 return std::nullopt;
               }};
  HWND top = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND w = MakeWindow(&s, WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, 5);
  log.Clear();
  ASSERT_TRUE(testing::Click(w));
  EXPECT_EQ(log.Only({"WM_LBUTTONDOWN", "WM_LBUTTONUP"}),
            (std::vector<std::string>{"s:WM_LBUTTONDOWN", "s:WM_LBUTTONUP"}));
  // Typed characters go to the focus window, so w has to hold the focus before TypeText.
  SetFocus(w);
  testing::TypeText("aB1!\n");
  // The newline is typed as the Enter key, whose character is a carriage return. The capital and
  // the exclamation mark need Shift, which must not remain pressed afterwards.
  EXPECT_EQ(typed, "aB1!\r");
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0) << "shift is up again";
  log.Clear();
  ASSERT_TRUE(testing::DoubleClick(w, POINT{5, 5}));  // away from the click before
  // The second press arrives as WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN.
  EXPECT_EQ(log.Only({"WM_LBUTTONDOWN", "WM_LBUTTONDBLCLK"}),
            (std::vector<std::string>{"s:WM_LBUTTONDOWN", "s:WM_LBUTTONDBLCLK"}))
      << "the class has CS_DBLCLKS";
  std::string tree = testing::DumpWindowTree(top);
  // The dump gives class, id, title, then position within the parent and size, matching the
  // arguments w was made with.
  EXPECT_NE(tree.find("VantrelTestWindow id=5 \"s\" (10,10 50x20)"), std::string::npos) << tree;
  EXPECT_NE(tree.find("focus"), std::string::npos) << tree;
  EXPECT_EQ(testing::FindWindowById(top, 5), w);
  EXPECT_EQ(testing::FindWindowByText("s", top), w);
  DestroyWindow(top);
}

// The click aims at the middle of the button: 300 - 4 - 2 - 8 = 286 across and 4 + 2 + 7 = 13
// down, counted from the window's outer corner.
TEST(UiInput, TheCaptionsCloseButtonClosesTheWindow) {
  MessageLog log;
  TestWindow s{"s", &log, nullptr};
  HWND top = MakeWindow(&s, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  // Close button: 16 x 14 at 2 pixels from the right frame, 2 below the top.
  ASSERT_TRUE(testing::ClickWindowPoint(top, POINT{300 - 4 - 2 - 8, 4 + 2 + 7}));
  // The window is already gone when the click returns. The log belongs to the test, not to the
  // window, so it can still be read.
  EXPECT_FALSE(IsWindow(top));
  auto lines = log.Only({"WM_SYSCOMMAND", "WM_CLOSE", "WM_DESTROY"});
  EXPECT_EQ(lines, (std::vector<std::string>{"s:WM_SYSCOMMAND", "s:WM_CLOSE", "s:WM_DESTROY"}));
}

TEST(UiMessages, GetMessageEndsOnQuitAndFiltersByWindow) {
  HWND a = MakeWindow(nullptr, WS_POPUP, 0, 0, 1, 1);
  HWND b = MakeWindow(nullptr, WS_POPUP, 0, 0, 1, 1);
  PostMessageA(a, WM_USER, 1, 0);
  PostMessageA(b, WM_USER, 2, 0);
  PostMessageA(a, WM_USER + 5, 3, 0);
  MSG msg;
  // The window filter skips the older message for a and takes the one for b, leaving the other two
  // in order.
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  // Filtering by message range finds the third message ahead of the first, and PM_NOREMOVE leaves
  // it queued, so the plain GetMessageA calls still return 1 and then 3.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);
  PostQuitMessage(7);
  // GetMessageA returns FALSE for WM_QUIT, which is what ends a message loop; the exit code
  // travels in wParam.
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  // The quit request is delivered once and then used up, so a later loop on this thread does not
  // end at once.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(UiMessages, TimersAreCoalescedAndCallTheirProcedure) {
  MessageLog log;
  TestWindow s{"s", &log, nullptr};
  HWND w = MakeWindow(&s, WS_POPUP, 0, 0, 1, 1);
  ASSERT_NE(SetTimer(w, 2999, 10, nullptr), 0u);
  // The queue is not served for several periods: one WM_TIMER waits, not many.
  platform::Sleep(60);
  int timers = 0;
  MSG msg;
  // Empties the queue after about six periods of 10 ms. The missed ticks must have merged into a
  // single WM_TIMER.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_TIMER) {
      ++timers;
      EXPECT_EQ(msg.wParam, 2999u);
    }
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(timers, 1);
  EXPECT_TRUE(KillTimer(w, 2999));
  // The timer is already removed, so a second KillTimer finds nothing.
  EXPECT_FALSE(KillTimer(w, 2999));
  // Static because the callback must convert to a plain function pointer and so cannot capture a
  // local. It is reset on the next line because its value outlasts a repeated run in the same
  // process.
  static int calls = 0;
  calls = 0;
  // Without a window the core picks the id and returns it, and that id is needed to stop the
  // timer. The procedure runs from DispatchMessageA, so calls grows only while the loop below is
  // pumping.
  UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  while (calls < 2 && GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  EXPECT_EQ(calls, 2);
  KillTimer(nullptr, id);
  DestroyWindow(w);
}

TEST(UiMessages, KeyboardTranslationMakesCharacters) {
  struct Case {
    int vk;
    bool shift;
    char expected;
  };
  // Pairs a key and shift state with the one character expected. The shifted digit and the shifted
  // minus follow the US layout.
  const Case cases[] = {{'A', false, 'a'},         {'A', true, 'A'},
                        {'1', true, '!'},          {VK_SPACE, false, ' '},
                        {VK_OEM_MINUS, true, '_'}, {VK_RETURN, false, '\r'}};
  HWND top = MakeWindow(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  for (const Case& c : cases) {
    std::string got;
    TestWindow s{"s", nullptr, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                   if (msg == WM_CHAR) got += static_cast<char>(wp);
                   return std::nullopt;
                 }};
    // The window is made anew in each round because its hook refers to got and s, which end with
    // the round; it must be destroyed before they do.
    HWND w = MakeWindow(&s, WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, top, 1);
    // Key presses go to the focus window, and destroying the previous round's window took the
    // focus away from it.
    SetFocus(w);
    testing::PressKey(c.vk, c.shift ? testing::kShift : 0);
    // Comparing the whole string also catches a key that produces its character twice or not at
    // all.
    EXPECT_EQ(got, std::string(1, c.expected)) << c.vk;
    DestroyWindow(w);
  }
  DestroyWindow(top);
}

}  // namespace
}  // namespace platform::ui
