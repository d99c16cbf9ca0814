// The dialog manager: dialogs from templates, the dialog class and its
// default procedure, the modal loop and the dialog-item calls.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogPrivate.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Kernel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"

namespace platform::ui {

namespace detail {

namespace {

// Guards the map that States() returns. The mutex and the map are both allocated once and not
// freed, so they still work if a window goes away while static objects are being destroyed at
// exit. Hold the lock just for a lookup or an edit of the map: window calls made under it could
// re-enter DialogWindowProc and lock it again.
std::mutex& StateMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// Maps each live dialog window to its state. The states are shared pointers because RunModalLoop,
// EndDialog and CreateDialogFromTemplate go on using theirs after WM_NCDESTROY has erased the
// entry.
std::map<HWND, std::shared_ptr<DialogState>>& States() {
  static auto* states = new std::map<HWND, std::shared_ptr<DialogState>>;
  return *states;
}

// The state a dialog is created with, handed to its WM_NCCREATE.
thread_local std::shared_ptr<DialogState> tls_creating;

// Registers the state before the message is handled and removes it after, so that
// DefaultDialogBehaviour can still find the state during WM_NCDESTROY, the last message.
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE && tls_creating) {
    std::lock_guard<std::mutex> lock(StateMutex());
    States()[hwnd] = tls_creating;
    // Emptying the slot tells CreateDialogFromTemplate that the state was taken, and keeps another
    // dialog created on this thread from picking it up.
    tls_creating.reset();
  }
  LRESULT result = DefDlgProcA(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    // The pointer is taken out of the map under the lock, but the font is deleted after the lock
    // is released.
    std::shared_ptr<DialogState> state;
    {
      std::lock_guard<std::mutex> lock(StateMutex());
      auto it = States().find(hwnd);
      if (it != States().end()) {
        state = it->second;
        States().erase(it);
      }
    }
    if (state && state->own_font && state->font != nullptr) DeleteObject(state->font);
  }
  return result;
}

}  // namespace

void EnsureDialogClass() {
  // Each dialog creation comes through here, from any thread. The first call does the
  // registration, and others that arrive meanwhile wait until it is complete.
  static std::once_flag once;
  std::call_once(once, [] {
    // Templates and message boxes are made of the standard controls.
    RegisterStandardControls();
    WNDCLASSA wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DialogWindowProc;
    // Reserves the window's extra bytes in which DWL_DLGPROC and DWL_MSGRESULT live. DefDlgProcA
    // reads and writes both for each message.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClassA(&wc);
  });
}

// Returns a shared reference, so the state stays valid for the caller even if the window is
// destroyed meanwhile. A null handle or a window that is not a registered dialog gives nullptr,
// which is also how IsDialogWindow tells dialogs from other windows.
std::shared_ptr<DialogState> FindDialogState(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(StateMutex());
  auto it = States().find(hwnd);
  return it == States().end() ? nullptr : it->second;
}

bool IsDialogWindow(HWND hwnd) { return FindDialogState(hwnd) != nullptr; }

