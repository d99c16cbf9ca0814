// The toolbar (TOOLBARCLASSNAMEA): one row of buttons laid out from the left,
// drawn flat or raised, with pictures from its image lists, labels from its
// string list, drop-down arrows and a tooltip window of its own.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Toolbar.h"
#include "platform/ui/Tooltip.h"
#include "platform/ui/controls/BarCommon.h"
#include "platform/ui/controls/ControlCommon.h"

namespace platform::ui::detail {

namespace {

// Runs a toolbar window from its window procedure: messages edit a list of buttons, and painting,
// hit testing and tooltip rectangles are derived from that list. No positions are stored; ItemRect
// adds up the widths afresh whenever a rectangle is needed, so the picture and the mouse agree.
// Code that changes widths, commands or visibility has to end in Changed, or the tooltip keeps old
// rectangles and ids. A press records the button and takes the capture, and a release over the
// same button becomes WM_COMMAND to the notify window. Mouse messages are also relayed to the
// tooltip, whose questions come back as WM_NOTIFY and are passed on.
constexpr int kSeparatorWidth = 8;
constexpr int kArrowWidth = 14;  // the drop-down arrow's part of a button
constexpr int kPadX = 7;         // picture to button edges, both sides together
constexpr int kPadY = 6;
constexpr UINT_PTR kLeaveTimer = 1;  // watches for the mouse leaving a hot button
constexpr UINT kLeaveCheckMs = 100;

// One entry of the row, separators included. The command is both the WM_COMMAND id and the id of
// the button's tooltip tool.
struct Button {
  // Index into the image lists, where a negative value draws no picture. For a separator it is the
  // width in pixels instead.
  int image = 0;
  int command = 0;
  BYTE state = 0;
  BYTE style = 0;
  DWORD_PTR data = 0;
  // Index into ToolbarState::strings, or -1 for none. A non-empty text takes precedence over it.
  INT_PTR string = -1;
  std::string text;  // a text given by pointer (iString not an index)
  int width = 0;     // TBIF_SIZE; 0: the standard width
};

// Everything one toolbar window remembers between messages. Fonts and image lists are held as
// plain handles, which this code never destroys.
struct ToolbarState {
  std::vector<Button> buttons;
  std::vector<std::string> strings;
  // The three lists share one numbering: Button::image picks the same index from whichever list
  // suits the button's state.
  HIMAGELIST images = nullptr;
  HIMAGELIST hot_images = nullptr;
  HIMAGELIST disabled_images = nullptr;
  SIZE bitmap{16, 15};
  SIZE button{0, 0};  // TB_SETBUTTONSIZE; 0: from the pictures and labels
  int min_width = 0;
  // Upper limit for a computed width; 0 means no limit.
  int max_width = 0;
  // 0 hides the labels, 1 keeps them on one line, and more than 1 wraps them by words in space for
  // two lines.
  int text_rows = 1;
  DWORD ex_style = 0;
  UINT struct_size = sizeof(TBBUTTON);
  HWND notify = nullptr;  // where notifications go: the parent at creation
  HWND tooltip = nullptr;
  std::vector<UINT_PTR> tool_ids;  // the tools this toolbar gave its tooltip
  HFONT font = nullptr;
  // Indexes into buttons, -1 for none. They go stale when the list shrinks, so TB_DELETEBUTTON
  // resets both.
  int hot = -1;
  int pressed = -1;
  // Tells a press of the drop-down arrow from a press of the button face; set while DropDown waits
  // for the parent.
  bool pressed_arrow = false;
};

HFONT FontOf(const ToolbarState& s) { return ControlFont(s.font); }

// The button's own text comes first, then its string index if that is in range, else null. The
// pointer leads into the state, so it must not be kept across a change to the buttons or strings.
const std::string* LabelOf(const ToolbarState& s, const Button& b) {
  if (!b.text.empty()) return &b.text;
  if (b.string >= 0 && static_cast<size_t>(b.string) < s.strings.size())
    return &s.strings[static_cast<size_t>(b.string)];
  return nullptr;
}

// One label anywhere is enough, because the whole row shares one height. Hidden buttons count as
// well.
bool HasLabels(const ToolbarState& s) {
  if (s.text_rows <= 0) return false;
  for (const Button& b : s.buttons) {
    if (LabelOf(s, b) != nullptr) return true;
  }
  return false;
}

int TextHeight(HWND hwnd, const ToolbarState& s) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, FontOf(s));
  int h = LineHeight(dc);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return h;
}

// The standard button's size: TB_SETBUTTONSIZE's, else the pictures' (and
// the labels') size with the edges.
SIZE ButtonSize(HWND hwnd, const ToolbarState& s) {
  // A part of TB_SETBUTTONSIZE that is 0 is worked out here, each dimension on its own. With the
  // default 16 by 15 picture and no labels the result is 16 + 7 = 23 wide and 15 + 6 + 1 = 22
  // high.
  SIZE size = s.button;
  bool labels = HasLabels(s);
  if (size.cx <= 0) {
    size.cx = s.bitmap.cx + kPadX;
    if (labels) {
      HDC dc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(dc, FontOf(s));
      // The widest label sets the width for the whole row, with 6 pixels added around the text.
      for (const Button& b : s.buttons) {
        if (const std::string* t = LabelOf(s, b))
          size.cx = std::max(size.cx, TextWidth(dc, t->c_str(), t->size()) + 6);
      }
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
    }
    // The upper limit applies to a computed width and not to one given by TB_SETBUTTONSIZE.
    if (s.max_width > 0) size.cx = std::min(size.cx, s.max_width);
  }
  if (size.cy <= 0) {
    size.cy = s.bitmap.cy + kPadY + 1;
    // Room for at most two lines is reserved, however many rows were asked for. With a line height
    // of 13, a 22 pixel button grows to 35 for one row and 48 for more.
    if (labels) size.cy += TextHeight(hwnd, s) * (s.text_rows > 1 ? 2 : 1);
  }
  // Applied last, so the minimum wins over both the maximum and an explicit button size.
  size.cx = std::max(size.cx, static_cast<LONG>(s.min_width));
  return size;
}

