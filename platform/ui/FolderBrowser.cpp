// The folder browser of the shell (SHBrowseForFolderA) and its items.
#include <dirent.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Shell.h"
#include "platform/ui/ShellInternal.h"
#include "platform/ui/User.h"

namespace platform::ui {

// An item: a tag that tells it from other memory, then the host path.
struct ITEMIDLIST {
  // Compared with kItemTag before `path` is read, so an item of another kind is turned down.
  uint32_t tag;
  // Declared with one character but allocated longer: the zero-terminated path runs on past the
  // end of the structure, so sizeof does not give an item's size.
  char path[1];
};

namespace {

constexpr uint32_t kItemTag = 0x564C4644;  // "VFLD"
constexpr char kParentEntry[] = "..";

constexpr int kTitleId = 100;
constexpr int kPathId = 101;
constexpr int kListId = 102;

// The allocator handed to programs by SHGetMalloc, over malloc and free. MakeItem allocates from
// it as well, so a program can free an item it was given through this interface.
class ShellAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (!(iid == IID_IUnknown)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    return S_OK;
  }
  // The one instance is static, so the counts are constant and Release destroys nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  void* Alloc(size_t bytes) override { return std::malloc(bytes ? bytes : 1); }
  void* Realloc(void* memory, size_t bytes) override { return std::realloc(memory, bytes); }
  void Free(void* memory) override { std::free(memory); }
  size_t GetSize(void*) override { return static_cast<size_t>(-1); }
  // -1 is the IMalloc answer for "cannot tell"; no record of the blocks is kept.
  int DidAlloc(void*) override { return -1; }
  void HeapMinimize() override {}
};

// Created on first use and shared by all callers.
ShellAllocator& Allocator() {
  static ShellAllocator allocator;
  return allocator;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/a/b" gives "/a"; a path directly under the root, and the root itself, give "/".
std::string Parent(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

std::string Child(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A typed or given path (a system path or a host path) as an absolute host
// folder path without a trailing slash.
std::string Resolve(const std::string& text) {
  std::string host = HostPath(text);
  if (host.empty()) return "";
  // Relative paths start at the process's current folder, not at the folder the dialog shows.
  if (host[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    host = std::string(cwd) + "/" + host;
  }
  // "/srv//x/" becomes "/srv/x", while "/" alone is kept.
  std::string clean;
  for (char c : host) {
    if (c == '/' && !clean.empty() && clean.back() == '/') continue;
    clean += c;
  }
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// If only "/a" exists, "/a/b/c" gives "/a". Parent("/") is "/" again, so a root that fails the
// test is turned into an empty string to end the loop.
std::string NearestFolder(std::string folder) {
  while (!folder.empty() && !IsFolder(folder)) folder = folder == "/" ? "" : Parent(folder);
  return folder.empty() ? "/" : folder;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // HOME counts only when it is absolute; otherwise the password database is asked for the
  // effective user's folder, and "/" is the last resort.
  if (home && *home == '/') return NearestFolder(Resolve(home));
  struct passwd* entry = getpwuid(geteuid());
  return entry && entry->pw_dir ? NearestFolder(entry->pw_dir) : "/";
}

std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be read is shown as one without subfolders.
  if (!dir) return names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
    if (IsFolder(Child(folder, name))) names.push_back(name);
  }
  closedir(dir);
  // Sorted without regard to case, with byte order deciding between names that differ only in
  // case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0 || (strcasecmp(a.c_str(), b.c_str()) == 0 && a < b);
  });
  return names;
}

// Allocates the header, the path and its terminator in one block: "/home" takes the offset of
// `path` plus 6 bytes. The receiver owns the item; null when memory runs out.
LPITEMIDLIST MakeItem(const std::string& path) {
  auto* item =
      static_cast<ITEMIDLIST*>(Allocator().Alloc(offsetof(ITEMIDLIST, path) + path.size() + 1));
  if (!item) return nullptr;
  item->tag = kItemTag;
  std::memcpy(item->path, path.c_str(), path.size() + 1);
  return item;
}

// The state of one browse, owned by SHBrowseForFolderA and reached by BrowseProc through
// DWLP_USER. `info` is borrowed from the caller.
struct Browse {
  BROWSEINFOA* info = nullptr;
  std::string folder;  // the folder listed
  std::string chosen;  // set by OK
};

// Calls the program's callback, if there is one, with an item for `path`, or with 0 when the path
// is empty. The item is freed as soon as the callback returns, so a callback that wants to keep
// the path must copy it. Its result is ignored.
void Notify(HWND dialog, Browse* browse, UINT message, const std::string& path) {
  if (!browse->info->lpfn) return;
  LPITEMIDLIST item = path.empty() ? nullptr : MakeItem(path);
  browse->info->lpfn(dialog, message, reinterpret_cast<LPARAM>(item), browse->info->lParam);
  Allocator().Free(item);
}

// Lists `folder` and shows it in the path field.
void Open(HWND dialog, Browse* browse, const std::string& folder) {
  // `folder` may refer to browse->folder itself; NearestFolder works on its own copy, so the
  // assignment does not disturb its input.
  browse->folder = NearestFolder(folder);
  SetDlgItemTextA(dialog, kPathId, browse->folder.c_str());
  SendDlgItemMessageA(dialog, kListId, LB_RESETCONTENT, 0, 0);
  if (browse->folder != "/")
    SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kParentEntry));
  for (const std::string& name : Subfolders(browse->folder))
    SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  // Sent last, so the callback finds the list and path field complete. A callback may answer with
  // BFFM_SETSELECTIONA, which runs Open again inside this call; Notify has copied the path into
  // its item by then.
  Notify(dialog, browse, BFFM_SELCHANGED, browse->folder);
}

