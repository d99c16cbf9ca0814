// The classic system colours and metrics, and SystemParametersInfoA.
#include <cstring>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/GdiInternal.h"

namespace platform::ui {

using namespace detail;

namespace {

// The colour constants run from 0 to COLOR_MENUBAR and index the table directly, so its rows must
// stay in that order. A missing row would leave black at the end without a compile error.
constexpr int kColorCount = COLOR_MENUBAR + 1;

// The classic scheme: grey faces, navy captions and selections.
constexpr COLORREF kSysColors[kColorCount] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(192, 192, 192),  // 25: unused
    RGB(0, 0, 255),      // COLOR_HOTLIGHT
    RGB(16, 132, 208),   // COLOR_GRADIENTACTIVECAPTION
    RGB(181, 181, 181),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 0, 128),      // COLOR_MENUHILIGHT
    RGB(192, 192, 192),  // COLOR_MENUBAR
};

void FillLog(LOGFONTA* lf, LONG height, LONG weight, const char* face) {
  *lf = LOGFONTA{};
  // A negative height is the character height without leading: -11 pixels at 96 dpi is about 8
  // points.
  lf->lfHeight = height;
  lf->lfWeight = weight;
  lf->lfCharSet = ANSI_CHARSET;
  // Copies at most LF_FACESIZE - 1 characters; the zeroed struct supplies the terminator.
  std::strncpy(lf->lfFaceName, face, LF_FACESIZE - 1);
}

}  // namespace

// An index out of range gives 0, which is also plain black, so the caller cannot tell the two
// apart.
DWORD GetSysColor(int index) {
  if (index < 0 || index >= kColorCount) return 0;
  return kSysColors[index];
}

HBRUSH GetSysColorBrush(int index) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  static HBRUSH brushes[kColorCount] = {};
  if (index < 0 || index >= kColorCount) return nullptr;
  // Each brush is made on first use and kept. It is marked stock, so a program's DeleteObject
  // cannot free the cached handle. If registration fails, the entry stays null and the next call
  // tries again.
  if (brushes[index] == nullptr) {
    auto brush = std::make_unique<BrushObject>();
    brush->color = kSysColors[index];
    brush->stock = true;
    brushes[index] = static_cast<HBRUSH>(RegisterObject(std::move(brush)));
  }
  return brushes[index];
}

int GetSystemMetrics(int index) {
  SIZE screen = ScreenSize();
  switch (index) {
    // The virtual screen is the same as the screen, in keeping with the single monitor that
    // SM_CMONITORS reports.
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
      return screen.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return screen.cy;
    case SM_CXFULLSCREEN:
      return screen.cx;
    case SM_CYFULLSCREEN:
      // Takes off the same 19 pixels that SM_CYCAPTION returns, so the two must change together: a
      // screen 768 high gives 749.
      return screen.cy - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
      return 19;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CYSMCAPTION:
      return 15;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
      return 12;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
      return 18;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return 27;
    case SM_CXMAXTRACK:
      // The largest tracking size and, below, the maximized size go beyond the screen: a width of
      // 1024 gives 1036 and 1032.
      return screen.cx + 12;
    case SM_CYMAXTRACK:
      return screen.cy + 12;
    case SM_CXMAXIMIZED:
      return screen.cx + 8;
    case SM_CYMAXIMIZED:
      return screen.cy + 8;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
      return 75;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
      return 13;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
      return 1;
    case SM_CMOUSEBUTTONS:
      return 3;
    // An unknown index gives 0, with no separate sign of failure.
    default:
      return 0;
  }
}

// Answers three queries and returns FALSE for any other action. Every action needs a data pointer,
// and the last argument is ignored.
BOOL SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT) {
  if (data == nullptr) return FALSE;
  switch (action) {
    case SPI_GETICONTITLELOGFONT:
      // A size of 0 is accepted as "not given"; any other size must cover the whole LOGFONTA, as
      // FillLog writes all of it.
      if (param != 0 && param < sizeof(LOGFONTA)) return FALSE;
      FillLog(static_cast<LOGFONTA*>(data), -11, FW_NORMAL, "MS Sans Serif");
      return TRUE;
    case SPI_GETWORKAREA:
      *static_cast<RECT*>(data) = WorkArea();
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSA*>(data);
      // Here the size comes from cbSize, which the caller must set before the call; param is not
      // looked at. A larger struct is accepted and its extra bytes are left alone.
      if (m->cbSize < sizeof(NONCLIENTMETRICSA)) return FALSE;
      m->iBorderWidth = 1;
      m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
      m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
      m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
      // One pixel less than the metric: 19 becomes 18 here, and the small caption's 15 becomes 14
      // below.
      m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
      FillLog(&m->lfCaptionFont, -11, FW_BOLD, "MS Sans Serif");
      m->iSmCaptionWidth = GetSystemMetrics(SM_CXSMSIZE);
      m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
      FillLog(&m->lfSmCaptionFont, -11, FW_BOLD, "MS Sans Serif");
      m->iMenuWidth = GetSystemMetrics(SM_CXMENUSIZE);
      m->iMenuHeight = GetSystemMetrics(SM_CYMENUSIZE);
      FillLog(&m->lfMenuFont, -11, FW_NORMAL, "MS Sans Serif");
      FillLog(&m->lfStatusFont, -11, FW_NORMAL, "MS Sans Serif");
      FillLog(&m->lfMessageFont, -11, FW_NORMAL, "MS Sans Serif");
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace platform::ui
