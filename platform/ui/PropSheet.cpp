// Property sheets and their wizard form (see PropSheet.h): the page
// handles, the sheet's own template built in dialog units from the pages'
// templates (a tab control of Tab.h over the pages), its dialog procedure
// and its modal loop.
#include "platform/ui/PropSheet.h"

#include <algorithm>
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
#include "platform/ui/Layer.h"
#include "platform/ui/Tab.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"

namespace platform::ui {

namespace {

// ---------------------------------------------------------------------------
// Page handles: a number that is never reused, so a freed handle fails.

struct PageRecord {
  // Copied by value, but its strings and template stay pointers into the program's memory.
  PROPSHEETPAGEA description;
};

// Guards the map of Pages() and the handle counter in CreatePropertySheetPageA; pages may be made
// on any thread.
std::mutex& PagesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<uintptr_t, std::shared_ptr<PageRecord>>& Pages() {
  static std::map<uintptr_t, std::shared_ptr<PageRecord>> pages;
  return pages;
}

// Looks the handle up and removes it in one locked step, so a handle can be taken once: a second
// use, or a duplicate in one phpage array, gets nullptr. The shared_ptr is copied before the erase
// so that the record outlives its map entry.
std::shared_ptr<PageRecord> TakePage(HPROPSHEETPAGE handle) {
  std::lock_guard<std::mutex> lock(PagesMutex());
  auto found = Pages().find(reinterpret_cast<uintptr_t>(handle));
  if (found == Pages().end()) return nullptr;
  std::shared_ptr<PageRecord> record = found->second;
  Pages().erase(found);
  return record;
}

// PSP_DLGINDIRECT tells which member of the union is in use; the other one must not be read.
bool HasTemplate(const PROPSHEETPAGEA& page) {
  return (page.dwFlags & PSP_DLGINDIRECT) ? page.pResource != nullptr : page.pszTemplate != nullptr;
}

// Gives nullptr when the name is not a resource id or the resource is not found; PropertySheetA
// then leaves the page out.
const DialogTemplate* PageTemplate(const PROPSHEETPAGEA& page) {
  if (page.dwFlags & PSP_DLGINDIRECT) return page.pResource;
  WORD id = 0;
  if (!detail::ResourceIdFromName(page.pszTemplate, &id)) return nullptr;
  return detail::FindDialogResource(page.hInstance, id);
}

// Pairs with handing the page over, not with PSPCB_CREATE: a page that was never shown is released
// too.
void ReleasePage(PROPSHEETPAGEA* page) {
  if ((page->dwFlags & PSP_USECALLBACK) && page->pfnCallback != nullptr) {
    page->pfnCallback(nullptr, PSPCB_RELEASE, page);
  }
}

// ---------------------------------------------------------------------------
// The sheet

// Layout in dialog units.
constexpr int kMargin = 4;
constexpr int kTabHeight = 12;  // the row of tabs
constexpr int kInset = 4;       // between the tab body's edge and the page
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;

// One page inside a running sheet. PropertySheetA adds only pages whose template was found, so
// source is set for the pages it keeps; window stays null until CreatePage makes the page on its
// first selection.
struct SheetPage {
  // The page's dialog procedure gets a pointer to this member, so the vector must not grow or be
  // reordered once a page window exists.
  PROPSHEETPAGEA description;  // the sheet's copy, given to WM_INITDIALOG
  const DialogTemplate* source = nullptr;
  std::string title;
  HWND window = nullptr;
  // Set by PSM_CHANGED, cleared by PSM_UNCHANGED or by an accepted apply round; UpdateApply reads
  // it for the Apply button.
  bool changed = false;
};

// The state of one sheet, owned by PropertySheetA for the length of the modal loop and reached
// from the window through DWL_USER.
struct Sheet {
  PROPSHEETHEADERA header;
  bool wizard = false;
  std::vector<SheetPage> pages;
  int start = 0;
  // Stays -1 until a first page has accepted PSN_SETACTIVE, so code that notifies the current page
  // tests it first.
  int current = -1;
  HWND window = nullptr;
  HWND tabs = nullptr;
  // Set in two steps: the front procedure in PropertySheetA converts it from dialog units, then
  // SheetProc moves it into the tab control's display area and keeps its size.
  RECT page_rect{};  // sheet client pixels
  // Never goes back to false: an Apply that was accepted still makes a later Cancel return 1.
  bool saved = false;
  // The ID_PS* bits that pages asked for. ID_PSREBOOTSYSTEM (3) contains ID_PSRESTARTWINDOWS (2),
  // so with both requests the result is 3 in either order.
  INT_PTR restart = 0;
  bool failed = false;
  DWORD wizard_buttons = PSWIZB_BACK | PSWIZB_NEXT;
};

// Null until WM_INITDIALOG has stored the pointer.
Sheet* SheetOf(HWND window) {
  return reinterpret_cast<Sheet*>(GetWindowLongPtrA(window, DWL_USER));
}

int IndexOfPage(const Sheet& sheet, HWND page) {
  for (size_t i = 0; i < sheet.pages.size(); ++i) {
    // A page that is not made yet has a null window, so without the null test a null argument
    // would match it.
    if (page != nullptr && sheet.pages[i].window == page) return static_cast<int>(i);
  }
  return -1;
}

// Sends a notification to page `index` inside the causing call; its answer
// is what the page stored in DWL_MSGRESULT.
LRESULT Notify(Sheet* sheet, int index, UINT code, LPARAM param) {
  HWND page = sheet->pages[static_cast<size_t>(index)].window;
  // A page that was never made, or whose window is gone, counts as answering 0, which for
  // PSN_KILLACTIVE, PSN_APPLY and PSN_QUERYCANCEL means it agrees.
  if (page == nullptr || !IsWindow(page)) return 0;
  PSHNOTIFY notice;
  notice.hdr.hwndFrom = sheet->window;
  notice.hdr.idFrom = 0;
  notice.hdr.code = code;
  notice.lParam = param;
  return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
}

// Makes the page's window on first use and does nothing when it exists. On failure window stays
// null, so a later selection starts again and asks the PSPCB_CREATE callback again; that callback
// refuses the page by returning 0.
bool CreatePage(Sheet* sheet, int index) {
  SheetPage& page = sheet->pages[static_cast<size_t>(index)];
  if (page.window != nullptr) return true;
  if (page.source == nullptr) return false;
  if ((page.description.dwFlags & PSP_USECALLBACK) && page.description.pfnCallback != nullptr &&
      page.description.pfnCallback(nullptr, PSPCB_CREATE, &page.description) == 0) {
    return false;
  }
  // A copy, because the source template belongs to the program or its resources and must stay as
  // it is.
  DialogTemplate child = *page.source;
  // A template written as a popup with a caption has to become a plain child. WS_VISIBLE goes as
  // well, so the page stays hidden until it has accepted PSN_SETACTIVE and SelectPage shows it.
  child.style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE |
                   WS_DISABLED | DS_CENTER);
  child.style |= WS_CHILD | DS_CONTROL | DS_3DLOOK;
  // Lets keyboard navigation in the sheet go down into the page's own controls.
  child.ex_style |= WS_EX_CONTROLPARENT;
  child.x = 0;
  child.y = 0;
  HWND window = CreateDialogIndirectParamA(page.description.hInstance, &child, sheet->window,
                                           page.description.pfnDlgProc,
                                           reinterpret_cast<LPARAM>(&page.description));
  if (window == nullptr) return false;
  page.window = window;
  // The template's own size is overridden: smaller pages are stretched to the area that holds the
  // largest one.
  const RECT& r = sheet->page_rect;
  // On top, over the tab control, which is at the bottom: Tab goes from the
  // page to the sheet's buttons, then to the tabs and back into the page, as
  // on Windows.
  SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  return true;
}

// Null when the sheet's form has no such button: a wizard has no Apply, a tabbed sheet no Back,
// Next or Finish.
HWND Button(Sheet* sheet, int id) { return GetDlgItem(sheet->window, id); }

void UpdateApply(Sheet* sheet) {
  // One changed page is enough: when page 0 clears its mark while page 2 is still changed, Apply
  // stays enabled.
  bool any = std::any_of(sheet->pages.begin(), sheet->pages.end(),
                         [](const SheetPage& page) { return page.changed; });
  HWND apply = Button(sheet, kPropSheetApplyId);
  if (apply != nullptr) EnableWindow(apply, any ? TRUE : FALSE);
}

// Shows or hides `window` only when that changes it.
void ShowOnly(HWND window, bool shown) {
  // Reads the window's own style bit, not IsWindowVisible, which is also false while the parent is
  // hidden, as the sheet is during WM_INITDIALOG.
  bool now = (GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE) != 0;
  if (now == shown) return;
  ShowWindow(window, shown ? SW_SHOW : SW_HIDE);
  if (shown) return;
  // Hiding a child repaints the parent under it and, in the window core as
  // it is, not the siblings beside it: they are asked to paint again.
  HWND parent = GetParent(window);
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (child != window && IsWindowVisible(child)) InvalidateRect(child, nullptr, TRUE);
  }
}

