// The small helpers of the console's windows, which the wizards use too:
// message boxes, centring, the folder browser, scaled fonts and the text
// checks.
//
// Stateless. The text helpers are safe from any thread; the window helpers
// follow the window layer's rules (a message box may be shown from any
// thread; CentreWindow and CreateScaledFont run on the window's or the
// device context's thread).
#pragma once

#include "foundation/String.h"
#include "platform/ui/Types.h"

// A message box owned by the window with the keyboard focus, caption
// "Error" (icon error) or "Information" (icon information), topmost and
// brought to the foreground. Return 1 once it was closed.
int ShowErrorBox(const String& text);
int ShowInformationBox(const String& text);

// Removes the leading and trailing blanks (0x20 only; tabs stay) in place.
// Returns 1.
int TrimBlanks(String& text);

// Moves the window, its size unchanged, to the centre of the reference
// window (the desktop when none): x = left + width / 2 - own width / 2 in
// integer arithmetic, and so for y. Returns 1.
int CentreWindow(platform::ui::HWND window, platform::ui::HWND reference,
                 platform::ui::BOOL repaint);

// The shell's folder browser, owned by `owner` (the desktop when null), with
// the title and the browser's flags (the console gives BIF_RETURNONLYFSDIRS,
// the setup none). It opens on `initial_folder` with its runs of
// backslashes normalised. Returns the chosen folder's path, or an empty
// text when the browser was cancelled.
String BrowseForFolder(platform::ui::HWND owner, const String& title, const String& initial_folder,
                       platform::ui::UINT flags);

// The smallest character height that CreateScaledFont makes, in pixels:
// 8 points at the layer's 96 pixels per inch.
inline constexpr int kMinReadableFontPixels = 11;

// A new font of the face at `height` tenths of a point (and `width` tenths
// of a point, 0 for the face's own proportions) on the device context;
// style bits 0 bold, 1 italic, 2 underline, 3 strike-out; `logical` takes
// the context's logical pixels per inch, else its physical size. A height
// that would come out below kMinReadableFontPixels is raised to it. Null
// when the font cannot be made.
platform::ui::HFONT CreateScaledFont(platform::ui::HDC dc, const char* face, int height, int width,
                                     int style, bool logical);

// 1 when every character is 0-9, a-z, A-Z or '_' (also for an empty text),
// else 0.
int IsValidUserName(const String& text);
