// Dialogs: windows made from dialog templates (Resources.h), the dialog
// window class and its default procedure, dialog keyboard navigation, the
// dialog-item calls and message boxes.
//
// A modal dialog (DialogBoxParamA, DialogBoxIndirectParamA) runs a nested
// message loop on the calling thread until EndDialog: its owner is disabled
// meanwhile, messages sent to the thread's windows (from this or any other
// thread) are still served, and posted messages of the thread's other
// windows are dispatched as usual. A WM_QUIT taken from the queue ends the
// loop and is posted again, so the outer loop sees it too.
//
// MessageBoxA may be called from any thread, also from one with no windows:
// the box belongs to the calling thread (whose queue is made on first use)
// and runs its own modal loop there; its owner (of any thread) is disabled
// while it is shown.
//
// Thread contract: a dialog belongs to the thread that made it and every
// call on it follows the window rules of User.h (calls from other threads
// are carried out by the owning thread through sent messages).
#pragma once

#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

namespace platform::ui {

// The dialog window class (Windows' "#32770").
inline constexpr const char* WC_DIALOG = "#32770";

// Dialog styles.
inline constexpr DWORD DS_ABSALIGN = 0x0001;
inline constexpr DWORD DS_SYSMODAL = 0x0002;
inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_NOFAILCREATE = 0x0010;
inline constexpr DWORD DS_LOCALEDIT = 0x0020;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_NOIDLEMSG = 0x0100;
inline constexpr DWORD DS_SETFOREGROUND = 0x0200;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD DS_CENTERMOUSE = 0x1000;
inline constexpr DWORD DS_CONTEXTHELP = 0x2000;
inline constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Dialog messages (WM_USER + n, as Windows numbers them).
inline constexpr UINT DM_GETDEFID = 0x0400;
inline constexpr UINT DM_SETDEFID = 0x0401;
inline constexpr UINT DM_REPOSITION = 0x0402;
// The high word of DM_GETDEFID's answer when the dialog has a default id.
inline constexpr WORD DC_HASDEFID = 0x534B;

// The answers to WM_GETDLGCODE (DLGC_*) and the button states (BST_*) are in
// Controls.h.

// The dialog slots (DWL_MSGRESULT, DWL_DLGPROC, DWL_USER, DLGWINDOWEXTRA) and
// GetDlgCtrlID are in User.h.

// Dialog and message box results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;
// The id of a template's static texts that nobody addresses.
inline constexpr int IDC_STATIC = -1;

// Message box types.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFBUTTON4 = 0x00000300;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_HELP = 0x00004000;
inline constexpr UINT MB_NOFOCUS = 0x00008000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_DEFAULT_DESKTOP_ONLY = 0x00020000;
inline constexpr UINT MB_TOPMOST = 0x00040000;
inline constexpr UINT MB_RIGHT = 0x00080000;
inline constexpr UINT MB_RTLREADING = 0x00100000;
inline constexpr UINT MB_SERVICE_NOTIFICATION = 0x00200000;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_MODEMASK = 0x00003000;
inline constexpr UINT MB_MISCMASK = 0x0000C000;

// Modal dialogs. Return the value given to EndDialog; -1 when the template
// is missing or the dialog cannot be made (then nothing is shown and the
// owner stays enabled).
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog_template,
                                HWND owner, DLGPROC proc, LPARAM init_param);
inline INT_PTR DialogBoxA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
  return DialogBoxParamA(instance, template_name, owner, proc, 0);
}

// Modeless dialogs (and, with DS_CONTROL and a parent, child dialogs).
// Return the dialog window, or nullptr when the template is missing or the
// window cannot be made. The dialog is shown when its template has
// WS_VISIBLE. EndDialog hides a modeless dialog; DestroyWindow ends it.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc,
                        LPARAM init_param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog_template,
                                HWND parent, DLGPROC proc, LPARAM init_param);
inline HWND CreateDialogA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc) {
  return CreateDialogParamA(instance, template_name, parent, proc, 0);
}

// Ends a modal dialog's loop with `result` (once the current message has been
// handled), or hides a modeless dialog. FALSE for a window that is not a
// dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog class's window procedure: calls the dialog procedure and, when
// it returns FALSE, gives the default dialog behaviour. For messages whose
// answer is not a BOOL (WM_NOTIFY, WM_GETDLGCODE, ...) a dialog procedure
// stores the answer in DWL_MSGRESULT and returns TRUE.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Tries `msg` as a dialog key of `dialog` (Tab, Shift+Tab, arrows, Enter,
// Esc, mnemonics). TRUE when the message was taken (and handled; it must
// then not be dispatched again); FALSE when it is not meant for the dialog
// or its controls.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
inline BOOL IsDialogMessage(HWND dialog, LPMSG msg) { return IsDialogMessageA(dialog, msg); }

// Dialog items.
HWND GetDlgItem(HWND dialog, int id);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int buffer_size);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Reads the item's text as a decimal number (leading and trailing blanks
// allowed; a leading '-' only when `is_signed`). On a text that is not a
// number or is out of range: 0 and *translated FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}
// The next (or previous) visible, enabled WS_TABSTOP control after
// `control` (nullptr: from the start), wrapping around; descends into
// WS_EX_CONTROLPARENT children.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) visible, enabled control of `control`'s WS_GROUP
// group, wrapping within the group.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Converts a rectangle from the dialog's units to its pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// Message boxes. Return the button chosen (IDOK, IDCANCEL, IDYES, IDNO,
// IDRETRY, IDABORT, IDIGNORE); 0 when the box cannot be made. Esc and the
// close box answer IDCANCEL when the box has a Cancel button (IDOK for
// MB_OK alone) and do nothing otherwise.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language);

}  // namespace platform::ui
