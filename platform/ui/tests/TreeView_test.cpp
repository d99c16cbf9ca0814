// Tree views: the TVM_ messages and their errors, the notifications sent
// inside the calls that cause them (TVN_SELCHANGEDA inside TVM_SELECTITEM
// and when the selected item is deleted, TVN_ITEMEXPANDING/ED, TVN_DELETEITEM),
// hit testing, and a tree driven by clicks and keys as a person would.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/tests/support/NotifyHarness.h"

namespace platform::ui::cc_test {
namespace {

using testing::PressKey;
using testing::PumpUntilIdle;

// Drives a real tree view with messages, clicks and keys, and checks both its state and the
// notifications its parent logs. The helpers wrap single messages to the tree held in tree_, so
// MakeTree has to run before any of them, and most tests then call Build for a known set of items.
// Log() from the harness records notifications in order, can run a hook while one is being
// delivered, and holds the answers the parent gives. Tests clear the notes, hook or answers
// between steps, because whatever is left there carries on into the next step.
class TreeViewTest : public NotifyHarness {
 protected:
  // Stores the handle in tree_, where the other helpers find it. The default size leaves room for
  // the standard items without scrolling, which the click tests need.
  HWND MakeTree(DWORD style, int cx = 220, int cy = 200) {
    tree_ = Make(WC_TREEVIEWA, style | WS_TABSTOP, 10, 10, cx, cy, 300);
    return tree_;
  }
  // Adds an item and returns its handle, or null when the tree refuses the parent or the position.
  // A null parent means the top level. The same picture serves for the selected and the unselected
  // state, so selecting does not change the picture.
  HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, const char* text, LPARAM param = 0,
                   int image = 0) {
    TVINSERTSTRUCTA ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<char*>(text);
    ins.item.lParam = param;
    ins.item.iImage = ins.item.iSelectedImage = image;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  // The item is left null for relations that have no starting point, such as the root or the
  // caret.
  HTREEITEM Next(UINT relation, HTREEITEM item = nullptr) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM Caret() { return Next(TVGN_CARET); }
  // Gives "<err>" when the tree refuses the handle, which keeps a dead item distinct from one with
  // an empty text. The tests use this to show that handles stop working.
  std::string Text(HTREEITEM item) {
    char buffer[256] = "<none>";
    TVITEMA it;
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buffer;
    it.cchTextMax = sizeof(buffer);
    if (!SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return "<err>";
    return buffer;
  }
  // Asks for nothing but the handle, so the success of the call is the whole answer. It can be
  // called from inside a notification, which the deletion test does.
  bool Exists(HTREEITEM item) {
    TVITEMA it;
    it.mask = TVIF_HANDLE;
    it.hItem = item;
    return SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) != 0;
  }
  bool Expanded(HTREEITEM item) {
    return (SendMessageA(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
            TVIS_EXPANDED) != 0;
  }
  // False means that the parent refused the change or the handle is unknown. Selecting the current
  // item again, or null to clear the selection, counts as success.
  bool Select(HTREEITEM item) {
    return SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool ExpandItem(HTREEITEM item, UINT action) {
    return SendMessageA(tree_, TVM_EXPAND, action, reinterpret_cast<LPARAM>(item)) != 0;
  }
  // TVM_GETITEMRECT takes the item handle in the first bytes of the rectangle it is going to fill.
  // On a 64-bit build the handle covers both left and top, so it is copied as bytes. An item that
  // is not visible gives -1 in all four fields.
  RECT ItemRect(HTREEITEM item, bool text_only) {
    RECT r{};
    auto raw = reinterpret_cast<uintptr_t>(item);
    std::memcpy(static_cast<void*>(&r), &raw, sizeof(raw));
    if (!SendMessageA(tree_, TVM_GETITEMRECT, text_only, reinterpret_cast<LPARAM>(&r))) {
      return RECT{-1, -1, -1, -1};
    }
    return r;
  }
  // The middle of the label in client coordinates. The item must be visible: for a hidden one the
  // result is (-1, -1), outside the tree.
  POINT LabelPoint(HTREEITEM item) {
    RECT r = ItemRect(item, true);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // The standard shape: Root > {Alpha > {A1, A2}, Bravo, Charlie}.
  void Build() {
    // Parents go in before their children, as an insert needs a live parent handle. The numbers 1
    // to 6 let a test recognise an item by its param. Nothing is expanded yet, so Root is the one
    // visible row.
    root_ = Insert(nullptr, TVI_LAST, "Root", 1);
    alpha_ = Insert(root_, TVI_LAST, "Alpha", 2);
    bravo_ = Insert(root_, TVI_LAST, "Bravo", 3);
    charlie_ = Insert(root_, TVI_LAST, "Charlie", 4);
    a1_ = Insert(alpha_, TVI_LAST, "A1", 5);
    a2_ = Insert(alpha_, TVI_LAST, "A2", 6);
  }

  HWND tree_ = nullptr;
  HTREEITEM root_ = nullptr, alpha_ = nullptr, bravo_ = nullptr, charlie_ = nullptr, a1_ = nullptr,
            a2_ = nullptr;
};

// Pins the numeric values, because programs have these numbers compiled in and a parent compares
// against them.
TEST_F(TreeViewTest, NotificationNumbersAreTheWindowsOnes) {
  struct Case {
    UINT got;
    int want;
  } cases[] = {
      {NM_CLICK, -2},
      {NM_DBLCLK, -3},
      {NM_RETURN, -4},
      {NM_RCLICK, -5},
      {NM_SETFOCUS, -7},
      {NM_KILLFOCUS, -8},
      {TVN_SELCHANGINGA, -401},
      {TVN_SELCHANGEDA, -402},
      {TVN_ITEMEXPANDINGA, -405},
      {TVN_ITEMEXPANDEDA, -406},
      {TVN_DELETEITEMA, -409},
      {TVN_KEYDOWN, -412},
  };
  // The codes are unsigned, so they are cast to show the negative numbers by which they are
  // defined.
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.got), c.want);
  EXPECT_EQ(TVM_INSERTITEMA, 0x1100u);
  EXPECT_EQ(TVM_SELECTITEM, 0x110Bu);
  EXPECT_EQ(TVM_HITTEST, 0x1111u);
}

TEST_F(TreeViewTest, InsertPositionsAndRelations) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES);
  Build();
  // After these three inserts the children of Root are Aaron, Alpha, After alpha, Bravo, bz and
  // Charlie, which is the order the table below walks through.
  HTREEITEM first = Insert(root_, TVI_FIRST, "Aaron");
  // The lower-case text shows that sorting ignores case: by byte value "bz" would come after
  // "Charlie".
  HTREEITEM sorted = Insert(root_, TVI_SORT, "bz");  // after Bravo, before Charlie
  HTREEITEM after = Insert(root_, alpha_, "After alpha");
  ASSERT_NE(first, nullptr);
  struct Case {
    const char* what;
    UINT relation;
    HTREEITEM from;
    HTREEITEM want;
  } cases[] = {
      {"root", TVGN_ROOT, nullptr, root_},
      {"child of null", TVGN_CHILD, nullptr, root_},
      {"first child", TVGN_CHILD, root_, first},
      {"after first", TVGN_NEXT, first, alpha_},
      {"after alpha", TVGN_NEXT, alpha_, after},
      {"after the inserted", TVGN_NEXT, after, bravo_},
      {"sorted in", TVGN_NEXT, bravo_, sorted},
      {"before charlie", TVGN_PREVIOUS, charlie_, sorted},
      {"last has no next", TVGN_NEXT, charlie_, nullptr},
      {"parent", TVGN_PARENT, a1_, alpha_},
      {"top level has no parent", TVGN_PARENT, root_, nullptr},
      {"collapsed: no next visible", TVGN_NEXTVISIBLE, root_, nullptr},
      {"no caret yet", TVGN_CARET, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Next(c.relation, c.from), c.want) << c.what;
  }
  // Six items from Build and the three added here.
  EXPECT_EQ(SendMessageA(tree_, TVM_GETCOUNT, 0, 0), 9);
  // A parent or a position that does not exist inserts nothing.
  EXPECT_EQ(Insert(reinterpret_cast<HTREEITEM>(uintptr_t{999}), TVI_LAST, "x"), nullptr);
  // The parent is valid this time and the item to insert after is not; the tree must refuse and
  // not fall back to some other position.
  EXPECT_EQ(Insert(root_, reinterpret_cast<HTREEITEM>(uintptr_t{999}), "x"), nullptr);
  EXPECT_EQ(SendMessageA(tree_, TVM_GETCOUNT, 0, 0), 9);
  // Inserting sends nothing.
  EXPECT_TRUE(Log().notes.empty());
}

TEST_F(TreeViewTest, ItemFieldsRoundTripAndTextIsTruncated) {
  MakeTree(0);
  Build();
  TVITEMA set;
  // The same mask is used for setting and for reading back, so each field written here is also
  // checked.
  set.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE |
             TVIF_CHILDREN;
  set.hItem = bravo_;
  set.pszText = const_cast<char*>("Bravo two");
  set.iImage = 2;
  set.iSelectedImage = 3;
  set.lParam = 77;
  // Bits 12 to 15 of the state hold the state image index, here 2, next to the ordinary flag for
  // bold.
  set.state = TVIS_BOLD | (2u << 12);
  set.stateMask = TVIS_BOLD | TVIS_STATEIMAGEMASK;
  set.cChildren = 1;
  ASSERT_TRUE(SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&set)));
  // Room for five characters and the terminator, so "Bravo two" comes back as "Bravo".
  char buffer[6];
  TVITEMA get;
  get.mask = set.mask;
  get.hItem = bravo_;
  get.pszText = buffer;
  get.cchTextMax = sizeof(buffer);
  // Asks for all the state bits, so the comparison below also shows that no others were set.
  get.stateMask = 0xFFFF;
  ASSERT_TRUE(SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_STREQ(buffer, "Bravo");
  EXPECT_EQ(get.iImage, 2);
  EXPECT_EQ(get.iSelectedImage, 3);
  EXPECT_EQ(get.lParam, 77);
  EXPECT_EQ(get.state, TVIS_BOLD | (2u << 12));
  // Bravo has no items below it; the 1 is what the program set.
  EXPECT_EQ(get.cChildren, 1);
  // The children count follows the items until a program sets it.
  get.mask = TVIF_CHILDREN;
  get.hItem = alpha_;
  ASSERT_TRUE(SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
  // Alpha has two children and still reports 1: the field says whether there are children, not how
  // many.
  EXPECT_EQ(get.cChildren, 1);
  get.hItem = charlie_;
  ASSERT_TRUE(SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(get.cChildren, 0);
}

// Follows one selection through its notifications, then a repeated, a refused, a cleared and an
// invalid one.
TEST_F(TreeViewTest, SelectionIsToldInsideTheCall) {
  MakeTree(TVS_HASBUTTONS);
  Build();
  HTREEITEM caret_during_changed = nullptr;
  // Runs while the tree is still inside TVM_SELECTITEM, so it sees the caret as a parent would
  // when handling the notification.
  Log().hook = [&](const NMHDR* hdr) {
    if (hdr->code == TVN_SELCHANGEDA) caret_during_changed = Caret();
  };
  ASSERT_TRUE(Select(a1_));
  // Both ancestors are expanded to show it, between the two.
  EXPECT_EQ(Log().Codes(),
            (std::vector<UINT>{TVN_SELCHANGINGA, TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA,
                               TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA, TVN_SELCHANGEDA}));
  std::vector<Note> changed = Log().Only(TVN_SELCHANGEDA);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].old_item, nullptr);
  EXPECT_EQ(changed[0].new_item, a1_);
  // The selection came from a message, not from the mouse or a key, and the action says so.
  EXPECT_EQ(changed[0].action, TVC_UNKNOWN);
  EXPECT_EQ(caret_during_changed, a1_);
  EXPECT_TRUE(Expanded(alpha_));  // selecting shows the item
  // The same item again: nothing to tell.
  Log().notes.clear();
  // Succeeds although nothing changes, so the result alone does not tell whether there was a
  // change.
  ASSERT_TRUE(Select(a1_));
  EXPECT_TRUE(Log().notes.empty());
  // A parent that refuses TVN_SELCHANGINGA keeps the caret where it is.
  Log().answers[TVN_SELCHANGINGA] = TRUE;
  EXPECT_FALSE(Select(bravo_));
  EXPECT_EQ(Caret(), a1_);
  Log().answers.clear();
  // A null item clears the selection.
  ASSERT_TRUE(Select(nullptr));
  EXPECT_EQ(Caret(), nullptr);
  // An invented handle must be turned down without touching the selection.
  EXPECT_FALSE(Select(reinterpret_cast<HTREEITEM>(uintptr_t{4242})));
}

