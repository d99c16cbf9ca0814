/*
 * Carries out the console's window work on the GUI thread. The public calls pack a code and its
 * arguments into words, which the base class brings to Dispatch on that thread; there the main
 * window, the splash and the wait dialogs are made, messaged and destroyed. Init must register the
 * main window's class before the window can be created, and Uninit takes the windows down before
 * the class. The window handles are atomic, so other threads can read them while the GUI thread
 * changes them.
 */
#include "console/gui/GUIService.h"

#include "console/common/ConsoleHelpers.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/User.h"

using namespace platform::ui;

GUIService::GUIService() : WService("GUIService"), title_(kTitle) {}

// Stopping has to happen here and not be left to the base destructor: by then this part of the
// object is gone, and the virtual call would reach the base Uninit instead of the one below.
GUIService::~GUIService() {
  if (IsRunning()) Stop();
}

HWND GUIService::ShowWaitDialog(int32_t action) {
  HWND dialog = nullptr;
  // The address of a local can travel because the call returns only after the GUI thread has
  // handled it. If the call is refused, the handle stays null.
  Call(3, kShowWaitDialog, action, &dialog);
  return dialog;
}

bool GUIService::PostConnectResult(int32_t result, uint32_t error_codes) {
  HWND main = main_window_.load();
  return main && PostMessageA(main, kConnectResult, error_codes, result) != 0;
}

const char* GUIService::WaitText(int32_t action) {
  switch (action) {
    case 1:
      return "Rebooting the Server...";
    case 2:
      return "Starting the Server...";
    case 3:
      return "Stopping the Server...";
    default:
      return "Processing request...";
  }
}

// The common control classes must exist before a dialog template that uses them is loaded. A
// result of 0 makes Start stop the service again.
int32_t GUIService::Init() {
  INITCOMMONCONTROLSEX controls;
  controls.dwICC = ICC_WIN95_CLASSES | ICC_COOL_CLASSES | ICC_INTERNET_CLASSES;
  InitCommonControlsEx(&controls);
  return RegisterMainWindowClass();
}

int32_t GUIService::Uninit() {
  // The exchange takes the handle and clears it in one step, so a splash is destroyed only by
  // whoever took it out.
  if (HWND splash = splash_.exchange(nullptr)) DestroyWindow(splash);
  // A class cannot go while a window of it is left.
  if (HWND main = main_window_.load()) DestroyWindow(main);
  return UnregisterClassA(title_.CStr(), main_instance_ ? main_instance_ : GetInstance()) ? 1 : 0;
}

// CallWords has already refused a count below 1, so words[0] can be read. Codes with arguments
// check the count before they touch further words.
int32_t GUIService::Dispatch(int32_t count, ArgumentWord* words) {
  const int32_t code = static_cast<int32_t>(words[0]);
  switch (code) {
    case kCreateMainWindow:
      return OnCreateMainWindow();
    case kDestroyMainWindow:
      if (HWND main = main_window_.load()) DestroyWindow(main);
      return 1;
    case kServerDisconnected:
      if (count < 2) return 0;
      // Sent and not posted: the sender waits until the window has handled it, so the text behind
      // the address need only live for the length of the call.
      SendMessageA(main_window_.load(), kServerGone, 0, static_cast<LPARAM>(words[1]));
      return 1;
    case kRefreshStatusBar:
      SendMessageA(main_window_.load(), kStatusBarRefresh, 0, 0);
      return 1;
    case kShowSplash: {
      HWND splash = CreateDialogParamA(GetInstance(), MAKEINTRESOURCEA(kSplashDialog), nullptr,
                                       &GUIService::SplashDialogProc, 0);
      if (!splash) return 0;
      ShowWindow(splash, SW_SHOW);
      UpdateWindow(splash);  // painted now, not only when the thread falls idle
      // A second request replaces the first splash, and the old one goes only after the new one is
      // on the screen.
      if (HWND old = splash_.exchange(splash)) DestroyWindow(old);
      return 1;
    }
    case kCloseSplash:
      // Destroyed, not only hidden: a modeless dialog that is merely ended
      // would stay on the GUI thread for the whole run.
      if (HWND splash = splash_.exchange(nullptr)) DestroyWindow(splash);
      return 1;
    case kShowWaitDialog: {
      if (count < 3) return 0;
      // This word is the address of the caller's handle; it is written even when the creation
      // failed, then with null.
      auto* out = reinterpret_cast<HWND*>(words[2]);
      // The action goes along as the dialog's init parameter, from which WaitDialogProc picks the
      // text.
      HWND dialog = CreateDialogParamA(GetInstance(), MAKEINTRESOURCEA(kWaitDialog), GetWindow(),
                                       &GUIService::WaitDialogProc, static_cast<LPARAM>(words[1]));
      if (dialog) {
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
      }
      if (out) *out = dialog;
      return dialog ? 1 : 0;
    }
    case kCloseWaitDialog:
      if (count < 2 || !words[1]) return 0;
      return DestroyWindow(reinterpret_cast<HWND>(words[1])) ? 1 : 0;
    default:
      return 0;
  }
}

