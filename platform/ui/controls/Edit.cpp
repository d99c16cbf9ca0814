// The EDIT control: single-line and multi-line text entry with selection,
// caret, the clipboard keys, the style filters (ES_NUMBER, ES_UPPERCASE,
// ES_LOWERCASE, ES_PASSWORD, ES_READONLY), the text limit and the EN_
// notifications. The text and its edits live in EditModel; this file lays
// it out, draws it and turns messages into edits.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Clipboard.h"
#include "platform/ui/WindowInternal.h"
#include "platform/ui/controls/ControlCommon.h"
#include "platform/ui/controls/EditModel.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

// Turns window messages into edits of a text model and paints the result. EditProc fetches the
// window's EditState and routes keys, characters, mouse and EM_ messages to helpers that change
// the model, its selection or the scroll position. A text change goes through Changed, which
// rebuilds the line table, brings the caret into view, repaints and tells the parent; a mere caret
// or selection move goes through Moved. Hit testing, caret placement and painting all read the
// line table, so it has to be rebuilt by Relayout after the text, font, password character or
// client size changes and before those helpers run.
inline constexpr int kMargin = 2;

// The model holds the text and selection; line_height and lines are derived from it, the font and
// the client width. Relayout refreshes both, and ScrollToCaret then brings first_line and x_offset
// back into range, so a change to the layout's inputs needs the two in that order.
struct EditState {
  EditModel model;
  // Borrowed from the sender of WM_SETFONT: the handle is kept and selected here but not deleted.
  // Null makes ControlFont choose the default.
  HFONT font = nullptr;
  // Zero means the text is shown as it is.
  char password = 0;
  bool focus = false;
  bool modified = false;
  bool dragging = false;
  bool in_combo = false;      // the edit of a combo box
  bool char_handled = false;  // the last key went as a Ctrl shortcut
  long first_line = 0;        // multi-line: the top line shown
  int x_offset = 0;           // horizontal scroll in pixels
  int line_height = 13;
  // Start and length of each displayed line, as offsets into the model's text. Code here indexes
  // it without testing for empty, so Layout must yield at least one line even for an empty text.
  std::vector<EditModel::Line> lines;
  bool scrolling = false;  // guards the scroll bar's own WM_SIZE
  // One level of undo, as Windows keeps: the text and selection before the
  // last edit (a run of typed characters counts as one edit).
  struct Undo {
    std::string text;
    size_t anchor = 0;
    size_t caret = 0;
  };
  std::optional<Undo> undo;
  // True while the last edit was a typed character and the caret has not been moved since; the
  // next character then joins the same undo step.
  bool typing_run = false;
};

EditModel::Style StyleOf(DWORD style) {
  EditModel::Style s;
  s.multiline = (style & ES_MULTILINE) != 0;
  s.number = (style & ES_NUMBER) != 0;
  s.uppercase = (style & ES_UPPERCASE) != 0;
  s.lowercase = (style & ES_LOWERCASE) != 0;
  s.readonly = (style & ES_READONLY) != 0;
  return s;
}

bool Multi(const EditState& s) { return s.model.style().multiline; }

// What the user sees of a stretch of text: '*' for every character of a
// password edit.
std::string Shown(const EditState& s, std::string_view text) {
  // One star per byte keeps the shown text as long as the real one, so the model's offsets also
  // index the shown string. Multi-line edits ignore the password character.
  if (s.password != 0 && !Multi(s)) return std::string(text.size(), s.password);
  return std::string(text);
}

// The area that text is laid out in, in client coordinates. A single line is centred vertically: a
// client height of 21 with a line height of 13 gives a top of (21 - 13) / 2 = 4 and a bottom of
// 17. A line taller than the client starts at 0, and a client narrower than both margins gives
// width 0, not a negative one.
RECT TextRect(HWND hwnd, const EditState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  rc.left += kMargin;
  rc.right -= kMargin;
  if (Multi(s)) {
    rc.top += 1;
  } else {
    int h = rc.bottom - rc.top;
    int top = (h - s.line_height) / 2;
    if (top < 0) top = 0;
    rc.top += top;
    rc.bottom = rc.top + s.line_height;
  }
  if (rc.right < rc.left) rc.right = rc.left;
  return rc;
}

