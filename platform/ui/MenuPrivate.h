// The menu objects behind HMENU handles and what the menu files share.
// Internal to the window layer.
//
// Thread contract: every menu object is guarded by MenuLock(), a recursive
// lock that each public call holds for its whole run. Code that sends
// messages (WM_MEASUREITEM, WM_DRAWITEM, WM_INITMENUPOPUP) copies what it
// needs and releases the lock first.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace platform::ui::detail {

struct MenuItem {
  UINT type = 0;   // MFT_* bits: MF_SEPARATOR, MF_OWNERDRAW, MF_MENUBREAK, ...
  UINT state = 0;  // MFS_* bits: MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_HILITE, MF_DEFAULT
  UINT id = 0;
  HMENU submenu = nullptr;
  std::string text;  // also kept for owner-drawn items (the test driver finds them by it)
  ULONG_PTR data = 0;
  bool radio = false;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

std::recursive_mutex& MenuLock();
// The menu behind a handle; nullptr for a gone or bad handle. Call with
// MenuLock() held.
Menu* ResolveMenu(HMENU menu);

// A copy of one menu's items (no lock held afterwards).
bool SnapshotMenu(HMENU menu, std::vector<MenuItem>* items);

// The text before and after the first tab, and the mnemonic (lower case, 0
// for none).
std::string MenuTextLabel(const std::string& text);
std::string MenuTextHint(const std::string& text);
char MenuMnemonic(const std::string& text);
// The text without '&' markers and without the hint.
std::string MenuPlainText(const std::string& text);

// Installs the menu bar's hooks into the window core (from Layer.cpp).
void InstallMenuBar();

}  // namespace platform::ui::detail
