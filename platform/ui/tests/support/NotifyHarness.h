// A fixture for the common controls' tests: a top-level parent that records
// every WM_NOTIFY its children send (code, sender, and the fields of the
// tree's and the list's notification structures), answers chosen codes, and
// runs a test's hook inside a notification, so a test can see what the
// control looks like while it tells its parent. Also the console's pictures
// as image lists for the snapshots.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Artwork.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/UiDriver.h"

namespace platform::ui::cc_test {

// One WM_NOTIFY as NotifyParentProc saw it. The values are copied out because the notification
// structure belongs to the sender and is only good during the message. Fields that do not apply
// keep their defaults, so item stays -1 on a tree's note.
struct Note {
  UINT code = 0;
  HWND from = nullptr;
  UINT_PTR id = 0;
  // Tree notifications (NMTREEVIEWA).
  UINT action = 0;
  HTREEITEM old_item = nullptr;
  HTREEITEM new_item = nullptr;
  LPARAM old_param = 0;
  // List notifications (NMLISTVIEW / NMITEMACTIVATE).
  int item = -1;
  int sub_item = 0;
  LPARAM param = 0;
  POINT point{0, 0};
  UINT key_flags = 0;
  WORD key = 0;
  // The cursor position of the message being handled (GetMessagePos).
  POINT message_pos{0, 0};
};

// What the parent has recorded and how it replies. SetUp and TearDown replace the whole object, so
// answers and hooks set by one test do not reach the next.
struct NotifyLog {
  std::vector<Note> notes;
  std::map<UINT, LRESULT> answers;
  std::function<void(const NMHDR*)> hook;
  std::vector<POINT> context_menus;  // WM_CONTEXTMENU screen points

  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Note& n : notes) codes.push_back(n.code);
    return codes;
  }
  std::vector<Note> Only(UINT code) const {
    std::vector<Note> out;
    for (const Note& n : notes) {
      if (n.code == code) out.push_back(n);
    }
    return out;
  }
};

inline NotifyLog& Log() {
  static NotifyLog log;
  return log;
}

// Notification codes are unsigned and count down from their base, so the range runs from TVN_FIRST
// - 99 up to TVN_FIRST; TVN_FIRST - 100 is already outside.
inline bool IsTreeCode(UINT code) { return code <= TVN_FIRST && code > TVN_FIRST - 100; }

inline LRESULT NotifyParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CONTEXTMENU) {
    Log().context_menus.push_back(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    return 0;
  }
  if (msg != WM_NOTIFY) return DefWindowProcA(hwnd, msg, wparam, lparam);
  const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
  Note n;
  n.code = hdr->code;
  n.from = hdr->hwndFrom;
  n.id = hdr->idFrom;
  DWORD pos = GetMessagePos();
  // Each half is a signed 16-bit coordinate: without the cast to SHORT, 0xFFF0 would read as 65520
  // instead of -16.
  n.message_pos = POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
  char class_name[64] = {};
  GetClassNameA(hdr->hwndFrom, class_name, sizeof(class_name));
  // The sender's class decides which structure may be read. NM_CLICK, for one, comes from a list
  // with an NMITEMACTIVATE but from a tree with a bare NMHDR, where reading list fields would run
  // past the end.
  bool tree = std::string(class_name) == WC_TREEVIEWA;
  // TVN_KEYDOWN and TVN_GETDISPINFOA fall within the tree range but arrive with structures other
  // than NMTREEVIEWA.
  if (tree && IsTreeCode(hdr->code) && hdr->code != TVN_KEYDOWN && hdr->code != TVN_GETDISPINFOA) {
    const auto* nm = reinterpret_cast<const NMTREEVIEWA*>(hdr);
    n.action = nm->action;
    n.old_item = nm->itemOld.hItem;
    n.new_item = nm->itemNew.hItem;
    n.old_param = nm->itemOld.lParam;
  } else if (tree && hdr->code == TVN_KEYDOWN) {
    n.key = reinterpret_cast<const NMTVKEYDOWN*>(hdr)->wVKey;
  } else if (!tree && hdr->code == LVN_KEYDOWN) {
    n.key = reinterpret_cast<const NMLVKEYDOWN*>(hdr)->wVKey;
  } else if (!tree &&
             (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == NM_RCLICK ||
              hdr->code == NM_RDBLCLK || hdr->code == NM_RETURN || hdr->code == LVN_ITEMACTIVATE)) {
    const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(hdr);
    n.item = nm->iItem;
    n.sub_item = nm->iSubItem;
    n.point = nm->ptAction;
    n.key_flags = nm->uKeyFlags;
    n.param = nm->lParam;
  } else if (!tree && hdr->code <= LVN_FIRST && hdr->code > LVN_FIRST - 20) {
    // Covers LVN_FIRST down to LVN_FIRST - 19. LVN_ITEMACTIVATE lies in there too, but the branch
    // above has already taken it.
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
    n.item = nm->iItem;
    n.sub_item = nm->iSubItem;
    n.param = nm->lParam;
  }
  // Stored before the hook runs, so the hook finds its own note in the log and notifications it
  // provokes line up after it.
  Log().notes.push_back(n);
  if (Log().hook) Log().hook(hdr);
  // Looked up after the hook, so a hook can still choose the answer to the notification it is
  // handling.
  auto it = Log().answers.find(hdr->code);
  return it == Log().answers.end() ? 0 : it->second;
}

