/*
 * Wraps user-interface and text chores in single calls that keep no state between them. The
 * message boxes share one routine and differ in caption and icon. The folder browser hands its
 * starting folder to a callback, which selects it once the dialog is ready. Font creation works
 * out a pixel size from the device context, and builds the font a second time when a width is
 * asked for.
 */
#include "console/common/ConsoleHelpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Shell.h"
#include "platform/ui/User.h"

using namespace platform::ui;

namespace {

// GetFocus sees only the calling thread's windows. On a thread without the focus it gives null,
// and the box then has no owner. The button pressed is not reported.
int ShowBox(const String& text, const char* caption, UINT icon) {
  MessageBoxA(GetFocus(), text.CStr(), caption, icon | MB_TOPMOST | MB_SETFOREGROUND);
  return 1;
}

// Opens the browser on the folder given as its parameter.
int BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  // The selection can be made only once the browser has been built, which this message tells. TRUE
  // says that data is a path text and not an item list.
  if (message == BFFM_INITIALIZED) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

// Halves go up, towards positive infinity: 4.5 gives 5, and -4.5 gives -4.
LONG RoundHalfUp(double value) { return static_cast<LONG>(std::floor(value + 0.5)); }

}  // namespace

int ShowErrorBox(const String& text) { return ShowBox(text, "Error", MB_ICONERROR); }

int ShowInformationBox(const String& text) {
  return ShowBox(text, "Information", MB_ICONINFORMATION);
}

int TrimBlanks(String& text) {
  text = text.Trim(' ');
  return 1;
}

int CentreWindow(HWND window, HWND reference, BOOL repaint) {
  RECT own{};
  RECT around{};
  GetWindowRect(window, &own);
  GetWindowRect(reference ? reference : GetDesktopWindow(), &around);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // Each half is cut to an integer by itself, so an own width of 101 counts as 50. The result can
  // be negative when the window is larger than its reference.
  const int x = around.left + (around.right - around.left) / 2 - width / 2;
  const int y = around.top + (around.bottom - around.top) / 2 - height / 2;
  MoveWindow(window, x, y, width, height, repaint);
  return 1;
}

HFONT CreateScaledFont(HDC dc, const char* face, int height, int width, int style, bool logical) {
  // The mode, transform and origins changed below belong to the caller's context, and RestoreDC
  // puts them back. The advanced mode must be set first, because world transforms work only in it.
  const int saved = SaveDC(dc);
  SetGraphicsMode(dc, GM_ADVANCED);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  double ppi_x = 96;
  double ppi_y = 96;
  if (logical) {
    ppi_x = GetDeviceCaps(dc, LOGPIXELSX);
    ppi_y = GetDeviceCaps(dc, LOGPIXELSY);
  } else {
    const int size_x = GetDeviceCaps(dc, HORZSIZE);
    const int size_y = GetDeviceCaps(dc, VERTSIZE);
    // HORZSIZE and VERTSIZE are in millimetres, hence the 25.4 per inch: 1920 pixels over 508 mm
    // give 96. A device that reports no size keeps the default of 96, which also avoids a division
    // by zero.
    if (size_x > 0) ppi_x = GetDeviceCaps(dc, HORZRES) * 25.4 / size_x;
    if (size_y > 0) ppi_y = GetDeviceCaps(dc, VERTRES) * 25.4 / size_y;
  }
  // Sizes stay in tenths until the rounding below. A height of 120 at 96 pixels per inch gives 120
  // * 96 / 72 = 160 tenths of a pixel, which become 16 pixels.
  POINT point{static_cast<LONG>(width * ppi_x / 72), static_cast<LONG>(height * ppi_y / 72)};
  DPtoLP(dc, &point, 1);
  LOGFONTA log;
  LONG pixels = RoundHalfUp(std::abs(point.y) * 0.1);
  // The command bar asks for 3.4 points, which would be unreadable.
  if (pixels < kMinReadableFontPixels) pixels = kMinReadableFontPixels;
  // A negative height asks for the height of the characters; a positive one would mean the whole
  // cell with its internal leading.
  log.lfHeight = -pixels;
  log.lfWeight = (style & 1) ? FW_BOLD : FW_DONTCARE;
  log.lfItalic = (style & 2) ? 1 : 0;
  log.lfUnderline = (style & 4) ? 1 : 0;
  log.lfStrikeOut = (style & 8) ? 1 : 0;
  std::strncpy(log.lfFaceName, face ? face : "", sizeof log.lfFaceName - 1);
  HFONT font = CreateFontIndirectA(&log);
  // A width needs the face's natural average width, so the first font is only measured and then
  // replaced. With equal resolutions, width 60 and height 120 halve that average: 8 pixels become
  // 4. The test of point.y keeps the division below from dividing by zero.
  if (font && width != 0 && point.y != 0) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    // A font must not be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(font);
    log.lfWidth = RoundHalfUp(std::abs(point.x) * metrics.tmAveCharWidth /
                              static_cast<double>(std::abs(point.y)));
    font = CreateFontIndirectA(&log);
  }
  RestoreDC(dc, saved);
  return font;
}

int IsValidUserName(const String& text) {
  // The loop runs by length and not to a terminator, so a zero byte inside the text is checked
  // too, and refused.
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const unsigned char c = text.CharAt(i);
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!ok) return 0;
  }
  return 1;
}

String BrowseForFolder(HWND owner, const String& title, const String& initial_folder, UINT flags) {
  // The callback gets only the address of these characters, so this copy has to live until the
  // browser returns.
  const String initial = initial_folder.Normalize('\\');
  char display_name[MAX_PATH] = {};
  BROWSEINFOA info;
  info.hwndOwner = owner ? owner : GetDesktopWindow();
  info.pszDisplayName = display_name;
  info.lpszTitle = title.CStr();
  info.ulFlags = flags;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(initial.CStr());
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (!item) return String();
  char path[MAX_PATH] = {};
  SHGetPathFromIDListA(item, path);
  // The item list belongs to the caller and goes back through the shell's allocator, after the
  // path has been read from it.
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    allocator->Free(item);
    allocator->Release();
  }
  return String(path);
}
