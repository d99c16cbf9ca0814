// WService: a message service that owns one GUI thread. Its FrontDesk is a
// hidden window on that thread; a call into the service is a window message
// (WM_USER) sent to that window, which the GUI thread carries out while the
// caller waits. The GUI thread also runs the message loop of every window
// and dialog made on it, with dialog-key and accelerator translation for
// the windows named by SetFocusView and SetModelessDialog.
//
// Call codes of every WService: 0 Init, 1 Uninit and the end of the GUI
// thread, 2 refuse every later call but 1; any other code goes to Dispatch,
// inside a catch-all (a handler that throws answers 0).
//
// Thread contract: Start, Stop and Suspend are called by the one thread that
// controls the service; Call from any thread: from another thread it blocks
// until the GUI thread has carried the call out (and the caller's own
// windows are served meanwhile), from the GUI thread it runs at once, nested
// in the current message. A call's argument words live in the caller's
// frame and are valid for the call. SetFocusView and SetModelessDialog run
// on the GUI thread. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/MService.h"
#include "foundation/Semaphore.h"
#include "foundation/String.h"
#include "platform/ui/Types.h"

class WService {
 public:
  static constexpr int32_t kInit = 0;
  static constexpr int32_t kUninit = 1;
  static constexpr int32_t kSuspend = 2;

  static constexpr char kThreadName[] = "WService::FrontDeskFunc()";
  // How long Stop waits for the GUI thread to finish its last steps.
  static constexpr int64_t kStopWaitMs = 5000;

  // Not running; `name` is the hidden window's class name and title.
  explicit WService(const char* name);
  WService(const WService&) = delete;
  WService& operator=(const WService&) = delete;
  // Stops a service that still runs.
  virtual ~WService();

  // Starts the GUI thread and runs Init on it: 1 when running (also when it
  // already was), 0 when the thread, the hidden window or Init failed.
  int32_t Start(platform::ui::HINSTANCE instance);
  // Uninit, then the hidden window and the GUI thread end: Uninit's result
  // (1 when not running). Once the thread has ended the service counts as
  // stopped, also when Uninit failed.
  int32_t Stop();
  // From now on only Stop is carried out.
  void Suspend();

  // A call with `count` words, the code first: the call's result; 0 without
  // sending when not running, for a count of 0 or more words than given,
  // and while suspended for every code but 1.
  template <class... Words>
  int32_t Call(int32_t count, int32_t code, Words... words) {
    ArgumentWords<Words...> all{{ToArgumentWord(code), ToArgumentWord(words)...}};
    return all.Hold(count) ? CallWords(count, all.words) : 0;
  }
  int32_t CallWords(int32_t count, ArgumentWord* words);

  // The window whose accelerators the loop translates, and the table; a
  // window given clears the modeless dialog. Returns 1.
  int32_t SetFocusView(platform::ui::HWND window, platform::ui::HACCEL table);
  // The modeless dialog whose keys the loop routes through
  // IsDialogMessageA (none: clear). Returns 1.
  int32_t SetModelessDialog(platform::ui::HWND dialog);

  bool IsRunning() const { return running_.load() != 0; }
  bool IsStopping() const { return stopping_.load() != 0; }
  platform::ui::HWND GetWindow() const { return window_.load(); }
  platform::ui::HINSTANCE GetInstance() const { return instance_.load(); }
  uint32_t GetThreadId() const { return thread_.load(); }
  // True on the GUI thread.
  bool OnGuiThread() const;
  const String& GetName() const { return name_; }

 protected:
  // Runs call codes other than 0, 1 and 2 (words[0] is the code). The base
  // returns 1.
  virtual int32_t Dispatch(int32_t count, ArgumentWord* words);
  virtual int32_t Init();
  virtual int32_t Uninit();

 private:
  struct CallRecord {
    int32_t count;
    ArgumentWord* words;
  };
  static int32_t FrontDeskFunc(void* service);
  static platform::ui::LRESULT WindowProc(platform::ui::HWND window, platform::ui::UINT message,
                                          platform::ui::WPARAM wparam, platform::ui::LPARAM lparam);
  int32_t RunFrontDesk();
  int32_t Carry(const CallRecord& call);

  std::atomic<int32_t> stopping_{0};
  std::atomic<int32_t> running_{0};
  std::atomic<uint32_t> thread_{0};
  std::atomic<uint32_t> ui_thread_{0};  // the layer's id of the GUI thread
  Semaphore start_;
  Semaphore ended_;
  String name_;
  std::atomic<platform::ui::HWND> window_{nullptr};
  std::atomic<platform::ui::HINSTANCE> instance_{nullptr};
  platform::ui::HWND accelerator_target_ = nullptr;
  platform::ui::HWND modeless_dialog_ = nullptr;
  platform::ui::HACCEL accelerators_ = nullptr;
};
