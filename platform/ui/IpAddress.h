// The IP address common control (WC_IPADDRESSA, "SysIPAddress32"): four
// fields of 0 to 255 separated by dots, each an edit of its own. The
// documented Windows values of its messages, notification and macros.
//
// What it promises: typing digits fills a field and moves on to the next
// after three digits; "." or space moves on too; a value above the field's
// range (0-255, or IPM_SETRANGE's) is clamped when the field is left, and
// then IPN_FIELDCHANGED (an NMIPADDRESS) is sent to the parent. EN_CHANGE,
// EN_SETFOCUS and EN_KILLFOCUS of the fields reach the parent as WM_COMMAND
// codes of the control. IPM_GETADDRESS answers the number of fields that are
// not blank and stores the address (blank fields as 0).
//
// Thread contract: the control belongs to the thread that created it.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char WC_IPADDRESSA[] = "SysIPAddress32";
inline constexpr char WC_IPADDRESS[] = "SysIPAddress32";

inline constexpr UINT IPM_CLEARADDRESS = WM_USER + 100;
inline constexpr UINT IPM_SETADDRESS = WM_USER + 101;  // lParam the address
inline constexpr UINT IPM_GETADDRESS = WM_USER + 102;  // lParam a DWORD*
inline constexpr UINT IPM_SETRANGE = WM_USER + 103;    // wParam the field, lParam MAKEIPRANGE
inline constexpr UINT IPM_SETFOCUS = WM_USER + 104;    // wParam the field
inline constexpr UINT IPM_ISBLANK = WM_USER + 105;

inline constexpr UINT IPN_FIELDCHANGED = 0U - 860U;

struct NMIPADDRESS {
  NMHDR hdr;
  int iField;
  int iValue;  // may be changed by the parent
};
using LPNMIPADDRESS = NMIPADDRESS*;

constexpr LPARAM MAKEIPRANGE(BYTE low, BYTE high) {
  return static_cast<LPARAM>(static_cast<WORD>((static_cast<unsigned>(high) << 8) + low));
}
constexpr LPARAM MAKEIPADDRESS(BYTE b1, BYTE b2, BYTE b3, BYTE b4) {
  return static_cast<LPARAM>((static_cast<DWORD>(b1) << 24) | (static_cast<DWORD>(b2) << 16) |
                             (static_cast<DWORD>(b3) << 8) | static_cast<DWORD>(b4));
}
constexpr int FIRST_IPADDRESS(DWORD x) { return static_cast<int>((x >> 24) & 0xFF); }
constexpr int SECOND_IPADDRESS(DWORD x) { return static_cast<int>((x >> 16) & 0xFF); }
constexpr int THIRD_IPADDRESS(DWORD x) { return static_cast<int>((x >> 8) & 0xFF); }
constexpr int FOURTH_IPADDRESS(DWORD x) { return static_cast<int>(x & 0xFF); }

}  // namespace platform::ui
