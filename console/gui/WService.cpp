/*
 * Runs a GUI thread with a hidden window and carries calls from other threads to it. Start
 * launches the thread, waits until the window exists and then has Init run there. Each call is
 * sent to the window as WM_USER, and WindowProc hands it to Carry, which serves the built-in codes
 * and leaves the others to Dispatch. Stop sends the uninit code, which destroys the window and so
 * ends the message loop. Two semaphores report the thread's start and end, and atomic flags say
 * whether calls are accepted.
 */
#include "console/gui/WService.h"

#include "foundation/ThreadLib.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/User.h"

using namespace platform::ui;

WService::WService(const char* name) : name_(name) {}

WService::~WService() {
  // The GUI thread must not outlive the object it runs on.
  if (running_.load()) Stop();
}

bool WService::OnGuiThread() const {
  // The running flag is tested too, because ui_thread_ keeps its old id after the thread has
  // ended.
  return running_.load() != 0 && ui_thread_.load() == platform::ui::GetCurrentThreadId();
}

int32_t WService::Start(HINSTANCE instance) {
  if (running_.load()) return 1;
  instance_ = instance;
  running_ = 0;
  stopping_ = 0;
  // Takes up end signals left over from an earlier run; otherwise the next Stop would take one for
  // the end of the new thread.
  while (ended_.Wait(0) == 1) {
  }
  const uint32_t id = ThreadLib::CreateThread(&WService::FrontDeskFunc, this);
  if (id != 0) {
    thread_ = id;
    ThreadLib::SetThreadName(id, kThreadName);
    ThreadLib::ResumeThread(id);
    // Released on success and on failure alike, so this wait does not hang when the window cannot
    // be made; running_ then tells the two apart.
    start_.Wait();
  }
  if (id != 0 && running_.load() && Call(1, kInit) != 0) return 1;
  if (id != 0 && running_.load()) Stop();
  instance_ = nullptr;
  return 0;
}

int32_t WService::Stop() {
  if (!running_.load()) return 1;
  const int32_t result = Call(1, kUninit);
  // The loop ends once the hidden window is gone, whatever Uninit said; its
  // last steps are quick.
  const bool ended = !OnGuiThread() && ended_.Wait(kStopWaitMs) == 1;
  if (result != 0 || ended) {
    running_ = 0;
    stopping_ = 0;
    thread_ = 0;
    window_ = nullptr;
    instance_ = nullptr;
    accelerator_target_ = nullptr;
    modeless_dialog_ = nullptr;
  }
  return result;
}

// From then on CallWords lets only the uninit code through, so the service can still be stopped.
void WService::Suspend() {
  if (running_.load() && !stopping_.load()) Call(1, kSuspend);
}

// The record and the result live on this stack, which works because SendMessageA returns only once
// the call was handled. A 0 can mean a refused call as well as a result of 0.
int32_t WService::CallWords(int32_t count, ArgumentWord* words) {
  if (!running_.load() || count <= 0 || !words) return 0;
  if (stopping_.load() && static_cast<int32_t>(words[0]) != kUninit) return 0;
  HWND window = window_.load();
  if (!window) return 0;
  int32_t result = 0;
  CallRecord call{count, words};
  SendMessageA(window, WM_USER, reinterpret_cast<WPARAM>(&result), reinterpret_cast<LPARAM>(&call));
  return result;
}

int32_t WService::SetFocusView(HWND window, HACCEL table) {
  accelerator_target_ = window;
  accelerators_ = table;
  // A view that takes the focus ends the dialog's claim on key messages; a null window leaves the
  // dialog in place.
  if (window) modeless_dialog_ = nullptr;
  return 1;
}

int32_t WService::SetModelessDialog(HWND dialog) {
  modeless_dialog_ = dialog;
  return 1;
}

int32_t WService::Dispatch(int32_t, ArgumentWord*) { return 1; }
int32_t WService::Init() { return 1; }
int32_t WService::Uninit() { return 1; }

int32_t WService::FrontDeskFunc(void* service) {
  return static_cast<WService*>(service)->RunFrontDesk();
}

int32_t WService::RunFrontDesk() {
  HINSTANCE instance = instance_.load();
  WNDCLASSA wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WService::WindowProc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = name_.CStr();
  const bool registered = RegisterClassA(&wc) != 0;
  HWND window = registered
                    ? CreateWindowExA(WS_EX_LEFT, name_.CStr(), name_.CStr(), WS_OVERLAPPEDWINDOW,
                                      0, 0, 0, 0, nullptr, nullptr, instance, this)
                    : nullptr;
  // Both semaphores are released here as well: Start is waiting on the first, and finds running_
  // at 0.
  if (!window) {
    if (registered) UnregisterClassA(name_.CStr(), instance);
    instance_ = nullptr;
    running_ = 0;
    stopping_ = 0;
    start_.Release();
    ended_.Release();
    return 0;
  }
  window_ = window;
  ui_thread_ = platform::ui::GetCurrentThreadId();
  running_ = 1;
  stopping_ = 0;
  // The window, thread id and flags are set before this release, since Start makes its first call
  // as soon as it wakes.
  start_.Release();

  MSG message;
  // Comparing with 1 ends the loop on WM_QUIT, which gives 0, and also on an error, which gives
  // -1.
  while (GetMessageA(&message, nullptr, 0, 0) == 1) {
    // The dialog comes first, then the accelerators. A message that either has used must not be
    // dispatched again.
    if (modeless_dialog_ && IsDialogMessageA(modeless_dialog_, &message)) continue;
    if (accelerator_target_ && TranslateAcceleratorA(accelerator_target_, accelerators_, &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // The hidden window is already destroyed at this point, which the removal of its class requires.
  UnregisterClassA(name_.CStr(), instance);
  instance_ = nullptr;
  running_ = 0;
  stopping_ = 0;
  // Released last, after the flags are reset, because Stop may go on as soon as it gets this
  // signal.
  ended_.Release();
  return 1;
}

int32_t WService::Carry(const CallRecord& call) {
  const int32_t code = static_cast<int32_t>(call.words[0]);
  switch (code) {
    case kInit:
      return Init();
    case kUninit: {
      const int32_t result = Uninit();
      // The window goes even when Uninit reported failure, so the loop ends in both cases.
      DestroyWindow(window_.load());
      return result;
    }
    case kSuspend:
      stopping_ = 1;
      return 0;
    default:
      // Exceptions from a handler become the result 0 instead of passing through the window
      // procedure. ThreadTerminated is the exception to this and is passed on.
      try {
        return Dispatch(call.count, call.words);
      } catch (const platform::ThreadTerminated&) {
        throw;
      } catch (...) {
        return 0;
      }
  }
}

LRESULT WService::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_DESTROY:
      while (HWND child = platform::ui::GetWindow(window, GW_CHILD)) {
        // If a child cannot be destroyed, the same one would be found again without end, so the
        // loop gives up.
        if (!DestroyWindow(child)) break;
      }
      PostQuitMessage(0);
      return 0;
    case WM_USER: {
      auto* service = reinterpret_cast<WService*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      auto* result = reinterpret_cast<int32_t*>(wparam);
      const auto* call = reinterpret_cast<const CallRecord*>(lparam);
      // The call's result travels through the pointer; the 1 returned below only answers the
      // message.
      if (service && result && call) *result = service->Carry(*call);
      return 1;
    }
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}