// A whole-drop-down button has its arrow in any case; a plain drop-down button needs the extended
// style too. WidthOf and PaintButton both ask here, so the space reserved and the arrow drawn stay
// in step.
bool DrawsArrow(const ToolbarState& s, const Button& b) {
  return (b.style & BTNS_WHOLEDROPDOWN) ||
         ((b.style & BTNS_DROPDOWN) && (s.ex_style & TBSTYLE_EX_DRAWDDARROWS));
}

int WidthOf(HWND hwnd, const ToolbarState& s, const Button& b, SIZE standard) {
  // Tested before the separator case, so a hidden separator takes no room either.
  if (b.state & TBSTATE_HIDDEN) return 0;
  if (b.style & BTNS_SEP) return b.image > 0 ? b.image : kSeparatorWidth;
  // A width set through TBIF_SIZE replaces the standard one and is not held to the minimum or
  // maximum.
  int w = b.width > 0 ? b.width : static_cast<int>(standard.cx);
  if (DrawsArrow(s, b)) w += kArrowWidth;
  (void)hwnd;
  return w;
}

// Adds up the widths to the left of the button. With a standard width of 23, a plain button, a
// default separator and a button with an arrow lie at 0 to 23, 23 to 31 and 31 to 68. The index
// must be below buttons.size().
RECT ItemRect(HWND hwnd, const ToolbarState& s, size_t index) {
  SIZE standard = ButtonSize(hwnd, s);
  int x = 0;
  for (size_t i = 0; i < index; ++i) x += WidthOf(hwnd, s, s.buttons[i], standard);
  int w = WidthOf(hwnd, s, s.buttons[index], standard);
  return RECT{x, 0, x + w, static_cast<LONG>(standard.cy)};
}

int HitTest(HWND hwnd, const ToolbarState& s, POINT pt) {
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    RECT r = ItemRect(hwnd, s, i);
    // Right and bottom edges are outside, so neighbours never both claim a pixel, and a hidden
    // button with zero width is never hit. Separators are hit, and callers must sort them out.
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// Separators are passed over, since their command does not name a button. When two buttons share a
// command, the first one is found.
int IndexOfCommand(const ToolbarState& s, int command) {
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    if (!(s.buttons[i].style & BTNS_SEP) && s.buttons[i].command == command)
      return static_cast<int>(i);
  }
  return -1;
}

// The test for whether a button may be hot or pressed.
bool Usable(const Button& b) {
  return !(b.style & BTNS_SEP) && (b.state & TBSTATE_ENABLED) && !(b.state & TBSTATE_HIDDEN);
}

// The three rows run from cx - 2 to cx + 3, cx - 1 to cx + 2, and cx to cx + 1, so they narrow
// from 5 pixels to 1.
void DrawArrowGlyph(HDC dc, int cx, int cy, COLORREF color) {
  // A small solid triangle pointing down, 5 pixels wide.
  for (int row = 0; row < 3; ++row)
    DrawLine(dc, cx - 2 + row, cy + row, cx + 3 - row, cy + row, color);
}

