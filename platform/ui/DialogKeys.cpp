// Dialog keyboard navigation: IsDialogMessageA, the tab and group order and
// mnemonics.

#include <cctype>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogPrivate.h"
#include "platform/ui/User.h"

namespace platform::ui {

namespace {

// By the control's own styles, as a dialog's controls count before the
// dialog is shown.
bool Usable(HWND hwnd) {
  LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

LONG_PTR Style(HWND hwnd) { return GetWindowLongPtrA(hwnd, GWL_STYLE); }
LONG_PTR ExStyle(HWND hwnd) { return GetWindowLongPtrA(hwnd, GWL_EXSTYLE); }

// The controls of `dialog` in dialog order, WS_EX_CONTROLPARENT children
// replaced by their own controls.
void CollectControls(HWND parent, std::vector<HWND>* out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ExStyle(child) & WS_EX_CONTROLPARENT) {
      // A hidden or disabled container drops out with everything inside it. Plain controls are
      // listed whatever their state, so callers must filter.
      if (Usable(child)) CollectControls(child, out);
    } else {
      out->push_back(child);
    }
  }
}

int IndexOf(const std::vector<HWND>& list, HWND hwnd) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == hwnd) return static_cast<int>(i);
  }
  return -1;
}

// The control of `list` that holds `hwnd` (a control's own child, as an
// edit of a combo box, counts as the control).
int IndexOfHolder(const std::vector<HWND>& list, HWND hwnd) {
  for (HWND at = hwnd; at != nullptr; at = GetParent(at)) {
    int index = IndexOf(list, at);
    if (index >= 0) return index;
    // GetParent can answer the owner for a window without WS_CHILD, so the climb stops here
    // instead of crossing into another window's tree.
    if (!(Style(at) & WS_CHILD)) break;
  }
  return -1;
}

// The lower-cased character after the first single '&', or 0 when there is none. "E&xit" gives
// 'x'; in "A && &B" the doubled '&' is skipped and the result is 'b'. An '&' at the very end
// counts for nothing.
char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '&') {
      if (text[i + 1] == '&') {
        ++i;
        continue;
      }
      return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
  }
  return 0;
}

