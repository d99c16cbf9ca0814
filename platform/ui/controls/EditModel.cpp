/*
 * Keeps an edit's text as one flat string, with byte offsets for the caret and the anchor. Edits
 * clear changed_ first; insertions then pass Filter and the limit before Replace, which splices
 * the string, collapses the selection and sets changed_. SetText bypasses that path and fills the
 * string itself. Multi-line input is normalised to "\r\n", and the caret moves step over that pair
 * as one character. Layout computes lines on demand and stores nothing, so its result is stale
 * after an edit.
 */
#include "platform/ui/controls/EditModel.h"

#include <algorithm>

namespace platform::ui::detail {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWordChar(char c) { return !IsBlank(c) && c != '\r' && c != '\n'; }

}  // namespace

size_t EditModel::Clamp(size_t pos) const {
  if (pos > text_.size()) pos = text_.size();
  // An offset inside a "\r\n" pair moves back before it: in "ab\r\ncd", 3 becomes 2. Otherwise an
  // insertion there would split the line end.
  if (pos > 0 && pos < text_.size() && text_[pos - 1] == '\r' && text_[pos] == '\n') --pos;
  return pos;
}

std::string EditModel::Filter(std::string_view text, bool* refused) const {
  std::string out;
  out.reserve(text.size());
  *refused = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (style_.multiline) {
      // Every line end is stored as "\r\n".
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\r\n";
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      // A single-line edit keeps the first line of a pasted text.
      break;
    }
    // One wrong character refuses the whole insertion: "12a" gives nothing, not "12". Line ends
    // were handled above and do not count.
    if (style_.number && !(c >= '0' && c <= '9')) {
      *refused = true;
      return std::string();
    }
    if (style_.uppercase) c = Upper(c);
    if (style_.lowercase) c = Lower(c);
    out += c;
  }
  return out;
}

// Needs from <= to <= size: std::string::replace throws when from is past the end, and a reversed
// pair would wrap the unsigned difference.
void EditModel::Replace(size_t from, size_t to, const std::string& with) {
  text_.replace(from, to - from, with);
  anchor_ = caret_ = from + with.size();
  changed_ = true;
}

void EditModel::SetText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (style_.multiline && (c == '\r' || c == '\n')) {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      continue;
    }
    if (style_.uppercase) c = Upper(c);
    if (style_.lowercase) c = Lower(c);
    out += c;
  }
  // Compared before the move below overwrites text_; setting an equal text leaves changed_ false.
  changed_ = out != text_;
  text_ = std::move(out);
  anchor_ = caret_ = 0;
}

void EditModel::SetSelection(long start, long end) {
  // Negative values are sorted out before the casts, which would turn them into huge offsets. The
  // anchor may end up after the caret; sel_start() and sel_end() restore the order.
  if (start < 0) {
    anchor_ = caret_;
    return;
  }
  size_t s = Clamp(static_cast<size_t>(start));
  size_t e = end < 0 ? text_.size() : Clamp(static_cast<size_t>(end));
  anchor_ = s;
  caret_ = e;
}

void EditModel::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

EditModel::Result EditModel::ReplaceSelection(std::string_view text, bool user) {
  changed_ = false;
  if (user && style_.readonly) return Result::kRefused;
  bool refused = false;
  std::string insert = Filter(text, &refused);
  if (refused) return Result::kRefused;
  size_t from = sel_start();
  size_t to = sel_end();
  // The length left once the selection is gone, so selected text frees room. With limit 5, "abcd"
  // and "d" selected, after is 3 and "xyz" is cut to "xy".
  size_t after = text_.size() - (to - from);
  bool truncated = false;
  if (after + insert.size() > limit_) {
    // SetText may have stored more than the limit; the test keeps the unsigned subtraction from
    // wrapping.
    size_t room = limit_ > after ? limit_ - after : 0;
    // Never cut a line end in two.
    if (room > 0 && room < insert.size() && insert[room - 1] == '\r') --room;
    insert.resize(room);
    truncated = true;
  }
  // With no room left but a selection present, the code goes on and deletes the selection,
  // returning kTruncated with changed() true.
  if (insert.empty() && from == to) return truncated ? Result::kTruncated : Result::kUnchanged;
  Replace(from, to, insert);
  return truncated ? Result::kTruncated : Result::kChanged;
}

EditModel::Result EditModel::DeleteSelection() {
  changed_ = false;
  if (style_.readonly) return Result::kRefused;
  if (!has_selection()) return Result::kUnchanged;
  Replace(sel_start(), sel_end(), std::string());
  return Result::kChanged;
}

EditModel::Result EditModel::Backspace() {
  changed_ = false;
  if (style_.readonly) return Result::kRefused;
  if (has_selection()) return DeleteSelection();
  if (caret_ == 0) return Result::kUnchanged;
  size_t from = caret_ - 1;
  if (from > 0 && text_[from] == '\n' && text_[from - 1] == '\r') --from;
  Replace(from, caret_, std::string());
  return Result::kChanged;
}

