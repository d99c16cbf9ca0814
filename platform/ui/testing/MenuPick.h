// Picks menu items by a script given in advance, as a person would: the
// pick is made with the mouse (moves over the items, opening sub-menus on
// the way, and a click) or with keys posted to the menu, when the menu has
// appeared; and opens a window's menu bar with a real click on the bar.
//
//   testing::ScriptedMenuPicks picks;
//   picks.PickText("Delete User");      // the next pop-up: that item
//   picks.PickCommand(40014);           // the one after: by command, in sub-menus too
//   picks.Dismiss();                    // the one after that: Esc
//   ... code that calls TrackPopupMenuEx, or ClickMenuBarItem(window, "&Action") ...
//
// Texts compare without '&' markers and without the key hint after a tab.
// A pick whose item is missing dismisses the menu and is recorded as
// failed.
//
// Thread contract: one ScriptedMenuPicks at a time in a process (it installs
// the layer's menu hook while it lives); its methods are safe from any
// thread, the picks are applied on the menu's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace platform::ui::testing {

// A menu as it appeared: its items' plain texts ("" for separators) and
// MF_* states.
struct SeenMenu {
  HWND window = nullptr;
  HMENU menu = nullptr;
  std::vector<std::string> texts;
  std::vector<UINT> states;
};

class ScriptedMenuPicks {
 public:
  ScriptedMenuPicks();
  ~ScriptedMenuPicks();
  ScriptedMenuPicks(const ScriptedMenuPicks&) = delete;
  ScriptedMenuPicks& operator=(const ScriptedMenuPicks&) = delete;

  ScriptedMenuPicks& PickText(std::string text);
  ScriptedMenuPicks& PickCommand(UINT command);
  // Posts these virtual keys (WM_KEYDOWN) to the menu, in order.
  ScriptedMenuPicks& Keys(std::vector<int> keys);
  ScriptedMenuPicks& Dismiss();

  std::vector<SeenMenu> Seen() const;
  bool WaitAllPicked(int timeout_ms) const;
  // Picks whose item was not found.
  int Failures() const;

 private:
  struct Pick {
    enum class Kind { kText, kCommand, kKeys, kDismiss } kind = Kind::kDismiss;
    std::string text;
    UINT command = 0;
    std::vector<int> keys;
  };
  void OnAppeared(HWND window, HMENU menu, bool sub_level);
  ScriptedMenuPicks& Queue(Pick pick);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Pick> queue_;
  bool in_progress_ = false;  // a pick that opens sub-menus on its way
  Pick current_;
  std::vector<SeenMenu> seen_;
  int failures_ = 0;
};

// Clicks the bar item of `window` whose text is `bar_text` (without '&'),
// through the host's mouse input, as a person does. False when the window
// has no such item.
bool ClickMenuBarItem(HWND window, const std::string& bar_text);

// Writes one PNG of the screen area that `windows` cover (each top-level
// window at its place, later ones above), as a person sees them together:
// a window with its menu open. False when nothing could be written.
bool SnapshotWindows(const std::vector<HWND>& windows, const char* path);

}  // namespace platform::ui::testing
