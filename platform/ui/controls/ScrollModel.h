// The state of one scroll bar (a SCROLLBAR control or a window's own
// vertical or horizontal bar) and its arithmetic: range, page, position,
// the thumb's size and place along the track, and which part a point hits.
//
// Plain code without windows. One thread at a time.
#pragma once

#include <algorithm>

namespace platform::ui::detail {

struct ScrollModel {
  int min = 0;
  int max = 100;
  unsigned page = 0;
  int pos = 0;
  int track_pos = 0;
  bool tracking = false;
  bool visible = true;
  bool disabled = false;  // EnableScrollBar ESB_DISABLE_BOTH

  // The largest position: max - (page - 1) when a page is set.
  int MaxPos() const {
    int top = page > 0 ? max - static_cast<int>(page) + 1 : max;
    return std::max(min, top);
  }
  int ClampPos(int p) const { return std::clamp(p, min, MaxPos()); }
  // True when there is nothing to scroll (the thumb would fill the track).
  bool Inactive() const {
    return max <= min ||
           (page > 0 && static_cast<long long>(page) > static_cast<long long>(max) - min);
  }

  // The thumb along a track of `track` pixels (between the arrows): its
  // start offset and length; `min_thumb` is the smallest thumb.
  struct Thumb {
    int start = 0;
    int length = 0;
  };
  Thumb ThumbIn(int track, int min_thumb, int position) const {
    Thumb t;
    if (track <= 0 || Inactive()) return t;
    long long span = static_cast<long long>(max) - min + 1;
    int length =
        page > 0 ? static_cast<int>(track * static_cast<long long>(page) / span) : min_thumb;
    length = std::clamp(length, std::min(min_thumb, track), track);
    int range = MaxPos() - min;
    int free = track - length;
    t.length = length;
    t.start =
        range > 0
            ? static_cast<int>(static_cast<long long>(free) * (ClampPos(position) - min) / range)
            : 0;
    return t;
  }
  // The position that puts the thumb's start at `offset` in the track.
  int PosAt(int track, int min_thumb, int offset) const {
    Thumb t = ThumbIn(track, min_thumb, min);
    int free = track - t.length;
    if (free <= 0) return min;
    int range = MaxPos() - min;
    long long p =
        min + (static_cast<long long>(std::clamp(offset, 0, free)) * range + free / 2) / free;
    return ClampPos(static_cast<int>(p));
  }
};

}  // namespace platform::ui::detail