// Checks where the caret goes when its item disappears: to the next sibling, else the previous
// one, else the parent, else nowhere.
TEST_F(TreeViewTest, DeletingTheSelectedItemMovesTheCaretFirst) {
  MakeTree(TVS_HASBUTTONS);
  Build();
  struct Case {
    const char* what;
    HTREEITEM selected;
    HTREEITEM deleted;
    HTREEITEM caret_after;
  };
  // Each case runs on what the previous left.
  Case cases[] = {
      {"to the next sibling", bravo_, bravo_, charlie_},
      {"the last goes to the previous sibling", charlie_, charlie_, alpha_},
      {"an ancestor of the caret", a2_, alpha_, root_},
      {"the only item: no caret", root_, root_, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Select(c.selected)) << c.what;
    // Selecting sends notes of its own, so they are dropped here; the first code checked below
    // must come from the deletion.
    Log().notes.clear();
    // Starts as a value that no case expects. In the last case null is the right answer, and a
    // null start would hide a notification that never came.
    HTREEITEM during = reinterpret_cast<HTREEITEM>(uintptr_t{1});
    bool deleted_exists_during = false;
    Log().hook = [&](const NMHDR* hdr) {
      if (hdr->code == TVN_SELCHANGEDA) {
        during = Caret();
        // The parent may still ask about the old item at this moment, so its handle has to work
        // until the selection has moved.
        deleted_exists_during = Exists(c.deleted);
      }
    };
    ASSERT_TRUE(SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(c.deleted)))
        << c.what;
    // The hook refers to variables of this pass of the loop and must not outlive it.
    Log().hook = nullptr;
    EXPECT_EQ(during, c.caret_after) << c.what;
    EXPECT_TRUE(deleted_exists_during) << c.what;
    EXPECT_EQ(Caret(), c.caret_after) << c.what;
    EXPECT_FALSE(Exists(c.deleted)) << c.what;
    std::vector<UINT> codes = Log().Codes();
    ASSERT_FALSE(codes.empty()) << c.what;
    // The caret leaves first and the removal is told last, so a parent that frees its data on
    // TVN_DELETEITEMA is not asked about that item again.
    EXPECT_EQ(codes.front(), TVN_SELCHANGINGA) << c.what;
    EXPECT_EQ(codes.back(), TVN_DELETEITEMA) << c.what;
  }
  EXPECT_EQ(SendMessageA(tree_, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(TreeViewTest, DeleteTellsEachItemChildrenFirstAndHandlesDie) {
  MakeTree(0);
  Build();
  // Nothing is selected here, so no selection notes come into it.
  ASSERT_TRUE(SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(alpha_)));
  std::vector<Note> deleted = Log().Only(TVN_DELETEITEMA);
  ASSERT_EQ(deleted.size(), 3u);
  // The order is A1, A2, then Alpha: a parent can still look at its data for Alpha while the
  // children are being torn down.
  EXPECT_EQ(deleted[0].old_item, a1_);
  EXPECT_EQ(deleted[1].old_item, a2_);
  EXPECT_EQ(deleted[2].old_item, alpha_);
  // The item's param travels with the notification, here the 2 that Build gave Alpha, so the
  // parent can free what it points to.
  EXPECT_EQ(deleted[2].old_param, 2);
  EXPECT_FALSE(Exists(a1_));
  EXPECT_EQ(Text(a2_), "<err>");
  // The second delete of the same item fails without harm to the others.
  EXPECT_FALSE(SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(alpha_)));
  // A new item never takes an old handle.
  HTREEITEM fresh = Insert(root_, TVI_LAST, "Fresh");
  // If handles were reused, one kept by a program after a delete would quietly name a different
  // item.
  EXPECT_NE(fresh, alpha_);
  EXPECT_NE(fresh, a1_);
  // TVI_ROOT deletes everything.
  ASSERT_TRUE(SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  EXPECT_EQ(SendMessageA(tree_, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(TreeViewTest, ExpandByMessageTellsOnlyTheFirstTime) {
  MakeTree(TVS_HASBUTTONS);
  Build();
  // The steps share one tree and build on each other. Root is collapsed at the start, so the first
  // step is its first expansion.
  struct Step {
    UINT action;
    HTREEITEM item;
    bool result;
    bool expanded_after;
    size_t notes;
  } steps[] = {
      {TVE_EXPAND, root_, true, true, 2},     // first time: EXPANDING, EXPANDED
      {TVE_COLLAPSE, root_, true, false, 0},  // from then on, silent
      {TVE_TOGGLE, root_, true, true, 0},    {TVE_EXPAND, root_, true, true, 0},  // already so
      {TVE_EXPAND, bravo_, false, false, 0},                                      // no children
  };
  // The notes are cleared per step so that each count covers a single message.
  for (const auto& s : steps) {
    Log().notes.clear();
    EXPECT_EQ(ExpandItem(s.item, s.action), s.result) << s.action;
    EXPECT_EQ(Expanded(s.item), s.expanded_after) << s.action;
    EXPECT_EQ(Log().notes.size(), s.notes) << s.action;
  }
  // A refused first expansion leaves the item collapsed.
  Log().answers[TVN_ITEMEXPANDINGA] = TRUE;
  // Alpha has not been expanded yet, so the parent is still asked and can refuse.
  EXPECT_FALSE(ExpandItem(alpha_, TVE_EXPAND));
  EXPECT_FALSE(Expanded(alpha_));
  Log().answers.clear();
  // Collapsing over the caret moves it to the collapsed item.
  ASSERT_TRUE(Select(a2_));
  ASSERT_TRUE(ExpandItem(alpha_, TVE_COLLAPSE));
  // The caret may not stay on an item that can no longer be seen.
  EXPECT_EQ(Caret(), alpha_);
}

TEST_F(TreeViewTest, HitTestAndItemRectangles) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
  Build();
  // Alpha becomes visible through this; without it there would be no rectangle to test against.
  ExpandItem(root_, TVE_EXPAND);
  RECT row = ItemRect(alpha_, false);
  RECT label = ItemRect(alpha_, true);
  ASSERT_GE(row.top, 0);
  EXPECT_EQ(row.top, label.top);
  EXPECT_GT(label.left, row.left);
  // The -1 comes from ItemRect's answer for an item that has no rectangle.
  EXPECT_EQ(ItemRect(a1_, true).left, -1);  // inside a collapsed item: not visible
  int y = (label.top + label.bottom) / 2;
  // The button lies in the middle of the indent step just left of the label. With a label at 40
  // and an indent of 19, the x below is 40 - 1 - 9 - 1 = 29.
  int indent = static_cast<int>(SendMessageA(tree_, TVM_GETINDENT, 0, 0));
  struct Case {
    const char* what;
    POINT pt;
    HTREEITEM item;
    UINT flags;
  } cases[] = {
      {"label", {label.left + 3, y}, alpha_, TVHT_ONITEMLABEL},
      {"right of the label", {label.right + 5, y}, alpha_, TVHT_ONITEMRIGHT},
      {"button", {label.left - 1 - indent / 2 - 1, y}, alpha_, TVHT_ONITEMBUTTON},
      {"indent", {1, y}, alpha_, TVHT_ONITEMINDENT},
      {"below the items", {20, 190}, nullptr, TVHT_NOWHERE},
      {"above the client", {20, -5}, nullptr, TVHT_ABOVE},
  };
  for (const auto& c : cases) {
    TVHITTESTINFO info;
    info.pt = c.pt;
    auto got = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // The item comes back twice, as the result and in the structure, and both must agree, also
    // when it is null.
    EXPECT_EQ(got, c.item) << c.what;
    EXPECT_EQ(info.hItem, c.item) << c.what;
    EXPECT_EQ(info.flags, c.flags) << c.what;
  }
}

TEST_F(TreeViewTest, ClicksSelectAfterNmClickAndButtonsToggle) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
  Build();
  ExpandItem(root_, TVE_EXPAND);
  Log().notes.clear();
  // Starts as a value that is no item, so that the null expected later must have been recorded by
  // the hook.
  HTREEITEM caret_during_click = reinterpret_cast<HTREEITEM>(uintptr_t{1});
  HTREEITEM hit_during_click = nullptr;
  Log().hook = [&](const NMHDR* hdr) {
    if (hdr->code != NM_CLICK) return;
    caret_during_click = Caret();
    // What a parent does: hit-test the message's position.
    DWORD pos = GetMessagePos();
    TVHITTESTINFO info;
    info.pt = POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
    // TVM_HITTEST expects client coordinates of the tree.
    ScreenToClient(tree_, &info.pt);
    hit_during_click = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  };
  ASSERT_TRUE(testing::Click(tree_, LabelPoint(bravo_)));
  EXPECT_EQ(GetFocus(), tree_);
  EXPECT_EQ(caret_during_click, nullptr);  // NM_CLICK comes before the selection moves
  EXPECT_EQ(hit_during_click, bravo_);
  EXPECT_EQ(Caret(), bravo_);
  std::vector<Note> changed = Log().Only(TVN_SELCHANGEDA);
  ASSERT_EQ(changed.size(), 1u);
  // The same notification as for a message, but the action now tells the parent that the user
  // clicked.
  EXPECT_EQ(changed[0].action, TVC_BYMOUSE);
  Log().hook = nullptr;
  // A parent that answers NM_CLICK keeps the selection.
  Log().answers[NM_CLICK] = 1;
  // The answer is nonzero, so the tree skips its own handling of the click and the caret stays on
  // Bravo.
  ASSERT_TRUE(testing::Click(tree_, LabelPoint(charlie_)));
  EXPECT_EQ(Caret(), bravo_);
  Log().answers.clear();
  // The button toggles without selecting.
  RECT label = ItemRect(alpha_, true);
  int indent = static_cast<int>(SendMessageA(tree_, TVM_GETINDENT, 0, 0));
  // The same place as in the hit test: half an indent step left of Alpha's label.
  POINT button{label.left - 1 - indent / 2 - 1, (label.top + label.bottom) / 2};
  ASSERT_TRUE(testing::Click(tree_, button));
  EXPECT_TRUE(Expanded(alpha_));
  EXPECT_EQ(Caret(), bravo_);
  ASSERT_TRUE(testing::Click(tree_, button));
  EXPECT_FALSE(Expanded(alpha_));
  // A click on the empty area selects nothing but is still told.
  Log().notes.clear();
  // Alpha is collapsed again, so there are four rows and this point lies below them.
  ASSERT_TRUE(testing::Click(tree_, POINT{30, 180}));
  EXPECT_EQ(Log().Codes(), std::vector<UINT>{NM_CLICK});
  EXPECT_EQ(Caret(), bravo_);
}

// A double click toggles the item unless the parent's answer says it has dealt with it.
TEST_F(TreeViewTest, AHandledDoubleClickSuppressesTheToggle) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES);
  Build();
  ExpandItem(root_, TVE_EXPAND);
  Log().notes.clear();
  // Alpha has children and is visible but collapsed, so a toggle will show.
  ASSERT_TRUE(testing::DoubleClick(tree_, LabelPoint(alpha_)));
  EXPECT_TRUE(Expanded(alpha_));  // unhandled: the tree toggles
  EXPECT_EQ(Log().Only(NM_DBLCLK).size(), 1u);
  EXPECT_EQ(Log().Only(TVN_ITEMEXPANDEDA).size(), 1u);  // by the user: told
  Log().answers[NM_DBLCLK] = 1;
  ASSERT_TRUE(testing::DoubleClick(tree_, LabelPoint(alpha_)));
  // A second toggle would have collapsed Alpha, so its staying open shows that the answer was
  // respected.
  EXPECT_TRUE(Expanded(alpha_));  // handled: left alone
}

