// Message boxes: a dialog of the layer's own, laid out at run time around the
// text, with an icon of the system's and one row of buttons.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogPrivate.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/User.h"

namespace platform::ui {

namespace {

// Classic metrics of a message box, in pixels.
constexpr int kMargin = 11;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kButtonRowGap = 16;
constexpr int kMaxTextWidth = 420;
constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0x0014;
// Sits 0x100 above WM_USER because the dialog messages themselves, such as DM_SETDEFID, use the
// first values there.
constexpr UINT kMsgForeground = WM_USER + 0x100;

// Lives on the stack of MessageBoxExA for as long as the box runs. LayOut and BoxProc reach it
// through a raw pointer.
struct BoxSpec {
  std::string text;
  std::string caption;
  UINT type = 0;
  // Ids from left to right, in the order LayOut creates the buttons.
  std::vector<int> buttons;
  // Index into `buttons`, not an id. It must stay in range, because LayOut and BoxProc use it
  // unchecked.
  int default_index = 0;
  int escape_id = 0;  // what Esc and the close box answer; 0: nothing
};

// The letter after an ampersand becomes the button's access key. An id without a text here gives a
// blank button.
const char* ButtonText(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "&Abort";
    case IDRETRY:
      return "&Retry";
    case IDIGNORE:
      return "&Ignore";
    case IDYES:
      return "&Yes";
    case IDNO:
      return "&No";
    case IDTRYAGAIN:
      return "&Try Again";
    case IDCONTINUE:
      return "&Continue";
    case IDHELP:
      return "Help";
    default:
      return "";
  }
}

// Fills both outputs from the type bits alone. An escape id of 0 marks the sets without a neutral
// answer (Abort/Retry/Ignore and Yes/No), where BoxProc ignores Esc.
void ButtonsOf(UINT type, std::vector<int>* buttons, int* escape_id) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      *buttons = {IDOK, IDCANCEL};
      *escape_id = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE:
      *buttons = {IDABORT, IDRETRY, IDIGNORE};
      *escape_id = 0;
      break;
    case MB_YESNOCANCEL:
      *buttons = {IDYES, IDNO, IDCANCEL};
      *escape_id = IDCANCEL;
      break;
    case MB_YESNO:
      *buttons = {IDYES, IDNO};
      *escape_id = 0;
      break;
    case MB_RETRYCANCEL:
      *buttons = {IDRETRY, IDCANCEL};
      *escape_id = IDCANCEL;
      break;
    case MB_CANCELTRYCONTINUE:
      *buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
      *escape_id = IDCANCEL;
      break;
    // Takes MB_OK and any type value not listed above. With a single button, Esc gives the same
    // answer as pressing it.
    default:
      *buttons = {IDOK};
      *escape_id = IDOK;
      break;
  }
  // Help goes last so that the indexes of the other buttons, and with them the MB_DEFBUTTON
  // choice, do not shift.
  if (type & MB_HELP) buttons->push_back(IDHELP);
}

LPCSTR IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return IDI_HAND;
    case MB_ICONQUESTION:
      return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
      return IDI_EXCLAMATION;
    case MB_ICONASTERISK:
      return IDI_ASTERISK;
    default:
      return nullptr;
  }
}

