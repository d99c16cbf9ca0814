// Property sheets: a modal dialog of the layer's own with a tab strip, one
// page per tab (a child dialog made from the page's template the first time
// it is shown), and OK, Cancel and Apply; and its wizard form (Back, Next,
// Finish in place of the tabs and OK/Apply).
//
// Notifications go to a page as WM_NOTIFY with a PSHNOTIFY, sent inside the
// call that causes them (a button press, PSM_PRESSBUTTON, PSM_SETCURSEL, a
// tab change). A page's dialog procedure answers through DWL_MSGRESULT
// (SetWindowLongPtrA(page, DWL_MSGRESULT, answer)) and returns TRUE:
//   PSN_SETACTIVE    0 accepts; -1 refuses the page (the sheet stays where
//                    it was)
//   PSN_KILLACTIVE   FALSE lets the page be left; TRUE keeps it current
//   PSN_APPLY        PSNRET_NOERROR accepts; PSNRET_INVALID (or
//                    PSNRET_INVALID_NOCHANGEPAGE) keeps the sheet open on
//                    that page
//   PSN_RESET        no answer
//   PSN_WIZBACK/NEXT 0 goes to the page before/after; -1 stays; a page's
//                    template id goes to that page
//   PSN_WIZFINISH    FALSE finishes; TRUE keeps the wizard open
//
// PropertySheetA runs a nested modal loop on the calling thread (the owner is
// disabled meanwhile; messages sent to the thread's windows are served),
// like DialogBoxParamA. Thread contract: a sheet and its pages belong to the
// thread that ran PropertySheetA; the page handles of
// CreatePropertySheetPageA may be made on any thread and are used by one
// thread at a time.
#pragma once

#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

// ---------------------------------------------------------------------------
// Pages

inline constexpr DWORD PSP_DEFAULT = 0x00000000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x00000001;  // pResource gives the template
inline constexpr DWORD PSP_USEHICON = 0x00000002;
inline constexpr DWORD PSP_USEICONID = 0x00000004;
inline constexpr DWORD PSP_USETITLE = 0x00000008;  // the tab reads pszTitle
inline constexpr DWORD PSP_RTLREADING = 0x00000010;
inline constexpr DWORD PSP_HASHELP = 0x00000020;
inline constexpr DWORD PSP_USEREFPARENT = 0x00000040;
inline constexpr DWORD PSP_USECALLBACK = 0x00000080;
inline constexpr DWORD PSP_PREMATURE = 0x00000400;  // created when the sheet opens

// The page callback's messages (PSP_USECALLBACK).
inline constexpr UINT PSPCB_RELEASE = 1;
inline constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKA = UINT (*)(HWND, UINT, PROPSHEETPAGEA*);

// A page description. The template is a resource of hInstance
// (pszTemplate, a MAKEINTRESOURCEA id or "#id"), or with PSP_DLGINDIRECT the
// template pResource. Without PSP_USETITLE the tab reads the template's
// caption. The page's dialog procedure gets, at WM_INITDIALOG, a pointer to
// the sheet's own copy of this description (its lParam is the program's).
struct PROPSHEETPAGEA {
  DWORD dwSize = sizeof(PROPSHEETPAGEA);
  DWORD dwFlags = 0;
  HINSTANCE hInstance = nullptr;
  union {
    LPCSTR pszTemplate;
    const DialogTemplate* pResource;
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle = nullptr;
  DLGPROC pfnDlgProc = nullptr;
  LPARAM lParam = 0;
  LPFNPSPCALLBACKA pfnCallback = nullptr;
  UINT* pcRefParent = nullptr;

  PROPSHEETPAGEA() : pszTemplate(nullptr), hIcon(nullptr) {}
};
using LPPROPSHEETPAGEA = PROPSHEETPAGEA*;
using LPCPROPSHEETPAGEA = const PROPSHEETPAGEA*;

// Copies the description (texts are referenced, as Windows does: they must
// outlive the sheet). nullptr for a null description, a dwSize smaller than
// the description, or no template.
HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page);
// Frees a page that was never given to a sheet (a sheet frees its pages).
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);

// ---------------------------------------------------------------------------
// Sheets

inline constexpr DWORD PSH_DEFAULT = 0x00000000;
inline constexpr DWORD PSH_PROPTITLE = 0x00000001;  // caption "Properties for " + pszCaption
inline constexpr DWORD PSH_USEHICON = 0x00000002;
inline constexpr DWORD PSH_USEICONID = 0x00000004;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x00000008;  // ppsp, not phpage
inline constexpr DWORD PSH_WIZARDHASFINISH = 0x00000010;
inline constexpr DWORD PSH_WIZARD = 0x00000020;
inline constexpr DWORD PSH_USEPSTARTPAGE = 0x00000040;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
inline constexpr DWORD PSH_USECALLBACK = 0x00000100;
inline constexpr DWORD PSH_HASHELP = 0x00000200;
inline constexpr DWORD PSH_MODELESS = 0x00000400;
inline constexpr DWORD PSH_RTLREADING = 0x00000800;
inline constexpr DWORD PSH_WIZARDCONTEXTHELP = 0x00001000;