// A DC with the edit's font for measuring; released by the destructor.
class MeasureDC {
 public:
  MeasureDC(HWND hwnd, const EditState& s) : hwnd_(hwnd), dc_(GetDC(hwnd)) {
    if (dc_ != nullptr) old_ = SelectObject(dc_, ControlFont(s.font));
  }
  ~MeasureDC() {
    if (dc_ != nullptr) {
      // The font has to leave the DC before the DC is given back, so the old object is selected
      // first.
      SelectObject(dc_, old_);
      ReleaseDC(hwnd_, dc_);
    }
  }
  // A copy would release the same DC twice.
  MeasureDC(const MeasureDC&) = delete;
  MeasureDC& operator=(const MeasureDC&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

int Width(HDC dc, const EditState& s, std::string_view text) {
  std::string shown = Shown(s, text);
  // Tabs count as eight average blanks.
  int width = 0;
  size_t start = 0;
  // Runs one step past the end so that the piece after the last tab is measured too. For "a\tb"
  // the sum is the width of "a", eight blanks, and the width of "b". In a password edit the tabs
  // are already stars here.
  for (size_t i = 0; i <= shown.size(); ++i) {
    if (i == shown.size() || shown[i] == '\t') {
      width += TextWidth(dc, shown.data() + start, i - start);
      if (i < shown.size()) width += 8 * TextWidth(dc, " ", 1);
      start = i + 1;
    }
  }
  return width;
}

// Rebuilds the line table. It measures the font before the layout and leaves the scroll offsets
// alone, so callers that may shorten the text or change the size follow it with ScrollToCaret.
void Relayout(HWND hwnd, EditState& s) {
  MeasureDC m(hwnd, s);
  if (m.dc() != nullptr) s.line_height = LineHeight(m.dc());
  RECT tr = TextRect(hwnd, s);
  DWORD style = WindowStyle(hwnd);
  int wrap = 0;
  // Wrapping applies to a multi-line edit with neither horizontal scroll style; the others pass 0.
  if (Multi(s) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL))) wrap = tr.right - tr.left;
  // A client with no room for text would give 0, the value passed for edits that do not wrap, so
  // it is raised to 1.
  if (wrap <= 0 && Multi(s) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL))) wrap = 1;
  HDC dc = m.dc();
  // Without a DC each piece measures 0 wide, so the table is still built, though without real
  // widths.
  s.lines = s.model.Layout(wrap, [&](std::string_view t) { return dc ? Width(dc, s, t) : 0; });
}

// Counts whole lines below the one-pixel top margin of a multi-line edit: a client height of 40
// with 13-pixel lines gives 39 / 13 = 3, while 39 gives 38 / 13 = 2. The answer is at least 1, so
// paging always moves.
long VisibleLines(HWND hwnd, const EditState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  long n = (rc.bottom - rc.top - 1) / std::max(1, s.line_height);
  return std::max(1L, n);
}

void UpdateScrollBars(HWND hwnd, EditState& s) {
  if (!Multi(s) || s.scrolling) return;
  DWORD style = WindowStyle(hwnd);
  // SetScrollInfo can show or hide the bar and so resize the client area; the WM_SIZE that follows
  // comes back here through ScrollToCaret and would recurse without this flag.
  s.scrolling = true;
  if (style & WS_VSCROLL) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // The range is inclusive and the page is taken off its end. With 10 lines and 4 visible, nMax
    // is 9 and the last reachable position is 9 - 4 + 1 = 6, the same as the max_first of 10 - 4
    // used elsewhere.
    info.nMax = static_cast<int>(s.lines.size()) - 1;
    info.nPage = static_cast<UINT>(VisibleLines(hwnd, s));
    info.nPos = static_cast<int>(s.first_line);
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  }
  s.scrolling = false;
}

// Pixels from the start of the caret's line, without alignment or horizontal scroll; callers add
// LineX and take off x_offset themselves.
int CaretX(HWND hwnd, EditState& s, size_t pos) {
  size_t line = EditModel::LineOf(s.lines, pos);
  const auto& l = s.lines[line];
  MeasureDC m(hwnd, s);
  if (m.dc() == nullptr) return 0;
  // A position inside the line break is measured as the end of the visible text.
  size_t upto = std::min(pos, l.start + l.length) - l.start;
  return Width(m.dc(), s, std::string_view(s.model.text()).substr(l.start, upto));
}

// The x of a line's start inside the text rectangle (alignment).
int LineX(HWND hwnd, EditState& s, size_t line, const RECT& tr) {
  DWORD style = WindowStyle(hwnd);
  DWORD align = style & (ES_CENTER | ES_RIGHT);
  // A multi-line edit that scrolls horizontally is drawn left-aligned whatever its alignment
  // style.
  if (align == 0 || (Multi(s) && (style & ES_AUTOHSCROLL))) return tr.left;
  MeasureDC m(hwnd, s);
  if (m.dc() == nullptr) return tr.left;
  const auto& l = s.lines[line];
  int w = Width(m.dc(), s, std::string_view(s.model.text()).substr(l.start, l.length));
  int room = tr.right - tr.left;
  // Text that fills the room or more starts at the left edge, so x_offset alone decides which part
  // is seen.
  if (w >= room) return tr.left;
  // With a room of 100 and a text 40 wide, right alignment adds 60 to the left edge and centring
  // adds 30.
  return align == ES_RIGHT ? tr.right - w : tr.left + (room - w) / 2;
}

// Changes the offsets by no more than it takes to show the caret, then updates the scroll bar. It
// reads the line table, so Relayout must have run for the present text.
void ScrollToCaret(HWND hwnd, EditState& s) {
  RECT tr = TextRect(hwnd, s);
  size_t caret = s.model.caret();
  if (Multi(s)) {
    long line = static_cast<long>(EditModel::LineOf(s.lines, caret));
    long visible = VisibleLines(hwnd, s);
    if (line < s.first_line) s.first_line = line;
    if (line >= s.first_line + visible) s.first_line = line - visible + 1;
    // Also pulls the view back when lines were deleted, so no empty page is left below the last
    // line.
    long max_first = std::max(0L, static_cast<long>(s.lines.size()) - visible);
    s.first_line = std::clamp(s.first_line, 0L, max_first);
  }
  int x = CaretX(hwnd, s, caret);
  int width = tr.right - tr.left;
  // Jumps a quarter of the width further than needed, so typing at the edge does not scroll on
  // every character. With width 100, offset 0 and the caret at 150, the offset becomes 150 - 100 +
  // 1 + 25 = 76 and the caret shows at 74.
  if (x - s.x_offset > width - 1) s.x_offset = x - width + 1 + width / 4;
  if (x - s.x_offset < 0) s.x_offset = std::max(0, x - width / 4);
  if (s.x_offset < 0) s.x_offset = 0;
  UpdateScrollBars(hwnd, s);
}

