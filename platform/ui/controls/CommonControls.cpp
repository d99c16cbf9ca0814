// Registers the common control classes once per process. InitCommonControls
// and InitCommonControlsEx only make sure the layer's start (which registers
// them) has run.
#include "platform/ui/controls/CommonControls.h"

#include <mutex>

#include "platform/ui/Layer.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui {

namespace {

bool RegisterOne(const char* name, WNDPROC proc) {
  WNDCLASSA wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = detail::kControlExtraBytes;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

bool RegisterAll() {
  bool ok = true;
  if (WNDPROC tree = detail::TreeViewWindowProc()) ok &= RegisterOne(WC_TREEVIEWA, tree);
  if (WNDPROC list = detail::ListViewWindowProc()) ok &= RegisterOne(WC_LISTVIEWA, list);
  ok &= detail::RegisterBarControlClasses() != FALSE;
  return ok;
}

}  // namespace

namespace detail {

BOOL RegisterCommonControlClasses() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] { registered = RegisterAll(); });
  return registered ? TRUE : FALSE;
}

}  // namespace detail

BOOL RegisterCommonControls() {
  // The layer's start registers the classes; a caller before that start
  // runs it, and never inside it.
  detail::EnsureLayerReady();
  return detail::RegisterCommonControlClasses();
}

void InitCommonControls() { RegisterCommonControls(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  return RegisterCommonControls();
}

}  // namespace platform::ui