TEST_F(TreeViewTest, RightClickIsToldWithTheContextMenuAfter) {
  MakeTree(TVS_HASBUTTONS);
  Build();
  ExpandItem(root_, TVE_EXPAND);
  // Puts the caret on a different item from the one clicked, so that a wrong selection would be
  // noticed.
  Select(root_);
  Log().notes.clear();
  POINT at = LabelPoint(charlie_);
  ASSERT_TRUE(testing::Click(tree_, at, detail::MouseButton::kRight));
  std::vector<Note> right = Log().Only(NM_RCLICK);
  ASSERT_EQ(right.size(), 1u);
  POINT screen = at;
  ClientToScreen(tree_, &screen);
  // The recorded position is in screen coordinates, while the click was given in those of the
  // tree.
  EXPECT_EQ(right[0].message_pos.x, screen.x);
  EXPECT_EQ(right[0].message_pos.y, screen.y);
  EXPECT_EQ(Caret(), root_);  // a right click does not select
  ASSERT_EQ(Log().context_menus.size(), 1u);
  EXPECT_EQ(Log().context_menus[0].x, screen.x);
  // Answered: no context menu.
  Log().answers[NM_RCLICK] = 1;
  ASSERT_TRUE(testing::Click(tree_, at, detail::MouseButton::kRight));
  // The list was not cleared, so a count that is still 1 means the second click added no menu.
  EXPECT_EQ(Log().context_menus.size(), 1u);
}