std::string TextOf(HWND hwnd) {
  // Text past 511 characters is cut off, so a mnemonic beyond that is not found.
  char buffer[512];
  int length = GetWindowTextA(hwnd, buffer, sizeof buffer);
  return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

void ClickButton(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

// Carries out a mnemonic of the dialog: TRUE when a control had it.
bool DoMnemonic(HWND root, HWND focus, char key) {
  key = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  std::vector<HWND> controls;
  CollectControls(root, &controls);
  if (controls.empty()) return false;
  int start = IndexOfHolder(controls, focus);
  int count = static_cast<int>(controls.size());
  // The search begins after the focused control and reaches that control last, so repeated presses
  // cycle through controls sharing a key. With 5 controls and the focus at 3 the order is 4, 0, 1,
  // 2, 3; with no focused control it starts at 0.
  for (int step = 1; step <= count; ++step) {
    int index = ((start < 0 ? -1 : start) + step) % count;
    if (index < 0) index += count;
    HWND control = controls[static_cast<size_t>(index)];
    // Only visibility is tested here: a disabled label still passes its mnemonic on, while other
    // disabled controls are skipped further down.
    if (!(Style(control) & WS_VISIBLE)) continue;
    LRESULT code = detail::DialogCode(control, nullptr);
    bool is_static = (code & DLGC_STATIC) != 0;
    bool is_group_box =
        detail::IsClass(control, WC_BUTTONA) && (Style(control) & BS_TYPEMASK) == BS_GROUPBOX;
    // With SS_NOPREFIX an '&' is ordinary text, not a mnemonic mark.
    if (is_static && (Style(control) & SS_NOPREFIX)) continue;
    if (MnemonicOf(TextOf(control)) != key) continue;
    if (is_static || is_group_box) {
      // A label hands its mnemonic to the next control that takes the focus.
      for (int next = 1; next < count; ++next) {
        HWND target = controls[static_cast<size_t>((index + next) % count)];
        LRESULT target_code = detail::DialogCode(target, nullptr);
        if ((target_code & DLGC_STATIC) || !Usable(target)) continue;
        if (detail::IsClass(target, WC_BUTTONA) && (Style(target) & BS_TYPEMASK) == BS_GROUPBOX) {
          continue;
        }
        detail::SetDialogFocus(root, target);
        return true;
      }
      // The key belonged to the label, so it counts as handled even when no control could take the
      // focus.
      return true;
    }
    if (!IsWindowEnabled(control)) continue;
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      detail::SetDialogFocus(root, control);
      ClickButton(control);
    } else if (code & (DLGC_BUTTON | DLGC_RADIOBUTTON)) {
      detail::SetDialogFocus(root, control);
      ClickButton(control);
    } else {
      detail::SetDialogFocus(root, control);
    }
    return true;
  }
  return false;
}

// The command of Enter: the focused push button, else the default id, else
// IDOK.
void PressEnter(HWND root, HWND focus) {
  LRESULT code = detail::DialogCode(focus, nullptr);
  int id = 0;
  HWND button = nullptr;
  if (focus != nullptr && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    id = GetDlgCtrlID(focus);
    button = focus;
  } else {
    LRESULT def = SendMessageA(root, DM_GETDEFID, 0, 0);
    // The low word is an id only when the high word carries the marker: 0x534B0006 gives id 6, and
    // an answer of 0 gives IDOK.
    id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def))
                                                            : IDOK;
    button = detail::FindDescendantById(root, id);
  }
  // A disabled button swallows the key. When no control has the id, the command is still sent,
  // with a null window handle.
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageA(root, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void PressEscape(HWND root) {
  HWND button = detail::FindDescendantById(root, IDCANCEL);
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageA(root, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> controls;
  CollectControls(dialog, &controls);
  int count = static_cast<int>(controls.size());
  if (count == 0) return nullptr;
  int start = control != nullptr ? IndexOfHolder(controls, control) : -1;
  // Chosen so that the first step lands on an end of the list. With 4 controls, forward starts at
  // 3 and tries 0 first; backward starts at 0 and tries 3 first.
  if (start < 0) start = previous ? 0 : count - 1;
  for (int step = 1; step <= count; ++step) {
    // Adding count twice keeps the left side of % from going negative, as step is at most count.
    int index = previous ? (start - step + count * 2) % count : (start + step) % count;
    HWND candidate = controls[static_cast<size_t>(index)];
    if ((Style(candidate) & WS_TABSTOP) && Usable(candidate)) return candidate;
  }
  // The last step has already tried the starting control itself, so here no control qualifies and
  // the caller gets its own argument back, possibly null.
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> controls;
  CollectControls(dialog, &controls);
  int count = static_cast<int>(controls.size());
  if (count == 0) return nullptr;
  int at = control != nullptr ? IndexOfHolder(controls, control) : -1;
  if (at < 0) at = 0;
  // The group: from the control with WS_GROUP at or before `at` up to the
  // next control with WS_GROUP.
  int first = at;
  while (first > 0 && !(Style(controls[static_cast<size_t>(first)]) & WS_GROUP)) --first;
  int last = at + 1;
  while (last < count && !(Style(controls[static_cast<size_t>(last)]) & WS_GROUP)) ++last;
  // Hidden and disabled controls still mark group borders. With WS_GROUP on controls 0 and 3 of 5,
  // a start at 1 gives first 0, last 3 and size 3; going back from 0 then wraps to 2.
  int size = last - first;
  for (int step = 1; step <= size; ++step) {
    int offset = at - first;
    int index = first + (previous ? (offset - step + size * 2) % size : (offset + step) % size);
    HWND candidate = controls[static_cast<size_t>(index)];
    if (Usable(candidate)) return candidate;
  }
  return control;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (dialog == nullptr || msg == nullptr || msg->hwnd == nullptr) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND root = detail::DialogRoot(dialog);
  HWND focus = GetFocus();
  // When the focus is outside this dialog, navigation starts from the window the message was sent
  // to.
  if (focus == nullptr || (focus != root && !IsChild(root, focus))) focus = msg->hwnd;

  switch (msg->message) {
    case WM_KEYDOWN: {
      LRESULT code = detail::DialogCode(msg->hwnd, msg);
      if (code & DLGC_WANTALLKEYS) break;
      switch (static_cast<int>(msg->wParam)) {
        case VK_TAB: {
          // Leaves only the inner switch; the break after it leads on to the ordinary dispatch at
          // the end, so the control receives the key.
          if (code & DLGC_WANTTAB) break;
          bool shift = GetKeyState(VK_SHIFT) < 0;
          HWND next = GetNextDlgTabItem(root, focus, shift ? TRUE : FALSE);
          if (next != nullptr) detail::SetDialogFocus(root, next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == static_cast<WPARAM>(VK_LEFT) ||
                      msg->wParam == static_cast<WPARAM>(VK_UP);
          HWND next = GetNextDlgGroupItem(root, focus, back ? TRUE : FALSE);
          if (next != nullptr && next != focus) {
            detail::SetDialogFocus(root, next);
            // Moving onto a radio button by arrow also clicks it, so the choice follows the focus.
            if (detail::DialogCode(next, nullptr) & DLGC_RADIOBUTTON) ClickButton(next);
          }
          return TRUE;
        }
        case VK_RETURN:
          // Enter and Esc reach the focused control only through DLGC_WANTALLKEYS, tested above.
          PressEnter(root, focus);
          return TRUE;
        case VK_ESCAPE:
          PressEscape(root);
          return TRUE;
        default:
          break;
      }
      break;
    }
    case WM_CHAR: {
      LRESULT code = detail::DialogCode(msg->hwnd, msg);
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      if (msg->wParam == '\t' && !(code & DLGC_WANTTAB)) return TRUE;
      // Blanks and control characters are not looked up as mnemonics.
      if (msg->wParam > ' ' && DoMnemonic(root, focus, static_cast<char>(msg->wParam))) {
        return TRUE;
      }
      break;
    }
    case WM_SYSCHAR:
      // The control's dialog code is not asked here, so Alt with a letter works even from a
      // control that takes plain characters.
      if (msg->wParam > ' ' && DoMnemonic(root, focus, static_cast<char>(msg->wParam))) {
        return TRUE;
      }
      break;
    default:
      break;
  }
  // Anything that is not a dialog key is delivered here, so TRUE also covers ordinary messages and
  // the caller must not dispatch them again.
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

}  // namespace platform::ui