// The sheet callback's messages (PSH_USECALLBACK). At PSCB_PRECREATE the
// window is nullptr and the LPARAM is the sheet's dialog template, a
// `DialogTemplate*` that the callback may change (its style: DS_CONTEXTHELP
// gives the caption's question-mark button, as on Windows); at
// PSCB_INITIALIZED the window is the sheet, before the first page is shown.
inline constexpr UINT PSCB_INITIALIZED = 1;
inline constexpr UINT PSCB_PRECREATE = 2;
using PFNPROPSHEETCALLBACK = int (*)(HWND, UINT, LPARAM);

struct PROPSHEETHEADERA {
  DWORD dwSize = sizeof(PROPSHEETHEADERA);
  DWORD dwFlags = 0;
  HWND hwndParent = nullptr;
  HINSTANCE hInstance = nullptr;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption = nullptr;
  UINT nPages = 0;
  union {
    UINT nStartPage;
    LPCSTR pStartPage;  // PSH_USEPSTARTPAGE: the title of the first page shown
  };
  union {
    LPCPROPSHEETPAGEA ppsp;  // PSH_PROPSHEETPAGE
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback = nullptr;

  PROPSHEETHEADERA() : hIcon(nullptr), nStartPage(0), ppsp(nullptr) {}
};
using LPPROPSHEETHEADERA = PROPSHEETHEADERA*;
using LPCPROPSHEETHEADERA = const PROPSHEETHEADERA*;

// Runs the sheet (modal). Returns 1 when a PSN_APPLY round was accepted
// while it was open (OK, or Apply before Cancel) or a wizard finished, 0
// when none was (Cancel), ID_PSRESTARTWINDOWS/ID_PSREBOOTSYSTEM when a page asked for it,
// -1 when the sheet cannot be made (no pages, a bad header, a page whose
// template is missing as the first page). The page handles of phpage are
// freed by the sheet in every case.
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header);
inline constexpr INT_PTR ID_PSRESTARTWINDOWS = 0x2;
inline constexpr INT_PTR ID_PSREBOOTSYSTEM = ID_PSRESTARTWINDOWS | 0x1;

// ---------------------------------------------------------------------------
// Notifications (WM_NOTIFY to the page; NMHDR.hwndFrom is the sheet)

inline constexpr UINT PSN_FIRST = 0u - 200u;
inline constexpr UINT PSN_LAST = 0u - 299u;
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr UINT PSN_HELP = PSN_FIRST - 5;
inline constexpr UINT PSN_WIZBACK = PSN_FIRST - 6;
inline constexpr UINT PSN_WIZNEXT = PSN_FIRST - 7;
inline constexpr UINT PSN_WIZFINISH = PSN_FIRST - 8;
inline constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;

// PSN_APPLY answers.
inline constexpr LONG_PTR PSNRET_NOERROR = 0;
inline constexpr LONG_PTR PSNRET_INVALID = 1;
inline constexpr LONG_PTR PSNRET_INVALID_NOCHANGEPAGE = 2;

// PSHNOTIFY.lParam of PSN_APPLY and PSN_RESET: TRUE when OK closes the sheet
// (PSN_APPLY) or the sheet closes through Cancel/close (PSN_RESET).
struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam = 0;
};
using LPPSHNOTIFY = PSHNOTIFY*;

// ---------------------------------------------------------------------------
// Messages to the sheet (a page sends them to GetParent(page))

inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;  // wParam index, lParam page handle
inline constexpr UINT PSM_REMOVEPAGE = WM_USER + 102;
inline constexpr UINT PSM_ADDPAGE = WM_USER + 103;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;  // wParam the page: Apply enabled
inline constexpr UINT PSM_RESTARTWINDOWS = WM_USER + 105;
inline constexpr UINT PSM_REBOOTSYSTEM = WM_USER + 106;
inline constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
inline constexpr UINT PSM_QUERYSIBLINGS = WM_USER + 108;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;  // wParam the page: its mark cleared
inline constexpr UINT PSM_APPLY = WM_USER + 110;
inline constexpr UINT PSM_SETTITLEA = WM_USER + 111;
inline constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112;  // lParam PSWIZB_* bits
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;    // wParam PSBTN_*
inline constexpr UINT PSM_SETCURSELID = WM_USER + 114;
inline constexpr UINT PSM_SETFINISHTEXTA = WM_USER + 115;
inline constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
inline constexpr UINT PSM_ISDIALOGMESSAGE = WM_USER + 117;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;

inline constexpr DWORD PSWIZB_BACK = 0x00000001;
inline constexpr DWORD PSWIZB_NEXT = 0x00000002;
inline constexpr DWORD PSWIZB_FINISH = 0x00000004;
inline constexpr DWORD PSWIZB_DISABLEDFINISH = 0x00000008;

inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;
inline constexpr int PSBTN_HELP = 6;

// The ids of the sheet's own controls (IDOK and IDCANCEL for OK and Cancel).
inline constexpr int kPropSheetTabId = 0x3020;
inline constexpr int kPropSheetApplyId = 0x3021;
inline constexpr int kPropSheetBackId = 0x3023;
inline constexpr int kPropSheetNextId = 0x3024;
inline constexpr int kPropSheetFinishId = 0x3025;
inline constexpr int kPropSheetHelpId = 9;  // IDHELP

// The sheet's window class: the dialog class ("#32770"), as on Windows.

}  // namespace platform::ui
