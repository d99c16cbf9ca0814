// The arithmetic of a progress bar: its range, position and step, with the
// answers of the PBM_ messages. Plain code without windows; one thread at a
// time.
#pragma once

#include <algorithm>

namespace platform::ui::detail {

struct ProgressModel {
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;

  // PBM_SETRANGE/PBM_SETRANGE32: the position is kept within the new range.
  void SetRange(int new_low, int new_high) {
    low = new_low;
    high = new_high;
    pos = Clamp(pos);
  }
  int Clamp(int p) const {
    if (high <= low) return low;
    return std::clamp(p, low, high);
  }
  // PBM_SETPOS; returns the previous position.
  int SetPos(int p) {
    int old = pos;
    pos = Clamp(p);
    return old;
  }
  // PBM_DELTAPOS; returns the previous position.
  int DeltaPos(int delta) { return SetPos(pos + delta); }
  // PBM_SETSTEP; returns the previous step.
  int SetStep(int s) {
    int old = step;
    step = s;
    return old;
  }
  // PBM_STEPIT: advances by the step; past the end it starts over from the
  // beginning (and the other way round for a negative step). Returns the
  // previous position.
  int StepIt() {
    int old = pos;
    if (high <= low) return old;
    long long span = static_cast<long long>(high) - low;
    long long next = static_cast<long long>(pos) + step;
    if (next > high) next = low + (next - low) % span;
    if (next < low) next = high - (high - next) % span;
    pos = static_cast<int>(next);
    return old;
  }
  // The filled share of `width` pixels.
  int Filled(int width) const {
    if (high <= low || width <= 0) return 0;
    return static_cast<int>(static_cast<long long>(width) * (pos - low) /
                            (static_cast<long long>(high) - low));
  }
};

}  // namespace platform::ui::detail
