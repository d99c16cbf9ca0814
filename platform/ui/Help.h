// HTML Help: the program's help opens as the project's own HTML pages in the
// default browser, through the same opener as ShellExecuteA "open".
//
// A compiled help file name ("VRN.CHM") stands for a folder of HTML pages
// of the same base name: "vrn/index.html" (the base name as written, then
// lower-cased), or the single page "vrn.html". It is looked for beside the
// given path when the path has a folder, else in the current folder, the
// program's own folder, its "help" subfolder, and the folder named by
// VANTREL_HELP_DIR. "VRN.CHM::/topic.html" opens that page of the folder.
//
// Thread contract: safe from any thread.
#pragma once

#include <string>

#include "platform/ui/Types.h"

namespace platform::ui {

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_DISPLAY_TOC = 0x0001;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

inline constexpr const char* kHelpFolderVariable = "VANTREL_HELP_DIR";

// HH_DISPLAY_TOPIC and HH_DISPLAY_TOC open the help's page (`data`, when
// not 0, names a page of the folder as a text pointer). The browser's window
// is not ours: the result is `caller` (or, with no caller, a handle that
// names no window) when the page was handed to the opener, and null when
// the help cannot be found or the opener cannot be started. HH_CLOSE_ALL
// does nothing and returns null.
HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

namespace detail {

// The host path of the page a help file name stands for; empty when none
// is found.
std::string FindHelpPage(const std::string& file, const std::string& topic);

}  // namespace detail

}  // namespace platform::ui