void SyncRawText(HWND hwnd, EditState& s) {
  // The text the core keeps (window-tree dumps, finding by text) is what a
  // person sees: a password edit keeps its stars only.
  std::string shown = Shown(s, s.model.text());
  // Calls DefWindowProcA directly: a WM_SETTEXT sent to the window would land in EditProc, reset
  // the undo record and come back here.
  DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

// The common end of every text change. The layout must follow the new text before the caret is
// scrolled to, and both are done before the parent hears of it, so a parent that queries lines
// from EN_UPDATE or EN_CHANGE gets current answers. `user` is false for WM_SETTEXT, which leaves
// the modified flag clear.
void Changed(HWND hwnd, EditState& s, bool user) {
  if (user) s.modified = true;
  SyncRawText(hwnd, s);
  Relayout(hwnd, s);
  ScrollToCaret(hwnd, s);
  NotifyParentCommand(hwnd, EN_UPDATE);
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyParentCommand(hwnd, EN_CHANGE);
}

// For caret and selection moves that leave the text alone. Ending the typing run here makes the
// next typed character start a new undo step.
void Moved(HWND hwnd, EditState& s) {
  s.typing_run = false;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// A truncated edit may still have inserted a part, so both branches can run: the change is
// reported first, then EN_MAXTEXT.
void AfterEdit(HWND hwnd, EditState& s, EditModel::Result r) {
  if (s.model.changed()) Changed(hwnd, s, true);
  if (r == EditModel::Result::kTruncated) NotifyParentCommand(hwnd, EN_MAXTEXT);
}

// A user's edit: carried out, remembered for undo when it changed the text.
template <class Edit>
void UserEdit(HWND hwnd, EditState& s, bool typing, Edit edit) {
  // Taken before the edit runs, since the model holds just the new text afterwards. The whole text
  // is copied each time, on typed characters too.
  EditState::Undo before{s.model.text(), s.model.anchor(), s.model.caret()};
  EditModel::Result r = edit();
  // AfterEdit asks changed() again, so reading it must not clear it.
  if (s.model.changed()) {
    // Typing "abc" into an empty edit stores the empty text at "a"; "b" and "c" find the run
    // active and keep that record, so one undo removes all three. Deletions and pastes pass typing
    // as false and get a record of their own.
    if (!(typing && s.typing_run)) s.undo = std::move(before);
    s.typing_run = typing;
  }
  AfterEdit(hwnd, s, r);
}

// Undo swaps the text with the one kept, so a second undo redoes.
bool UndoEdit(HWND hwnd, EditState& s) {
  if (!s.undo || s.model.style().readonly) return false;
  EditState::Undo now{s.model.text(), s.model.anchor(), s.model.caret()};
  EditState::Undo back = std::move(*s.undo);
  // The present state becomes the record before the old text goes in. After "ab" was edited to
  // "abc", undo shows "ab" and keeps "abc" for the next call.
  s.undo = std::move(now);
  s.typing_run = false;
  s.model.SetText(back.text);
  s.model.SetSelection(static_cast<long>(back.anchor), static_cast<long>(back.caret));
  Changed(hwnd, s, true);
  return true;
}

// Maps a client point to a text offset. Points left or right of a line give its nearest end, and
// in a multi-line edit points far above or below give a line outside the view, which is how a drag
// scrolls.
size_t CharFromPoint(HWND hwnd, EditState& s, int x, int y) {
  RECT tr = TextRect(hwnd, s);
  long line = 0;
  if (Multi(s)) {
    line = s.first_line + (y - tr.top) / std::max(1, s.line_height);
    line = std::clamp(line, 0L, static_cast<long>(s.lines.size()) - 1);
  }
  const auto& l = s.lines[static_cast<size_t>(line)];
  // Undoes what Paint does to x: the line's start is taken off and the horizontal scroll added
  // back, which leaves a distance within the line's text.
  int rel = x - LineX(hwnd, s, static_cast<size_t>(line), tr) + s.x_offset;
  MeasureDC m(hwnd, s);
  if (m.dc() == nullptr) return l.start;
  std::string_view text(s.model.text());
  // The boundary nearest to x.
  size_t best = l.start;
  int best_dist = rel < 0 ? -rel : rel;
  // Measures ever longer prefixes and keeps the closest end. With prefix widths 7, 14 and 21 and
  // rel 10, the distances run 10, 3, 4, so offset 1 wins; the loop stops at 14, since wider
  // prefixes can only be further away.
  for (size_t i = 1; i <= l.length; ++i) {
    int w = Width(m.dc(), s, text.substr(l.start, i));
    int d = w - rel;
    if (d < 0) d = -d;
    if (d < best_dist) {
      best_dist = d;
      best = l.start + i;
    }
    if (w > rel) break;
  }
  return s.model.Clamp(best);
}

bool IsWordChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

void CopySelection(HWND hwnd, EditState& s) {
  // A password edit gives no text to the clipboard, whether asked by key or by WM_COPY.
  if (!s.model.has_selection() || s.password != 0) return;
  if (!OpenClipboard(hwnd)) return;
  EmptyClipboard();
  std::string text = s.model.selected_text();
  SetClipboardData(CF_TEXT, const_cast<char*>(text.c_str()));
  CloseClipboard();
}

void Paste(HWND hwnd, EditState& s) {
  if (!OpenClipboard(hwnd)) return;
  std::string text;
  // Copied into a string while the clipboard is still open, as the data belongs to the clipboard.
  // Null, when there is no text, leaves the string empty and the edit untouched.
  if (auto* data = static_cast<const char*>(GetClipboardData(CF_TEXT))) text = data;
  CloseClipboard();
  if (text.empty()) return;
  UserEdit(hwnd, s, false, [&] { return s.model.ReplaceSelection(text); });
}

void Cut(HWND hwnd, EditState& s) {
  // Tested before the copy, so a refused cut leaves the clipboard as it was.
  if (s.password != 0 || s.model.style().readonly) return;
  CopySelection(hwnd, s);
  UserEdit(hwnd, s, false, [&] { return s.model.DeleteSelection(); });
}

// Moves the caret by `lines` rows, keeping its pixel column, not its character count, since widths
// differ from line to line.
void MoveVertical(HWND hwnd, EditState& s, long lines, bool extend) {
  size_t caret = s.model.caret();
  long line = static_cast<long>(EditModel::LineOf(s.lines, caret));
  long target = std::clamp(line + lines, 0L, static_cast<long>(s.lines.size()) - 1);
  // No row is left in that direction: up goes to the start of the text and down to its end.
  if (target == line) {
    s.model.MoveTo(lines < 0 ? s.lines[0].start : s.model.size(), extend);
    return;
  }
  int x = CaretX(hwnd, s, caret);
  RECT tr = TextRect(hwnd, s);
  int y = tr.top + static_cast<int>(target - s.first_line) * s.line_height + s.line_height / 2;
  int px = LineX(hwnd, s, static_cast<size_t>(line), tr) + x - s.x_offset;
  // Temporarily shift so that the target line is addressed by y.
  size_t pos = CharFromPoint(hwnd, s, px, y);
  const auto& l = s.lines[static_cast<size_t>(target)];
  pos = std::clamp(pos, l.start, l.start + l.length);
  s.model.MoveTo(pos, extend);
}

// A key of the combo box the edit belongs to: handed to the combo.
bool ComboKey(HWND hwnd, const EditState& s, UINT msg, WPARAM key, LPARAM lparam) {
  // Outside a combo box these keys stay with the edit. Inside one they count as handled whatever
  // the combo answers, so Up and Down do not reach the caret code in KeyDown.
  if (!s.in_combo) return false;
  bool alt = msg == WM_SYSKEYDOWN;
  if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP)) || key == VK_UP || key == VK_DOWN ||
      key == VK_PRIOR || key == VK_NEXT || key == VK_ESCAPE || key == VK_RETURN) {
    SendMessageA(GetParent(hwnd), msg, key, lparam);
    return true;
  }
  return false;
}