namespace {

const char* const kBaseUnitSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The class name of a template item: a name, or one of the predefined atoms.
const char* ItemClassName(const char* name) {
  if (name == nullptr) return WC_STATICA;
  // A small integer in place of a pointer is an atom and must not be read as a string. Atoms
  // outside the six below fall back to a static control, as a null name does.
  if (!IS_INTRESOURCE(name)) return name;
  switch (reinterpret_cast<uintptr_t>(name)) {
    case 0x0080:
      return WC_BUTTONA;
    case 0x0081:
      return WC_EDITA;
    case 0x0082:
      return WC_STATICA;
    case 0x0083:
      return WC_LISTBOXA;
    case 0x0084:
      return WC_SCROLLBARA;
    case 0x0085:
      return WC_COMBOBOXA;
    default:
      return WC_STATICA;
  }
}

// Compares without regard to case, for ASCII letters only and independent of the locale: "BUTTON"
// matches "Button". The length check first makes indexing b safe for the whole loop.
bool SameClass(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void MeasureBaseUnits(HFONT font, int* unit_x, int* unit_y) {
  // The system units are stored first, so both outputs are set even when there is no font or the
  // measurement fails.
  LONG units = GetDialogBaseUnits();
  *unit_x = LOWORD(static_cast<uintptr_t>(units));
  *unit_y = HIWORD(static_cast<uintptr_t>(units));
  if (font == nullptr) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size;
  TEXTMETRICA metrics;
  // The width is the average over the 52 sample letters, rounded to nearest in integers: a sample
  // 338 pixels wide gives 338 / 26 = 13, then (13 + 1) / 2 = 7, for a true average of 6.5. Both
  // units are kept at 1 or more so that no dialog collapses to nothing.
  if (GetTextExtentPoint32A(dc, kBaseUnitSample, 52, &size) && GetTextMetricsA(dc, &metrics)) {
    *unit_x = std::max<int>(1, (size.cx / 26 + 1) / 2);
    *unit_y = std::max<int>(1, metrics.tmHeight);
  }
  // The font must be out of the DC before the DC is deleted, and the caller still owns the font.
  SelectObject(dc, old);
  DeleteDC(dc);
}

std::string ControlClassName(HWND hwnd) {
  std::string name;
  GetWindowClassName(hwnd, &name);
  return name;
}

bool IsClass(HWND hwnd, const char* class_name) {
  return SameClass(ControlClassName(hwnd), class_name);
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& tmpl, HWND parent,
                              DLGPROC proc, LPARAM init_param, bool modal) {
  // From here the order matters: font, base units, pixel sizes, window, controls, then
  // WM_INITDIALOG. Each step uses what the one before it made, and the dialog procedure expects to
  // find all controls in place when it is first asked to initialise.
  EnsureDialogClass();
  auto state = std::make_shared<DialogState>();
  state->modal = modal;
  state->template_id = tmpl.id;
  state->instance = instance;

  DWORD style = tmpl.style;
  DWORD ex_style = tmpl.ex_style;
  if (style & DS_MODALFRAME) ex_style |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    ex_style |= WS_EX_CONTROLPARENT;
  }
  if (style & DS_SYSMODAL) ex_style |= WS_EX_TOPMOST;

  if (style & DS_SETFONT) {
    // Converts points to pixels at 96 per inch, rounded to nearest: 8 points give (768 + 36) / 72
    // = 11, passed as -11. The negative sign asks for the character height rather than the cell
    // height.
    int height = -((tmpl.font_size * 96 + 36) / 72);
    state->font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0,
                              0, 0, 0, tmpl.font_name);
    // Set only when CreateFontA succeeded. The stock font chosen below leaves it false, so
    // WM_NCDESTROY does not try to delete a stock object.
    state->own_font = state->font != nullptr;
  }
  if (state->font == nullptr) {
    state->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  MeasureBaseUnits(state->font, &state->unit_x, &state->unit_y);

  // Dialog units to pixels, rounded to nearest and away from zero on a half. With unit_x 7, a
  // width of 50 gives (350 + 2) / 4 = 88, and -50 gives -88. The sign test is needed because
  // integer division truncates towards zero.
  auto to_x = [&](int v) { return (v * state->unit_x + (v >= 0 ? 2 : -2)) / 4; };
  // Vertical units are eighths of the font height: with unit_y 13, 14 units give (182 + 4) / 8 =
  // 23. MapDialogRect rounds in the same way, so keep the two in step.
  auto to_y = [&](int v) { return (v * state->unit_y + (v >= 0 ? 4 : -4)) / 8; };

  HMENU menu = nullptr;
  // For a child window the menu argument of CreateWindowExA is the control id, so a child dialog
  // gets no menu.
  if (tmpl.menu_id != 0 && !(style & WS_CHILD)) {
    menu = LoadMenuA(instance, MAKEINTRESOURCEA(tmpl.menu_id));
  }

  // Starts as the client area the template asks for and grows into the whole window. With a frame
  // 3 pixels wide, a client width of 200 turns into left -3 and right 203, a window width of 206.
  RECT rect{0, 0, to_x(tmpl.cx), to_y(tmpl.cy)};
  AdjustWindowRectEx(&rect, style, menu != nullptr, ex_style);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  POINT origin{to_x(tmpl.x), to_y(tmpl.y)};
  if (!(style & WS_CHILD)) {
    // A pop-up dialog's position is relative to its owner's client area;
    // the template gives the client area's corner, the frame goes around.
    origin.x += rect.left;
    origin.y += rect.top;
    if (parent != nullptr && !(style & DS_ABSALIGN)) ClientToScreen(parent, &origin);
  }
  // Centring replaces the position worked out above. A client rectangle starts at (0,0), so its
  // right and bottom are the width and height of the area.
  if (style & DS_CENTER) {
    RECT area;
    HWND around = (style & WS_CHILD) ? parent : GetDesktopWindow();
    if (around != nullptr && GetClientRect(around, &area)) {
      origin.x = (area.right - width) / 2;
      origin.y = (area.bottom - height) / 2;
    }
  }

  // Must be set right before the window is created, since WM_NCCREATE arrives on this thread
  // inside that call. WS_VISIBLE is withheld so that the dialog does not appear before its
  // controls exist; it is shown at the end of this function or by RunModalLoop.
  tls_creating = state;
  HWND dialog = CreateWindowExA(ex_style, WC_DIALOG, tmpl.caption, style & ~WS_VISIBLE, origin.x,
                                origin.y, width, height, parent, menu, instance, nullptr);
  if (dialog != nullptr && tls_creating) {
    // The core made the window without a WM_NCCREATE of its own: the state
    // is registered now, before any message that needs it.
    std::lock_guard<std::mutex> lock(StateMutex());
    States()[dialog] = tls_creating;
  }
  tls_creating.reset();
  if (dialog == nullptr) {
    // No window took the menu over, so it has to be freed here.
    if (menu != nullptr) DestroyMenu(menu);
    return nullptr;
  }
  state->window = dialog;
  // The procedure is stored only after the window exists, so it does not see the creation
  // messages. WM_SETFONT, sent next, is the first message passed to it here.
  SetWindowLongPtrA(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);

  for (const DialogItemTemplate& item : tmpl.items) {
    const char* class_name = ItemClassName(item.class_name);
    // The id travels in the menu argument, where a child window keeps its control id; GetDlgItem
    // finds the control by it.
    HWND control = CreateWindowExA(
        item.ex_style | WS_EX_NOPARENTNOTIFY, class_name, item.text ? item.text : "",
        item.style | WS_CHILD, to_x(item.x), to_y(item.y), to_x(item.cx), to_y(item.cy), dialog,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
    if (control == nullptr) {
      // With DS_NOFAILCREATE a control that can't be made is left out and the rest go on. Without
      // it a single failure destroys the dialog, before WM_INITDIALOG has been sent.
      if (style & DS_NOFAILCREATE) continue;
      DestroyWindow(dialog);
      return nullptr;
    }
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    if (SameClass(class_name, WC_STATICA) && item.image_id != 0) {
      DWORD type = item.style & SS_TYPEMASK;
      if (type == SS_ICON) {
        HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(item.image_id));
        if (icon) SendMessageA(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
      } else if (type == SS_BITMAP) {
        HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(item.image_id));
        if (bitmap) {
          SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        }
      }
    }
    // The first default push button in template order wins. The button type is a number and not a
    // set of flags, hence the mask: BS_AUTOCHECKBOX is 3, and testing it against BS_DEFPUSHBUTTON,
    // 1, without the mask would match.
    if (SameClass(class_name, WC_BUTTONA) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
        state->default_id == 0) {
      state->default_id = item.id;
    }
  }

  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  LRESULT focus = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param);
  // The dialog procedure may destroy the dialog while handling WM_INITDIALOG. The local reference
  // keeps the state alive, but the window must not be used any more.
  if (!IsWindow(dialog)) return nullptr;
  state->initialised = true;
  if (focus) {
    // The dialog procedure left the focus to the dialog manager: the control
    // it was given, or the first tab stop if that one went away.
    if (first == nullptr || !IsWindow(first)) first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (first != nullptr) SetDialogFocus(dialog, first);
  }
  // Kept for RunModalLoop, which shows the dialog later and then checks whether the focus really
  // is inside it.
  state->focus_wanted = focus != 0;
  if (!modal && (tmpl.style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

// Whether `control` answers to the dialog keys as a push button, and of which
// kind.
LRESULT DialogCode(HWND control, const MSG* msg) {
  if (control == nullptr) return 0;
  // With a message, the control is asked about that key and can look at the whole MSG. With null
  // it is asked in general what kind of control it is.
  return SendMessageA(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

namespace {

void SetButtonLook(HWND button, bool is_default) {
  if (button == nullptr) return;
  // The button is asked for its present look first, so controls that are not push buttons are left
  // alone and a button that already looks right is not redrawn.
  LRESULT code = DialogCode(button, nullptr);
  if (is_default && (code & DLGC_UNDEFPUSHBUTTON)) {
    SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  } else if (!is_default && (code & DLGC_DEFPUSHBUTTON)) {
    SendMessageA(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
}

}  // namespace

// The dialog whose keys `hwnd` takes part in: up from a DS_CONTROL child
// dialog to the dialog that holds it.
HWND DialogRoot(HWND dialog) {
  HWND root = dialog;
  while (root != nullptr) {
    LONG_PTR style = GetWindowLongPtrA(root, GWL_STYLE);
    LONG_PTR ex_style = GetWindowLongPtrA(root, GWL_EXSTYLE);
    HWND parent = GetParent(root);
    // Stops at the first window that is not a child, does not take part in its parent's tabbing or
    // has no parent. A null dialog gives null.
    if (!(style & WS_CHILD) || !(ex_style & WS_EX_CONTROLPARENT) || parent == nullptr) break;
    root = parent;
  }
  return root;
}

// The dialog that owns `control` directly (its parent), or nullptr.
HWND ControlDialog(HWND control) {
  HWND parent = GetParent(control);
  while (parent != nullptr && !IsDialogWindow(parent)) {
    // GetParent returns the owner for a window that is not a child, so the walk ends here instead
    // of crossing into the owner's dialog.
    if (!(GetWindowLongPtrA(parent, GWL_STYLE) & WS_CHILD)) return nullptr;
    parent = GetParent(parent);
  }
  return parent;
}

// Moves the focus to `control` as the dialog keys do: an edit gets its text
// selected, and push buttons take the default look while they hold the
// focus (the dialog's default button gets it back when the focus leaves the
// buttons).
void SetDialogFocus(HWND dialog, HWND control) {
  if (control == nullptr) return;
  HWND old_focus = GetFocus();
  HWND root = DialogRoot(dialog);
  std::shared_ptr<DialogState> state = FindDialogState(root);
  // Both controls are questioned before any look changes, because the answers depend on the
  // present look.
  LRESULT new_code = DialogCode(control, nullptr);
  LRESULT old_code = DialogCode(old_focus, nullptr);
  bool new_push = (new_code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
  bool old_push = (old_code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
  int default_id = state ? state->default_id : 0;
  HWND default_button = default_id != 0 ? FindDescendantById(root, default_id) : nullptr;
  // Without a default id of the dialog's (a template's BS_DEFPUSHBUTTON or
  // DM_SETDEFID) the looks stay as the program set them with BM_SETSTYLE.
  if (default_id == 0) {
    new_push = false;
    old_push = false;
  }
  // With OK as the default: moving from an edit to Cancel takes the look from OK and gives it to
  // Cancel; moving from Cancel back to an edit takes it from Cancel and returns it to OK. Only the
  // look moves, while default_id stays as it was.
  if (new_push) {
    if (old_push && old_focus != control) SetButtonLook(old_focus, false);
    if (default_button != nullptr && default_button != control) {
      SetButtonLook(default_button, false);
    }
    SetButtonLook(control, true);
  } else if (old_push) {
    if (old_focus != default_button) SetButtonLook(old_focus, false);
    SetButtonLook(default_button, true);
  }
  if (new_code & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
  SetFocus(control);
  // Recorded on the root dialog's state, from which WM_SETFOCUS and WM_ACTIVATE restore the focus.
  if (state) state->last_focus = control;
}

HWND FindDescendantById(HWND parent, int id) {
  // Direct children are searched before nested ones, so a direct child wins when an id occurs at
  // both levels. Nested windows are entered only if they have WS_EX_CONTROLPARENT.
  HWND direct = GetDlgItem(parent, id);
  if (direct != nullptr) return direct;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindowLongPtrA(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      HWND found = FindDescendantById(child, id);
      if (found != nullptr) return found;
    }
  }
  return nullptr;
}

HWND FindDefaultLook(HWND parent) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // A container is searched but not asked itself. The result is the first match in window order,
    // depth first.
    if (GetWindowLongPtrA(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      HWND found = FindDefaultLook(child);
      if (found != nullptr) return found;
    } else if (DialogCode(child, nullptr) & DLGC_DEFPUSHBUTTON) {
      return child;
    }
  }
  return nullptr;
}

INT_PTR RunModalLoop(HWND dialog, HWND owner, const ModalAppearance& appearance) {
  std::shared_ptr<DialogState> state = FindDialogState(dialog);
  if (!state) return -1;
  HWND owner_root = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
  // Only an owner that is enabled now is disabled and remembered. One already disabled, for
  // instance by an outer modal dialog, is not recorded and so stays disabled when this dialog
  // ends. The root is used because the owner passed in may be a control inside a window.
  if (owner_root != nullptr && owner_root != GetDesktopWindow() && IsWindowEnabled(owner_root)) {
    EnableWindow(owner_root, FALSE);
    state->disabled_owner = owner_root;
  }
  // EndDialog may already have been called during WM_INITDIALOG. The dialog is then not shown, the
  // loop below does not run, and the result is returned at once.
  if (!state->ended) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (state->focus_wanted) {
      HWND focus = GetFocus();
      // A focus that is already inside the dialog is left where it is, so a choice made in
      // WM_INITDIALOG survives.
      if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus))) {
        HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (first != nullptr) SetDialogFocus(dialog, first);
      }
    }
    UpdateWindow(dialog);
    ModalAppearance seen = appearance;
    seen.window = dialog;
    CallModalHook(seen);
  }
  bool quit = false;
  WPARAM quit_code = 0;
  // Both conditions are tested again after each message. EndDialog sets the flag and posts WM_NULL
  // so that a waiting GetMessageA returns; a dialog destroyed without EndDialog also ends the
  // loop, with -1 as the result.
  while (!state->ended && IsWindow(dialog)) {
    MSG msg;
    // Takes messages for all windows of the thread, so that the program's other windows keep
    // painting while the dialog is up.
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      quit_code = msg.wParam;
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The owner comes back before the dialog goes, so that it is activated.
  if (state->disabled_owner != nullptr) {
    EnableWindow(state->disabled_owner, TRUE);
    state->disabled_owner = nullptr;
  }
  INT_PTR result = state->ended ? state->result.load() : -1;
  if (IsWindow(dialog)) DestroyWindow(dialog);
  // The loop has consumed WM_QUIT, so it is posted again, with its exit code, for the message loop
  // outside. This comes last, after the dialog is gone.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  return result;
}

void AnswerDialog(HWND window, int button, const std::vector<std::pair<int, std::string>>& texts) {
  for (const auto& [id, text] : texts) {
    HWND control = FindDescendantById(window, id);
    if (control != nullptr) {
      SetFocus(control);
      SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  // The texts above are sent and so are in place by now, while the button press is posted: this
  // function returns before the dialog acts on it. If the id is missing or is not a button, the
  // dialog gets the WM_COMMAND a click would have caused.
  HWND control = FindDescendantById(window, button);
  if (control != nullptr && IsClass(control, WC_BUTTONA)) {
    PostMessageA(control, BM_CLICK, 0, 0);
  } else {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
  }
}

}  // namespace detail

using detail::DialogState;
using detail::FindDialogState;

namespace {

const DialogTemplate* FindTemplate(HINSTANCE instance, LPCSTR name) {
  WORD id = 0;
  const DialogTemplate* found = nullptr;
  // A null name, a name that yields no id and an id without a template all end the same way: last
  // error set and nullptr returned. The callers pass that on to the Indirect functions, which turn
  // it into -1 or nullptr.
  if (name != nullptr && detail::ResourceIdFromName(name, &id)) {
    found = detail::FindDialogResource(instance, id);
  }
  if (found == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return found;
}

constexpr UINT kWmNextDlgCtl = 0x0028;

// Messages whose answer a dialog procedure returns itself instead of through
// DWL_MSGRESULT.
bool AnswersDirectly(UINT msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case 0x0039:  // WM_COMPAREITEM
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0037:  // WM_QUERYDRAGICON
      return true;
    default:
      return false;
  }
}

LRESULT DefaultDialogBehaviour(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The state can be null, since this also runs for messages that arrive before registration, so
  // the cases below test it before use.
  std::shared_ptr<DialogState> state = FindDialogState(dialog);
  switch (msg) {
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // A disabled Cancel button blocks closing. Otherwise closing turns into an IDCANCEL command,
      // even without such a button, and the dialog procedure decides whether to end the dialog.
      if (cancel != nullptr && !IsWindowEnabled(cancel)) return 0;
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      if (state && state->default_id != 0) {
        // The id is in the low word and DC_HASDEFID in the high word, so a plain 0 means that
        // there is no default button.
        return MAKELRESULT(static_cast<WORD>(state->default_id), DC_HASDEFID);
      }
      // No default id: the push button that has the default look, if any.
      HWND button = detail::FindDefaultLook(dialog);
      if (button != nullptr) {
        return MAKELRESULT(static_cast<WORD>(GetDlgCtrlID(button)), DC_HASDEFID);
      }
      return 0;
    }
    case DM_SETDEFID:
      if (state) {
        // The old button has to be found before default_id is overwritten. If old and new are the
        // same window, no style message is sent.
        HWND old_button = state->default_id != 0
                              ? detail::FindDescendantById(dialog, state->default_id)
                              : nullptr;
        state->default_id = static_cast<int>(wparam);
        HWND new_button = detail::FindDescendantById(dialog, state->default_id);
        if (old_button != new_button) {
          if (old_button != nullptr) {
            LRESULT code = detail::DialogCode(old_button, nullptr);
            if (code & DLGC_DEFPUSHBUTTON)
              SendMessageA(old_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
          }
          if (new_button != nullptr) {
            LRESULT code = detail::DialogCode(new_button, nullptr);
            if (code & DLGC_UNDEFPUSHBUTTON) {
              SendMessageA(new_button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            }
          }
        }
      }
      return TRUE;
    case kWmNextDlgCtl: {
      HWND target = nullptr;
      // A nonzero low word means that wparam is the handle of the control to focus. Otherwise
      // wparam is a direction: zero for the next tab stop, nonzero for the previous one.
      if (LOWORD(static_cast<uintptr_t>(lparam)) != 0) {
        target = reinterpret_cast<HWND>(wparam);
      } else {
        target = GetNextDlgTabItem(dialog, GetFocus(), wparam != 0);
      }
      if (target != nullptr) detail::SetDialogFocus(dialog, target);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND target = state ? state->last_focus : nullptr;
      // The remembered control may have been destroyed or moved to another parent since, so it is
      // checked before use. The first tab stop stands in for it.
      if (target == nullptr || !IsWindow(target) || !IsChild(dialog, target)) {
        target = GetNextDlgTabItem(dialog, nullptr, FALSE);
      }
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    case WM_ACTIVATE:
      // Losing activation saves the focused control and gaining it restores that control. A focus
      // outside this dialog is not recorded.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (state && focus != nullptr && IsChild(dialog, focus)) state->last_focus = focus;
      } else if (state && state->last_focus != nullptr && IsWindow(state->last_focus) &&
                 IsChild(dialog, state->last_focus)) {
        SetFocus(state->last_focus);
      }
      return 0;
    case WM_SETFONT:
      if (state) state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      // A system colour brush belongs to the system, so whoever receives it must not delete it.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      // The dialog asks itself for the brush, so a dialog procedure that answers WM_CTLCOLORDLG
      // sets the background here too. The 1 returned below says that the erasing is done.
      LRESULT brush =
          SendMessageA(dialog, WM_CTLCOLORDLG, wparam, reinterpret_cast<LPARAM>(dialog));
      if (brush == 0) brush = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      RECT rect;
      GetClientRect(dialog, &rect);
      FillRect(dc, &rect, reinterpret_cast<HBRUSH>(brush));
      return 1;
    }
    case WM_GETDLGCODE:
      return 0;
    default:
      return DefWindowProcA(dialog, msg, wparam, lparam);
  }
}

}  // namespace

LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWL_DLGPROC));
  if (proc != nullptr) {
    // The procedure may send messages to its own dialog, which re-enters this function and uses
    // the same slot. The earlier value is put back when the procedure leaves a message unhandled
    // or answers it directly; otherwise the new answer stays. Clearing the slot makes 0 the answer
    // of a procedure that returns TRUE without setting one.
    LONG_PTR saved = GetWindowLongPtrA(dialog, DWL_MSGRESULT);
    SetWindowLongPtrA(dialog, DWL_MSGRESULT, 0);
    INT_PTR handled = proc(dialog, msg, wparam, lparam);
    // The procedure may have destroyed the dialog, and then its window data can't be read or
    // written any more.
    if (!IsWindow(dialog)) return handled;
    if (AnswersDirectly(msg)) {
      if (handled) {
        SetWindowLongPtrA(dialog, DWL_MSGRESULT, saved);
        return handled;
      }
    } else if (handled) {
      LRESULT answer = GetWindowLongPtrA(dialog, DWL_MSGRESULT);
      return answer;
    }
    SetWindowLongPtrA(dialog, DWL_MSGRESULT, saved);
  }
  // Without a procedure the answer is TRUE, so CreateDialogFromTemplate sets the initial focus. A
  // procedure that returned FALSE has placed the focus itself, and that must reach the creator
  // unchanged.
  if (msg == WM_INITDIALOG) return proc == nullptr ? TRUE : FALSE;
  return DefaultDialogBehaviour(dialog, msg, wparam, lparam);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog_template,
                                HWND owner, DLGPROC proc, LPARAM init_param) {
  if (dialog_template == nullptr) return -1;
  // Works on a copy, so the caller's template keeps its style. A modal dialog has to be a
  // top-level window, hence WS_CHILD and DS_CONTROL are removed and WS_POPUP is added.
  DialogTemplate modal = *dialog_template;
  modal.style &= ~(WS_CHILD | DS_CONTROL);
  modal.style |= WS_POPUP;
  HWND dialog = detail::CreateDialogFromTemplate(instance, modal, owner, proc, init_param, true);
  if (dialog == nullptr) return -1;
  detail::ModalAppearance appearance;
  appearance.template_id = dialog_template->id;
  appearance.caption = dialog_template->caption ? dialog_template->caption : "";
  char caption[512];
  // The title is read back from the window because WM_INITDIALOG may have changed it. At most 511
  // characters fit.
  if (GetWindowTextA(dialog, caption, sizeof caption) >= 0) appearance.caption = caption;
  return detail::RunModalLoop(dialog, owner, appearance);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param) {
  return DialogBoxIndirectParamA(instance, FindTemplate(instance, template_name), owner, proc,
                                 init_param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog_template,
                                HWND parent, DLGPROC proc, LPARAM init_param) {
  if (dialog_template == nullptr) return nullptr;
  return detail::CreateDialogFromTemplate(instance, *dialog_template, parent, proc, init_param,
                                          false);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc,
                        LPARAM init_param) {
  return CreateDialogIndirectParamA(instance, FindTemplate(instance, template_name), parent, proc,
                                    init_param);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  std::shared_ptr<DialogState> state = FindDialogState(dialog);
  if (!state) return FALSE;
  if (state->modal) {
    // The result is stored before the flag, because the modal loop may run on another thread and
    // reads the result as soon as it sees the flag. The dialog is not destroyed here: RunModalLoop
    // does that, and a modeless dialog is only hidden.
    state->result = result;
    state->ended = true;
    if (detail::IsWindowOfCurrentThread(dialog)) {
      // The owner comes back first, so that it is activated when the dialog
      // goes; from another thread the loop does both.
      if (state->disabled_owner != nullptr) {
        EnableWindow(state->disabled_owner, TRUE);
        // Cleared so that RunModalLoop does not enable the owner a second time.
        state->disabled_owner = nullptr;
      }
      ShowWindow(dialog, SW_HIDE);
    }
    // Wakes the modal loop when EndDialog came from outside it.
    PostMessageA(dialog, WM_NULL, 0, 0);
  } else {
    ShowWindow(dialog, SW_HIDE);
  }
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // Only direct children are looked at, and the first in window order wins if an id is used
    // twice.
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int buffer_size) {
  // Emptied first, so the caller has a valid string even when the control does not exist.
  if (buffer != nullptr && buffer_size > 0) buffer[0] = '\0';
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr || buffer == nullptr || buffer_size <= 0) return 0;
  return static_cast<UINT>(GetWindowTextA(control, buffer, buffer_size));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  return SetWindowTextA(control, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  // A return of 0 can be a real value or a failure, and only this flag tells them apart. It turns
  // TRUE just before the two successful returns.
  if (translated != nullptr) *translated = FALSE;
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return 0;
  int length = GetWindowTextLengthA(control);
  // One more than the text length, for the terminating zero; a negative length counts as 0.
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // The minus sign is accepted only for signed reads, so "-5" read as unsigned fails.
  if (is_signed && *p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit arithmetic can't overflow however long the text is.
    if (value > 0xFFFFFFFFull) return 0;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  // Trailing blanks are allowed but nothing else: "12 " gives 12, while "12a" fails.
  if (*p != '\0') return 0;
  if (is_signed) {
    // The negative range is one larger: -2147483648 is accepted and 2147483648 is not.
    if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return 0;
    long long signed_value =
        negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    if (translated != nullptr) *translated = TRUE;
    return static_cast<UINT>(static_cast<int>(signed_value));
  }
  if (translated != nullptr) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  // The same bits are shown in two ways: 0xFFFFFFFF is "-1" when signed and "4294967295" when not.
  std::string text = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control gives 0, the same answer as an unchecked button.
  if (control == nullptr) return 0;
  return static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  bool found = false;
  // Both ends are included and ids without a control are skipped. A check_id outside the range
  // clears the whole group.
  for (int id = first_id; id <= last_id; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    found = true;
    SendMessageA(control, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return found ? TRUE : FALSE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return 0;
  return SendMessageA(control, message, wparam, lparam);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  std::shared_ptr<DialogState> state = FindDialogState(dialog);
  // The conversion needs the base units measured when the dialog was created, so a window that is
  // not a registered dialog fails and the rectangle is left untouched.
  if (!state || rect == nullptr) return FALSE;
  auto to_x = [&](LONG v) {
    return static_cast<LONG>((v * state->unit_x + (v >= 0 ? 2 : -2)) / 4);
  };
  auto to_y = [&](LONG v) {
    return static_cast<LONG>((v * state->unit_y + (v >= 0 ? 4 : -4)) / 8);
  };
  rect->left = to_x(rect->left);
  rect->right = to_x(rect->right);
  rect->top = to_y(rect->top);
  rect->bottom = to_y(rect->bottom);
  return TRUE;
}

}  // namespace platform::ui
