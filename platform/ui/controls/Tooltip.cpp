// The tooltip (TOOLTIPS_CLASSA): a top-level pop-up shown over the screen
// after the mouse rests on one of its tools, hidden when it leaves.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Tooltip.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

// Runs a tooltip window that learns of the mouse from messages its owners relay. A relayed move
// picks the tool under the mouse and starts the show timer; when that fires, Show gets the text,
// measures it and places the window near the cursor. The tip goes away through the pop timer, a
// click, a change of tool or the leave timer. The state keeps the current tool apart from whether
// the tip is visible, so a tip that was dismissed does not return while the mouse stays on the
// same tool.
constexpr UINT_PTR kShowTimer = 1;   // the hover delay
constexpr UINT_PTR kPopTimer = 2;    // the auto-pop time
constexpr UINT_PTR kLeaveTimer = 3;  // watches for the mouse leaving the tool
constexpr UINT kLeaveCheckMs = 100;
constexpr int kMargin = 3;
// The special text value that means "ask the owner when the tip is needed". It is not an address
// and must not be read through.
const LPSTR kCallback = reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1));

// An area that has a tip, identified by hwnd and id together. Its text takes one of three forms: a
// callback, a resource id or a stored string, and SetText resets the other forms when it sets one.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  bool callback = false;
  UINT text_id = 0;  // a string resource of hinst
  std::string text;
  LPARAM lparam = 0;
};

struct TooltipState {
  std::vector<Tool> tools;
  // While false, relayed messages are ignored.
  bool active = true;
  // The delays are in milliseconds. reshow replaces initial when the mouse goes from one tool
  // straight to another with a tip visible.
  int initial = 500;
  int autopop = 5000;
  int reshow = 100;
  // Set as soon as the mouse arrives, so it can name a tool while shown is still false.
  int current = -1;  // the tool under the mouse
  bool shown = false;
  // The text as last obtained. Paint uses this copy and so never has to ask the owner.
  std::string showing;
  HFONT font = nullptr;
  COLORREF back = CLR_DEFAULT;
  COLORREF fore = CLR_DEFAULT;
  // Greater than 0 wraps the text at that width; otherwise the tip is a single line.
  int max_width = -1;
};