// Returns false for keys left to DefWindowProcA. Caret keys break out of the switch to the shared
// Moved call; editing keys return at once, because UserEdit has already done the repainting and
// notifying.
bool KeyDown(HWND hwnd, EditState& s, WPARAM key) {
  bool shift = ShiftDown(), ctrl = ControlDown();
  EditModel& m = s.model;
  s.char_handled = false;
  switch (key) {
    case VK_LEFT:
      ctrl ? m.MoveWordLeft(shift) : m.MoveLeft(shift);
      break;
    case VK_RIGHT:
      ctrl ? m.MoveWordRight(shift) : m.MoveRight(shift);
      break;
    case VK_UP:
      if (Multi(s)) {
        MoveVertical(hwnd, s, -1, shift);
      } else {
        // A single line has no row above, so Up steps one character left, and Down one right.
        m.MoveLeft(shift);
      }
      break;
    case VK_DOWN:
      if (Multi(s)) {
        MoveVertical(hwnd, s, 1, shift);
      } else {
        m.MoveRight(shift);
      }
      break;
    case VK_PRIOR:
    case VK_NEXT:
      if (!Multi(s)) return false;
      MoveVertical(hwnd, s, (key == VK_PRIOR ? -1 : 1) * VisibleLines(hwnd, s), shift);
      break;
    case VK_HOME:
      if (ctrl || !Multi(s)) {
        m.MoveTo(0, shift);
      } else {
        m.MoveTo(s.lines[EditModel::LineOf(s.lines, m.caret())].start, shift);
      }
      break;
    case VK_END:
      if (ctrl || !Multi(s)) {
        m.MoveTo(m.size(), shift);
      } else {
        const auto& l = s.lines[EditModel::LineOf(s.lines, m.caret())];
        m.MoveTo(l.start + l.length, shift);
      }
      break;
    case VK_DELETE:
      if (shift) {
        Cut(hwnd, s);
      } else {
        UserEdit(hwnd, s, false, [&] { return m.DeleteForward(); });
      }
      return true;
    case VK_INSERT:
      if (ctrl) CopySelection(hwnd, s);
      if (shift) Paste(hwnd, s);
      return true;
    default:
      if (!ctrl) return false;
      if (key == 'C') {
        CopySelection(hwnd, s);
      } else if (key == 'X') {
        Cut(hwnd, s);
      } else if (key == 'V') {
        Paste(hwnd, s);
      } else if (key == 'Z') {
        UndoEdit(hwnd, s);
      } else if (key == 'A') {
        m.SelectAll();
        Moved(hwnd, s);
      } else {
        return false;
      }
      // TranslateMessage also posts a control character for these keys. Ctrl+V pastes here and
      // then arrives as 0x16 in Char, which would paste a second time without this flag.
      s.char_handled = true;
      return true;
  }
  Moved(hwnd, s);
  return true;
}

