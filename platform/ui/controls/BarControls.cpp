// Registers the bar controls' classes (toolbar, tooltip, rebar, status bar,
// animation, IP address, tab) once per process.
#include <mutex>

#include "platform/ui/Animation.h"
#include "platform/ui/IpAddress.h"
#include "platform/ui/Rebar.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Tab.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Tooltip.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

// Registers a window class for each bar control, all with the same extra bytes and arrow cursor,
// and remembers whether every one succeeded. RegisterBarControlClasses runs RegisterAll through a
// once flag, and RegisterAll calls RegisterOne for each class.
bool RegisterOne(const char* name, WNDPROC proc, UINT extra_style) {
  WNDCLASSA wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS | extra_style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = kControlExtraBytes;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

bool RegisterAll() {
  bool ok = true;
  // `&=` does not short-circuit, so the remaining classes are registered even after one fails.
  ok &= RegisterOne(ANIMATE_CLASSA, AnimationWindowProc(), 0);
  ok &= RegisterOne(STATUSCLASSNAMEA, StatusBarWindowProc(), 0);
  ok &= RegisterOne(TOOLBARCLASSNAMEA, ToolbarWindowProc(), 0);
  ok &= RegisterOne(TOOLTIPS_CLASSA, TooltipWindowProc(), CS_SAVEBITS);
  ok &= RegisterOne(REBARCLASSNAMEA, RebarWindowProc(), 0);
  ok &= RegisterOne(WC_IPADDRESSA, IpAddressWindowProc(), 0);
  ok &= RegisterOne(WC_TABCONTROLA, TabWindowProc(), 0);
  return ok;
}

}  // namespace

BOOL RegisterBarControlClasses() {
  static std::once_flag once;
  static bool registered = false;
  // Concurrent callers wait here until the first has finished. Later calls return the stored
  // result, so a failure is not tried again.
  std::call_once(once, [] { registered = RegisterAll(); });
  return registered ? TRUE : FALSE;
}

}  // namespace platform::ui::detail
