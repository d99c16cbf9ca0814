// Registers the standard control classes once per process and hooks the
// window scroll bars and the default WM_CTLCOLOR* answers into the core.
#include <mutex>

#include "platform/ui/Layer.h"
#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui {

namespace {

bool RegisterOne(const char* name, WNDPROC proc, LPCSTR cursor, UINT extra_style) {
  WNDCLASSA wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS | extra_style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = detail::kControlExtraBytes;
  wc.hCursor = LoadCursorA(nullptr, cursor);
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

bool RegisterAll() {
  using namespace detail;
  bool ok = true;
  ok &= RegisterOne(WC_BUTTONA, ButtonWindowProc(), IDC_ARROW, 0);
  ok &= RegisterOne(WC_STATICA, StaticWindowProc(), IDC_ARROW, 0);
  ok &= RegisterOne(WC_EDITA, EditWindowProc(), IDC_IBEAM, 0);
  ok &= RegisterOne(WC_LISTBOXA, ListBoxWindowProc(), IDC_ARROW, 0);
  ok &= RegisterOne(WC_COMBOBOXA, ComboBoxWindowProc(), IDC_ARROW, 0);
  ok &= RegisterOne(WC_COMBOLBOXA, ComboListWindowProc(), IDC_ARROW, CS_SAVEBITS);
  ok &= RegisterOne(WC_SCROLLBARA, ScrollBarWindowProc(), IDC_ARROW, 0);
  ok &= RegisterOne(PROGRESS_CLASSA, ProgressBarWindowProc(), IDC_ARROW, 0);
  InstallWindowScrollBars();
  AddDefaultMessageHook(CtlColorDefaultHook);
  return ok;
}

}  // namespace

namespace detail {

BOOL RegisterStandardControlClasses() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] { registered = RegisterAll(); });
  return registered ? TRUE : FALSE;
}

}  // namespace detail

BOOL RegisterStandardControls() {
  // The layer's start registers the classes (through the function above);
  // a caller before that start runs it, and never inside it.
  detail::EnsureLayerReady();
  return detail::RegisterStandardControlClasses();
}

}  // namespace platform::ui