void Char(HWND hwnd, EditState& s, WPARAM wparam) {
  // Unsigned, so that characters from 0x80 up are not negative and pass the control character test
  // below.
  auto c = static_cast<unsigned char>(wparam & 0xFF);
  EditModel& m = s.model;
  switch (c) {
    case 0x08:
      UserEdit(hwnd, s, false, [&] { return m.Backspace(); });
      return;
    case 0x01:
    case 0x03:
    case 0x16:
    case 0x18:
    case 0x1A:
      // Ctrl+A, C, V, X, Z as characters, when the key itself was not seen.
      if (!s.char_handled) {
        if (c == 0x01) {
          m.SelectAll();
          Moved(hwnd, s);
        } else if (c == 0x03) {
          CopySelection(hwnd, s);
        } else if (c == 0x16) {
          Paste(hwnd, s);
        } else if (c == 0x1A) {
          UndoEdit(hwnd, s);
        } else {
          Cut(hwnd, s);
        }
      }
      s.char_handled = false;
      return;
    case '\r':
    case '\n':
      // A line break is stored as the pair CR LF and ends the typing run, so the text before it
      // and after it undo separately.
      if (Multi(s)) UserEdit(hwnd, s, false, [&] { return m.ReplaceSelection("\r\n"); });
      return;
    case '\t':
      if (Multi(s)) UserEdit(hwnd, s, true, [&] { return m.TypeChar('\t'); });
      return;
    default:
      // Drops the remaining control characters, such as Esc (0x1B) and the 0x7F that
      // Ctrl+Backspace produces.
      if (c < 0x20 || c == 0x7F) return;
      UserEdit(hwnd, s, true, [&] { return m.TypeChar(static_cast<char>(c)); });
      return;
  }
}