void PaintButton(HWND hwnd, HDC dc, ToolbarState& s, size_t i) {
  const Button& b = s.buttons[i];
  if (b.state & TBSTATE_HIDDEN) return;
  RECT r = ItemRect(hwnd, s, i);
  bool flat = (WindowStyle(hwnd) & TBSTYLE_FLAT) != 0;
  if (b.style & BTNS_SEP) {
    if (flat) {
      // An etched line: shadow on the left, highlight on the right. A separator from 23 to 31 gets
      // them at 26 and 27. On a raised toolbar it stays a plain gap.
      int x = (r.left + r.right) / 2 - 1;
      DrawLine(dc, x, r.top + 2, x, r.bottom - 2, GetSysColor(COLOR_3DSHADOW));
      DrawLine(dc, x + 1, r.top + 2, x + 1, r.bottom - 2, GetSysColor(COLOR_3DHIGHLIGHT));
    }
    return;
  }
  bool enabled = (b.state & TBSTATE_ENABLED) != 0;
  // A disabled button is never drawn hot, even if s.hot still points at it.
  bool hot = enabled && static_cast<int>(i) == s.hot;
  // The sunken look comes from a mouse press on the face or from the state bits the program sets.
  // An arrow press is kept apart, so that it sinks the arrow alone on a split button.
  bool down = (static_cast<int>(i) == s.pressed && !s.pressed_arrow) ||
              (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED));
  bool arrow_down = static_cast<int>(i) == s.pressed && s.pressed_arrow;
  // A split button has its own edge around face and arrow. A whole-drop-down button has an arrow
  // too but is framed as one piece.
  bool split = (b.style & BTNS_DROPDOWN) && (s.ex_style & TBSTYLE_EX_DRAWDDARROWS) &&
               !(b.style & BTNS_WHOLEDROPDOWN);
  RECT face = r;
  if (DrawsArrow(s, b)) face.right -= kArrowWidth;
  RECT whole = r;
  // Empty when no arrow is drawn, because face.right is then still r.right.
  RECT arrow = {face.right, r.top, r.right, r.bottom};
  if (b.state & TBSTATE_CHECKED && !hot) {
    FillSolid(dc, split ? face : whole, GetSysColor(COLOR_3DHIGHLIGHT));
  }
  if (down || arrow_down) {
    RECT e = split ? face : whole;
    if (down) DrawEdge(dc, &e, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
    if (split) {
      RECT a = arrow;
      DrawEdge(dc, &a, arrow_down ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    // While the arrow alone is pressed, the face is drawn raised beside it, so the two parts
    // remain distinguishable.
    if (!down && split) {
      RECT f = face;
      DrawEdge(dc, &f, BDR_RAISEDINNER, BF_RECT);
    }
  } else if (hot || !flat) {
    // A flat button shows an edge only when it is hot or down; a raised one has an edge all the
    // time.
    RECT e = split ? face : whole;
    DrawEdge(dc, &e, flat ? BDR_RAISEDINNER : EDGE_RAISED, BF_RECT);
    if (split) {
      RECT a = arrow;
      DrawEdge(dc, &a, flat ? BDR_RAISEDINNER : EDGE_RAISED, BF_RECT);
    }
  }
  // Picture and label move one pixel right and down while the button is down. The arrow has its
  // own offset further on.
  int shift = down ? 1 : 0;
  const std::string* label = s.text_rows > 0 ? LabelOf(s, b) : nullptr;
  bool list = (WindowStyle(hwnd) & TBSTYLE_LIST) != 0;
  // List style puts the picture at the left with the label beside it; otherwise it is centred in
  // the face without the arrow part. For a 23 pixel face and a 16 pixel picture that is (23 - 16)
  // / 2 = 3 pixels in.
  int ix = list ? face.left + 3 : face.left + (face.right - face.left - s.bitmap.cx) / 2;
  int iy = (label != nullptr && !list) ? face.top + 3
                                       : face.top + (face.bottom - face.top - s.bitmap.cy) / 2;
  HIMAGELIST list_to_use = s.images;
  // hot implies enabled, so at most one of these two replacements takes effect. Without a special
  // list the normal pictures stay in use.
  if (hot && s.hot_images != nullptr) list_to_use = s.hot_images;
  if (!enabled && s.disabled_images != nullptr) list_to_use = s.disabled_images;
  if (list_to_use != nullptr && b.image >= 0) {
    if (!enabled && s.disabled_images == nullptr) {
      // With no disabled pictures, the normal one is blended half and half with the face colour so
      // that it looks faded.
      ImageList_DrawEx(list_to_use, b.image, dc, ix + shift, iy + shift, 0, 0, CLR_NONE,
                       GetSysColor(COLOR_3DFACE), ILD_TRANSPARENT | ILD_BLEND50);
    } else {
      ImageList_Draw(list_to_use, b.image, dc, ix + shift, iy + shift, ILD_TRANSPARENT);
    }
  }
  if (label != nullptr && !label->empty()) {
    // The label takes what the picture leaves: to its right in list style, below it otherwise.
    // Text that does not fit ends in an ellipsis.
    RECT t = list ? RECT{ix + s.bitmap.cx + 3, face.top, face.right - 2, face.bottom}
                  : RECT{face.left + 2, iy + s.bitmap.cy + 1, face.right - 2, face.bottom - 2};
    t.left += shift;
    t.right += shift;
    t.top += shift;
    t.bottom += shift;
    UINT format = list ? DT_LEFT | DT_SINGLELINE | DT_VCENTER
                       : (s.text_rows > 1 ? DT_CENTER | DT_WORDBREAK : DT_CENTER | DT_SINGLELINE);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawControlText(dc, *label, t, format | DT_END_ELLIPSIS, enabled);
  }
  if (DrawsArrow(s, b)) {
    COLORREF c = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    int as = arrow_down ? 1 : 0;
    DrawArrowGlyph(dc, (arrow.left + arrow.right) / 2 - 1 + as,
                   (arrow.top + arrow.bottom) / 2 - 1 + as, c);
  }
}

void Paint(HWND hwnd, ToolbarState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // Fills the whole client area, because WM_ERASEBKGND reports the background as done and nothing
  // else clears it.
  FillSolid(dc, rc, GetSysColor(COLOR_3DFACE));
  if (!(WindowStyle(hwnd) & CCS_NODIVIDER)) {
    DrawLine(dc, 0, 0, rc.right, 0, GetSysColor(COLOR_3DSHADOW));
    DrawLine(dc, 0, 1, rc.right, 1, GetSysColor(COLOR_3DHIGHLIGHT));
  }
  // Selected once for the whole row, since PaintButton draws labels with whatever font the DC
  // holds. The old font goes back before EndPaint.
  HGDIOBJ old = SelectObject(dc, FontOf(s));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < s.buttons.size(); ++i) PaintButton(hwnd, dc, s, i);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Moves the hot mark and keeps the leave timer running while there is one. Raised toolbars have no
// hot button, and a separator, disabled or hidden button counts as none. A non-negative index must
// lie inside the list, because it is used before any range check.
void SetHot(HWND hwnd, ToolbarState& s, int hot) {
  if (!(WindowStyle(hwnd) & TBSTYLE_FLAT)) hot = -1;
  if (hot >= 0 && !Usable(s.buttons[static_cast<size_t>(hot)])) hot = -1;
  // Stops here when nothing changes, so mouse moves within one button cause no repaint.
  if (hot == s.hot) return;
  s.hot = hot;
  InvalidateRect(hwnd, nullptr, FALSE);
  if (hot >= 0) {
    // Once the mouse is outside, no more WM_MOUSEMOVE arrives, so a timer has to look for the
    // cursor.
    SetTimer(hwnd, kLeaveTimer, kLeaveCheckMs, nullptr);
  } else {
    KillTimer(hwnd, kLeaveTimer);
  }
}

// Asks for the real cursor position instead of relying on the last mouse message. If the position
// cannot be read, the mouse counts as outside.
bool CursorInside(HWND hwnd) {
  POINT pt;
  if (!GetCursorPos(&pt)) return false;
  ScreenToClient(hwnd, &pt);
  RECT rc;
  GetClientRect(hwnd, &rc);
  return pt.x >= 0 && pt.y >= 0 && pt.x < rc.right && pt.y < rc.bottom;
}

void FillNotify(const ToolbarState& s, size_t i, NMTOOLBARA* nm, RECT r) {
  const Button& b = s.buttons[i];
  nm->iItem = b.command;
  // A text that was given by pointer is not passed on: such a button has string -1, and pszText
  // stays null.
  nm->tbButton = TBBUTTON{b.image, b.command, b.state, b.style, {}, b.data, b.string};
  nm->cchText = 0;
  nm->pszText = nullptr;
  nm->rcButton = r;
}

// The header must be the first member of the caller's structure, as its address is what the parent
// receives as lparam. Without a notify window the answer is 0, which DropDown takes as no request
// for a press.
LRESULT Notify(HWND hwnd, ToolbarState& s, NMHDR* header, UINT code) {
  header->hwndFrom = hwnd;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header->code = code;
  if (s.notify == nullptr) return 0;
  return SendMessageA(s.notify, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// A press on a drop-down part: TBN_DROPDOWN inside the press; true when the
// parent asked to treat it as a press of the button.
bool DropDown(HWND hwnd, ToolbarState& s, size_t i) {
  s.pressed = static_cast<int>(i);
  s.pressed_arrow = true;
  InvalidateRect(hwnd, nullptr, FALSE);
  // Paints at once, because the parent may run a whole menu before the notification returns and
  // the arrow should look pressed meanwhile.
  UpdateWindow(hwnd);
  NMTOOLBARA nm{};
  FillNotify(s, i, &nm, ItemRect(hwnd, s, i));
  LRESULT answer = Notify(hwnd, s, &nm.hdr, TBN_DROPDOWN);
  // The parent's handler may have destroyed the toolbar, so the window is checked before s is used
  // again.
  if (!IsWindow(hwnd)) return false;
  s.pressed = -1;
  s.pressed_arrow = false;
  InvalidateRect(hwnd, nullptr, FALSE);
  return answer == TBDDRET_TREATPRESSED;
}

void PopTip(const ToolbarState& s) {
  if (s.tooltip != nullptr) SendMessageA(s.tooltip, TTM_POP, 0, 0);
}

// Rebuilds the message as a MSG for the tooltip, which matches hwnd against its tools' windows.
// The time and pt fields stay zero.
void Relay(HWND hwnd, const ToolbarState& s, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (s.tooltip == nullptr) return;
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  SendMessageA(s.tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// Keeps the tooltip's tools (one per button, uId the command) on the buttons.
void SyncTools(HWND hwnd, ToolbarState& s) {
  if (s.tooltip == nullptr) return;
  // The old tools are removed by the ids recorded when they were added, because the buttons may
  // have gone or have new commands by now.
  for (UINT_PTR id : s.tool_ids) {
    TOOLINFOA ti{};
    ti.hwnd = hwnd;
    ti.uId = id;
    SendMessageA(s.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
  s.tool_ids.clear();
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    const Button& b = s.buttons[i];
    if (b.style & BTNS_SEP) continue;
    TOOLINFOA ti{};
    ti.hwnd = hwnd;
    ti.uId = static_cast<UINT_PTR>(b.command);
    // A hidden button still gets a tool, but its rectangle has no width, so the mouse cannot hit
    // it.
    ti.rect = ItemRect(hwnd, s, i);
    ti.lpszText = reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1));  // ask the parent
    SendMessageA(s.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    s.tool_ids.push_back(ti.uId);
  }
}

// The common ending for changes to the layout or the commands: tools first, then a repaint. A
// change of looks alone needs just the repaint.
void Changed(HWND hwnd, ToolbarState& s) {
  SyncTools(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void AddStrings(ToolbarState& s, const char* block) {
  // Texts each ended by a zero byte, the block by a further zero byte.
  while (block != nullptr && *block != '\0') {
    // The strings are copied and appended, so earlier indexes stay valid. "Cut\0Copy\0\0" adds
    // two: the step after "Cut" is 4 bytes, after "Copy" 5, and the zero found there ends the
    // loop.
    s.strings.emplace_back(block);
    block += s.strings.back().size() + 1;
  }
}

// Turns the caller's structure into a Button. Text given by pointer is copied, so the caller need
// not keep its buffer.
Button FromTb(const TBBUTTON& tb) {
  Button b;
  b.image = tb.iBitmap;
  b.command = tb.idCommand;
  b.state = tb.fsState;
  b.style = tb.fsStyle;
  b.data = tb.dwData;
  b.string = tb.iString;
  // An iString that is not a small index is a pointer to the button's text.
  if (tb.iString != -1 && (static_cast<uintptr_t>(tb.iString) >> 16) != 0) {
    b.text = reinterpret_cast<const char*>(tb.iString);
    b.string = -1;
  }
  return b;
}

LRESULT GetInfo(const ToolbarState& s, int index, TBBUTTONINFOA* info) {
  // -1 means failure because 0 is a valid index and so a valid success value.
  if (info == nullptr || index < 0 || static_cast<size_t>(index) >= s.buttons.size()) return -1;
  const Button& b = s.buttons[static_cast<size_t>(index)];
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
  if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
  if (info->dwMask & TBIF_STATE) info->fsState = b.state;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
  if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
  if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(b.width);
  if ((info->dwMask & TBIF_TEXT) && info->pszText != nullptr && info->cchText > 0) {
    std::string text = b.text;
    if (text.empty() && b.string >= 0 && static_cast<size_t>(b.string) < s.strings.size())
      text = s.strings[static_cast<size_t>(b.string)];
    // One place is kept for the terminator, which copy does not write. With cchText 5, "Delete"
    // gives min(6, 4) = 4 characters, "Dele", and then the zero.
    size_t n = std::min(text.size(), static_cast<size_t>(info->cchText - 1));
    text.copy(info->pszText, n);
    info->pszText[n] = '\0';
  }
  return index;
}

// Changes just the fields named in dwMask and refreshes nothing; the caller must follow a TRUE
// with Changed.
BOOL SetInfo(ToolbarState& s, int index, const TBBUTTONINFOA* info) {
  if (info == nullptr || index < 0 || static_cast<size_t>(index) >= s.buttons.size()) return FALSE;
  Button& b = s.buttons[static_cast<size_t>(index)];
  if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
  if (info->dwMask & TBIF_STATE) b.state = info->fsState;
  if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
  if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
  if (info->dwMask & TBIF_SIZE) b.width = info->cx;
  // A null text is stored as empty, after which LabelOf falls back to the string index if the
  // button has one.
  if (info->dwMask & TBIF_TEXT) b.text = info->pszText != nullptr ? info->pszText : "";
  return TRUE;
}

// Sets or clears `bit` of the button with `command`.
LRESULT SetStateBit(HWND hwnd, ToolbarState& s, WPARAM command, bool on, BYTE bit) {
  int i = IndexOfCommand(s, static_cast<int>(command));
  if (i < 0) return FALSE;
  Button& b = s.buttons[static_cast<size_t>(i)];
  BYTE before = b.state;
  if (on) {
    b.state |= bit;
  } else {
    // ~ works on int, so the result is cut back to a byte: 0x04 becomes 0xFB, which clears that
    // one bit.
    b.state &= static_cast<BYTE>(~bit);
  }
  if (bit == TBSTATE_ENABLED && !on && s.hot == i) s.hot = -1;
  if (before != b.state) {
    // Hiding or showing moves the buttons to the right, so the tooltip rectangles must follow. The
    // other bits alter looks only.
    if (bit == TBSTATE_HIDDEN) {
      Changed(hwnd, s);
    } else {
      InvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  return TRUE;
}

// Updates the check marks first and reports the command afterwards, so the parent sees the new
// state when it asks.
void Click(HWND hwnd, ToolbarState& s, size_t i) {
  Button& b = s.buttons[i];
  if (b.style & BTNS_CHECK) {
    if ((b.style & BTNS_GROUP) != 0) {
      // A check group: the clicked button is checked and the others of its
      // run of group buttons are not.
      size_t first = i, last = i;
      // The run ends at the first neighbour that lacks the check or the group bit, such as a
      // separator. If buttons 1 to 3 are a group and 2 is clicked, first becomes 1 and last 3.
      while (first > 0 && (s.buttons[first - 1].style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
        --first;
      while (last + 1 < s.buttons.size() &&
             (s.buttons[last + 1].style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
        ++last;
      // The clearing loop includes the clicked button, so its own check must be set after it.
      // Clicking a checked group button therefore leaves it checked.
      for (size_t k = first; k <= last; ++k)
        s.buttons[k].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
      b.state |= TBSTATE_CHECKED;
    } else {
      b.state ^= TBSTATE_CHECKED;
    }
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  // Copied before the send. Nothing after the send touches b or s, because the parent's handler
  // may change the buttons or destroy the toolbar.
  int command = b.command;
  if (s.notify != nullptr) {
    SendMessageA(s.notify, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0),
                 reinterpret_cast<LPARAM>(hwnd));
  }
}

// Stretches the toolbar over the parent's client width and gives it the height of one row, plus 2
// pixels for the divider lines unless CCS_NODIVIDER is set.
void AutoSize(HWND hwnd, ToolbarState& s) {
  DWORD style = WindowStyle(hwnd);
  if (style & CCS_NORESIZE) return;
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  RECT pr;
  GetClientRect(parent, &pr);
  int h = ButtonSize(hwnd, s).cy + ((style & CCS_NODIVIDER) ? 0 : 2);
  // -1 stands for "keep the position". CCS_BOTTOM consists of two bits that other styles use
  // singly, so both are compared. With a parent 300 high and a toolbar 24 high, the bottom
  // position is 276.
  int y =
      (style & CCS_NOPARENTALIGN) ? -1 : ((style & CCS_BOTTOM) == CCS_BOTTOM ? pr.bottom - h : 0);
  if (y < 0) {
    SetWindowPos(hwnd, nullptr, 0, 0, pr.right, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(hwnd, nullptr, 0, y, pr.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT ToolbarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ToolbarState* s = ControlStateFor<ToolbarState>(hwnd, msg);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  // Taken before the message is handled, so it is out of date once a case adds or removes buttons.
  auto count = static_cast<int>(s->buttons.size());
  switch (msg) {
    case WM_CREATE: {
      // The parent receives the notifications until TB_SETPARENT names another window.
      s->notify = GetParent(hwnd);
      if (WindowStyle(hwnd) & TBSTYLE_TOOLTIPS) {
        // The toolbar owns this window. If creation fails the handle is null, and the tooltip
        // helpers then do nothing.
        s->tooltip =
            CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, "",
                            WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd, nullptr, nullptr, nullptr);
      }
      return 0;
    }
    case WM_DESTROY:
      KillTimer(hwnd, kLeaveTimer);
      // Also destroys a tooltip that was handed over through TB_SETTOOLTIPS. IsWindow covers one
      // that is already gone.
      if (s->tooltip != nullptr && IsWindow(s->tooltip)) DestroyWindow(s->tooltip);
      s->tooltip = nullptr;
      return 0;
    case TB_BUTTONSTRUCTSIZE:
      s->struct_size = static_cast<UINT>(wparam);
      return 0;
    case TB_ADDBUTTONSA:
    case TB_INSERTBUTTONA: {
      const auto* tb = reinterpret_cast<const TBBUTTON*>(lparam);
      if (tb == nullptr) return FALSE;
      // wparam is a count of array elements when adding but a position when inserting. A position
      // past the end appends.
      if (msg == TB_ADDBUTTONSA) {
        for (WPARAM k = 0; k < wparam; ++k) s->buttons.push_back(FromTb(tb[k]));
      } else {
        size_t at = std::min(static_cast<size_t>(wparam), s->buttons.size());
        s->buttons.insert(s->buttons.begin() + static_cast<std::ptrdiff_t>(at), FromTb(*tb));
      }
      Changed(hwnd, *s);
      return TRUE;
    }
    case TB_DELETEBUTTON: {
      int i = static_cast<int>(wparam);
      if (i < 0 || i >= count) return FALSE;
      s->buttons.erase(s->buttons.begin() + i);
      // Later buttons have moved down by one, so both marks are dropped instead of adjusted.
      s->hot = s->pressed = -1;
      Changed(hwnd, *s);
      return TRUE;
    }
    case TB_BUTTONCOUNT:
      return count;
    case TB_GETBUTTON: {
      int i = static_cast<int>(wparam);
      auto* out = reinterpret_cast<TBBUTTON*>(lparam);
      if (i < 0 || i >= count || out == nullptr) return FALSE;
      const Button& b = s->buttons[static_cast<size_t>(i)];
      *out = TBBUTTON{b.image, b.command, b.state, b.style, {}, b.data, b.string};
      return TRUE;
    }
    case TB_COMMANDTOINDEX:
      return IndexOfCommand(*s, static_cast<int>(wparam));
    case TB_ADDSTRINGA: {
      // Only a text block passed by pointer is accepted. The result is the index of the first new
      // string, which callers put into iString.
      if (wparam != 0) return -1;  // strings from a module's string table are not kept
      auto first = static_cast<LRESULT>(s->strings.size());
      AddStrings(*s, reinterpret_cast<const char*>(lparam));
      Changed(hwnd, *s);
      return first;
    }
    case TB_SETIMAGELIST:
    case TB_SETHOTIMAGELIST:
    case TB_SETDISABLEDIMAGELIST: {
      HIMAGELIST* slot = msg == TB_SETIMAGELIST      ? &s->images
                         : msg == TB_SETHOTIMAGELIST ? &s->hot_images
                                                     : &s->disabled_images;
      HIMAGELIST old = *slot;
      *slot = reinterpret_cast<HIMAGELIST>(lparam);
      // The normal list decides the picture size for the layout. Taking the list away keeps the
      // last size, and the hot and disabled lists do not affect it.
      if (msg == TB_SETIMAGELIST && *slot != nullptr) {
        int cx = 0, cy = 0;
        if (ImageList_GetIconSize(*slot, &cx, &cy)) s->bitmap = SIZE{cx, cy};
      }
      Changed(hwnd, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s->images);
    case TB_GETHOTIMAGELIST:
      return reinterpret_cast<LRESULT>(s->hot_images);
    case TB_GETDISABLEDIMAGELIST:
      return reinterpret_cast<LRESULT>(s->disabled_images);
    case TB_SETBITMAPSIZE:
      s->bitmap = SIZE{LOWORD(static_cast<DWORD>(lparam)), HIWORD(static_cast<DWORD>(lparam))};
      Changed(hwnd, *s);
      return TRUE;
    case TB_SETBUTTONSIZE:
      s->button = SIZE{LOWORD(static_cast<DWORD>(lparam)), HIWORD(static_cast<DWORD>(lparam))};
      Changed(hwnd, *s);
      return TRUE;
    case TB_GETBUTTONSIZE: {
      SIZE size = ButtonSize(hwnd, *s);
      return MAKELONG(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy));
    }
    case TB_SETBUTTONWIDTH:
      s->min_width = LOWORD(static_cast<DWORD>(lparam));
      s->max_width = HIWORD(static_cast<DWORD>(lparam));
      Changed(hwnd, *s);
      return TRUE;
    case TB_SETMAXTEXTROWS:
      s->text_rows = static_cast<int>(wparam);
      Changed(hwnd, *s);
      return TRUE;
    case TB_GETTEXTROWS:
      return s->text_rows;
    case TB_GETROWS:
      return 1;
    case TB_SETEXTENDEDSTYLE: {
      DWORD old = s->ex_style;
      s->ex_style = static_cast<DWORD>(lparam);
      // The arrow style widens drop-down buttons by kArrowWidth, so the tooltip rectangles have to
      // be renewed.
      Changed(hwnd, *s);
      return old;
    }
    case TB_GETEXTENDEDSTYLE:
      return s->ex_style;
    case TB_SETSTYLE:
      SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(lparam));
      Changed(hwnd, *s);
      return 0;
    case TB_GETSTYLE:
      return WindowStyle(hwnd);
    case TB_ENABLEBUTTON:
      return SetStateBit(hwnd, *s, wparam, LOWORD(static_cast<DWORD>(lparam)) != 0,
                         TBSTATE_ENABLED);
    case TB_CHECKBUTTON:
      return SetStateBit(hwnd, *s, wparam, LOWORD(static_cast<DWORD>(lparam)) != 0,
                         TBSTATE_CHECKED);
    case TB_PRESSBUTTON:
      return SetStateBit(hwnd, *s, wparam, LOWORD(static_cast<DWORD>(lparam)) != 0,
                         TBSTATE_PRESSED);
    case TB_HIDEBUTTON:
      return SetStateBit(hwnd, *s, wparam, LOWORD(static_cast<DWORD>(lparam)) != 0, TBSTATE_HIDDEN);
    case TB_INDETERMINATE:
      return SetStateBit(hwnd, *s, wparam, LOWORD(static_cast<DWORD>(lparam)) != 0,
                         TBSTATE_INDETERMINATE);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED:
    case TB_ISBUTTONHIDDEN: {
      int i = IndexOfCommand(*s, static_cast<int>(wparam));
      if (i < 0) return 0;
      BYTE bit = msg == TB_ISBUTTONENABLED   ? TBSTATE_ENABLED
                 : msg == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED
                 : msg == TB_ISBUTTONPRESSED ? TBSTATE_PRESSED
                                             : TBSTATE_HIDDEN;
      return (s->buttons[static_cast<size_t>(i)].state & bit) ? TRUE : FALSE;
    }
    case TB_GETSTATE: {
      int i = IndexOfCommand(*s, static_cast<int>(wparam));
      // -1 marks an unknown command, since 0 is a possible state.
      return i < 0 ? -1 : s->buttons[static_cast<size_t>(i)].state;
    }
    case TB_SETSTATE: {
      int i = IndexOfCommand(*s, static_cast<int>(wparam));
      if (i < 0) return FALSE;
      // Replaces all state bits at once. The hidden bit may be among them, hence Changed and not a
      // bare repaint.
      s->buttons[static_cast<size_t>(i)].state =
          static_cast<BYTE>(LOWORD(static_cast<DWORD>(lparam)));
      Changed(hwnd, *s);
      return TRUE;
    }
    case TB_SETCMDID: {
      // wparam is a position here, not a command. The tooltip's tools are keyed by command, so
      // they are rebuilt.
      int i = static_cast<int>(wparam);
      if (i < 0 || i >= count) return FALSE;
      s->buttons[static_cast<size_t>(i)].command = static_cast<int>(lparam);
      Changed(hwnd, *s);
      return TRUE;
    }
    case TB_GETITEMRECT:
    case TB_GETRECT: {
      int i = msg == TB_GETITEMRECT ? static_cast<int>(wparam)
                                    : IndexOfCommand(*s, static_cast<int>(wparam));
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (i < 0 || i >= count || r == nullptr) return FALSE;
      // By index, a hidden button has no rectangle. By command the call succeeds and gives one of
      // zero width.
      if (msg == TB_GETITEMRECT && (s->buttons[static_cast<size_t>(i)].state & TBSTATE_HIDDEN))
        return FALSE;
      *r = ItemRect(hwnd, *s, static_cast<size_t>(i));
      return TRUE;
    }
    case TB_GETBUTTONINFOA: {
      auto* info = reinterpret_cast<TBBUTTONINFOA*>(lparam);
      // wparam is a command unless the caller sets TBIF_BYINDEX. The null check comes first
      // because the flag is inside the structure.
      int i = (info != nullptr && (info->dwMask & TBIF_BYINDEX))
                  ? static_cast<int>(wparam)
                  : IndexOfCommand(*s, static_cast<int>(wparam));
      return GetInfo(*s, i, info);
    }
    case TB_SETBUTTONINFOA: {
      auto* info = reinterpret_cast<const TBBUTTONINFOA*>(lparam);
      int i = (info != nullptr && (info->dwMask & TBIF_BYINDEX))
                  ? static_cast<int>(wparam)
                  : IndexOfCommand(*s, static_cast<int>(wparam));
      BOOL ok = SetInfo(*s, i, info);
      if (ok) Changed(hwnd, *s);
      return ok;
    }
    case TB_GETBUTTONTEXTA: {
      int i = IndexOfCommand(*s, static_cast<int>(wparam));
      if (i < 0) return -1;
      const std::string* t = LabelOf(*s, s->buttons[static_cast<size_t>(i)]);
      if (t == nullptr) return -1;
      // With a null buffer just the length is returned, so a caller can ask first and then pass a
      // buffer of that length plus one.
      if (lparam != 0) {
        t->copy(reinterpret_cast<char*>(lparam), t->size());
        reinterpret_cast<char*>(lparam)[t->size()] = '\0';
      }
      return static_cast<LRESULT>(t->size());
    }
    case TB_HITTEST: {
      auto* pt = reinterpret_cast<const POINT*>(lparam);
      if (pt == nullptr) return -1;
      int i = HitTest(hwnd, *s, *pt);
      if (i < 0) return -1;
      // A separator is reported as a negative number: the one at index 2 gives -3.
      return (s->buttons[static_cast<size_t>(i)].style & BTNS_SEP) ? -1 - i : i;
    }
    case TB_GETHOTITEM:
      return s->hot;
    case TB_SETHOTITEM: {
      int old = s->hot;
      // An index past the end becomes -1 here, because SetHot looks the button up without a range
      // check.
      SetHot(hwnd, *s, static_cast<int>(wparam) < count ? static_cast<int>(wparam) : -1);
      return old;
    }
    case TB_AUTOSIZE:
      AutoSize(hwnd, *s);
      return 0;
    case TB_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(s->tooltip);
    case TB_SETTOOLTIPS:
      s->tooltip = reinterpret_cast<HWND>(wparam);
      SyncTools(hwnd, *s);
      return 0;
    case TB_SETPARENT: {
      HWND old = s->notify;
      // Only the target of notifications changes; AutoSize still goes by the real window parent.
      s->notify = reinterpret_cast<HWND>(wparam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_NOTIFY: {
      // The tooltip's questions go on to the toolbar's parent, whose answer
      // is the tip's text.
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      // The parent gets the tooltip's own structure, so what it writes there reaches the tooltip
      // directly. idFrom is the button's command.
      if (header != nullptr && header->hwndFrom == s->tooltip && s->notify != nullptr)
        return SendMessageA(s->notify, WM_NOTIFY, wparam, lparam);
      return 0;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(static_cast<DWORD>(lparam))) Changed(hwnd, *s);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_MOUSEMOVE: {
      Relay(hwnd, *s, msg, wparam, lparam);
      // The cast to SHORT keeps the sign. While the mouse is captured it can be left of the
      // window, where 0xFFFF must be read as -1.
      POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(lparam)))};
      SetHot(hwnd, *s, HitTest(hwnd, *s, pt));
      return 0;
    }
    case WM_TIMER:
      // During a capture, mouse moves still arrive from outside and set the hot button themselves,
      // so the timer leaves it alone.
      if (wparam == kLeaveTimer && !CursorInside(hwnd) && GetCapture() != hwnd)
        SetHot(hwnd, *s, -1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      Relay(hwnd, *s, msg, wparam, lparam);
      // Tooltip's Relay ignores double clicks, so the tip is taken down explicitly here.
      PopTip(*s);
      POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(lparam)))};
      int i = HitTest(hwnd, *s, pt);
      if (i < 0 || !Usable(s->buttons[static_cast<size_t>(i)])) return 0;
      const Button& b = s->buttons[static_cast<size_t>(i)];
      RECT r = ItemRect(hwnd, *s, static_cast<size_t>(i));
      // Decides whether the press opens the drop-down. Without a separate arrow the whole button
      // does; with one, just the last kArrowWidth pixels do. For a button from 31 to 68 the arrow
      // part starts at 54.
      bool on_arrow = (b.style & BTNS_DROPDOWN) &&
                      (!(s->ex_style & TBSTYLE_EX_DRAWDDARROWS) || (b.style & BTNS_WHOLEDROPDOWN) ||
                       pt.x >= r.right - kArrowWidth);
      if (on_arrow) {
        // The press ends here unless the parent asked for a normal one; in that case it continues
        // below as if the face had been hit.
        if (!DropDown(hwnd, *s, static_cast<size_t>(i))) return 0;
      }
      s->pressed = i;
      s->pressed_arrow = false;
      // Makes the release arrive here even when the mouse has left the window by then.
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      Relay(hwnd, *s, msg, wparam, lparam);
      int i = s->pressed;
      if (i < 0) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler then
      // finds no press to cancel.
      s->pressed = -1;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lparam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(lparam)))};
      // Letting go over another button or outside cancels the press. The button is tested again
      // because it may have been disabled or hidden since the press.
      if (HitTest(hwnd, *s, pt) == i && i < count && Usable(s->buttons[static_cast<size_t>(i)]))
        Click(hwnd, *s, static_cast<size_t>(i));
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the press is dropped without a click.
      if (s->pressed >= 0) {
        s->pressed = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased; Paint fills it, which avoids a flash between the two.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

WNDPROC ToolbarWindowProc() { return ToolbarProc; }

}  // namespace platform::ui::detail