TEST_F(TreeViewTest, KeysMoveTheCaretAndExpand) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES);
  Build();
  // Keys go to the window with the focus, so the tree takes it first and the pending messages are
  // handled before the first key.
  SetFocus(tree_);
  ASSERT_TRUE(PumpUntilIdle());
  // Each key starts from the caret and the expansion the previous one left. VK_DOWN goes from
  // Alpha straight to Bravo while Alpha is collapsed; after VK_MULTIPLY has opened it, VK_UP from
  // Bravo reaches A2. The six open rows fit on one page, so VK_NEXT lands on Charlie.
  struct Step {
    int key;
    HTREEITEM caret;
    HTREEITEM item;  // whose expansion to check
    bool expanded;
  } steps[] = {
      {VK_DOWN, root_, root_, false},   // no caret yet: the first item
      {VK_RIGHT, root_, root_, true},   // expands
      {VK_RIGHT, alpha_, root_, true},  // then goes to the first child
      {VK_DOWN, bravo_, alpha_, false},
      {VK_END, charlie_, root_, true},
      {VK_HOME, root_, root_, true},
      {VK_MULTIPLY, root_, alpha_, true},  // expands everything below
      {VK_NEXT, charlie_, alpha_, true},
      {VK_UP, bravo_, alpha_, true},
      {VK_UP, a2_, alpha_, true},
      {VK_LEFT, alpha_, alpha_, true},   // to the parent
      {VK_LEFT, alpha_, alpha_, false},  // collapses
      {VK_ADD, alpha_, alpha_, true},
      {VK_SUBTRACT, alpha_, alpha_, false},
      {VK_PRIOR, root_, root_, true},
  };
  for (const auto& s : steps) {
    PressKey(s.key);
    // Compares texts and not handles so that a failure names the items; the texts in this tree are
    // all different.
    EXPECT_EQ(Text(Caret()), Text(s.caret)) << "key " << s.key;
    EXPECT_EQ(Expanded(s.item), s.expanded) << "key " << s.key << " on " << Text(s.item);
  }
  std::vector<Note> changed = Log().Only(TVN_SELCHANGEDA);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back().action, TVC_BYKEYBOARD);
  Log().notes.clear();
  PressKey(VK_RETURN);
  // The raw key is told first, then its meaning.
  EXPECT_EQ(Log().Codes(), (std::vector<UINT>{TVN_KEYDOWN, NM_RETURN}));
  EXPECT_EQ(Log().notes[0].key, VK_RETURN);
  // A letter finds the next item that begins with it.
  testing::TypeText("c");
  EXPECT_EQ(Caret(), charlie_);
}

