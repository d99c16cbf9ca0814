/*
 * Keeps a list box's items in one vector, with a selected flag in each item and the caret, anchor
 * and top held beside it as plain indexes. Since an index goes stale when items move, both ways of
 * adding end in InsertAt and Delete makes the opposite correction. Sorted adding and the
 * whole-text search share CompareListText, so they agree on which texts are equal. The model has
 * no window: the number of visible rows is passed in by the caller.
 */
#include "platform/ui/controls/ListModel.h"

#include <algorithm>

namespace platform::ui::detail {

namespace {

// Works on unsigned bytes, so a byte from 0x80 up sorts after the ASCII letters instead of turning
// negative. Such bytes are returned unchanged.
unsigned char Fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Fold(text[i]) != Fold(prefix[i])) return false;
  }
  return true;
}

}  // namespace

int CompareListText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = static_cast<int>(Fold(a[i])) - static_cast<int>(Fold(b[i]));
    if (d != 0) return d;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// The caret and the anchor name items, not positions: with the caret at 2, an insert at 2 or
// before moves it to 3. An unset caret (-1) is below any index and stays unset.
long ListModel::InsertAt(size_t at, std::string_view text, intptr_t data) {
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at),
                Item{std::string(text), data, false});
  long index = static_cast<long>(at);
  if (caret_ >= index) ++caret_;
  if (anchor_ >= index) ++anchor_;
  return index;
}

long ListModel::Add(std::string_view text, intptr_t data) {
  if (!sorted_) return InsertAt(items_.size(), text, data);
  // The search for the first greater text puts a new item after its equals. It relies on the items
  // being in order already, which Insert does not maintain.
  auto it = std::upper_bound(
      items_.begin(), items_.end(), text,
      [](std::string_view t, const Item& item) { return CompareListText(t, item.text) < 0; });
  return InsertAt(static_cast<size_t>(it - items_.begin()), text, data);
}

long ListModel::Insert(long index, std::string_view text, intptr_t data) {
  if (index == -1) index = count();
  if (index < 0 || index > count()) return kErr;
  return InsertAt(static_cast<size_t>(index), text, data);
}

long ListModel::Delete(long index) {
  if (!valid(index)) return kErr;
  items_.erase(items_.begin() + index);
  auto adjust = [&](long& v) {
    if (v == index) {
      v = -1;
    } else if (v > index) {
      --v;
    }
  };
  adjust(caret_);
  adjust(anchor_);
  // After deleting at the end the top could lie past the last item; it is pulled back to that
  // item, or to 0 for an empty list.
  if (top_ > 0 && top_ >= count()) top_ = std::max(0L, count() - 1);
  return count();
}

void ListModel::Clear() {
  items_.clear();
  caret_ = anchor_ = -1;
  top_ = 0;
}

long ListModel::FindPrefix(long start, std::string_view prefix) const {
  long n = count();
  if (n == 0) return kErr;
  // The search begins after `start` and wraps, so `start` itself is tried last: with 5 items and
  // start 3 the order is 4, 0, 1, 2, 3.
  long first = valid(start) ? start + 1 : 0;
  for (long k = 0; k < n; ++k) {
    long i = (first + k) % n;
    if (StartsWithFolded(items_[static_cast<size_t>(i)].text, prefix)) return i;
  }
  return kErr;
}

long ListModel::FindExact(long start, std::string_view text) const {
  long n = count();
  if (n == 0) return kErr;
  long first = valid(start) ? start + 1 : 0;
  for (long k = 0; k < n; ++k) {
    long i = (first + k) % n;
    if (CompareListText(items_[static_cast<size_t>(i)].text, text) == 0) return i;
  }
  return kErr;
}

long ListModel::cur_sel() const {
  if (multi()) return caret_;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) return static_cast<long>(i);
  }
  return kErr;
}

long ListModel::SetCurSel(long index) {
  if (multi()) return kErr;
  // The old selection is cleared before the index is checked, which is how -1 empties the
  // selection while still returning kErr.
  for (auto& item : items_) item.selected = false;
  if (!valid(index)) {
    return kErr;
  }
  items_[static_cast<size_t>(index)].selected = true;
  caret_ = anchor_ = index;
  return index;
}

long ListModel::SetSel(bool select, long index) {
  if (!multi()) return kErr;
  if (index == -1) {
    for (auto& item : items_) item.selected = select;
    return 0;
  }
  if (!valid(index)) return kErr;
  items_[static_cast<size_t>(index)].selected = select;
  caret_ = anchor_ = index;
  return 0;
}

long ListModel::SelCount() const {
  if (!multi()) return kErr;
  return static_cast<long>(
      std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; }));
}

std::vector<long> ListModel::SelItems() const {
  std::vector<long> out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) out.push_back(static_cast<long>(i));
  }
  return out;
}

bool ListModel::UserSelect(long index, bool range, bool toggle) {
  if (!valid(index)) return false;
  // The flags are copied first because the cases below may clear and set the same item; comparing
  // at the end reports a real change only.
  std::vector<bool> before;
  before.reserve(items_.size());
  for (const auto& item : items_) before.push_back(item.selected);
  switch (mode_) {
    case Mode::kSingle:
      for (auto& item : items_) item.selected = false;
      items_[static_cast<size_t>(index)].selected = true;
      anchor_ = index;
      break;
    case Mode::kMultiple:
      if (toggle)
        items_[static_cast<size_t>(index)].selected = !items_[static_cast<size_t>(index)].selected;
      anchor_ = index;
      break;
    case Mode::kExtended:
      if (range && valid(anchor_)) {
        long lo = std::min(anchor_, index), hi = std::max(anchor_, index);
        // Without `toggle` the range replaces the selection; with it the range is added. The
        // anchor stays, so the next range starts from the same item.
        if (!toggle) {
          for (auto& item : items_) item.selected = false;
        }
        for (long i = lo; i <= hi; ++i) items_[static_cast<size_t>(i)].selected = true;
      } else if (toggle) {
        items_[static_cast<size_t>(index)].selected = !items_[static_cast<size_t>(index)].selected;
        anchor_ = index;
      } else {
        for (auto& item : items_) item.selected = false;
        items_[static_cast<size_t>(index)].selected = true;
        anchor_ = index;
      }
      break;
  }
  caret_ = index;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (before[i] != items_[i].selected) return true;
  }
  return false;
}

void ListModel::set_top(long top, long visible) {
  // With 10 items and 4 visible rows the top can be at most 6. A `visible` of 0 counts as 1.
  long max_top = std::max(0L, count() - std::max(1L, visible));
  top_ = std::clamp(top, 0L, max_top);
}

void ListModel::EnsureVisible(long index, long visible) {
  if (!valid(index)) return;
  visible = std::max(1L, visible);
  if (index < top_) {
    top_ = index;
  } else if (index >= top_ + visible) {
    // Scrolls just far enough to make the item the last visible row: index 9 with 4 rows gives a
    // top of 6.
    top_ = index - visible + 1;
  }
}

}  // namespace platform::ui::detail
