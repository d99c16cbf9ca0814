/*
 * Turns scripted picks into messages posted to a pop-up menu, and keeps a record of the menus
 * reported. The layer's menu hook calls OnAppeared, which records the menu, takes the next queued
 * pick or carries on with one that has just opened a sub-menu, and posts the mouse or key messages
 * for it. The mutex guards the queue, the current pick, the record and the failure count, and is
 * not held while items are searched or messages posted. ClickMenuBarItem and SnapshotWindows use
 * none of that state: one sends mouse input through the host, the other composes window surfaces
 * into a PNG.
 */
#include "platform/ui/testing/MenuPick.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>

#include "platform/ui/DialogInternal.h"
#include "platform/ui/Host.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuPrivate.h"
#include "platform/ui/MenuTrackPrivate.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"

namespace platform::ui::testing {

namespace {

// Aims at the middle of the item's rectangle: one spanning 10 to 30 across and 40 to 60 down is
// clicked at (20, 50). Nothing is posted when the item has no rectangle.
void PostClick(HWND popup, int index) {
  RECT rect;
  if (!detail::GetPopupItemRect(popup, index, &rect)) return;
  LPARAM at = MAKELPARAM(static_cast<WORD>((rect.left + rect.right) / 2),
                         static_cast<WORD>((rect.top + rect.bottom) / 2));
  PostMessageA(popup, WM_MOUSEMOVE, 0, at);
  PostMessageA(popup, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(popup, WM_LBUTTONUP, 0, at);
}

// Moves onto the item without pressing a button, which is how a pick gets a sub-menu opened; the
// sub-menu then reaches OnAppeared through the hook.
void PostHover(HWND popup, int index) {
  RECT rect;
  if (!detail::GetPopupItemRect(popup, index, &rect)) return;
  LPARAM at = MAKELPARAM(static_cast<WORD>((rect.left + rect.right) / 2),
                         static_cast<WORD>((rect.top + rect.bottom) / 2));
  PostMessageA(popup, WM_MOUSEMOVE, 0, at);
}

void PostKey(HWND popup, int key) {
  PostMessageA(popup, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
  // The key-up value carries a repeat count of 1 with bits 30 and 31 set, as Win32 defines them
  // for WM_KEYUP: the key was down before and is now being released.
  PostMessageA(popup, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001u));
}

// Searches depth first through nested sub-menus. An item that opens a sub-menu never matches by
// its own id, only by what lies beneath it, and a menu that cannot be read counts as not
// containing the command.
bool ContainsCommand(HMENU menu, UINT command) {
  std::vector<detail::MenuItem> items;
  if (!detail::SnapshotMenu(menu, &items)) return false;
  for (const detail::MenuItem& item : items) {
    if (item.submenu == nullptr && item.id == command && !(item.type & MF_SEPARATOR)) return true;
    if (item.submenu != nullptr && ContainsCommand(item.submenu, command)) return true;
  }
  return false;
}

}  // namespace

ScriptedMenuPicks::ScriptedMenuPicks() {
  // The hook captures this object, so the object has to stay alive and in place until the
  // destructor clears the hook.
  detail::SetMenuHook([this](const detail::MenuAppearance& appearance) {
    OnAppeared(appearance.window, appearance.menu, false);
  });
}

ScriptedMenuPicks::~ScriptedMenuPicks() { detail::SetMenuHook(nullptr); }

ScriptedMenuPicks& ScriptedMenuPicks::Queue(Pick pick) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(pick));
  return *this;
}

ScriptedMenuPicks& ScriptedMenuPicks::PickText(std::string text) {
  Pick pick;
  pick.kind = Pick::Kind::kText;
  pick.text = std::move(text);
  return Queue(std::move(pick));
}

ScriptedMenuPicks& ScriptedMenuPicks::PickCommand(UINT command) {
  Pick pick;
  pick.kind = Pick::Kind::kCommand;
  pick.command = command;
  return Queue(std::move(pick));
}

ScriptedMenuPicks& ScriptedMenuPicks::Keys(std::vector<int> keys) {
  Pick pick;
  pick.kind = Pick::Kind::kKeys;
  pick.keys = std::move(keys);
  return Queue(std::move(pick));
}

// A default Pick already has the kind kDismiss, so nothing needs filling in.
ScriptedMenuPicks& ScriptedMenuPicks::Dismiss() { return Queue(Pick{}); }