// Thirty rows in a tree 100 pixels high cannot all fit, which forces the scroll bar.
TEST_F(TreeViewTest, ScrollBarAppearsWhenItemsOverflow) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 200, 100);
  std::vector<HTREEITEM> items;
  items.reserve(30);
  for (int i = 0; i < 30; ++i) {
    // The text is a temporary that lasts just for this call, which is enough because the tree
    // keeps its own copy.
    items.push_back(Insert(nullptr, TVI_LAST, ("Item " + std::to_string(i)).c_str()));
  }
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_NE(GetWindowLongPtrA(tree_, GWL_STYLE) & WS_VSCROLL, 0);
  SetFocus(tree_);
  // Moving the caret to the last item must also scroll it fully into the client area, which the
  // rectangles below check.
  PressKey(VK_END);
  RECT client;
  GetClientRect(tree_, &client);
  RECT last = ItemRect(items.back(), false);
  EXPECT_LE(last.bottom, client.bottom);
  EXPECT_GE(last.top, 0);
  RECT first = ItemRect(items.front(), false);
  // A row above the visible part still has a rectangle, with a negative top; it is not treated
  // like an item in a collapsed parent.
  EXPECT_LT(first.top, 0);  // scrolled away
  EXPECT_GT(GetScrollPos(tree_, SB_VERT), 0);
  // All gone: nothing left to scroll.
  SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  ASSERT_TRUE(PumpUntilIdle());
  // The style bit has to go as well, not just the range, so the client area gets its width back.
  EXPECT_EQ(GetWindowLongPtrA(tree_, GWL_STYLE) & WS_VSCROLL, 0);
}

