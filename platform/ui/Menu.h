// Menus, keyboard accelerators and string resources.
//
// A menu is a list of items (text, command, state, item data, sub-menu),
// made from a menu template (LoadMenuA) or built item by item. A top-level
// window with a class menu or a creation menu shows it as its menu bar in
// the non-client area: a click on a bar item, F10 or Alt, or Alt with an
// item's mnemonic opens its pop-up (WM_INITMENUPOPUP first). A pop-up menu
// (TrackPopupMenuEx) is a top-level pop-up window with a modal loop of its
// own: until an item is picked or the menu is dismissed (Esc, a click
// outside), the calling thread keeps serving sent messages. The pick is
// posted to the owner as WM_COMMAND (low word the command, high word 0) once
// the menu has closed, or returned with TPM_RETURNCMD.
//
// Owner-drawn items (MF_OWNERDRAW, the item data kept) are measured with
// WM_MEASUREITEM and drawn with WM_DRAWITEM, both sent to the menu's owner
// window with control id 0 and CtlType ODT_MENU.
//
// Thread contract: menu handles may be used from any thread (each call is
// atomic on the menu), but a menu that is shown is drawn by the thread of
// its window. Accelerator tables are read-only after loading and safe from
// any thread.
#pragma once

#include "platform/ui/Resources.h"
#include "platform/ui/Types.h"

namespace platform::ui {

// Menu item flags (AppendMenuA, InsertMenuA, ModifyMenuA, EnableMenuItem,
// CheckMenuItem, GetMenuState).
inline constexpr UINT MF_INSERT = 0x00000000;
inline constexpr UINT MF_CHANGE = 0x00000080;
inline constexpr UINT MF_APPEND = 0x00000100;
inline constexpr UINT MF_DELETE = 0x00000200;
inline constexpr UINT MF_REMOVE = 0x00001000;
inline constexpr UINT MF_BYCOMMAND = 0x00000000;
inline constexpr UINT MF_BYPOSITION = 0x00000400;
inline constexpr UINT MF_SEPARATOR = 0x00000800;
inline constexpr UINT MF_ENABLED = 0x00000000;
inline constexpr UINT MF_GRAYED = 0x00000001;
inline constexpr UINT MF_DISABLED = 0x00000002;
inline constexpr UINT MF_UNCHECKED = 0x00000000;
inline constexpr UINT MF_CHECKED = 0x00000008;
inline constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
inline constexpr UINT MF_STRING = 0x00000000;
inline constexpr UINT MF_BITMAP = 0x00000004;
inline constexpr UINT MF_OWNERDRAW = 0x00000100;
inline constexpr UINT MF_POPUP = 0x00000010;
inline constexpr UINT MF_MENUBARBREAK = 0x00000020;
inline constexpr UINT MF_MENUBREAK = 0x00000040;
inline constexpr UINT MF_UNHILITE = 0x00000000;
inline constexpr UINT MF_HILITE = 0x00000080;
inline constexpr UINT MF_DEFAULT = 0x00001000;
inline constexpr UINT MF_SYSMENU = 0x00002000;
inline constexpr UINT MF_HELP = 0x00004000;
inline constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;
inline constexpr UINT MF_MOUSESELECT = 0x00008000;

// MENUITEMINFOA: what is read or written, the item's type and state.
inline constexpr UINT MIIM_STATE = 0x00000001;
inline constexpr UINT MIIM_ID = 0x00000002;
inline constexpr UINT MIIM_SUBMENU = 0x00000004;
inline constexpr UINT MIIM_CHECKMARKS = 0x00000008;
inline constexpr UINT MIIM_TYPE = 0x00000010;
inline constexpr UINT MIIM_DATA = 0x00000020;
inline constexpr UINT MIIM_STRING = 0x00000040;
inline constexpr UINT MIIM_BITMAP = 0x00000080;
inline constexpr UINT MIIM_FTYPE = 0x00000100;
inline constexpr UINT MFT_STRING = MF_STRING;
inline constexpr UINT MFT_BITMAP = MF_BITMAP;
inline constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
inline constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
inline constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
inline constexpr UINT MFT_RADIOCHECK = 0x00000200;
inline constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
inline constexpr UINT MFT_RIGHTORDER = 0x00002000;
inline constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;
inline constexpr UINT MFS_GRAYED = 0x00000003;
inline constexpr UINT MFS_DISABLED = MFS_GRAYED;
inline constexpr UINT MFS_CHECKED = MF_CHECKED;
inline constexpr UINT MFS_HILITE = MF_HILITE;
inline constexpr UINT MFS_ENABLED = MF_ENABLED;
inline constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
inline constexpr UINT MFS_UNHILITE = MF_UNHILITE;
inline constexpr UINT MFS_DEFAULT = MF_DEFAULT;

struct MENUITEMINFOA {
  UINT cbSize = sizeof(MENUITEMINFOA);
  UINT fMask = 0;
  UINT fType = 0;
  UINT fState = 0;
  UINT wID = 0;
  HMENU hSubMenu = nullptr;
  HBITMAP hbmpChecked = nullptr;
  HBITMAP hbmpUnchecked = nullptr;
  ULONG_PTR dwItemData = 0;
  LPSTR dwTypeData = nullptr;
  UINT cch = 0;
  HBITMAP hbmpItem = nullptr;
};
using LPMENUITEMINFOA = MENUITEMINFOA*;
using LPCMENUITEMINFOA = const MENUITEMINFOA*;

// TrackPopupMenu(Ex) flags.
inline constexpr UINT TPM_RECURSE = 0x0001;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_HORIZONTAL = 0x0000;
inline constexpr UINT TPM_VERTICAL = 0x0040;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct TPMPARAMS {
  UINT cbSize = sizeof(TPMPARAMS);
  RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

// Accelerator flags (ACCEL::fVirt).
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
};
using LPACCEL = ACCEL*;

// Menus from templates and built by hand. Each returns nullptr (or FALSE)
// for an unknown menu or a missing resource.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR menu_name);
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus; the handle (and theirs) then fails.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// `id_or_popup` is the command, or the sub-menu's HMENU with MF_POPUP.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
// DeleteMenu also destroys the item's sub-menu; RemoveMenu keeps it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);  // -1 for an unknown menu
// The command at `position`; -1 (as UINT) for a pop-up item or a bad
// position, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
// The item's MF_* flags (for a pop-up item: its item count in the high
// byte, as Windows); -1 (as UINT) when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int buffer_size, UINT flags);
// By command (MF_BYCOMMAND: the first item with that command, searching
// sub-menus depth-first) or by position (MF_BYPOSITION). Return the
// previous state (MF_GRAYED|MF_DISABLED, resp. MF_CHECKED), or -1 when
// there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Checks `check` with a radio bullet and unchecks the others from `first`
// to `last` (inclusive, by command or by position).
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);