// The folder the list's selection stands for; empty without a selection.
std::string Selected(HWND dialog, Browse* browse) {
  LRESULT index = SendDlgItemMessageA(dialog, kListId, LB_GETCURSEL, 0, 0);
  if (index < 0) return "";
  LRESULT length =
      SendDlgItemMessageA(dialog, kListId, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return "";
  // LB_GETTEXT also writes a terminator, hence the extra byte. The resize below cuts it off again,
  // otherwise it would be part of the string and the comparison with ".." would fail.
  std::string name(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessageA(dialog, kListId, LB_GETTEXT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(name.data()));
  name.resize(std::strlen(name.c_str()));
  // ".." can only be the parent line, since Subfolders leaves out names that start with a dot.
  return name == kParentEntry ? Parent(browse->folder) : Child(browse->folder, name);
}

INT_PTR BrowseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored it; the other cases test for that.
  auto* browse = reinterpret_cast<Browse*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      browse = reinterpret_cast<Browse*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, kTitleId, browse->info->lpszTitle ? browse->info->lpszTitle : "");
      // The home folder is listed first, so the callback gets BFFM_SELCHANGED before
      // BFFM_INITIALIZED. On the latter it can select a folder of its own, which replaces this
      // one.
      Open(dialog, browse, HomeFolder());
      Notify(dialog, browse, BFFM_INITIALIZED, "");
      return TRUE;
    }
    case BFFM_SETSELECTIONA: {
      if (!browse || !lParam) return TRUE;
      std::string path;
      // A nonzero wParam means that lParam is a path string, zero that it is an item. An item with
      // another tag leaves the path empty, and the dialog stays where it is.
      if (wParam) {
        path = Resolve(reinterpret_cast<LPCSTR>(lParam));
      } else {
        auto* item = reinterpret_cast<LPCITEMIDLIST>(lParam);
        if (item->tag == kItemTag) path = item->path;
      }
      if (!path.empty()) Open(dialog, browse, path);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!browse) return FALSE;
      int id = LOWORD(wParam);
      int code = HIWORD(wParam);
      if (id == kListId && code == LBN_SELCHANGE) {
        std::string selected = Selected(dialog, browse);
        // A single click only fills the path field, which is what OK reads; the list stays on the
        // current folder until a double click opens the entry.
        if (!selected.empty()) SetDlgItemTextA(dialog, kPathId, selected.c_str());
        return TRUE;
      }
      if (id == kListId && code == LBN_DBLCLK) {
        std::string selected = Selected(dialog, browse);
        if (!selected.empty()) Open(dialog, browse, selected);
        return TRUE;
      }
      if (id == IDOK) {
        char typed[4096] = {};
        // The field decides, not the list selection, so a typed path wins over a selected one.
        GetDlgItemTextA(dialog, kPathId, typed, sizeof typed);
        std::string folder = Resolve(typed);
        if (folder.empty() || !IsFolder(folder)) {
          // Not a folder: show the nearest one that is, and stay.
          Open(dialog, browse, folder.empty() ? browse->folder : folder);
          return TRUE;
        }
        // Must be set before the dialog ends: SHBrowseForFolderA reads it afterwards and takes an
        // empty value as no choice.
        browse->chosen = folder;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The title has SS_NOPREFIX so that an "&" in the program's text is shown as it is. IDOK is the
// default button, so Enter in the path field acts as OK.
DialogTemplate BrowserTemplate() {
  constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
  DialogTemplate dialog;
  dialog.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  dialog.cx = 240;
  dialog.cy = 180;
  dialog.caption = "Browse for Folder";
  dialog.items = {
      {WC_STATICA, "", kTitleId, 7, 7, 226, 18, kShown | SS_LEFT | SS_NOPREFIX, 0, 0},
      {WC_EDITA, "", kPathId, 7, 28, 226, 13, kShown | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0,
       0},
      {WC_LISTBOXA, "", kListId, 7, 45, 226, 104,
       kShown | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 0},
      {WC_BUTTONA, "OK", IDOK, 129, 157, 50, 14, kShown | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
      {WC_BUTTONA, "Cancel", IDCANCEL, 183, 157, 50, 14, kShown | BS_PUSHBUTTON | WS_TABSTOP, 0, 0},
  };
  return dialog;
}

}  // namespace

// Runs the dialog and returns the chosen folder as an item, which the caller frees through the
// SHGetMalloc allocator. Null means cancelled, failed to open or out of memory, with no way to
// tell them apart. The Browse can live on the stack because the dialog call returns only after the
// dialog has ended.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
  if (!info) return nullptr;
  static const DialogTemplate kTemplate = BrowserTemplate();
  Browse browse;
  browse.info = info;
  INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &kTemplate, info->hwndOwner,
                                           BrowseProc, reinterpret_cast<LPARAM>(&browse));
  if (result != IDOK || browse.chosen.empty()) return nullptr;
  // Receives the last part only: "/home/u" gives "u", while the root, with nothing after its
  // slash, gives "/". The buffer must hold MAX_PATH characters; longer names are cut to fit with
  // the terminator.
  if (info->pszDisplayName) {
    std::string name =
        browse.chosen == "/" ? "/" : browse.chosen.substr(browse.chosen.rfind('/') + 1);
    if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
  }
  return MakeItem(browse.chosen);
}

// Converts the item's host path to the system form. Fails without touching `path` when the item
// has another tag or the result and its terminator exceed MAX_PATH characters.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path) {
  if (!item || !path || item->tag != kItemTag) return FALSE;
  std::string system = detail::SystemPathOf(item->path);
  if (system.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, system.c_str(), system.size() + 1);
  return TRUE;
}

// Hands out the shared static allocator, so every caller gets the same pointer and it stays valid
// after Release.
HRESULT SHGetMalloc(IMalloc** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = &Allocator();
  return S_OK;
}

}  // namespace platform::ui
