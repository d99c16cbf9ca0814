// The headless host: top-level windows are shown nowhere but in their
// surfaces, which tests read (SnapshotWindow, the test driver). The screen is
// 1024 x 768; the clipboard is the process's own.
#include <mutex>
#include <string>

#include "platform/ui/Host.h"

namespace platform::ui::detail {

namespace {

class HeadlessHost : public Host {
 public:
  const char* Name() const override { return "headless"; }
  SIZE ScreenSize() const override { return SIZE{1024, 768}; }
  void TopLevelCreated(HWND, const TopLevelInfo&) override {}
  void TopLevelDestroyed(HWND) override {}
  void TopLevelShown(HWND, bool) override {}
  void TopLevelMoved(HWND, const RECT&) override {}
  void TopLevelRaised(HWND) override {}
  void TopLevelTitleChanged(HWND, const std::string&) override {}
  void SurfaceChanged(HWND, const RECT&) override {}
  void SetCursorShape(CursorShape) override {}
  void ClipPointer(const RECT*) override {}

  void SetClipboardText(const std::string& text) override {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
    has_text_ = true;
  }
  bool GetClipboardText(std::string* text) override {
    std::lock_guard lock(mutex_);
    if (!has_text_) return false;
    *text = clipboard_;
    return true;
  }
  bool HasClipboardText() override {
    std::lock_guard lock(mutex_);
    return has_text_;
  }
  void EmptyClipboard() override {
    std::lock_guard lock(mutex_);
    clipboard_.clear();
    has_text_ = false;
  }

 private:
  std::mutex mutex_;
  std::string clipboard_;
  bool has_text_ = false;
};

}  // namespace

std::unique_ptr<Host> MakeHeadlessHost() { return std::make_unique<HeadlessHost>(); }

}  // namespace platform::ui::detail
