// The item model of a list box (and of a combo box's list): texts with their
// item data, sorted insertion, the selection in single, multiple and extended
// selection modes, the caret (focus) item and the top index, with the answers
// of the LB_ messages (LB_ERR for a bad index).
//
// Plain code without windows, so that it is tested on its own. One thread at
// a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui::detail {

// Compares two texts as the sorted list boxes do: ignoring the case of
// ASCII letters, then by byte. Negative, zero or positive.
int CompareListText(std::string_view a, std::string_view b);

class ListModel {
 public:
  static constexpr long kErr = -1;

  enum class Mode { kSingle, kMultiple, kExtended };

  ListModel() = default;
  ListModel(bool sorted, Mode mode) : sorted_(sorted), mode_(mode) {}

  bool sorted() const { return sorted_; }
  Mode mode() const { return mode_; }
  bool multi() const { return mode_ != Mode::kSingle; }

  long count() const { return static_cast<long>(items_.size()); }
  bool valid(long index) const { return index >= 0 && index < count(); }

  // LB_ADDSTRING: at its sorted place (after equal texts) or at the end.
  long Add(std::string_view text, intptr_t data = 0);
  // LB_INSERTSTRING: at `index` (-1: the end), never sorted. kErr when the
  // index is beyond the end.
  long Insert(long index, std::string_view text, intptr_t data = 0);
  // LB_DELETESTRING: the count left, or kErr.
  long Delete(long index);
  void Clear();

  const std::string& text(long index) const { return items_[static_cast<size_t>(index)].text; }
  intptr_t data(long index) const { return items_[static_cast<size_t>(index)].data; }
  void set_data(long index, intptr_t data) { items_[static_cast<size_t>(index)].data = data; }

  // LB_FINDSTRING: the first item after `start` (-1: from the first) whose
  // text begins with `prefix` ignoring case, wrapping round; kErr if none.
  // LB_FINDSTRINGEXACT: the same for a whole text.
  long FindPrefix(long start, std::string_view prefix) const;
  long FindExact(long start, std::string_view text) const;

  // The selection.
  // Single mode: the selected item or kErr. Multi modes: the caret item.
  long cur_sel() const;
  // LB_SETCURSEL (single mode): -1 clears. Returns the index, or kErr for
  // -1, a bad index or a multi-selection list (which it does not change).
  long SetCurSel(long index);
  bool selected(long index) const {
    return valid(index) && items_[static_cast<size_t>(index)].selected;
  }
  // LB_SETSEL (multi modes): index -1 means every item. kErr otherwise.
  long SetSel(bool select, long index);
  long SelCount() const;
  std::vector<long> SelItems() const;

  long caret() const { return caret_; }
  void set_caret(long index) { caret_ = valid(index) ? index : (items_.empty() ? -1 : caret_); }
  long anchor() const { return anchor_; }

  // A user's pick of `index` (a click or an arrow key): single mode selects
  // it; multiple mode toggles it (`toggle`) or just moves the caret;
  // extended mode selects it alone, or the range from the anchor (`range`),
  // or toggles it (`toggle`). Returns true when the selection changed.
  bool UserSelect(long index, bool range, bool toggle);

  long top() const { return top_; }
  // Keeps the top index within [0, count - visible] (not below 0).
  void set_top(long top, long visible);
  // Scrolls so that `index` is among the `visible` rows.
  void EnsureVisible(long index, long visible);

 private:
  struct Item {
    std::string text;
    intptr_t data = 0;
    bool selected = false;
  };
  long InsertAt(size_t at, std::string_view text, intptr_t data);

  bool sorted_ = false;
  Mode mode_ = Mode::kSingle;
  std::vector<Item> items_;
  long caret_ = -1;
  long anchor_ = -1;
  long top_ = 0;
};

}  // namespace platform::ui::detail