inline constexpr char kNotifyParentClass[] = "VantrelCommonControlsTestParent";

class NotifyHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterCommonControls());
    // A window class stays registered after its windows are gone, and registering the name again
    // would fail, so this is done once per process.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc;
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = NotifyParentProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.lpszClassName = kNotifyParentClass;
      registered = RegisterClassA(&wc) != 0;
    }
    ASSERT_TRUE(registered);
    parent_ = CreateWindowExA(0, kNotifyParentClass, "Common controls",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 520,
                              380, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    SetActiveWindow(parent_);
    ASSERT_TRUE(testing::PumpUntilIdle());
    // Reset last, so that whatever arrived while the parent was created and shown does not appear
    // in the test's log.
    Log() = NotifyLog();
  }

  // The windows go before the image lists, since a control may draw from its list until it is
  // destroyed. IsWindow covers a test that destroyed the parent itself and a SetUp that never made
  // it.
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    testing::PumpUntilIdle();
    Log() = NotifyLog();
    for (HIMAGELIST list : lists_) ImageList_Destroy(list);
  }

  // The id travels in the menu argument and comes back as Note::id. The queue is drained before
  // returning, so notifications from creation are already logged. A failed creation marks the test
  // as failed but still returns null to it.
  HWND Make(const char* class_name, DWORD style, int x, int y, int cx, int cy, int id,
            DWORD ex_style = WS_EX_CLIENTEDGE) {
    HWND hwnd = CreateWindowExA(ex_style, class_name, "", WS_CHILD | WS_VISIBLE | style, x, y, cx,
                                cy, parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                                nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr) << class_name;
    testing::PumpUntilIdle();
    return hwnd;
  }

  // The console's pictures, for image lists.
  static HINSTANCE Pictures() {
    static HINSTANCE instance = [] {
      auto* h = reinterpret_cast<HINSTANCE>(uintptr_t{0x62000});
      ResourceModule module;
      module.images = ConsoleArtwork();
      RegisterResourceModule(h, module);
      return h;
    }();
    return instance;
  }
  // An image list of the bitmaps `ids` (16 x 16, background RGB(0, 128, 128)).
  HIMAGELIST BitmapList(std::initializer_list<int> ids) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 3, 0);
    for (int id : ids) {
      auto bitmap = static_cast<HBITMAP>(
          LoadImageA(Pictures(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 16, 16, 0));
      EXPECT_NE(bitmap, nullptr) << id;
      // Pixels of this colour become transparent. The list keeps its own copy, so the bitmap can
      // be deleted right after.
      EXPECT_GE(ImageList_AddMasked(list, bitmap, RGB(0, 128, 128)), 0) << id;
      DeleteObject(bitmap);
    }
    // From here the fixture owns the list: TearDown destroys it, so a test must not.
    lists_.push_back(list);
    return list;
  }
  // An image list of the icons `ids` at `size` x `size`; the caller owns it.
  HIMAGELIST IconList(std::initializer_list<int> ids, int size) {
    HIMAGELIST list = ImageList_Create(size, size, ILC_MASK, 1, 0);
    for (int id : ids) {
      auto icon = static_cast<HICON>(
          LoadImageA(Pictures(), MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0));
      EXPECT_NE(icon, nullptr) << id;
      EXPECT_GE(ImageList_ReplaceIcon(list, -1, icon), 0) << id;
      DestroyIcon(icon);
    }
    return list;
  }

  HWND parent_ = nullptr;
  std::vector<HIMAGELIST> lists_;
};

}  // namespace platform::ui::cc_test
