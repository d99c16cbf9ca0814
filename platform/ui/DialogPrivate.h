// The dialog manager's own state of each dialog and the helpers its files
// share. Internal to the window layer.
//
// Thread contract: a DialogState is read and written on its dialog's thread,
// except `ended` and `result`, which EndDialog may set from another thread
// (they are atomic).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/DialogInternal.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

namespace platform::ui::detail {

struct DialogState {
  HWND window = nullptr;
  HINSTANCE instance = nullptr;
  WORD template_id = 0;
  bool modal = false;
  bool initialised = false;
  bool focus_wanted = false;  // WM_INITDIALOG left the focus to the manager
  std::atomic<bool> ended{false};
  std::atomic<INT_PTR> result{0};
  HWND disabled_owner = nullptr;  // the owner a modal loop disabled
  HFONT font = nullptr;
  bool own_font = false;
  int unit_x = 4;  // dialog base units of the dialog font
  int unit_y = 8;
  int default_id = 0;  // DM_SETDEFID; 0: none (Enter gives IDOK)
  HWND last_focus = nullptr;
};

void EnsureDialogClass();
std::shared_ptr<DialogState> FindDialogState(HWND hwnd);
bool IsDialogWindow(HWND hwnd);
// Base units (average width, height) of `font`; the system's for nullptr.
void MeasureBaseUnits(HFONT font, int* unit_x, int* unit_y);
std::string ControlClassName(HWND hwnd);
bool IsClass(HWND hwnd, const char* class_name);

// Makes the dialog of `tmpl` (WM_SETFONT, controls, WM_INITDIALOG and its
// focus rule); shows a modeless one whose template has WS_VISIBLE. nullptr
// on failure.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& tmpl, HWND parent,
                              DLGPROC proc, LPARAM init_param, bool modal);
// Runs the modal loop of a dialog made with `modal`: disables the owner's
// top-level window, shows the dialog, tells the modal hook, serves messages
// until EndDialog, then enables the owner and destroys the dialog. Returns
// EndDialog's result (-1 when the dialog went another way).
INT_PTR RunModalLoop(HWND dialog, HWND owner, const ModalAppearance& appearance);

LRESULT DialogCode(HWND control, const MSG* msg);
HWND DialogRoot(HWND dialog);
HWND ControlDialog(HWND control);
void SetDialogFocus(HWND dialog, HWND control);
// GetDlgItem, also inside WS_EX_CONTROLPARENT children.
HWND FindDescendantById(HWND parent, int id);
// The push button that has the default look (DLGC_DEFPUSHBUTTON), also inside
// WS_EX_CONTROLPARENT children.
HWND FindDefaultLook(HWND parent);

}  // namespace platform::ui::detail