// The title doubles as the class name, so creation and removal of the class must use the same text
// and instance. The instance is kept for that.
int32_t GUIService::RegisterMainWindowClass() {
  main_instance_ = GetInstance();
  WNDCLASSA wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &GUIService::MainWindowProc;
  wc.hInstance = main_instance_;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = title_.CStr();
  return RegisterClassA(&wc) != 0 ? 1 : 0;
}

int32_t GUIService::OnCreateMainWindow() {
  // Asking again while the window exists counts as success and makes no second one.
  if (main_window_.load()) return 1;
  // Passing this object as the creation parameter lets the static window procedure find its way
  // back to it.
  HWND main = CreateWindowExA(0, title_.CStr(), title_.CStr(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 480, nullptr, nullptr, main_instance_, this);
  if (!main) return 0;
  main_window_ = main;
  ShowWindow(main, SW_SHOW);
  UpdateWindow(main);
  return 1;
}

LRESULT GUIService::MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      // Messages that arrive before WM_CREATE find no object here, but they go to the default
      // procedure, which needs none.
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_DESTROY: {
      auto* service = reinterpret_cast<GUIService*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      if (service) {
        // The handle is cleared before the hook runs, so code called from the hook no longer finds
        // a main window. This holds for each way the window can be destroyed, including Uninit.
        service->main_window_ = nullptr;
        if (service->on_destroyed_) service->on_destroyed_();
      }
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

INT_PTR GUIService::SplashDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The picture's own size, whatever the dialog font makes of the
    // template's units.
    if (HWND picture = platform::ui::GetWindow(dialog, GW_CHILD)) {
      RECT picture_rect{};
      GetWindowRect(picture, &picture_rect);
      // The picture's size is the client area wanted; AdjustWindowRectEx adds what the dialog's
      // own styles need for the frame. Position 0, 0 is only provisional.
      RECT frame{0, 0, picture_rect.right - picture_rect.left,
                 picture_rect.bottom - picture_rect.top};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_EXSTYLE)));
      MoveWindow(picture, 0, 0, picture_rect.right - picture_rect.left,
                 picture_rect.bottom - picture_rect.top, FALSE);
      MoveWindow(dialog, 0, 0, frame.right - frame.left, frame.bottom - frame.top, FALSE);
    }
    // Centring uses the window's current size, so it must follow the resizing.
    CentreWindow(dialog, nullptr, FALSE);
    return TRUE;
  }
  return FALSE;
}

INT_PTR GUIService::WaitDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, kWaitText, WaitText(static_cast<int32_t>(lparam)));
    HWND animation = GetDlgItem(dialog, kWaitAnimationControl);
    Animate_Open(animation, MAKEINTRESOURCEA(kWaitAnimation));
    // From frame 0 to the last one, repeated until the dialog is destroyed; the two -1 values mean
    // "last frame" and "without end".
    Animate_Play(animation, 0, static_cast<UINT>(-1), static_cast<UINT>(-1));
    return TRUE;
  }
  return FALSE;
}