int Find(const TooltipState& s, HWND hwnd, UINT_PTR id) {
  for (size_t i = 0; i < s.tools.size(); ++i) {
    if (s.tools[i].hwnd == hwnd && s.tools[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

void SetText(Tool& t, const char* text) {
  t.callback = text == kCallback;
  t.text_id = 0;
  t.text.clear();
  // The callback marker is dealt with before anything reads the pointer. A null text leaves the
  // tool empty, and Show displays no tip for it.
  if (t.callback || text == nullptr) return;
  if (IS_INTRESOURCE(text)) {
    // A pointer value without high bits is a resource number: 105 is kept as id 105 and loaded
    // when the text is needed.
    t.text_id = static_cast<UINT>(reinterpret_cast<uintptr_t>(text));
  } else {
    t.text = text;
  }
}

void ToInfo(const Tool& t, TOOLINFOA* info) {
  info->uFlags = t.flags;
  info->hwnd = t.hwnd;
  info->uId = t.id;
  info->rect = t.rect;
  info->hinst = t.hinst;
  info->lParam = t.lparam;
  if (info->lpszText != nullptr && !t.callback) {
    // The caller's buffer holds at least 80 characters, as Windows assumes.
    size_t n = std::min<size_t>(t.text.size(), 79);
    t.text.copy(info->lpszText, n);
    info->lpszText[n] = '\0';
  } else if (t.callback) {
    info->lpszText = kCallback;
  }
}

std::string ResourceText(HINSTANCE instance, UINT id) {
  char buffer[1024] = "";
  int n = LoadStringA(instance, id, buffer, sizeof buffer);
  // A missing resource gives an empty string. Longer texts are cut to the 1023 characters the
  // buffer can hold.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Finds the text to show. For a callback tool it sends TTN_GETDISPINFO to the tool's window and
// waits for the answer; a toolbar passes that question on to its parent.
std::string TextOf(HWND tip, Tool& t) {
  if (!t.callback) return t.text_id != 0 ? ResourceText(t.hinst, t.text_id) : t.text;
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = tip;
  info.hdr.idFrom = t.id;
  info.hdr.code = TTN_GETDISPINFOA;
  info.hinst = t.hinst;
  info.uFlags = t.flags;
  info.lParam = t.lparam;
  SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
  std::string text;
  // The owner may write into szText or point lpszText at its own text. The structure starts out
  // zeroed, so an untouched answer reads as empty; the last byte is set in case the owner filled
  // the buffer completely.
  if (info.lpszText == nullptr || info.lpszText == info.szText) {
    info.szText[sizeof info.szText - 1] = '\0';
    text = info.szText;
  } else if (info.lpszText == kCallback) {
    text.clear();
  } else if (IS_INTRESOURCE(info.lpszText)) {
    // The module is read from the answer, because the owner may have named a different one than
    // the tool's.
    text = ResourceText(info.hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(info.lpszText)));
  } else {
    text = info.lpszText;
  }
  // With this flag the owner wants its answer kept: the tool becomes a plain text one and is not
  // asked about again.
  if (info.uFlags & TTF_DI_SETITEM) {
    t.callback = false;
    t.text = text;
  }
  return text;
}

void Notify(HWND tip, const Tool& t, UINT code) {
  NMHDR header{tip, t.id, code};
  if (IsWindow(t.hwnd)) SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&header));
}

// Stops a pending show as well as a visible tip. current and the leave timer are kept, so Relay
// still sees the same tool and does not start a new delay.
void Hide(HWND tip, TooltipState& s) {
  KillTimer(tip, kShowTimer);
  KillTimer(tip, kPopTimer);
  if (!s.shown) return;
  // Cleared before the owner is told, so a call back into Hide from its handler stops at the check
  // above.
  s.shown = false;
  ShowWindow(tip, SW_HIDE);
  if (s.current >= 0 && s.current < static_cast<int>(s.tools.size()))
    Notify(tip, s.tools[static_cast<size_t>(s.current)], TTN_POP);
}

SIZE Measure(HWND tip, const TooltipState& s, const std::string& text) {
  HDC dc = GetDC(tip);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  // 4000 is just a generous width for measuring a single line, which DT_CALCRECT then shrinks to
  // the text.
  RECT r{0, 0, s.max_width > 0 ? s.max_width : 4000, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_NOPREFIX | (s.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(tip, dc);
  // Adds the margins, and 2 more pixels in width: a text of 50 by 13 needs a window of 58 by 19.
  return SIZE{r.right + 2 * kMargin + 2, r.bottom + 2 * kMargin};
}

void Show(HWND tip, TooltipState& s) {
  KillTimer(tip, kShowTimer);
  if (s.current < 0 || s.current >= static_cast<int>(s.tools.size())) return;
  Tool& t = s.tools[static_cast<size_t>(s.current)];
  std::string text = TextOf(tip, t);
  // Getting the text may have run the owner's code, which can destroy the tip, so the window is
  // checked again.
  if (text.empty() || !IsWindow(tip)) return;
  s.showing = text;
  SetWindowTextA(tip, text.c_str());
  SIZE size = Measure(tip, s, text);
  POINT at;
  GetCursorPos(&at);
  // Starts below the pointer's tip: a cursor 32 high moves it down by 21.
  at.y += GetSystemMetrics(SM_CYCURSOR) * 2 / 3;
  int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  if (at.x + size.cx > screen_w) at.x = screen_w - size.cx;
  // Without room below, the tip goes above the mouse. On a screen 768 high with the mouse at 729,
  // y is 750; a tip 19 high would end at 769, so it moves to 750 - 19 - 32 = 699.
  if (at.y + size.cy > screen_h) at.y = at.y - size.cy - GetSystemMetrics(SM_CYCURSOR);
  // Checked last, so a tip too large for the screen shows its beginning.
  if (at.x < 0) at.x = 0;
  if (at.y < 0) at.y = 0;
  SetWindowPos(tip, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  s.shown = true;
  InvalidateRect(tip, nullptr, TRUE);
  Notify(tip, t, TTN_SHOW);
  SetTimer(tip, kPopTimer, static_cast<UINT>(s.autopop), nullptr);
}

// The tool of `hwnd` under `pt` (hwnd's client coordinates).
int ToolAt(const TooltipState& s, HWND hwnd, POINT pt) {
  for (size_t i = 0; i < s.tools.size(); ++i) {
    const Tool& t = s.tools[i];
    if (t.flags & TTF_IDISHWND) {
      // Here the id is itself a window handle and the whole window is the tool, so the rectangle
      // plays no part.
      if (reinterpret_cast<HWND>(t.id) == hwnd) return static_cast<int>(i);
      continue;
    }
    if (t.hwnd == hwnd && pt.x >= t.rect.left && pt.x < t.rect.right && pt.y >= t.rect.top &&
        pt.y < t.rect.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// Looks at the real cursor, since nothing is relayed once the mouse is outside the owner. A hidden
// or destroyed owner counts as left, and so does a cursor on another tool.
bool CursorOnCurrent(const TooltipState& s) {
  if (s.current < 0 || s.current >= static_cast<int>(s.tools.size())) return false;
  const Tool& t = s.tools[static_cast<size_t>(s.current)];
  HWND owner = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
  if (!IsWindow(owner) || !IsWindowVisible(owner)) return false;
  POINT pt;
  if (!GetCursorPos(&pt)) return false;
  ScreenToClient(owner, &pt);
  return ToolAt(s, owner, pt) == s.current;
}

void Relay(HWND tip, TooltipState& s, const MSG* m) {
  if (m == nullptr || !s.active) return;
  switch (m->message) {
    case WM_MOUSEMOVE: {
      POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(m->lParam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(m->lParam)))};
      int tool = ToolAt(s, m->hwnd, pt);
      // Moves within one tool neither restart the delay nor bring back a dismissed tip.
      if (tool == s.current) return;
      // Read before Hide clears it. Hide in turn must run before current changes, because it
      // notifies the old tool.
      bool was_shown = s.shown;
      Hide(tip, s);
      s.current = tool;
      if (tool < 0) {
        KillTimer(tip, kLeaveTimer);
        return;
      }
      SetTimer(tip, kShowTimer, static_cast<UINT>(was_shown ? s.reshow : s.initial), nullptr);
      SetTimer(tip, kLeaveTimer, kLeaveCheckMs, nullptr);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // A click ends the tip; the same tool shows again only after the mouse
      // leaves it and comes back.
      Hide(tip, s);
      return;
    default:
      return;
  }
}

void Paint(HWND tip, TooltipState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(tip, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(tip, &rc);
  // CLR_DEFAULT is resolved at each paint, so the tip follows the system colours.
  COLORREF back = s.back == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : s.back;
  COLORREF fore = s.fore == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : s.fore;
  FillSolid(dc, rc, back);
  HBRUSH frame = CreateSolidBrush(fore);
  FrameRect(dc, &rc, frame);
  DeleteObject(frame);
  HGDIOBJ old = SelectObject(dc, ControlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, fore);
  RECT text{rc.left + kMargin + 1, rc.top + kMargin, rc.right - kMargin, rc.bottom - kMargin};
  // The wrapping flags must agree with those in Measure, or the text would not fit the measured
  // window.
  DrawTextA(dc, s.showing.c_str(), static_cast<int>(s.showing.size()), &text,
            DT_NOPREFIX | (s.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER));
  SelectObject(dc, old);
  EndPaint(tip, &ps);
}

LRESULT TooltipProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TooltipState* s = ControlStateFor<TooltipState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case TTM_ADDTOOLA: {
      auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (info == nullptr) return FALSE;
      Tool t;
      t.flags = info->uFlags;
      t.hwnd = info->hwnd;
      t.id = info->uId;
      t.rect = info->rect;
      t.hinst = info->hinst;
      t.lparam = info->lParam;
      SetText(t, info->lpszText);
      int at = Find(*s, t.hwnd, t.id);
      // Adding a tool with a known window and id replaces the old entry in place, so current stays
      // right.
      if (at >= 0) {
        s->tools[static_cast<size_t>(at)] = t;
      } else {
        s->tools.push_back(t);
      }
      return TRUE;
    }
    case TTM_DELTOOLA: {
      auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (info == nullptr) return 0;
      int at = Find(*s, info->hwnd, info->uId);
      if (at < 0) return 0;
      if (at == s->current) {
        // Runs before the erase, while current still names the tool that gets TTN_POP.
        Hide(hwnd, *s);
        s->current = -1;
      } else if (at < s->current) {
        // The later tools move down by one: with current at 3, deleting tool 1 makes it 2.
        --s->current;
      }
      s->tools.erase(s->tools.begin() + at);
      return 0;
    }
    case TTM_NEWTOOLRECTA:
    case TTM_SETTOOLINFOA:
    case TTM_UPDATETIPTEXTA: {
      auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (info == nullptr) return 0;
      int at = Find(*s, info->hwnd, info->uId);
      if (at < 0) return 0;
      Tool& t = s->tools[static_cast<size_t>(at)];
      // The three messages share one path. The rectangle is left alone by a text update, flags and
      // lparam belong to TTM_SETTOOLINFOA, and the text is left alone by a new rectangle.
      if (msg != TTM_UPDATETIPTEXTA) t.rect = info->rect;
      if (msg == TTM_SETTOOLINFOA) {
        t.flags = info->uFlags;
        t.lparam = info->lParam;
      }
      if (msg != TTM_NEWTOOLRECTA) {
        t.hinst = info->hinst;
        SetText(t, info->lpszText);
      }
      return 0;
    }
    case TTM_GETTOOLINFOA:
    case TTM_GETTEXTA: {
      auto* info = reinterpret_cast<TOOLINFOA*>(lparam);
      if (info == nullptr) return FALSE;
      int at = Find(*s, info->hwnd, info->uId);
      if (at < 0) return FALSE;
      const Tool& t = s->tools[static_cast<size_t>(at)];
      if (msg == TTM_GETTEXTA && t.text_id != 0 && info->lpszText != nullptr) {
        std::string text = ResourceText(t.hinst, t.text_id);
        size_t n = std::min<size_t>(text.size(), 79);
        text.copy(info->lpszText, n);
        info->lpszText[n] = '\0';
        return TRUE;
      }
      ToInfo(t, info);
      return TRUE;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(s->tools.size());
    case TTM_GETCURRENTTOOLA: {
      // A tool that is still waiting for its delay does not count as current to callers.
      if (!s->shown || s->current < 0) return FALSE;
      auto* info = reinterpret_cast<TOOLINFOA*>(lparam);
      if (info != nullptr) ToInfo(s->tools[static_cast<size_t>(s->current)], info);
      return TRUE;
    }
    case TTM_RELAYEVENT:
      Relay(hwnd, *s, reinterpret_cast<const MSG*>(lparam));
      return 0;
    case TTM_ACTIVATE:
      s->active = wparam != 0;
      if (!s->active) {
        Hide(hwnd, *s);
        // Forgetting the tool lets the next move after reactivation start a fresh delay.
        s->current = -1;
      }
      return 0;
    case TTM_POP:
      // current stays as it is, so the tip remains away until the mouse enters a tool anew.
      Hide(hwnd, *s);
      return 0;
    case TTM_UPDATE:
      // Goes through Show again, which fetches the text anew, places the tip at the present cursor
      // and restarts the pop timer.
      if (s->shown) Show(hwnd, *s);
      return 0;
    case TTM_SETDELAYTIME: {
      // Read as a signed 16-bit number, so -1 arrives as -1 and selects the default.
      int ms = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam)));
      switch (wparam) {
        case TTDT_INITIAL:
          s->initial = ms < 0 ? 500 : ms;
          break;
        case TTDT_AUTOPOP:
          s->autopop = ms < 0 ? 5000 : ms;
          break;
        case TTDT_RESHOW:
          s->reshow = ms < 0 ? 100 : ms;
          break;
        default:  // TTDT_AUTOMATIC: the others follow the initial delay
          s->initial = ms < 0 ? 500 : ms;
          // Derived from the initial delay: 400 gives 4000 for the auto-pop and 80 for the reshow
          // time.
          s->autopop = s->initial * 10;
          s->reshow = s->initial / 5;
          break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      return wparam == TTDT_AUTOPOP ? s->autopop : wparam == TTDT_RESHOW ? s->reshow : s->initial;
    case TTM_SETTIPBKCOLOR:
      s->back = static_cast<COLORREF>(wparam);
      return 0;
    case TTM_SETTIPTEXTCOLOR:
      s->fore = static_cast<COLORREF>(wparam);
      return 0;
    case TTM_GETTIPBKCOLOR:
      return s->back == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : s->back;
    case TTM_GETTIPTEXTCOLOR:
      return s->fore == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : s->fore;
    case TTM_SETMAXTIPWIDTH: {
      int old = s->max_width;
      s->max_width = static_cast<int>(lparam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return s->max_width;
    case WM_TIMER:
      if (wparam == kShowTimer) {
        Show(hwnd, *s);
      } else if (wparam == kPopTimer) {
        Hide(hwnd, *s);
      } else if (wparam == kLeaveTimer && !CursorOnCurrent(*s)) {
        KillTimer(hwnd, kLeaveTimer);
        Hide(hwnd, *s);
        s->current = -1;
      }
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_NCHITTEST:
      // Lets the mouse through to the window underneath, so the tip does not cut off its own tool
      // when it covers it.
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kShowTimer);
      KillTimer(hwnd, kPopTimer);
      KillTimer(hwnd, kLeaveTimer);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC TooltipWindowProc() { return TooltipProc; }

}  // namespace platform::ui::detail