// Measures the text first, since the place of the buttons and the size of the window follow from
// it. Then it creates the controls, sizes and places the frame, and names the default button.
void LayOut(HWND box, const BoxSpec& plan) {
  HINSTANCE instance = nullptr;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0));
  LPCSTR icon_name = IconOf(plan.type);
  HICON icon = icon_name != nullptr ? LoadIconA(nullptr, icon_name) : nullptr;

  // The text, wrapped at words within the widest line a box allows.
  RECT text_rect{0, 0, kMaxTextWidth, 0};
  // Measuring needs the font the text control will get, so it is selected for the call and the old
  // one put back before the DC is released. Without a DC the rectangle stays 420 wide and 0 high.
  HDC dc = GetDC(box);
  HGDIOBJ old = dc != nullptr && font != nullptr ? SelectObject(dc, font) : nullptr;
  if (dc != nullptr) {
    DrawTextA(dc, plan.text.c_str(), -1, &text_rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(box, dc);
  }
  // At least 1 by 1, so that an empty text still gives a control with a size.
  int text_width = std::max<int>(text_rect.right - text_rect.left, 1);
  int text_height = std::max<int>(text_rect.bottom - text_rect.top, 1);

  // With an icon the text starts at 11 + 32 + 12 = 55, otherwise at the margin.
  int text_left = kMargin + (icon != nullptr ? kIconSize + kIconGap : 0);
  int content_height = text_height;
  int text_top = kMargin + 4;
  if (icon != nullptr) {
    content_height = std::max(text_height, kIconSize);
    // Text lower than the icon is centred beside it: a height of 13 gives 11 + (32 - 13) / 2 = 20.
    // Higher text starts level with the icon.
    text_top = kMargin + (kIconSize > text_height ? (kIconSize - text_height) / 2 : 0);
  }
  int count = static_cast<int>(plan.buttons.size());
  // One gap fewer than buttons: three take 3 * 75 + 2 * 6 = 237 pixels.
  int row_width = count * kButtonWidth + (count - 1) * kButtonGap;
  // The wider of text and button row decides. Three buttons need 237 + 22 = 259, and a text 200
  // wide beside an icon needs 55 + 200 + 11 = 266.
  int client_width = std::max(text_left + text_width + kMargin, row_width + 2 * kMargin);
  client_width = std::max(client_width, 120);
  int row_top = kMargin + content_height + kButtonRowGap;
  int client_height = row_top + kButtonHeight + kMargin;

  if (icon != nullptr) {
    HWND icon_control = CreateWindowExA(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE | SS_ICON, kMargin,
                                        kMargin, kIconSize, kIconSize, box,
                                        reinterpret_cast<HMENU>(kIconId), instance, nullptr);
    if (icon_control != nullptr) {
      SendMessageA(icon_control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    }
  }
  HWND text_control = CreateWindowExA(
      0, WC_STATICA, plan.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, text_left,
      text_top, text_width, text_height, box, reinterpret_cast<HMENU>(kTextId), instance, nullptr);
  if (text_control != nullptr && font != nullptr) {
    SendMessageA(text_control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // Centres the row in the client area, which is at least the row and two margins wide, so x does
  // not fall below the margin.
  int x = (client_width - row_width) / 2;
  for (int i = 0; i < count; ++i) {
    int id = plan.buttons[static_cast<size_t>(i)];
    // The group starts at the first button only, so the arrow keys move through the whole row as
    // one group.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                  (i == plan.default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                  (i == 0 ? WS_GROUP : 0);
    HWND button = CreateWindowExA(
        0, WC_BUTTONA, ButtonText(id), style, x, row_top, kButtonWidth, kButtonHeight, box,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
    if (button != nullptr && font != nullptr) {
      SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    x += kButtonWidth + kButtonGap;
  }

  // The frame around the client area, centred on the owner (or the screen).
  RECT frame{0, 0, client_width, client_height};
  // Turns the client size into a window size. The rectangle's left and top may become negative,
  // hence the subtractions below.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(box, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(box, GWL_EXSTYLE)));
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HWND owner = GetWindow(box, GW_OWNER);
  // A hidden owner gives no useful place, so the box is then centred on the screen.
  if (owner != nullptr && IsWindowVisible(owner)) GetWindowRect(owner, &around);
  int left = around.left + (around.right - around.left - width) / 2;
  int top = around.top + (around.bottom - around.top - height) / 2;
  // The outer max wins when the box is wider than the screen, which keeps its left edge and
  // caption reachable at 0.
  left = std::max(0, std::min(left, GetSystemMetrics(SM_CXSCREEN) - width));
  top = std::max(0, std::min(top, GetSystemMetrics(SM_CYSCREEN) - height));
  SetWindowPos(box, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // Enter is answered through this id, so it has to match the button that was given
  // BS_DEFPUSHBUTTON.
  int default_id = plan.buttons[static_cast<size_t>(plan.default_index)];
  SendMessageA(box, DM_SETDEFID, static_cast<WPARAM>(default_id), 0);
}

INT_PTR BoxProc(HWND box, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored the pointer, so messages that arrive earlier must not use
  // it.
  auto* plan = reinterpret_cast<BoxSpec*>(GetWindowLongPtrA(box, DWL_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      plan = reinterpret_cast<BoxSpec*>(lparam);
      SetWindowLongPtrA(box, DWL_USER, lparam);
      LayOut(box, *plan);
      HWND button = GetDlgItem(box, plan->buttons[static_cast<size_t>(plan->default_index)]);
      if (button != nullptr) SetFocus(button);
      // Posted, not called here, so that it runs from the message loop after initialisation is
      // over.
      if (plan->type & MB_SETFOREGROUND) PostMessageA(box, kMsgForeground, 0, 0);
      // FALSE tells the dialog code that the focus has been set here and must be left alone.
      return FALSE;
    }
    case kMsgForeground:
      SetForegroundWindow(box);
      return TRUE;
    case WM_COMMAND: {
      if (plan == nullptr) return FALSE;
      int id = LOWORD(wparam);
      // Esc and the close box arrive as IDCANCEL even when the box has no such button. A plain OK
      // box then answers IDOK, while a Yes/No box swallows it and stays open.
      if (id == IDCANCEL &&
          std::find(plan->buttons.begin(), plan->buttons.end(), IDCANCEL) == plan->buttons.end()) {
        if (plan->escape_id != 0) EndDialog(box, plan->escape_id);
        return TRUE;
      }
      // Only ids of real buttons end the box, and Help leaves it open.
      if (std::find(plan->buttons.begin(), plan->buttons.end(), id) != plan->buttons.end() &&
          id != IDHELP) {
        EndDialog(box, id);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

struct DisabledWindows {
  std::vector<HWND> windows;
};

// Only collects; the caller disables the windows after the enumeration. Windows that are already
// disabled are left out, so the box does not enable them when it closes.
BOOL DisableThreadWindow(HWND hwnd, LPARAM lparam) {
  auto* list = reinterpret_cast<DisabledWindows*>(lparam);
  if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && GetParent(hwnd) == nullptr) {
    list->windows.push_back(hwnd);
  }
  return TRUE;
}

}  // namespace

int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD /*language*/) {
  BoxSpec plan;
  plan.text = text != nullptr ? text : "";
  plan.caption = caption != nullptr ? caption : "Error";
  plan.type = type;
  ButtonsOf(type, &plan.buttons, &plan.escape_id);
  // The default button is coded in steps of 0x100: MB_DEFBUTTON2 gives index 1. An index past the
  // last button, such as MB_DEFBUTTON3 with OK and Cancel, falls back to 0.
  int default_index = static_cast<int>((type & MB_DEFMASK) >> 8);
  plan.default_index = default_index < static_cast<int>(plan.buttons.size()) ? default_index : 0;

  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
  // A child window passed as owner stands for its top-level window, since that is the one whose
  // input must stop.
  if (owner != nullptr) owner = GetAncestor(owner, GA_ROOT);

  DialogTemplate box;
  box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  box.ex_style = WS_EX_DLGMODALFRAME;
  if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) box.ex_style |= WS_EX_TOPMOST;
  // Points into `plan`, which must therefore outlive the creation of the dialog.
  box.caption = plan.caption.c_str();
  box.font_name = "MS Sans Serif";
  box.font_size = 8;

  // A task-modal box without an owner stops input to every top-level window
  // of its thread, as an owned box does to its owner.
  DisabledWindows disabled;
  if ((type & MB_MODEMASK) == MB_TASKMODAL && owner == nullptr) {
    EnumThreadWindows(GetCurrentThreadId(), DisableThreadWindow,
                      reinterpret_cast<LPARAM>(&disabled));
    // Done before the box is created, so the box cannot end up in the list.
    for (HWND hwnd : disabled.windows) EnableWindow(hwnd, FALSE);
  }

  HWND window = detail::CreateDialogFromTemplate(nullptr, box, owner, BoxProc,
                                                 reinterpret_cast<LPARAM>(&plan), true);
  if (window == nullptr && owner != nullptr) {
    // An owner the box cannot be tied to (another thread's window the core
    // refuses) still gets disabled; the box itself stands alone.
    window = detail::CreateDialogFromTemplate(nullptr, box, nullptr, BoxProc,
                                              reinterpret_cast<LPARAM>(&plan), true);
  }
  int result = 0;
  if (window != nullptr) {
    detail::ModalAppearance appearance;
    appearance.message_box = true;
    appearance.caption = plan.caption;
    appearance.text = plan.text;
    INT_PTR answer = detail::RunModalLoop(window, owner, appearance);
    // A negative answer from the loop and a box that could not be created both come back as 0,
    // which is no button's id.
    result = answer < 0 ? 0 : static_cast<int>(answer);
  }
  for (HWND hwnd : disabled.windows) {
    // Any of these windows may have been destroyed while the loop ran.
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
  }
  return result;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return MessageBoxExA(owner, text, caption, type, 0);
}

}  // namespace platform::ui