// The menu bar of a top-level window.
HMENU GetMenu(HWND window);
// Replaces the window's menu bar (nullptr removes it) and lays the window
// out again; the earlier menu is not destroyed.
BOOL SetMenu(HWND window, HMENU menu);
BOOL DrawMenuBar(HWND window);

// Shows `menu` as a pop-up at the screen point (x, y) with `owner` receiving
// WM_INITMENUPOPUP, WM_MEASUREITEM, WM_DRAWITEM and the pick. Returns the
// command with TPM_RETURNCMD (0 when nothing was picked); otherwise TRUE
// when the menu was shown. `params`, if given, names a screen rectangle the
// menu keeps clear of.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* reserved_rect);
// Closes the menu that the calling thread is tracking (bar or pop-up).
BOOL EndMenu();

// Accelerators. TranslateAcceleratorA turns a WM_KEYDOWN or WM_SYSKEYDOWN
// (or WM_CHAR / WM_SYSCHAR for character entries) matching an entry into
// WM_COMMAND (low word the command, high word 1, lParam 0) sent to
// `window`; it returns non-zero when the message was taken. Alt
// combinations arrive as WM_SYSKEYDOWN.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR table_name);
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg);
inline int TranslateAccelerator(HWND window, HACCEL table, LPMSG msg) {
  return TranslateAcceleratorA(window, table, msg);
}

// Copies string resource `id` into `buffer` (at most buffer_size - 1
// characters, always terminated) and returns the number of characters
// copied; 0 when there is no such string (the buffer then holds "").
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size);

}  // namespace platform::ui