// Handles pop-ups and their sub-menus alike. Whether a menu continues an earlier pick is told by
// in_progress_, not by the last parameter, which is ignored.
void ScriptedMenuPicks::OnAppeared(HWND window, HMENU menu, bool /*sub_level*/) {
  SeenMenu seen;
  seen.window = window;
  seen.menu = menu;
  std::vector<detail::MenuItem> items;
  detail::SnapshotMenu(menu, &items);
  for (const detail::MenuItem& item : items) {
    // Separators get an empty text instead of being left out, so an index into texts or states is
    // also the item's position in the menu.
    seen.texts.push_back(item.type & MF_SEPARATOR ? std::string()
                                                  : detail::MenuPlainText(item.text));
    seen.states.push_back(item.state | item.type);
  }
  Pick pick;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(seen);
    // A pick under way comes before the queue: this menu is the sub-menu it opened, and taking the
    // next pick here would use up one meant for a later menu.
    if (in_progress_) {
      pick = current_;
    } else if (!queue_.empty()) {
      pick = queue_.front();
      queue_.pop_front();
      current_ = pick;
      in_progress_ = true;
    } else {
      // With no pick left the menu is recorded and stays open for the test to handle.
      changed_.notify_all();
      return;
    }
  }
  bool finished = true;
  bool failed = false;
  switch (pick.kind) {
    case Pick::Kind::kDismiss:
      PostKey(window, VK_ESCAPE);
      break;
    case Pick::Kind::kKeys:
      for (int key : pick.keys) PostKey(window, key);
      break;
    case Pick::Kind::kText:
    case Pick::Kind::kCommand: {
      int target = -1;
      bool through_submenu = false;
      for (size_t i = 0; i < items.size(); ++i) {
        const detail::MenuItem& item = items[i];
        if (item.type & MF_SEPARATOR) continue;
        if (pick.kind == Pick::Kind::kText) {
          // Text is compared at this menu's level only, and the first match wins. A matching item
          // that has a sub-menu is clicked, not hovered over.
          if (detail::MenuPlainText(item.text) == detail::MenuPlainText(pick.text)) {
            target = static_cast<int>(i);
            break;
          }
        } else if (item.submenu == nullptr && item.id == pick.command) {
          target = static_cast<int>(i);
          break;
        } else if (item.submenu != nullptr && ContainsCommand(item.submenu, pick.command)) {
          target = static_cast<int>(i);
          through_submenu = true;
          break;
        }
      }
      if (target < 0) {
        failed = true;
        PostKey(window, VK_ESCAPE);
      } else if (through_submenu) {
        finished = false;  // the sub-menu's appearance continues the pick
        PostHover(window, target);
      } else {
        PostClick(window, target);
      }
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Left set after a hover, so the next menu resumes current_. For a command inside the sub-menu
    // of item 2, the first call hovers over item 2 and the second, for the sub-menu, clicks the
    // command and clears the flag.
    if (finished) in_progress_ = false;
    if (failed) ++failures_;
  }
  changed_.notify_all();
}

std::vector<SeenMenu> ScriptedMenuPicks::Seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool ScriptedMenuPicks::WaitAllPicked(int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // True means the messages of every pick have been posted, not that the menu has already acted on
  // them.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return queue_.empty() && !in_progress_; });
}

int ScriptedMenuPicks::Failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

bool ClickMenuBarItem(HWND window, const std::string& bar_text) {
  HMENU menu = GetMenu(window);
  if (menu == nullptr) return false;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[256];
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    // Both sides are reduced to plain text, so "&Action" and "Action" find the same item. The
    // first match decides the result.
    if (detail::MenuPlainText(text) != detail::MenuPlainText(bar_text)) continue;
    RECT rect;
    if (!detail::GetMenuBarItemRect(window, i, &rect)) return false;
    detail::MouseInput input;
    input.screen = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    input.action = detail::MouseAction::kMove;
    detail::DeliverMouseInput(input);
    input.button = detail::MouseButton::kLeft;
    input.action = detail::MouseAction::kPress;
    detail::DeliverMouseInput(input);
    input.action = detail::MouseAction::kRelease;
    detail::DeliverMouseInput(input);
    return true;
  }
  return false;
}

bool SnapshotWindows(const std::vector<HWND>& windows, const char* path) {
  RECT area{0, 0, 0, 0};
  bool any = false;
  // The first pass finds the rectangle enclosing all windows that have both a rectangle and a
  // surface. Windows spanning 100 to 300 and 250 to 400 across give an image 300 wide.
  for (HWND hwnd : windows) {
    RECT rect;
    detail::SurfacePlace place;
    if (!GetWindowRect(hwnd, &rect) || !detail::GetSurfacePlace(hwnd, &place)) continue;
    if (!any) {
      area = rect;
      any = true;
    } else {
      area.left = std::min(area.left, rect.left);
      area.top = std::min(area.top, rect.top);
      area.right = std::max(area.right, rect.right);
      area.bottom = std::max(area.bottom, rect.bottom);
    }
  }
  if (!any) return false;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.right - area.left,
                                                    area.bottom - area.top);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 0.0, 0.5, 0.5);  // the classic desktop
  cairo_paint(cr);
  for (HWND hwnd : windows) {
    RECT rect;
    detail::SurfacePlace place;
    if (!detail::GetSurfacePlace(hwnd, &place) || !GetWindowRect(hwnd, &rect)) continue;
    cairo_surface_t* surface = place.surface;
    // Cairo must finish pending drawing on the window's surface before it is read as a source. The
    // surface belongs to the window and is not destroyed here.
    cairo_surface_flush(surface);
    // Screen positions become image positions by subtracting the area's corner: with a left edge
    // of 100, a window at 250 is painted at 150.
    cairo_set_source_surface(cr, surface, rect.left - area.left, rect.top - area.top);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

}  // namespace platform::ui::testing