// TVS_SHOWSELALWAYS matters for the second picture: without it the selection would not be drawn
// once the focus leaves.
TEST_F(TreeViewTest, SnapshotOfATreeWithPictures) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS, 260, 200);
  // The pictures get the indexes 0, 1 and 2 in this order, which the last argument of the inserts
  // below refers to.
  HIMAGELIST images = BitmapList({236, 190, 188});
  SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  HTREEITEM root = Insert(nullptr, TVI_FIRST, "Vantrel Management", 0, 0);
  HTREEITEM north = Insert(root, TVI_LAST, "NORTHWIND", 0, 1);
  Insert(north, TVI_LAST, "Directory Services", 0, 2);
  HTREEITEM south = Insert(root, TVI_LAST, "SOUTHPORT", 0, 1);
  HTREEITEM ds = Insert(south, TVI_LAST, "Directory Services", 0, 2);
  Insert(root, TVI_LAST, "EASTGATE", 0, 1);
  // Expanded from the top down, and after the inserts, because an item without children cannot be
  // expanded.
  ExpandItem(root, TVE_EXPAND);
  ExpandItem(north, TVE_EXPAND);
  ExpandItem(south, TVE_EXPAND);
  Select(ds);
  SetFocus(tree_);
  // Lets the painting and focus changes finish before the picture is taken.
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_TRUE(testing::Snapshot(parent_, "tree-view"));
  // Without the focus the selection stays, in the inactive colour.
  SetFocus(parent_);
  ASSERT_TRUE(testing::Snapshot(parent_, "tree-view-unfocused"));
}

}  // namespace
}  // namespace platform::ui::cc_test