EditModel::Result EditModel::DeleteForward() {
  changed_ = false;
  if (style_.readonly) return Result::kRefused;
  if (has_selection()) return DeleteSelection();
  if (caret_ >= text_.size()) return Result::kUnchanged;
  size_t to = caret_ + 1;
  if (text_[caret_] == '\r' && to < text_.size() && text_[to] == '\n') ++to;
  Replace(caret_, to, std::string());
  return Result::kChanged;
}

void EditModel::MoveTo(size_t pos, bool extend) {
  caret_ = Clamp(pos);
  if (!extend) anchor_ = caret_;
}

void EditModel::MoveLeft(bool extend) {
  if (!extend && has_selection()) {
    MoveTo(sel_start(), false);
    return;
  }
  if (caret_ == 0) {
    if (!extend) anchor_ = caret_;
    return;
  }
  size_t pos = caret_ - 1;
  if (pos > 0 && text_[pos] == '\n' && text_[pos - 1] == '\r') --pos;
  MoveTo(pos, extend);
}

void EditModel::MoveRight(bool extend) {
  if (!extend && has_selection()) {
    MoveTo(sel_end(), false);
    return;
  }
  size_t pos = caret_;
  if (pos < text_.size()) {
    ++pos;
    if (text_[pos - 1] == '\r' && pos < text_.size() && text_[pos] == '\n') ++pos;
  }
  MoveTo(pos, extend);
}

void EditModel::MoveWordLeft(bool extend) {
  size_t pos = caret_;
  while (pos > 0 && !IsWordChar(text_[pos - 1])) --pos;
  while (pos > 0 && IsWordChar(text_[pos - 1])) --pos;
  MoveTo(pos, extend);
}

void EditModel::MoveWordRight(bool extend) {
  size_t pos = caret_;
  while (pos < text_.size() && IsWordChar(text_[pos])) ++pos;
  while (pos < text_.size() && !IsWordChar(text_[pos])) ++pos;
  MoveTo(pos, extend);
}

// Each line's next is the following line's start, so the lines cover the text without gaps. A
// final line end yields an empty last line: "ab\r\n" gives {0, 2, 4} and {4, 0, 4}. With
// wrap_width 0 or less, measure is not called.
std::vector<EditModel::Line> EditModel::Layout(int wrap_width, const Measure& measure) const {
  std::vector<Line> lines;
  if (!style_.multiline) {
    lines.push_back({0, text_.size(), text_.size()});
    return lines;
  }
  size_t pos = 0;
  for (;;) {
    size_t eol = text_.find("\r\n", pos);
    size_t para_end = eol == std::string::npos ? text_.size() : eol;
    // Wrap the paragraph [pos, para_end).
    size_t start = pos;
    while (wrap_width > 0 && start < para_end) {
      // Every character is at least a pixel wide, so no line holds more
      // than wrap_width of them: measuring stays within one line's worth.
      size_t limit = std::min(para_end, start + static_cast<size_t>(wrap_width) + 1);
      if (limit == para_end &&
          measure(std::string_view(text_).substr(start, limit - start)) <= wrap_width) {
        break;
      }
      // The longest prefix that fits, by bisection over the characters.
      size_t lo = start + 1, hi = limit;
      // Needs a measure that does not shrink as the text grows. Rounding mid up makes lo advance,
      // so the loop ends. At one pixel per character and wrap_width 8, "hello world" starts with
      // lo 1 and hi 9 and ends at 8.
      while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (measure(std::string_view(text_).substr(start, mid - start)) <= wrap_width) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      size_t fit = lo;  // at least one character per line
      size_t brk = fit;
      // Prefer a break after the last blank within the fitting part.
      size_t blank = std::string::npos;
      for (size_t i = fit; i > start; --i) {
        if (IsBlank(text_[i - 1])) {
          blank = i;
          break;
        }
      }
      if (blank != std::string::npos && blank > start) brk = blank;
      // Blanks right after the break stay at the end of this line.
      while (brk < para_end && IsBlank(text_[brk])) ++brk;
      size_t len = brk - start;
      lines.push_back({start, len, brk});
      start = brk;
    }
    if (eol == std::string::npos) {
      lines.push_back({start, para_end - start, para_end});
      break;
    }
    lines.push_back({start, para_end - start, eol + 2});
    pos = eol + 2;
  }
  return lines;
}

// Takes the first line whose next lies beyond pos; the last line takes whatever remains. With
// lines {0, 6, 6} and {6, 5, 11}, pos 5 gives 0, while 6 and 11 give 1. An empty vector also gives
// 0.
size_t EditModel::LineOf(const std::vector<Line>& lines, size_t pos) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (pos < lines[i].next || i + 1 == lines.size()) {
      // A caret at a wrap point belongs to the next line.
      if (pos == lines[i].next && i + 1 < lines.size()) return i + 1;
      return i;
    }
  }
  return 0;
}

}  // namespace platform::ui::detail
