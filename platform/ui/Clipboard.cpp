/*
 * Implements the CF_TEXT clipboard calls on top of the current host, which holds the text itself.
 * One process-wide state records which thread has the clipboard open and keeps the last text
 * handed out. Setting, getting and emptying need an earlier OpenClipboard on the same thread;
 * asking whether text is available does not.
 */
#include "platform/ui/Clipboard.h"

#include <mutex>
#include <string>

#include "platform/ui/Host.h"
#include "platform/ui/User.h"

namespace platform::ui {

namespace {

// Who has the clipboard open, and the copy GetClipboardData handed out.
struct ClipboardState {
  std::mutex lock;
  DWORD opener = 0;  // the layer's thread id; 0 when closed
  HWND owner = nullptr;
  std::string taken;
  bool has_taken = false;
};

ClipboardState& State() {
  static ClipboardState state;
  return state;
}

// Call with s.lock held, since opener is shared between threads.
bool OpenedByCaller(ClipboardState& s) { return s.opener != 0 && s.opener == GetCurrentThreadId(); }

}  // namespace

BOOL OpenClipboard(HWND owner) {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  DWORD me = GetCurrentThreadId();
  // The same thread may open again, but opens are not counted: after two opens, one CloseClipboard
  // sets opener to 0.
  if (s.opener != 0 && s.opener != me) return FALSE;
  s.opener = me;
  s.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!OpenedByCaller(s)) return FALSE;
  s.opener = 0;
  s.taken.clear();
  s.has_taken = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = State();
  {
    // The guard ends before the host call, so a host that re-enters these functions cannot
    // deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenedByCaller(s)) return FALSE;
    s.taken.clear();
    s.has_taken = false;
  }
  detail::CurrentHost().EmptyClipboard();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (format != CF_TEXT || data == nullptr) return nullptr;
  ClipboardState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenedByCaller(s)) return nullptr;
  }
  detail::CurrentHost().SetClipboardText(std::string(static_cast<const char*>(data)));
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (format != CF_TEXT) return nullptr;
  ClipboardState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!OpenedByCaller(s)) return nullptr;
  }
  std::string text;
  // On failure the copy from an earlier call stays intact.
  if (!detail::CurrentHost().GetClipboardText(&text)) return nullptr;
  std::lock_guard<std::mutex> guard(s.lock);
  s.taken = std::move(text);
  s.has_taken = true;
  // Points into s.taken, so the next successful call invalidates it; callers must only read
  // through it.
  return const_cast<char*>(s.taken.c_str());
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT) return FALSE;
  return detail::CurrentHost().HasClipboardText() ? TRUE : FALSE;
}

}  // namespace platform::ui