// Puts the three wizard buttons in step with wizard_buttons. For example, PSWIZB_BACK |
// PSWIZB_FINISH (5) without PSH_WIZARDHASFINISH enables Back, hides Next, and shows Finish enabled
// and as the default.
void UpdateWizardButtons(Sheet* sheet) {
  if (!sheet->wizard) return;
  DWORD bits = sheet->wizard_buttons;
  // PSWIZB_DISABLEDFINISH also brings Finish up, but greyed: the enabling below looks at
  // PSWIZB_FINISH alone.
  bool finish = (bits & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  HWND back = Button(sheet, kPropSheetBackId);
  HWND next = Button(sheet, kPropSheetNextId);
  HWND done = Button(sheet, kPropSheetFinishId);
  EnableWindow(back, (bits & PSWIZB_BACK) ? TRUE : FALSE);
  EnableWindow(next, (bits & PSWIZB_NEXT) ? TRUE : FALSE);
  EnableWindow(done, (bits & PSWIZB_FINISH) ? TRUE : FALSE);
  bool always_finish = (sheet->header.dwFlags & PSH_WIZARDHASFINISH) != 0;
  // Next goes away only when Finish takes its place; with PSH_WIZARDHASFINISH both stay in view.
  ShowOnly(next, !(finish && !always_finish));
  ShowOnly(done, finish || always_finish);
  // The default look follows the button that moves the wizard on.
  HWND forward = finish ? done : next;
  SendMessageA(finish ? next : done, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendMessageA(forward, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // The dialog's default id has to follow the look, or the keyboard default and the highlighted
  // button would differ.
  SendMessageA(sheet->window, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(forward)), 0);
}

// Makes page `index` current. A page being left may keep itself current
// (PSN_KILLACTIVE TRUE); a page being entered may refuse (PSN_SETACTIVE -1).
bool SelectPage(Sheet* sheet, int index, bool ask_leaving) {
  // The order matters: the old page is asked, the new one is made, then the new one is asked, and
  // only after that do current, the windows and the tab strip change. A refusal at any step
  // therefore leaves the old page current and visible. Callers that have already sent
  // PSN_KILLACTIVE pass ask_leaving as false, so the page is not asked twice.
  int count = static_cast<int>(sheet->pages.size());
  if (index < 0 || index >= count) return false;
  // Selecting the current page again succeeds without any notification.
  if (index == sheet->current) return true;
  int old = sheet->current;
  if (old >= 0 && ask_leaving && Notify(sheet, old, PSN_KILLACTIVE, 0) != 0) return false;
  if (!CreatePage(sheet, index)) return false;
  // A page that refuses keeps its hidden window, which the next attempt uses again.
  if (Notify(sheet, index, PSN_SETACTIVE, 0) == -1) return false;
  // Read before the old page is hidden, while the focus is still where the user left it.
  HWND focus = GetFocus();
  HWND old_window = old >= 0 ? sheet->pages[static_cast<size_t>(old)].window : nullptr;
  bool focus_in_old = old_window != nullptr && (focus == old_window || IsChild(old_window, focus));
  sheet->current = index;
  HWND page = sheet->pages[static_cast<size_t>(index)].window;
  // Shown before the old page is hidden, so that the repaint of visible siblings in ShowOnly
  // reaches the new page as well.
  ShowWindow(page, SW_SHOW);
  if (old_window != nullptr) ShowOnly(old_window, false);
  // Brings the strip along when the change came from a message, Ctrl+Tab or a page that refused
  // PSN_APPLY. A wizard has no tabs.
  if (sheet->tabs != nullptr)
    SendMessageA(sheet->tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  // The focus moves only when it would be lost: on the first page, inside the page just hidden,
  // nowhere, or on the sheet itself. A user who is on the tab strip or a button stays there.
  if (old < 0 || focus_in_old || focus == nullptr || focus == sheet->window) {
    HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
    // A page without a tab stop passes the focus to the tab strip; in a wizard that is null and
    // the focus is left alone.
    if (first == nullptr || !IsChild(page, first)) first = sheet->tabs;
    if (first != nullptr) detail::SetDialogFocus(sheet->window, first);
  }
  return true;
}

void EndSheet(Sheet* sheet, INT_PTR result) { EndDialog(sheet->window, result); }

// A restart request takes precedence over saved, even when the sheet is cancelled.
INT_PTR Result(const Sheet* sheet) {
  if (sheet->restart != 0) return sheet->restart;
  return sheet->saved ? 1 : 0;
}

// OK (close) or Apply: the current page may refuse to be left; then every
// page that was made gets PSN_APPLY, and one that refuses keeps the sheet
// open.
bool ApplyAll(Sheet* sheet, bool closing) {
  if (sheet->current >= 0 && Notify(sheet, sheet->current, PSN_KILLACTIVE, 0) != 0) return false;
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    // A page that was never shown has no edits to apply.
    if (sheet->pages[i].window == nullptr) continue;
    LRESULT answer = Notify(sheet, static_cast<int>(i), PSN_APPLY, closing ? TRUE : FALSE);
    // The page's handler runs inside the call and may have destroyed the sheet, so the window is
    // tested before the sheet is used further.
    if (!IsWindow(sheet->window)) return false;
    if (answer == PSNRET_INVALID) {
      // Brings the refusing page to the front. If page 1 of three refuses, page 0 has already
      // applied, page 2 is not asked, and saved keeps its earlier value.
      SelectPage(sheet, static_cast<int>(i), false);
      return false;
    }
    if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  // Set before EndSheet below, because Result reads it.
  sheet->saved = true;
  for (SheetPage& page : sheet->pages) page.changed = false;
  UpdateApply(sheet);
  if (closing) {
    EndSheet(sheet, Result(sheet));
  } else if (sheet->current >= 0) {
    // As Windows does after Apply: the current page is told it is active
    // again, so that it shows what was kept.
    Notify(sheet, sheet->current, PSN_SETACTIVE, 0);
  }
  return true;
}

// PSN_QUERYCANCEL goes to the current page only, and a nonzero answer keeps the sheet open. After
// that the pages that were made get PSN_RESET, with lParam TRUE from the close box and FALSE from
// the Cancel button.
void CancelSheet(Sheet* sheet, bool from_close_box) {
  if (sheet->current >= 0 && Notify(sheet, sheet->current, PSN_QUERYCANCEL, 0) != 0) return;
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    if (sheet->pages[i].window == nullptr) continue;
    Notify(sheet, static_cast<int>(i), PSN_RESET, from_close_box ? TRUE : FALSE);
  }
  EndSheet(sheet, Result(sheet));
}

// The wizard's moves: the page may refuse to be left (PSN_KILLACTIVE), then
// answers 0 (the next or previous page), -1
// (stay) or a page's template id.
void WizardMove(Sheet* sheet, bool forward) {
  if (sheet->current < 0) return;
  if (Notify(sheet, sheet->current, PSN_KILLACTIVE, 0) != 0) return;
  LRESULT answer = Notify(sheet, sheet->current, forward ? PSN_WIZNEXT : PSN_WIZBACK, 0);
  if (answer == -1) return;
  // Not clamped here: Next on the last of three pages gives 3, which SelectPage rejects as out of
  // range, so the wizard stays where it is.
  int target = sheet->current + (forward ? 1 : -1);
  if (answer != 0) {
    for (size_t i = 0; i < sheet->pages.size(); ++i) {
      const SheetPage& page = sheet->pages[i];
      // Only the low 16 bits of the answer count as an id. Without a match the neighbouring page
      // remains the target; if two pages share the id, the later one wins.
      if (page.source != nullptr && page.source->id == static_cast<WORD>(answer)) {
        target = static_cast<int>(i);
      }
    }
  }
  SelectPage(sheet, target, false);
}

// Only the current page is asked; the others get neither PSN_APPLY nor PSN_RESET.
void WizardFinish(Sheet* sheet) {
  if (sheet->current >= 0 && Notify(sheet, sheet->current, PSN_WIZFINISH, 0) != 0) return;
  sheet->saved = true;
  EndSheet(sheet, Result(sheet));
}

// Shared by button clicks and PSM_PRESSBUTTON. Buttons that the sheet's form lacks are ignored.
// Apply is refused here while disabled, but for the wizard buttons that test is in WM_COMMAND, so
// a program can press Next by message while it is greyed.
void PressButton(Sheet* sheet, int button) {
  switch (button) {
    case PSBTN_BACK:
      if (sheet->wizard) WizardMove(sheet, false);
      break;
    case PSBTN_NEXT:
      if (sheet->wizard) WizardMove(sheet, true);
      break;
    case PSBTN_FINISH:
      if (sheet->wizard) WizardFinish(sheet);
      break;
    case PSBTN_OK:
      if (!sheet->wizard) ApplyAll(sheet, true);
      break;
    case PSBTN_APPLYNOW: {
      HWND apply = Button(sheet, kPropSheetApplyId);
      if (apply != nullptr && IsWindowEnabled(apply)) ApplyAll(sheet, false);
      break;
    }
    case PSBTN_CANCEL:
      CancelSheet(sheet, false);
      break;
    default:
      break;
  }
}

// A dialog procedure's return value only says whether the message was handled; the real answer
// goes through DWL_MSGRESULT, and the caller must then return TRUE.
void Answer(HWND window, LRESULT answer) { SetWindowLongPtrA(window, DWL_MSGRESULT, answer); }

INT_PTR SheetProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    auto* sheet = reinterpret_cast<Sheet*>(lparam);
    // Stored first, because the steps below can send messages back here: a page often sends
    // PSM_SETWIZBUTTONS from its PSN_SETACTIVE, and SheetOf must find the sheet by then.
    SetWindowLongPtrA(window, DWL_USER, lparam);
    sheet->window = window;
    // Null for a wizard, whose template has no tab control; that is how later code tells that
    // there is no strip to update.
    sheet->tabs = GetDlgItem(window, kPropSheetTabId);
    if (sheet->tabs != nullptr) {
      for (size_t i = 0; i < sheet->pages.size(); ++i) {
        TCITEMA item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPSTR>(sheet->pages[i].title.c_str());
        SendMessageA(sheet->tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
      }
      SetWindowPos(sheet->tabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      // The pages sit in the tab control's display area.
      RECT area;
      GetClientRect(sheet->tabs, &area);
      // With FALSE the message turns the control's rectangle into the area left for the pages
      // below the tabs.
      SendMessageA(sheet->tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
      // The count 2 maps the rectangle's two corners as points, from the tab control's client
      // pixels to the sheet's.
      MapWindowPoints(sheet->tabs, window, reinterpret_cast<POINT*>(&area), 2);
      RECT& page = sheet->page_rect;
      int cx = page.right - page.left;
      int cy = page.bottom - page.top;
      // Keeps the size and centres the page across: an area from 10 to 210 and a page 180 wide
      // give left 20 and right 200.
      page.left = area.left + (area.right - area.left - cx) / 2;
      page.top = area.top;
      page.right = page.left + cx;
      page.bottom = page.top + cy;
    }
    if (sheet->header.dwFlags & PSH_NOAPPLYNOW)
      ShowWindow(Button(sheet, kPropSheetApplyId), SW_HIDE);
    UpdateApply(sheet);
    UpdateWizardButtons(sheet);
    if ((sheet->header.dwFlags & PSH_USECALLBACK) && sheet->header.pfnCallback != nullptr) {
      sheet->header.pfnCallback(window, PSCB_INITIALIZED, 0);
    }
    // When the start page refuses or cannot be made, the first page is tried. If that fails too,
    // the dialog ends before it was shown, and failed makes PropertySheetA return -1.
    if (!SelectPage(sheet, sheet->start, false) && !SelectPage(sheet, 0, false)) {
      sheet->failed = true;
      EndDialog(window, -1);
    }
    return FALSE;  // the focus is set by SelectPage
  }
  Sheet* sheet = SheetOf(window);
  if (sheet == nullptr) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      // Other notifications from controls are not presses. A command without a control window is
      // taken whatever its code.
      if (HIWORD(wparam) != BN_CLICKED && lparam != 0) return FALSE;
      if (id == IDOK) {
        if (sheet->wizard) {
          // Enter in a wizard presses the button with the default look.
          HWND done = Button(sheet, kPropSheetFinishId);
          bool finish = IsWindowVisible(done) && IsWindowEnabled(done);
          PressButton(sheet, finish ? PSBTN_FINISH : PSBTN_NEXT);
        } else {
          PressButton(sheet, PSBTN_OK);
        }
      } else if (id == IDCANCEL) {
        PressButton(sheet, PSBTN_CANCEL);
      } else if (id == kPropSheetApplyId) {
        PressButton(sheet, PSBTN_APPLYNOW);
      } else if (id == kPropSheetBackId) {
        if (IsWindowEnabled(Button(sheet, id))) PressButton(sheet, PSBTN_BACK);
      } else if (id == kPropSheetNextId) {
        if (IsWindowEnabled(Button(sheet, id))) PressButton(sheet, PSBTN_NEXT);
      } else if (id == kPropSheetFinishId) {
        if (IsWindowEnabled(Button(sheet, id))) PressButton(sheet, PSBTN_FINISH);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_CLOSE:
      CancelSheet(sheet, true);
      return TRUE;
    case WM_NOTIFY: {
      auto* notice = reinterpret_cast<NMHDR*>(lparam);
      // Only the sheet's own tab strip is handled here.
      if (notice == nullptr || notice->hwndFrom != sheet->tabs) return FALSE;
      if (notice->code == TCN_SELCHANGING) {
        // The page being left may keep itself current.
        bool refused = sheet->current >= 0 && Notify(sheet, sheet->current, PSN_KILLACTIVE, 0) != 0;
        // TRUE tells the tab control not to change its selection.
        Answer(window, refused ? TRUE : FALSE);
        return TRUE;
      }
      if (notice->code == TCN_SELCHANGE) {
        int chosen = static_cast<int>(SendMessageA(sheet->tabs, TCM_GETCURSEL, 0, 0));
        // The strip has already moved to the clicked tab, so it is set back when the new page
        // refuses. The old page agreed at TCN_SELCHANGING and is not asked again.
        if (!SelectPage(sheet, chosen, false)) {
          SendMessageA(sheet->tabs, TCM_SETCURSEL, static_cast<WPARAM>(sheet->current), 0);
        }
        return TRUE;
      }
      return FALSE;
    }
    case PSM_SETCURSEL: {
      // By index; the page handle of lParam is not looked at.
      int index = static_cast<int>(wparam);
      // The sender gets FALSE for an index out of range or a refusal by either page, and TRUE when
      // the page is already current.
      Answer(window, SelectPage(sheet, index, true) ? TRUE : FALSE);
      return TRUE;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      // Here wParam is the page's window, not its index; an unknown window changes no mark.
      int index = IndexOfPage(*sheet, reinterpret_cast<HWND>(wparam));
      if (index >= 0) sheet->pages[static_cast<size_t>(index)].changed = msg == PSM_CHANGED;
      UpdateApply(sheet);
      return TRUE;
    }
    case PSM_PRESSBUTTON:
      PressButton(sheet, static_cast<int>(wparam));
      return TRUE;
    case PSM_SETWIZBUTTONS:
      // Replaces the whole set: a bit that is not given is off, so PSWIZB_BACK alone disables
      // Next.
      sheet->wizard_buttons = static_cast<DWORD>(lparam);
      UpdateWizardButtons(sheet);
      return TRUE;
    case PSM_RESTARTWINDOWS:
      sheet->restart |= ID_PSRESTARTWINDOWS;
      return TRUE;
    case PSM_REBOOTSYSTEM:
      sheet->restart |= ID_PSREBOOTSYSTEM;
      return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      Answer(window,
             reinterpret_cast<LRESULT>(
                 sheet->current >= 0 ? sheet->pages[static_cast<size_t>(sheet->current)].window
                                     : nullptr));
      return TRUE;
    case PSM_GETTABCONTROL:
      Answer(window, reinterpret_cast<LRESULT>(sheet->tabs));
      return TRUE;
    case PSM_SETTITLEA: {
      auto* title = reinterpret_cast<LPCSTR>(lparam);
      std::string text = title != nullptr ? title : "";
      if (wparam & PSH_PROPTITLE) text = "Properties for " + text;
      SetWindowTextA(window, text.c_str());
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The sheet's own template in dialog units, sized to hold the largest page.
DialogTemplate BuildSheetTemplate(const Sheet& sheet) {
  int page_cx = 0;
  int page_cy = 0;
  const DialogTemplate* font_source = nullptr;
  for (const SheetPage& page : sheet.pages) {
    if (page.source == nullptr) continue;
    // The sheet takes the first page's font because dialog units depend on the font: only with the
    // same font do the page's units measure the same in the sheet.
    if (font_source == nullptr) font_source = page.source;
    page_cx = std::max<int>(page_cx, page.source->cx);
    page_cy = std::max<int>(page_cy, page.source->cy);
  }
  DialogTemplate t;
  // WS_VISIBLE is left out so that RunSheetLoop shows the sheet once its first page is in place.
  t.style = DS_MODALFRAME | DS_3DLOOK | DS_CONTEXTHELP | DS_SETFONT | DS_CENTER | WS_POPUP |
            WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  t.ex_style = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  if (font_source != nullptr) {
    t.font_name = font_source->font_name;
    t.font_size = font_source->font_size;
  }
  DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  int bottom = 0;
  if (sheet.wizard) {
    // For a page 140 units high the line is at 4 + 140 + 4 = 148, the buttons at 153, and the
    // sheet is 153 + 14 + 4 = 171 high.
    bottom = kMargin + page_cy + kMargin;
    t.items.push_back({WC_STATICA, "", -1, 0, static_cast<short>(bottom),
                       static_cast<short>(page_cx + 2 * kMargin), 1,
                       WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ});
    bottom += kMargin + 1;
  } else {
    // For a page 140 units high the tab control takes 12 + 140 + 8 = 160, the buttons start at
    // 168, and the sheet is 186 high.
    int tabs_cy = kTabHeight + page_cy + 2 * kInset;
    t.items.push_back({WC_TABCONTROLA, "", kPropSheetTabId, kMargin, kMargin,
                       static_cast<short>(page_cx + 2 * kInset), static_cast<short>(tabs_cy),
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_CLIPSIBLINGS});
    bottom = kMargin + tabs_cy + kMargin;
  }
  int width = sheet.wizard ? page_cx + 2 * kMargin : page_cx + 2 * kInset + 2 * kMargin;
  int right = width - kMargin;
  // Places buttons from right to left; right is the right edge of the next one. In a tabbed sheet
  // with pages 200 wide, width is 216 and right starts at 212: Apply lands at 162, Cancel at 108
  // and OK at 54.
  auto add = [&](const char* text, int id, DWORD style) {
    right -= kButtonWidth;
    t.items.push_back({WC_BUTTONA, text, id, static_cast<short>(right), static_cast<short>(bottom),
                       kButtonWidth, kButtonHeight, style});
    right -= kButtonGap;
  };
  if (sheet.wizard) {
    // [< Back][Next >] [Finish] [Cancel]; without PSH_WIZARDHASFINISH,
    // Finish takes Next's place when it is shown.
    add("Cancel", IDCANCEL, button);
    // Remembers Finish's right edge so that Next can be put on the same spot. With pages 200 wide
    // both are at x 100, Back is at 50, and UpdateWizardButtons shows one of the two.
    int forward = right;
    add("&Finish", kPropSheetFinishId, button);
    if (!(sheet.header.dwFlags & PSH_WIZARDHASFINISH)) right = forward;
    add("&Next >", kPropSheetNextId, button | BS_DEFPUSHBUTTON);
    right += kButtonGap;  // Back and Next touch
    add("< &Back", kPropSheetBackId, button);
    // Tab order: Back, Next, Finish, Cancel.
    std::reverse(t.items.begin() + 1, t.items.end());
  } else {
    bool apply = !(sheet.header.dwFlags & PSH_NOAPPLYNOW);
    if (apply) add("&Apply", kPropSheetApplyId, button);
    add("Cancel", IDCANCEL, button);
    add("OK", IDOK, button | BS_DEFPUSHBUTTON);
    // The buttons were added from the right; reversing them, with the tab control kept first,
    // gives the tab order OK, Cancel, Apply.
    std::reverse(t.items.begin() + 1, t.items.end());
  }
  t.cx = static_cast<short>(width);
  t.cy = static_cast<short>(bottom + kButtonHeight + kMargin);
  return t;
}

struct ActiveSheets {
  std::vector<Sheet*> sheets;
};
// Per thread, because a sheet belongs to the thread that runs it. It holds more than one entry
// when a sheet is opened from inside another.
thread_local ActiveSheets active_sheets;

// The sheet one of whose pages is `window` (messages posted to a page that
// are meant for its sheet).
Sheet* SheetOfPage(HWND window) {
  // Searches the outer sheets as well, since an inner sheet's loop also takes the messages posted
  // to an outer sheet's pages.
  for (Sheet* sheet : active_sheets.sheets) {
    if (IndexOfPage(*sheet, window) >= 0) return sheet;
  }
  return nullptr;
}

INT_PTR RunSheetLoop(Sheet* sheet, HWND owner, const std::string& caption) {
  HWND dialog = sheet->window;
  // Holding the shared state keeps ended and result readable after the window is gone.
  std::shared_ptr<detail::DialogState> state = detail::FindDialogState(dialog);
  if (!state) return -1;
  HWND owner_root = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
  // Only an owner that is enabled now is disabled and remembered, so that the end of this loop
  // does not enable a window that was already disabled when it began.
  if (owner_root != nullptr && owner_root != GetDesktopWindow() && IsWindowEnabled(owner_root)) {
    EnableWindow(owner_root, FALSE);
    state->disabled_owner = owner_root;
  }
  // The dialog may have ended during WM_INITDIALOG, when no page could be shown; then it never
  // appears and the loop below is skipped.
  if (!state->ended) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
    detail::ModalAppearance appearance;
    appearance.window = dialog;
    appearance.caption = caption;
    detail::CallModalHook(appearance);
  }
  bool quit = false;
  WPARAM quit_code = 0;
  while (!state->ended && IsWindow(dialog)) {
    MSG msg;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT is meant for the outer loop as well, so its code is kept and posted again after
      // the cleanup.
      quit = true;
      quit_code = msg.wParam;
      break;
    }
    if (got < 0) break;
    // A page that posts PSM_PRESSBUTTON to itself means its sheet.
    if (msg.message == PSM_PRESSBUTTON && msg.hwnd != dialog) {
      Sheet* owner_sheet = SheetOfPage(msg.hwnd);
      if (owner_sheet != nullptr) {
        SendMessageA(owner_sheet->window, msg.message, msg.wParam, msg.lParam);
        continue;
      }
    }
    bool in_sheet = msg.hwnd == dialog || IsChild(dialog, msg.hwnd);
    // Ctrl+Tab has to be caught before IsDialogMessageA, which handles the Tab key itself.
    if (in_sheet && msg.message == WM_KEYDOWN && msg.wParam == VK_TAB &&
        GetKeyState(VK_CONTROL) < 0 && !sheet->wizard) {
      int count = static_cast<int>(sheet->pages.size());
      // Going back is done by adding count - 1, so the remainder never sees a negative number:
      // from page 0 of 3, (0 + 2) % 3 = 2.
      int step = GetKeyState(VK_SHIFT) < 0 ? count - 1 : 1;
      SelectPage(sheet, (sheet->current + step) % count, true);
      continue;
    }
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The owner is enabled before the dialog is destroyed, so that activation can return to it; a
  // disabled window would be passed over for another one.
  if (state->disabled_owner != nullptr) {
    EnableWindow(state->disabled_owner, TRUE);
    state->disabled_owner = nullptr;
  }
  // A loop left through WM_QUIT, an error or a window destroyed without EndDialog gives -1.
  INT_PTR result = state->ended ? state->result.load() : -1;
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  return result;
}

}  // namespace

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) {
  // A larger dwSize is accepted; only the part known here is copied.
  if (page == nullptr || page->dwSize < sizeof(PROPSHEETPAGEA) || !HasTemplate(*page)) {
    return nullptr;
  }
  static uintptr_t next = 0x5000;
  auto record = std::make_shared<PageRecord>();
  record->description = *page;
  // The lock covers the counter as well as the map, so two threads cannot get the same handle. The
  // first one is 0x5004.
  std::lock_guard<std::mutex> lock(PagesMutex());
  next += 4;
  Pages()[next] = record;
  return reinterpret_cast<HPROPSHEETPAGE>(next);
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  // An unknown handle, or one already given to a sheet, gives FALSE and no callback. The callback
  // runs after TakePage has let go of the lock, so it may create or destroy other pages.
  std::shared_ptr<PageRecord> record = TakePage(page);
  if (!record) return FALSE;
  ReleasePage(&record->description);
  return TRUE;
}

INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header) {
  if (header == nullptr) return -1;
  auto sheet = std::make_unique<Sheet>();
  sheet->header = *header;
  sheet->wizard = (header->dwFlags & PSH_WIZARD) != 0;
  // The sheet owns the page handles from here on, whatever happens.
  std::vector<std::shared_ptr<PageRecord>> records;
  // Done before the header checks further down, so the handles are used up even when those checks
  // fail.
  if (!(header->dwFlags & PSH_PROPSHEETPAGE) && header->phpage != nullptr) {
    for (UINT i = 0; i < header->nPages; ++i) {
      std::shared_ptr<PageRecord> record = TakePage(header->phpage[i]);
      // Unknown and repeated handles drop out, so records can be shorter than nPages. With three
      // handles of which one is stale there are two records, and the loop below skips index 2.
      if (record) records.push_back(record);
    }
  }
  if (header->dwSize < sizeof(PROPSHEETHEADERA) || header->nPages == 0) return -1;
  for (UINT i = 0; i < header->nPages; ++i) {
    SheetPage page;
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
      if (header->ppsp == nullptr) return -1;
      page.description = header->ppsp[i];
    } else {
      if (i >= records.size()) continue;
      page.description = records[i]->description;
    }
    page.source = PageTemplate(page.description);
    if (page.source == nullptr) {  // left out, as Windows does
      ReleasePage(&page.description);
      continue;
    }
    if ((page.description.dwFlags & PSP_USETITLE) && page.description.pszTitle != nullptr) {
      page.title = page.description.pszTitle;
    } else {
      page.title = page.source->caption != nullptr ? page.source->caption : "";
    }
    sheet->pages.push_back(page);
  }
  if (sheet->pages.empty()) return -1;
  int count = static_cast<int>(sheet->pages.size());
  if (header->dwFlags & PSH_USEPSTARTPAGE) {
    for (int i = 0; i < count; ++i) {
      if (header->pStartPage != nullptr &&
          sheet->pages[static_cast<size_t>(i)].title == header->pStartPage) {
        // There is no break, so among equal titles the last one wins; with no match the sheet
        // starts at page 0.
        sheet->start = i;
      }
    }
  } else if (header->nStartPage < static_cast<UINT>(count)) {
    sheet->start = static_cast<int>(header->nStartPage);
  }

  detail::EnsureLayerReady();
  std::string caption = header->pszCaption != nullptr ? header->pszCaption : "";
  if ((header->dwFlags & PSH_PROPTITLE) && !sheet->wizard) caption = "Properties for " + caption;
  DialogTemplate tmpl = BuildSheetTemplate(*sheet);
  // Points into the local string, which must live until the window has been made.
  tmpl.caption = caption.c_str();
  if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback != nullptr) {
    // Called before the window exists, so the callback's changes to the template take effect when
    // it is created.
    header->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&tmpl));
  }
  // The page area in the sheet's pixels.
  int page_x = sheet->wizard ? kMargin : kMargin + kInset;
  // These offsets must agree with BuildSheetTemplate: with tabs the page starts at (4 + 4, 4 + 12
  // + 4) = (8, 20). For a tabbed sheet the position is only provisional, as WM_INITDIALOG moves it
  // to the real display area.
  int page_y = sheet->wizard ? kMargin : kMargin + kTabHeight + kInset;
  int page_cx = 0;
  int page_cy = 0;
  for (const SheetPage& page : sheet->pages) {
    page_cx = std::max<int>(page_cx, page.source->cx);
    page_cy = std::max<int>(page_cy, page.source->cy);
  }

  active_sheets.sheets.push_back(sheet.get());
  // The page rectangle needs the sheet's dialog units, known once its window
  // exists; WM_INITDIALOG comes first, so the rectangle is set by a small
  // procedure in front of the sheet's.
  struct Start {
    Sheet* sheet;
    RECT units;
  };
  // The front procedure is a lambda without captures, as a DLGPROC must be, so it finds its data
  // through this variable.
  static thread_local Start* starting = nullptr;
  Start start{sheet.get(), RECT{page_x, page_y, page_x + page_cx, page_y + page_cy}};
  // Saved and restored around the creation, because a page's or callback's code may open another
  // sheet on this thread meanwhile.
  Start* outer = starting;
  starting = &start;
  DLGPROC front = [](HWND window, UINT msg, WPARAM wparam, LPARAM lparam) -> INT_PTR {
    if (msg == WM_INITDIALOG && starting != nullptr) {
      RECT r = starting->units;
      MapDialogRect(window, &r);
      starting->sheet->page_rect = r;
      // Later messages go straight to SheetProc; this first one is still passed on by the call
      // below, now with page_rect set.
      SetWindowLongPtrA(window, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(&SheetProc));
    }
    return SheetProc(window, msg, wparam, lparam);
  };
  DialogTemplate modal = tmpl;
  // Applied after the PSCB_PRECREATE callback, so a style it changed cannot turn the modal sheet
  // into a child window.
  modal.style &= ~(WS_CHILD | DS_CONTROL);
  modal.style |= WS_POPUP;
  HWND window =
      detail::CreateDialogFromTemplate(header->hInstance, modal, header->hwndParent, front,
                                       reinterpret_cast<LPARAM>(sheet.get()), true);
  starting = outer;
  INT_PTR result = -1;
  if (window != nullptr) {
    sheet->window = window;
    // Read back from the window, since the callback or a page's PSM_SETTITLEA may have changed the
    // caption by now; a longer one is cut to fit the buffer.
    char shown[512] = {};
    GetWindowTextA(window, shown, sizeof shown);
    result = RunSheetLoop(sheet.get(), header->hwndParent, shown);
    if (sheet->failed) result = -1;
  }
  // The loop must not find this sheet in the list after its storage is gone, so it is taken out
  // before the unique_ptr frees it.
  active_sheets.sheets.erase(
      std::find(active_sheets.sheets.begin(), active_sheets.sheets.end(), sheet.get()));
  // Comes after the modal loop, when the pages no longer need their descriptions. It also runs
  // when the window could not be made.
  for (SheetPage& page : sheet->pages) ReleasePage(&page.description);
  return result;
}

}  // namespace platform::ui
