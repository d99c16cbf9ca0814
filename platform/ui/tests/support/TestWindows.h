// Windows for the window core's tests: a class whose procedure hands every
// message to a per-window handler and records what it was sent.
//
// Thread contract: the log is safe from any thread; a handler runs on its
// window's thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/User.h"

namespace platform::ui::testsupport {

// What the windows were sent, as "name:MESSAGE" lines.
class MessageLog {
 public:
  void Add(const std::string& line);
  std::vector<std::string> Lines();
  void Clear();
  // The lines that mention one of `messages` ("WM_SIZE", ...), in order.
  std::vector<std::string> Only(const std::vector<std::string>& messages);

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Handles one message; nullopt leaves it to DefWindowProcA.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// A window's test state: its name in the log, the log and its handler.
struct TestWindow {
  std::string name;
  MessageLog* log = nullptr;
  Handler handler;
};

// The test class "VantrelTestWindow" (CS_DBLCLKS, COLOR_WINDOW background,
// 3 pointer-sized extra words); registered once.
inline constexpr const char* kTestClass = "VantrelTestWindow";
void RegisterTestClass();

// Creates a window of the test class with `state` as its creation
// parameter (kept in GWL_USERDATA from WM_NCCREATE on).
HWND MakeWindow(TestWindow* state, DWORD style, int x, int y, int width, int height,
                HWND parent = nullptr, int id = 0, DWORD ex_style = 0);

// The name of a message as logged ("WM_SIZE", or its number).
std::string MessageName(UINT msg);

}  // namespace platform::ui::testsupport
