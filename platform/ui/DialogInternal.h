// What the dialog and menu code tells the rest of the layer and the test
// driver: a hook that sees every modal dialog and message box, and every
// pop-up menu, as it appears.
//
// Thread contract: the hooks are process-wide and may be set from any
// thread; each is called on the thread that shows the dialog or menu, once
// its window is shown and before its modal loop takes its first message.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Types.h"

namespace platform::ui::detail {

// A modal dialog or message box that has just appeared.
struct ModalAppearance {
  HWND window = nullptr;
  bool message_box = false;
  WORD template_id = 0;  // the dialog resource id; 0 for message boxes
  std::string caption;
  std::string text;  // a message box's text; empty for dialogs
};
using ModalHook = std::function<void(const ModalAppearance&)>;
// Replaces the hook (an empty function removes it).
void SetModalHook(ModalHook hook);
void CallModalHook(const ModalAppearance& appearance);

// A pop-up menu (tracked, or opened from a menu bar) that has just appeared
// in `window`, the pop-up window that shows `menu`.
struct MenuAppearance {
  HWND window = nullptr;
  HMENU menu = nullptr;
  HWND owner = nullptr;
  bool from_menu_bar = false;
};
using MenuHook = std::function<void(const MenuAppearance&)>;
void SetMenuHook(MenuHook hook);
void CallMenuHook(const MenuAppearance& appearance);

// Answers the dialog or message box `window` as a person would: types each
// text into the control of its id (WM_SETTEXT, so the control notifies its
// parent), then clicks the control `button` (a button of the dialog; a
// WM_COMMAND with that id when the dialog has no such control). Runs on the
// dialog's thread; the click is posted, so it is carried out by the
// dialog's own loop.
void AnswerDialog(HWND window, int button, const std::vector<std::pair<int, std::string>>& texts);

}  // namespace platform::ui::detail
