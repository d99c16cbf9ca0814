// Whether a GUI program has a screen to show its windows on.
//
// Thread-safe.
#pragma once

namespace platform::ui {

// True when the layer shows windows on a display (the X11 host), or when
// VANTREL_UI=headless asks for the headless host (tests). Otherwise writes
// "<program>: ..." saying that no display could be opened to standard error
// and returns false; the program then exits with status 1.
bool RequireDisplay(const char* program);

}  // namespace platform::ui