// Draws the whole client area from the model and the line table: background, then each visible
// line with its selected part over it, then the caret.
void Paint(HWND hwnd, EditState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  bool enabled = IsEnabled(hwnd);
  bool grey = !enabled || s.model.style().readonly;
  // Read-only edits ask for the colours of a static text, yet keep the parent's text colour; grey
  // text is for disabled ones.
  HBRUSH brush = SendCtlColor(hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &rc, brush);
  HGDIOBJ old_font = SelectObject(dc, ControlFont(s.font));
  // Read after SendCtlColor, since the parent sets the text colour on the DC while answering.
  COLORREF text_color = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  SetBkMode(dc, TRANSPARENT);
  RECT tr = TextRect(hwnd, s);
  RECT clip = {tr.left, Multi(s) ? rc.top : tr.top, tr.right, Multi(s) ? rc.bottom : tr.bottom};
  // Saved after the font was selected: RestoreDC brings back the clip region and colours, and the
  // old font is put back by hand below.
  SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  bool show_sel = s.model.has_selection() && (s.focus || (WindowStyle(hwnd) & ES_NOHIDESEL));
  size_t sel_a = s.model.sel_start(), sel_b = s.model.sel_end();
  std::string_view text(s.model.text());
  // One more than the whole lines that fit, so that a partly visible last line is drawn too.
  long visible = VisibleLines(hwnd, s) + 1;
  long first = Multi(s) ? s.first_line : 0;
  for (long i = first; i < static_cast<long>(s.lines.size()) && i < first + visible; ++i) {
    const auto& l = s.lines[static_cast<size_t>(i)];
    int y = tr.top + static_cast<int>(i - first) * s.line_height;
    int x0 = LineX(hwnd, s, static_cast<size_t>(i), tr) - s.x_offset;
    std::string shown = Shown(s, text.substr(l.start, l.length));
    // Tabs are drawn as blanks.
    for (char& ch : shown) {
      if (ch == '\t') ch = ' ';
    }
    SetTextColor(dc, text_color);
    TextOutA(dc, x0, y, shown.c_str(), static_cast<int>(shown.size()));
    if (show_sel && sel_a < l.start + l.length + 2 && sel_b > l.start) {
      size_t a = std::max(sel_a, l.start), b = std::min(sel_b, l.start + l.length);
      int xa = x0 + Width(dc, s, text.substr(l.start, a - l.start));
      int xb = x0 + Width(dc, s, text.substr(l.start, b - l.start));
      if (sel_b > l.start + l.length && i + 1 < static_cast<long>(s.lines.size())) {
        xb += TextWidth(dc, " ", 1);  // the selected line end
      }
      RECT hr = {xa, y, xb, y + s.line_height};
      FillRect(dc, &hr, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      std::string part = shown.substr(a - l.start, b - a);
      TextOutA(dc, xa, y, part.c_str(), static_cast<int>(part.size()));
    }
  }
  // The caret is a one-pixel column painted with the text, not a system caret, which is why focus
  // changes and caret moves invalidate the window.
  if (s.focus && enabled) {
    size_t caret = s.model.caret();
    long line = static_cast<long>(EditModel::LineOf(s.lines, caret));
    if (line >= first && line < first + visible) {
      const auto& l = s.lines[static_cast<size_t>(line)];
      int x = LineX(hwnd, s, static_cast<size_t>(line), tr) - s.x_offset +
              Width(dc, s, text.substr(l.start, std::min(caret, l.start + l.length) - l.start));
      int y = tr.top + static_cast<int>(line - first) * s.line_height;
      RECT cr = {x, y, x + 1, y + s.line_height};
      FillSolid(dc, cr, GetSysColor(COLOR_WINDOWTEXT));
    }
  }
  RestoreDC(dc, -1);
  SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

// The DWORDs behind the pointers get full offsets, while the packed return value has 16 bits for
// each and stops at 65535: a selection end of 70000 is stored as 70000 but returned as 65535.
LRESULT SetSelAnswer(const EditModel& m, WPARAM wparam, LPARAM lparam) {
  if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(m.sel_start());
  if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(m.sel_end());
  return MAKELRESULT(static_cast<WORD>(std::min<size_t>(m.sel_start(), 0xFFFF)),
                     static_cast<WORD>(std::min<size_t>(m.sel_end(), 0xFFFF)));
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  EditState* s = ControlStateFor<EditState>(hwnd, msg);
  // No state exists before WM_NCCREATE, and WM_NCDESTROY has just freed it; those messages still
  // need their default handling.
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wparam, lparam);
  EditModel& m = s->model;
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      DWORD style = WindowStyle(hwnd);
      // Comes before SetText and Relayout, so the model knows whether it is multi-line when it
      // gets the text and lays it out.
      m.set_style(StyleOf(style));
      if (style & ES_PASSWORD) s->password = '*';
      std::string parent_class;
      HWND parent = GetParent(hwnd);
      if (parent != nullptr && GetWindowClassName(parent, &parent_class)) {
        std::string lower;
        // Class names are compared without regard to case, so the ASCII letters are lowered first.
        for (char c : parent_class) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        s->in_combo = lower == "combobox";
      }
      // A name that is a resource ordinal is a number in a pointer's place and must not be read as
      // a string.
      if (cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) m.SetText(cs->lpszName);
      SyncRawText(hwnd, *s);
      Relayout(hwnd, *s);
      UpdateScrollBars(hwnd, *s);
      return 0;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lparam);
      m.SetText(text != nullptr ? text : "");
      s->modified = false;
      // The kept text belongs to the content being replaced, so undo does not reach back across
      // WM_SETTEXT.
      s->undo.reset();
      s->typing_run = false;
      s->first_line = 0;
      s->x_offset = 0;
      // The parent gets EN_UPDATE and EN_CHANGE for a text set by the program as well.
      Changed(hwnd, *s, false);
      return TRUE;
    }
    case WM_GETTEXT: {
      // A count of 0 would wrap around in wparam - 1 below. The count includes the terminator:
      // "hello" with a count of 4 copies "hel", adds the null and returns 3.
      if (wparam == 0 || lparam == 0) return 0;
      size_t n = std::min<size_t>(m.size(), wparam - 1);
      std::copy_n(m.text().data(), n, reinterpret_cast<char*>(lparam));
      reinterpret_cast<char*>(lparam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(m.size());
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      Relayout(hwnd, *s);
      ScrollToCaret(hwnd, *s);
      if (LOWORD(static_cast<uintptr_t>(lparam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      // A new width can change the wrapping and a new height the number of visible lines, so both
      // the table and the scroll position are redone.
      Relayout(hwnd, *s);
      ScrollToCaret(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // The edit of a dropped combo box takes Enter and Esc for its list.
      if (s->in_combo) {
        code |= SendMessageA(GetParent(hwnd), WM_GETDLGCODE, wparam, lparam) & DLGC_WANTALLKEYS;
      }
      if (Multi(*s)) {
        code |= DLGC_WANTALLKEYS;
        // Tab, Esc and (without ES_WANTRETURN) Enter still belong to the
        // dialog: Tab moves on, Esc cancels, Enter presses the default button.
        auto* msg_in = reinterpret_cast<const MSG*>(lparam);
        // A query without a message gets the general answer; the exceptions need to know which key
        // is meant.
        if (msg_in != nullptr && msg_in->message == WM_KEYDOWN) {
          WPARAM k = msg_in->wParam;
          if (k == VK_TAB || k == VK_ESCAPE ||
              (k == VK_RETURN && !(WindowStyle(hwnd) & ES_WANTRETURN))) {
            code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
          }
        }
      }
      return code;
    }
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParentCommand(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      s->dragging = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParentCommand(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KEYDOWN:
      if (ComboKey(hwnd, *s, msg, wparam, lparam)) return 0;
      if (KeyDown(hwnd, *s, wparam)) return 0;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_SYSKEYDOWN:
      if (ComboKey(hwnd, *s, msg, wparam, lparam)) return 0;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_CHAR:
      // The key messages of Enter and Esc already went to the combo, so their characters are
      // swallowed.
      if (s->in_combo && (wparam == '\r' || wparam == 0x1B)) return 0;
      Char(hwnd, *s, wparam);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // Captured so that the drag goes on outside the window; WM_LBUTTONUP or the loss of capture
      // ends it.
      SetCapture(hwnd);
      s->dragging = true;
      size_t pos = CharFromPoint(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      m.MoveTo(pos, (wparam & MK_SHIFT) != 0);
      Moved(hwnd, *s);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging) {
        size_t pos = CharFromPoint(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        // Mouse moves within the same character skip the scroll and repaint.
        if (pos != m.caret()) {
          m.MoveTo(pos, true);
          Moved(hwnd, *s);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        s->dragging = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      s->dragging = false;
      return 0;
    case WM_LBUTTONDBLCLK: {
      size_t pos = CharFromPoint(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      const std::string& t = m.text();
      // Grows both ways up to a blank, tab or line break. In "foo, bar" a double click inside the
      // first word selects 0 to 4, comma included; between two blanks the selection is empty.
      size_t a = pos, b = pos;
      while (a > 0 && IsWordChar(t[a - 1])) --a;
      while (b < t.size() && IsWordChar(t[b])) ++b;
      m.SetSelection(static_cast<long>(a), static_cast<long>(b));
      Moved(hwnd, *s);
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (Multi(*s)) {
        int delta = static_cast<SHORT>(HIWORD(wparam));
        // One wheel notch of 120 gives -3, three lines up. The division drops fractions, so a
        // delta of 30 gives -90 / 120 = 0 and does not scroll.
        SendMessageA(hwnd, EM_LINESCROLL, 0, -3 * delta / 120);
      }
      return 0;
    case WM_VSCROLL: {
      if (!Multi(*s)) return 0;
      long visible = VisibleLines(hwnd, *s);
      long first = s->first_line;
      switch (LOWORD(wparam)) {
        case SB_LINEUP:
          --first;
          break;
        case SB_LINEDOWN:
          ++first;
          break;
        case SB_PAGEUP:
          first -= visible;
          break;
        case SB_PAGEDOWN:
          first += visible;
          break;
        case SB_TOP:
          first = 0;
          break;
        case SB_BOTTOM:
          // Past the end on purpose; the clamp below turns it into the last full page.
          first = static_cast<long>(s->lines.size());
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          first = HIWORD(wparam);
          break;
        default:
          return 0;
      }
      long max_first = std::max(0L, static_cast<long>(s->lines.size()) - visible);
      first = std::clamp(first, 0L, max_first);
      // The bar, the window and the parent are touched just when the top line really moved.
      if (first != s->first_line) {
        s->first_line = first;
        UpdateScrollBars(hwnd, *s);
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParentCommand(hwnd, EN_VSCROLL);
      }
      return 0;
    }
    case WM_COPY:
      CopySelection(hwnd, *s);
      return 0;
    case WM_CUT:
      Cut(hwnd, *s);
      return 0;
    case WM_PASTE:
      Paste(hwnd, *s);
      return 0;
    case WM_CLEAR:
      UserEdit(hwnd, *s, false, [&] { return m.DeleteSelection(); });
      return 0;
    case EM_GETSEL:
      return SetSelAnswer(m, wparam, lparam);
    case EM_SETSEL: {
      long a = static_cast<long>(static_cast<intptr_t>(wparam));
      long b = static_cast<long>(lparam);
      // Two real offsets are put in order; a negative one goes to the model as it came.
      if (a >= 0 && b >= 0 && a > b) std::swap(a, b);
      m.SetSelection(a, b);
      Moved(hwnd, *s);
      return 0;
    }
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lparam);
      auto replace = [&] {
        // Passed as not a user's edit, unlike Paste, which leaves that argument at its default.
        return m.ReplaceSelection(text != nullptr ? text : "", /*user=*/false);
      };
      if (wparam) {
        UserEdit(hwnd, *s, false, replace);
      } else {
        AfterEdit(hwnd, *s, replace());
      }
      return 0;
    }
    case EM_LIMITTEXT:
      m.set_limit(static_cast<size_t>(wparam));
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(m.limit());
    case EM_SETREADONLY: {
      // The flag lives in the model, which Paint and Cut read, and in the window style, which
      // outsiders can query; both are set so that they agree.
      m.set_readonly(wparam != 0);
      DWORD style = WindowStyle(hwnd);
      DWORD next = wparam ? (style | ES_READONLY) : (style & ~ES_READONLY);
      if (next != style) SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      if (Multi(*s)) return 0;
      s->password = static_cast<char>(wparam & 0xFF);
      DWORD style = WindowStyle(hwnd);
      DWORD next = s->password ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD);
      if (next != style) SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
      SyncRawText(hwnd, *s);
      // Stars and real characters differ in width, so the line table's measurements are redone.
      Relayout(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      // Without the unsigned cast a character from 0x80 up could come back as a negative number.
      return static_cast<unsigned char>(s->password);
    case EM_GETMODIFY:
      return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      s->modified = wparam != 0;
      return 0;
    case EM_CANUNDO:
      return s->undo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
      return UndoEdit(hwnd, *s) ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      s->undo.reset();
      s->typing_run = false;
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(s->lines.size());
    case EM_GETFIRSTVISIBLELINE:
      return Multi(*s) ? s->first_line : 0;
    case EM_LINEINDEX: {
      long line = static_cast<long>(static_cast<intptr_t>(wparam));
      if (line == -1) line = static_cast<long>(EditModel::LineOf(s->lines, m.caret()));
      if (line < 0 || line >= static_cast<long>(s->lines.size())) return -1;
      return static_cast<LRESULT>(s->lines[static_cast<size_t>(line)].start);
    }
    case EM_LINEFROMCHAR: {
      long pos = static_cast<long>(static_cast<intptr_t>(wparam));
      // A negative position means the start of the selection here, but the caret in EM_LINELENGTH.
      // Positions past the end count as the end of the text.
      size_t at = pos < 0 ? m.sel_start() : static_cast<size_t>(pos);
      return static_cast<LRESULT>(EditModel::LineOf(s->lines, std::min(at, m.size())));
    }
    case EM_LINELENGTH: {
      // The parameter is a character position, not a line number.
      long pos = static_cast<long>(static_cast<intptr_t>(wparam));
      size_t at = pos < 0 ? m.caret() : static_cast<size_t>(pos);
      if (at > m.size()) return 0;
      return static_cast<LRESULT>(s->lines[EditModel::LineOf(s->lines, at)].length);
    }
    case EM_GETLINE: {
      size_t line = static_cast<size_t>(wparam);
      if (lparam == 0 || line >= s->lines.size()) return 0;
      auto* buffer = reinterpret_cast<char*>(lparam);
      WORD size;
      // The caller puts the buffer's size in its first two bytes. They are read before the text
      // overwrites them, and byte by byte because the buffer need not be aligned for a WORD. No
      // terminator is written, so the caller must use the returned length.
      std::copy_n(buffer, sizeof(size), reinterpret_cast<char*>(&size));
      const auto& l = s->lines[line];
      size_t n = std::min<size_t>(l.length, size);
      std::copy_n(m.text().data() + l.start, n, buffer);
      return static_cast<LRESULT>(n);
    }
    case EM_LINESCROLL: {
      if (!Multi(*s)) return FALSE;
      long visible = VisibleLines(hwnd, *s);
      long max_first = std::max(0L, static_cast<long>(s->lines.size()) - visible);
      // Scrolls vertically by lparam lines; wparam, the horizontal amount, is not used. The caret
      // stays where it is and may leave the view.
      s->first_line = std::clamp(s->first_line + static_cast<long>(lparam), 0L, max_first);
      UpdateScrollBars(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SCROLL: {
      if (!Multi(*s)) return FALSE;
      long before = s->first_line;
      SendMessageA(hwnd, WM_VSCROLL, LOWORD(wparam), 0);
      // The low word is the number of lines really moved, negative when scrolling up and 0 at
      // either end.
      return MAKELRESULT(static_cast<WORD>(s->first_line - before), TRUE);
    }
    case EM_SCROLLCARET:
      ScrollToCaret(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_POSFROMCHAR: {
      size_t pos = static_cast<size_t>(wparam);
      // The position just after the last character is accepted, as the caret can stand there.
      if (pos > m.size()) return -1;
      RECT tr = TextRect(hwnd, *s);
      size_t line = EditModel::LineOf(s->lines, pos);
      int x = LineX(hwnd, *s, line, tr) - s->x_offset + CaretX(hwnd, *s, pos);
      int y = tr.top + static_cast<int>(static_cast<long>(line) - (Multi(*s) ? s->first_line : 0)) *
                           s->line_height;
      // Scrolled-out positions give negative coordinates, so the caller must read both words as
      // signed.
      return MAKELRESULT(static_cast<WORD>(x), static_cast<WORD>(y));
    }
    case EM_CHARFROMPOS: {
      size_t pos = CharFromPoint(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      size_t line = EditModel::LineOf(s->lines, pos);
      return MAKELRESULT(static_cast<WORD>(pos), static_cast<WORD>(line));
    }
    case EM_GETRECT: {
      if (lparam != 0) *reinterpret_cast<RECT*>(lparam) = TextRect(hwnd, *s);
      return 0;
    }
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself; erasing it first would only add flicker.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(static_cast<uintptr_t>(lparam)) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, IDC_IBEAM));
        return TRUE;
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

// Gives the registration code access to the procedure, which is local to this file. The window
// class must reserve kControlExtraBytes of extra space for the state pointer, and needs CS_DBLCLKS
// for WM_LBUTTONDBLCLK to arrive.
WNDPROC EditWindowProc() { return EditProc; }

}  // namespace platform::ui::detail
