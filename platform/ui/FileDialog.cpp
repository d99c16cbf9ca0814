// The file open and save dialogs (GetOpenFileNameA, GetSaveFileNameA).
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/MachineRoot.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ShellInternal.h"
#include "platform/ui/User.h"

namespace platform::ui {

namespace {

// Runs one modal dialog for both opening and saving a file and writes the result back into the
// caller's OPENFILENAMEA. Choose checks the structure, picks a filter and starts the dialog with a
// Chooser on its stack; ChooserProc finds that Chooser again through DWLP_USER. Open fills the
// list for one folder, Selected turns a list entry back into a path, and TakeName decides whether
// the name field ends the dialog. Inside the dialog paths are in host form with forward slashes;
// Choose converts the accepted one to the system form at the end. Failures are kept per thread for
// CommDlgExtendedError.
constexpr int kFolderId = 1101;
constexpr int kListId = 1102;
constexpr int kNameId = 1103;
constexpr int kFilterId = 1104;
constexpr char kParentEntry[] = "..";

thread_local DWORD last_dialog_error = 0;

// stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
// examined does not.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// "/a/b" gives "/a"; "/a" and "/" both give "/", so walking upwards ends at the root.
std::string Parent(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

// The root already ends in a slash, so it is joined without a second one.
std::string Child(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A typed path (system or host form), relative ones to `base`.
std::string Resolve(const std::string& text, const std::string& base) {
  std::string host = HostPath(text);
  // An empty result tells the callers that there is no usable path.
  if (host.empty()) return "";
  if (host[0] != '/') host = base + "/" + host;
  // Runs of slashes become one and trailing ones go, so Parent and BaseName can split at the last
  // slash: "/home/u//docs/" becomes "/home/u/docs". This also repairs the "//name" that joining to
  // a base of "/" gives. "." and ".." parts are kept as they are.
  std::string clean;
  for (char c : host) {
    if (c == '/' && !clean.empty() && clean.back() == '/') continue;
    clean += c;
  }
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

std::string CurrentFolder() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? cwd : "/";
}

// One file type; an empty pattern list lets every file through in Matches.
struct Filter {
  std::string description;
  std::vector<std::string> patterns;
};

// Reads pairs of zero-terminated strings, a description and then its patterns, up to an empty
// string. "Text\0*.txt;*.log\0\0" gives one filter with two patterns. The text must end with that
// extra zero, since nothing else bounds the walk.
std::vector<Filter> ParseFilters(LPCSTR text) {
  std::vector<Filter> filters;
  if (!text) return filters;
  while (*text) {
    Filter filter;
    filter.description = text;
    text += filter.description.size() + 1;
    // A description without patterns after it ends the parse and is dropped.
    if (!*text) break;
    std::string patterns = text;
    text += patterns.size() + 1;
    size_t start = 0;
    // start may equal the size after a final ';'. substr then gives an empty string, which is
    // skipped, and the next start ends the loop.
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string pattern = patterns.substr(start, end - start);
      if (!pattern.empty()) filter.patterns.push_back(pattern);
      start = end + 1;
    }
    filters.push_back(filter);
  }
  return filters;
}

// The state of one dialog, owned by Choose and shared with ChooserProc. `info` is the caller's
// structure and is only borrowed; `folder` and `chosen` are host paths, and `chosen` stays empty
// until TakeName accepts a file.
struct Chooser {
  OPENFILENAMEA* info = nullptr;
  bool saving = false;
  std::string caption;
  Filter filter;
  std::string folder;
  std::vector<bool> entry_is_folder;  // per list entry
  std::string chosen;
};

bool Matches(const Filter& filter, const std::string& name) {
  // "*.*" is taken as everything, so names without a dot are listed too.
  if (filter.patterns.empty()) return true;
  for (const std::string& pattern : filter.patterns)
    if (pattern == "*.*" || MatchesPattern(name, pattern)) return true;
  return false;
}

// Climbs to the nearest folder that exists, or "/" if none does, then rebuilds the list. `folder`
// is a copy because the climb changes it.
void Open(HWND dialog, Chooser* chooser, std::string folder) {
  while (!folder.empty() && !IsFolder(folder)) folder = folder == "/" ? "" : Parent(folder);
  chooser->folder = folder.empty() ? "/" : folder;
  SetDlgItemTextA(dialog, kFolderId, chooser->folder.c_str());
  SendDlgItemMessageA(dialog, kListId, LB_RESETCONTENT, 0, 0);
  // Cleared together with the list box: entry n here must describe line n there.
  chooser->entry_is_folder.clear();
  std::vector<std::string> folders, files;
  if (DIR* dir = opendir(chooser->folder.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
      // Folders are listed whatever the filter says, or the user could not walk through them.
      if (IsFolder(Child(chooser->folder, name)))
        folders.push_back(name);
      else if (Matches(chooser->filter, name))
        files.push_back(name);
    }
    closedir(dir);
  }
  // Ignores case first; names that differ only in case fall back to byte order, so "README" comes
  // before "readme" on every listing.
  auto by_name = [](const std::string& a, const std::string& b) {
    int order = strcasecmp(a.c_str(), b.c_str());
    return order < 0 || (order == 0 && a < b);
  };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  // The single place that adds a line, so that the text and its folder flag stay in step.
  auto add = [&](const std::string& text, bool is_folder) {
    SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    chooser->entry_is_folder.push_back(is_folder);
  };
  // The root has no parent to go to. Folder names are shown in brackets, which Selected strips
  // again.
  if (chooser->folder != "/") add(kParentEntry, true);
  for (const std::string& name : folders) add("[" + name + "]", true);
  for (const std::string& name : files) add(name, false);
}

// The list's selection: its path and whether it is a folder; empty without
// one.
std::string Selected(HWND dialog, Chooser* chooser, bool* is_folder) {
  LRESULT index = SendDlgItemMessageA(dialog, kListId, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL gives a negative value when nothing is selected.
  if (index < 0 || static_cast<size_t>(index) >= chooser->entry_is_folder.size()) return "";
  char text[4096] = {};
  LRESULT length =
      SendDlgItemMessageA(dialog, kListId, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // The text must leave room for its terminator in the buffer, so the length is asked for before
  // LB_GETTEXT writes.
  if (length < 0 || length >= static_cast<LRESULT>(sizeof text)) return "";
  SendDlgItemMessageA(dialog, kListId, LB_GETTEXT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(text));
  std::string name = text;
  *is_folder = chooser->entry_is_folder[static_cast<size_t>(index)];
  // Only the parent line can read "..": real folders are in brackets and names starting with a dot
  // are not listed.
  if (name == kParentEntry) return Parent(chooser->folder);
  // "[docs]" has 6 characters; the 4 after the first are the name.
  if (*is_folder && name.size() >= 2) name = name.substr(1, name.size() - 2);
  return Child(chooser->folder, name);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Takes the name field: opens a folder, or chooses a file when the rules
// allow it. True when the dialog may end.
bool TakeName(HWND dialog, Chooser* chooser) {
  char typed[4096] = {};
  GetDlgItemTextA(dialog, kNameId, typed, sizeof typed);
  std::string text = typed;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text.empty()) return false;
  std::string path = Resolve(text, chooser->folder);
  if (path.empty()) return false;
  // Tested before the default extension is added, so that typing a folder's name enters it. The
  // field is cleared for a file name in the new folder.
  if (IsFolder(path)) {
    Open(dialog, chooser, path);
    SetDlgItemTextA(dialog, kNameId, "");
    return false;
  }
  std::string name = BaseName(path);
  const OPENFILENAMEA* info = chooser->info;
  // Only the last part is searched for a dot: with the extension "txt", "/a.b/report" becomes
  // "/a.b/report.txt", while "report.v2" stays as typed.
  if (name.find('.') == std::string::npos && info->lpstrDefExt && *info->lpstrDefExt)
    path += std::string(".") + info->lpstrDefExt;
  // Required for opening and saving alike, whatever the flags say.
  if (!IsFolder(Parent(path))) {
    std::string message = Parent(path) + "\nThe folder does not exist.";
    MessageBoxA(dialog, message.c_str(), chooser->caption.c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  // Looked up after the extension was added, so that the test and both messages concern the file
  // that would be returned.
  bool exists = Exists(path);
  if (!chooser->saving && (info->Flags & OFN_FILEMUSTEXIST) && !exists) {
    std::string message = BaseName(path) + "\nThe file was not found. Check the file name.";
    MessageBoxA(dialog, message.c_str(), chooser->caption.c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  if (chooser->saving && (info->Flags & OFN_OVERWRITEPROMPT) && exists) {
    std::string message = BaseName(path) + " already exists.\nDo you want to replace it?";
    if (MessageBoxA(dialog, message.c_str(), chooser->caption.c_str(), MB_YESNO | MB_ICONWARNING) !=
        IDYES)
      return false;
  }
  // Set only once every check has passed; Choose treats an empty value as no choice.
  chooser->chosen = path;
  return true;
}

INT_PTR ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer, so earlier messages must not use it.
  auto* chooser = reinterpret_cast<Chooser*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    chooser = reinterpret_cast<Chooser*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetWindowTextA(dialog, chooser->caption.c_str());
    SetDlgItemTextA(dialog, kFilterId, chooser->filter.description.c_str());
    std::string start = chooser->info->lpstrInitialDir && *chooser->info->lpstrInitialDir
                            ? Resolve(chooser->info->lpstrInitialDir, CurrentFolder())
                            : CurrentFolder();
    std::string initial = chooser->info->lpstrFile;
    if (!initial.empty()) {
      std::string path = Resolve(initial, start);
      // A folder inside the initial name takes over as the start: "sub/a.txt" from "/home/u" lists
      // "/home/u/sub" and puts "a.txt" in the field. A bare name leaves the start folder alone.
      if (initial.find_first_of("/\\") != std::string::npos) start = Parent(path);
      SetDlgItemTextA(dialog, kNameId, BaseName(path).c_str());
    }
    Open(dialog, chooser, start);
    return TRUE;
  }
  if (message != WM_COMMAND || !chooser) return FALSE;
  int id = LOWORD(wParam);
  int code = HIWORD(wParam);
  if (id == kListId && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
    bool is_folder = false;
    std::string selected = Selected(dialog, chooser, &is_folder);
    if (selected.empty()) return TRUE;
    if (code == LBN_SELCHANGE) {
      // Selecting a folder leaves the name field alone, so a name typed for saving survives
      // browsing the list.
      if (!is_folder) SetDlgItemTextA(dialog, kNameId, BaseName(selected).c_str());
    } else if (is_folder) {
      Open(dialog, chooser, selected);
    } else {
      // The file goes through the name field, so a double click meets the same checks and prompts
      // as the OK button.
      SetDlgItemTextA(dialog, kNameId, BaseName(selected).c_str());
      if (TakeName(dialog, chooser)) EndDialog(dialog, IDOK);
    }
    return TRUE;
  }
  if (id == IDOK) {
    if (TakeName(dialog, chooser)) EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// The two dialogs differ only in their wording. The list box has no LBS_SORT: a sorted list would
// reorder the lines and break their match with entry_is_folder. SS_NOPREFIX keeps an "&" in a path
// or filter from becoming an underline.
DialogTemplate ChooserTemplate(bool saving) {
  constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
  DialogTemplate dialog;
  dialog.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  dialog.cx = 280;
  dialog.cy = 200;
  dialog.caption = saving ? "Save As" : "Open";
  dialog.items = {
      {WC_STATICA, saving ? "Save &in:" : "Look &in:", -1, 7, 9, 40, 9, kShown | SS_LEFT, 0, 0},
      {WC_STATICA, "", kFolderId, 50, 9, 223, 9, kShown | SS_LEFT | SS_NOPREFIX, 0, 0},
      {WC_LISTBOXA, "", kListId, 7, 22, 266, 110,
       kShown | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 0},
      {WC_STATICA, "File &name:", -1, 7, 142, 50, 9, kShown | SS_LEFT, 0, 0},
      {WC_EDITA, "", kNameId, 60, 140, 156, 13, kShown | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0,
       0},
      {WC_BUTTONA, saving ? "&Save" : "&Open", IDOK, 223, 139, 50, 14,
       kShown | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
      {WC_STATICA, "Files of type:", -1, 7, 162, 50, 9, kShown | SS_LEFT, 0, 0},
      {WC_STATICA, "", kFilterId, 60, 162, 156, 9, kShown | SS_LEFT | SS_NOPREFIX, 0, 0},
      {WC_BUTTONA, "Cancel", IDCANCEL, 223, 158, 50, 14, kShown | BS_PUSHBUTTON | WS_TABSTOP, 0, 0},
  };
  return dialog;
}

BOOL Choose(OPENFILENAMEA* info, bool saving) {
  // Reset on each call, so after a cancel CommDlgExtendedError gives 0 and the caller can tell it
  // from a failure.
  last_dialog_error = 0;
  // Two sizes are accepted: kOpenFileNameSize32 and the size of the structure as compiled here.
  if (!info || (info->lStructSize != kOpenFileNameSize32 && info->lStructSize != sizeof *info)) {
    last_dialog_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // lpstrFile is both the initial name and the place for the result, so it must exist and be a
  // valid string, even if empty.
  if (!info->lpstrFile || info->nMaxFile == 0) {
    last_dialog_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  static const DialogTemplate kSave = ChooserTemplate(true);
  static const DialogTemplate kOpen = ChooserTemplate(false);
  Chooser chooser;
  chooser.info = info;
  chooser.saving = saving;
  chooser.caption =
      info->lpstrTitle && *info->lpstrTitle ? info->lpstrTitle : (saving ? "Save As" : "Open");
  std::vector<Filter> filters = ParseFilters(info->lpstrFilter);
  if (!filters.empty()) {
    // nFilterIndex counts from 1. Both 0 and a number past the end take the first filter: 3 with
    // two filters gives index 2, which falls back to 0.
    size_t index = info->nFilterIndex ? info->nFilterIndex - 1 : 0;
    chooser.filter = filters[index < filters.size() ? index : 0];
  }
  INT_PTR result =
      DialogBoxIndirectParamA(GetModuleHandleA(nullptr), saving ? &kSave : &kOpen, info->hwndOwner,
                              ChooserProc, reinterpret_cast<LPARAM>(&chooser));
  if (result == -1) {
    last_dialog_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (result != IDOK || chooser.chosen.empty()) return FALSE;
  std::string path = detail::SystemPathOf(chooser.chosen);
  // The terminator counts too: a path of 20 characters needs nMaxFile of at least 21.
  if (path.size() + 1 > info->nMaxFile) {
    last_dialog_error = FNERR_BUFFERTOOSMALL;
    if (info->nMaxFile >= 2) {
      // As Windows: the size needed in the first two bytes.
      WORD needed = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(info->lpstrFile, &needed, sizeof needed);
    }
    return FALSE;
  }
  std::memcpy(info->lpstrFile, path.c_str(), path.size() + 1);
  // Offsets count from the start of the path: for "C:\docs\a.txt" the name is at 8 and the
  // extension, after its dot, at 10. An extension offset of 0 means that the name has no dot.
  size_t name_at = path.rfind('\\') + 1;
  std::string name = path.substr(name_at);
  size_t dot = name.rfind('.');
  info->nFileOffset = static_cast<WORD>(name_at);
  info->nFileExtension = static_cast<WORD>(dot == std::string::npos ? 0 : name_at + dot + 1);
  // The title is optional; when it does not fit with its terminator it is left unwritten and the
  // call still succeeds.
  if (info->lpstrFileTitle && info->nMaxFileTitle > name.size())
    std::memcpy(info->lpstrFileTitle, name.c_str(), name.size() + 1);
  return TRUE;
}

}  // namespace

BOOL GetSaveFileNameA(LPOPENFILENAMEA info) { return Choose(info, true); }
BOOL GetOpenFileNameA(LPOPENFILENAMEA info) { return Choose(info, false); }
DWORD CommDlgExtendedError() { return last_dialog_error; }

}  // namespace platform::ui
