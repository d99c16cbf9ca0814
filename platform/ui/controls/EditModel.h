// The text model of an edit control: its text, selection and caret, the
// edits a user and a program make, the filters of the edit's styles, the
// limit, and the layout of the text in lines (wrapped or not).
//
// Plain code without windows, so that it is tested on its own; the EDIT
// window procedure owns one and draws it. One thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui::detail {

class EditModel {
 public:
  // The limit an edit has until a program sets one (EM_LIMITTEXT).
  static constexpr size_t kDefaultLimit = 32767;
  // The limit that EM_LIMITTEXT 0 sets.
  static constexpr size_t kMaxLimit = 0x7FFFFFFE;

  struct Style {
    bool multiline = false;
    bool number = false;     // typing and pasting accept digits only
    bool uppercase = false;  // letters are stored upper-cased
    bool lowercase = false;  // letters are stored lower-cased
    bool readonly = false;   // the user cannot change the text
  };

  // What a user's edit did.
  enum class Result {
    kChanged,    // the text changed
    kUnchanged,  // nothing to do (an empty deletion, the same text)
    kRefused,    // refused: read-only, or a character the style rejects
    kTruncated,  // the limit cut the insertion (part or all of it); the text
                 // may still have changed (changed() tells)
  };

  EditModel() = default;
  explicit EditModel(Style style) : style_(style) {}

  const Style& style() const { return style_; }
  void set_style(const Style& style) { style_ = style; }
  void set_readonly(bool readonly) { style_.readonly = readonly; }

  const std::string& text() const { return text_; }
  size_t size() const { return text_.size(); }
  size_t limit() const { return limit_; }
  // 0 sets the largest limit. A text longer than the new limit is kept.
  void set_limit(size_t limit) { limit_ = limit == 0 ? kMaxLimit : limit; }

  // The selection: `anchor` is where it began, `caret` the moving end.
  size_t anchor() const { return anchor_; }
  size_t caret() const { return caret_; }
  size_t sel_start() const { return anchor_ < caret_ ? anchor_ : caret_; }
  size_t sel_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool has_selection() const { return anchor_ != caret_; }
  std::string selected_text() const { return text_.substr(sel_start(), sel_end() - sel_start()); }

  // A program's text (WM_SETTEXT): replaces everything, caret at the start.
  // Not limited and not filtered by ES_NUMBER; the case styles apply.
  // Multi-line edits keep "\r\n"; a lone "\n" becomes "\r\n" as well.
  void SetText(std::string_view text);

  // EM_SETSEL: start -1 removes the selection (caret stays); end -1 (or
  // beyond the text) means the end of the text. The caret goes to `end`.
  void SetSelection(long start, long end);
  void SelectAll();

  // Replaces the selection with `text` as typing or pasting does: filtered
  // by the style (ES_NUMBER refuses the whole insertion when a character is
  // not a digit), cut at the limit. `user` false is a program's
  // EM_REPLACESEL: it is not refused for read-only edits.
  Result ReplaceSelection(std::string_view text, bool user = true);
  // Typing one character (WM_CHAR of a printable character).
  Result TypeChar(char c) { return ReplaceSelection(std::string_view(&c, 1)); }
  // Backspace: deletes the selection, else the character (or "\r\n") before
  // the caret. Delete: the selection, else the one after it.
  Result Backspace();
  Result DeleteForward();
  // Ctrl+X's deletion of the selection.
  Result DeleteSelection();

  // Caret moves; `extend` (Shift) keeps the anchor.
  void MoveTo(size_t pos, bool extend);
  void MoveLeft(bool extend);
  void MoveRight(bool extend);
  void MoveWordLeft(bool extend);
  void MoveWordRight(bool extend);

  // Whether the last edit changed the text (for EN_CHANGE).
  bool changed() const { return changed_; }

  // A position moved off the middle of a "\r\n" pair and into the text.
  size_t Clamp(size_t pos) const;

  // One laid-out line: [start, start + length) of the text, without its line
  // end; `next` is where the next line starts.
  struct Line {
    size_t start = 0;
    size_t length = 0;
    size_t next = 0;
  };
  using Measure = std::function<int(std::string_view)>;
  // Lines of the text. A single-line edit has one line. With `wrap_width` >
  // 0 a multi-line text wraps at blanks (a word longer than the width breaks
  // where it must); the blanks at a wrap stay at the end of their line.
  std::vector<Line> Layout(int wrap_width, const Measure& measure) const;
  // The line of `lines` that holds `pos`.
  static size_t LineOf(const std::vector<Line>& lines, size_t pos);

 private:
  std::string Filter(std::string_view text, bool* refused) const;
  void Replace(size_t from, size_t to, const std::string& with);

  Style style_;
  std::string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  size_t limit_ = kDefaultLimit;
  bool changed_ = false;
};

}  // namespace platform::ui::detail
