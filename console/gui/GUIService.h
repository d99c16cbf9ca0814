// GUIService: the console's one WService, "GUIService". It owns the main
// window and answers the console's call codes on the GUI thread:
//
//   101 CreateMainWindow      creates, shows and starts the main window
//   102                       destroys the main window
//   103 ServerDisconnected    SendMessageA(main, 3022, 0, the String's address)
//   104 RefreshStatusBar      SendMessageA(main, 3021, 0, 0)
//   105 ShowSplash            creates and shows the splash dialog 155
//   106 CloseSplash           destroys the splash dialog
//   107 ShowWaitDialog        creates and shows the "Please wait..." dialog
//                             167 for an action, owned by the hidden window;
//                             the handle goes to the caller's word
//   108 CloseWaitDialog       destroys such a dialog
// Every other code answers 0. PostConnectResult posts 3020 to the main
// window from any thread without waiting.
//
// The main window here is the frame that the rest of the console's windows
// go in: a top-level window of the class and title "Vantrel Management
// Console" whose destruction ends the application (the on-destroy hook).
//
// Thread contract: as WService; the entries may be called from any thread,
// the window members are used on the GUI thread only. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "console/gui/WService.h"
#include "foundation/String.h"
#include "platform/ui/Types.h"

class GUIService : public WService {
 public:
  static constexpr int32_t kCreateMainWindow = 101;
  static constexpr int32_t kDestroyMainWindow = 102;
  static constexpr int32_t kServerDisconnected = 103;
  static constexpr int32_t kRefreshStatusBar = 104;
  static constexpr int32_t kShowSplash = 105;
  static constexpr int32_t kCloseSplash = 106;
  static constexpr int32_t kShowWaitDialog = 107;
  static constexpr int32_t kCloseWaitDialog = 108;

  // Private messages of the main window.
  static constexpr platform::ui::UINT kConnectResult = 3020;
  static constexpr platform::ui::UINT kStatusBarRefresh = 3021;
  static constexpr platform::ui::UINT kServerGone = 3022;

  // Resources of the dialogs.
  static constexpr int kSplashDialog = 155;
  static constexpr int kSplashBitmap = 120;
  static constexpr int kWaitDialog = 167;
  static constexpr int kWaitAnimationControl = 1063;
  static constexpr int kWaitAnimation = 169;
  static constexpr int kWaitText = 1110;

  static constexpr char kTitle[] = "Vantrel Management Console";

  GUIService();
  ~GUIService() override;

  int32_t CreateMainWindow() { return Call(1, kCreateMainWindow); }
  int32_t ServerDisconnected(const String* name) { return Call(2, kServerDisconnected, name); }
  int32_t RefreshStatusBar() { return Call(1, kRefreshStatusBar); }
  int32_t ShowSplash() { return Call(1, kShowSplash); }
  int32_t CloseSplash() { return Call(1, kCloseSplash); }
  // The dialog's handle, or none.
  platform::ui::HWND ShowWaitDialog(int32_t action);
  int32_t CloseWaitDialog(platform::ui::HWND dialog) { return Call(2, kCloseWaitDialog, dialog); }
  // Posts 3020 (wParam the error codes, lParam the result). True when posted.
  bool PostConnectResult(int32_t result, uint32_t error_codes);

  // Called on the GUI thread when the main window is destroyed (the
  // application's Quit).
  void SetOnMainWindowDestroyed(std::function<void()> hook) { on_destroyed_ = std::move(hook); }

  platform::ui::HWND GetMainWindow() const { return main_window_.load(); }
  platform::ui::HWND GetSplashWindow() const { return splash_.load(); }
  // The server tree's window, once the tree exists; none before.
  platform::ui::HWND GetServerTreeWindow() const { return tree_window_.load(); }
  void SetServerTreeWindow(platform::ui::HWND window) { tree_window_ = window; }
  int32_t GetConnectedServerCount() const { return connected_servers_.load(); }

  // The texts of the "Please wait..." dialog by action.
  static const char* WaitText(int32_t action);

 protected:
  int32_t Dispatch(int32_t count, ArgumentWord* words) override;
  int32_t Init() override;
  int32_t Uninit() override;

 private:
  int32_t OnCreateMainWindow();
  int32_t RegisterMainWindowClass();
  static platform::ui::LRESULT MainWindowProc(platform::ui::HWND window, platform::ui::UINT message,
                                              platform::ui::WPARAM wparam,
                                              platform::ui::LPARAM lparam);
  static platform::ui::INT_PTR SplashDialogProc(platform::ui::HWND dialog,
                                                platform::ui::UINT message,
                                                platform::ui::WPARAM wparam,
                                                platform::ui::LPARAM lparam);
  static platform::ui::INT_PTR WaitDialogProc(platform::ui::HWND dialog, platform::ui::UINT message,
                                              platform::ui::WPARAM wparam,
                                              platform::ui::LPARAM lparam);

  std::atomic<platform::ui::HWND> main_window_{nullptr};
  platform::ui::HINSTANCE main_instance_ = nullptr;
  String title_;
  platform::ui::HACCEL main_accelerators_ = nullptr;
  std::atomic<platform::ui::HWND> splash_{nullptr};
  std::atomic<platform::ui::HWND> tree_window_{nullptr};
  std::atomic<int32_t> connected_servers_{0};
  std::function<void()> on_destroyed_;
};
