// Property sheets and their wizard form, driven as a person would: the
// pages see their notifications in order, a page can keep itself current,
// Apply reaches the pages that were made, the wizard's buttons follow the
// pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropSheet.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"
#include "platform/ui/testing/UiDriver.h"

namespace platform::ui {
namespace {

// Opens property sheets with PropertySheetA and checks what the pages were told, in which order,
// and what the call returned. The pages share one dialog procedure, which appends what it sees to
// a global event list and takes its answers from global maps that a test fills before opening the
// sheet; SetUp empties them between tests. Tests that press keys run the sheet on a second thread,
// while several others do their work in a ScriptedAnswers callback and let a scripted click close
// the sheet.
HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x62000}); }

// The page ids must stay consecutive and in the order the pages are added: PSN_SETACTIVE subtracts
// kFirstPage to index wizard_buttons, so 203 picks entry 2.
constexpr WORD kFirstPage = 201;
constexpr WORD kSecondPage = 202;
constexpr WORD kThirdPage = 203;
constexpr int kName = 10;
constexpr int kCheck = 11;

// Builds the one layout the pages share; only id and caption differ. The edit starts empty, which
// is what makes a page with needs_name set refuse to be left. The order of the items matters too,
// since the Tab test expects the focus to reach kName before kCheck.
DialogTemplate Page(WORD id, const char* caption) {
  DialogTemplate page;
  page.id = id;
  page.style = WS_CHILD | DS_SETFONT;
  page.cx = 180;
  page.cy = 90;
  page.caption = caption;
  page.items = {
      {"STATIC", "&Name:", -1, 7, 9, 40, 8, WS_VISIBLE | SS_LEFT},
      {"EDIT", "", kName, 50, 7, 120, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {"BUTTON", "&Allow users to create accounts", kCheck, 7, 26, 150, 10,
       WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
  };
  return page;
}

// What every page saw, as "page:event" in order.
std::vector<std::string> events;
// Per page: PSN_KILLACTIVE refuses while the name is empty.
std::map<WORD, bool> needs_name;
// Per page: PSN_APPLY answers PSNRET_INVALID this many more times.
std::map<WORD, int> refuse_apply;
// Per page: the changed mark (set by a change, cleared by PSN_APPLY) and the
// applies that found it set.
std::map<HWND, bool> changed;
// Keyed by page id, unlike changed, so that a test can read the counts after the sheet and its
// windows are gone.
std::map<WORD, int> writes;
// The wizard's button states per page index.
std::vector<DWORD> wizard_buttons;
// While this is true, a page asks for Cancel from its own WM_INITDIALOG.
bool cancel_at_init = false;

// Reads back the id that PageProc stores in DWL_USER during WM_INITDIALOG, so it means something
// only after that message.
WORD PageId(HWND page) { return static_cast<WORD>(GetWindowLongPtrA(page, DWL_USER)); }

// An id other than the first two comes out as "third", so an unexpected id would appear in the
// events under that name.
std::string Name(WORD id) {
  switch (id) {
    case kFirstPage:
      return "first";
    case kSecondPage:
      return "second";
    default:
      return "third";
  }
}

// Dialog procedure of all the pages. Its return value only says whether the message was handled;
// the real answer to a notification goes into DWL_MSGRESULT at the end, where the sheet looks for
// it. Codes it does not know return FALSE and leave that slot alone.
INT_PTR PageProc(HWND page, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    // For a page, lParam is its PROPSHEETPAGEA description, and that description's own lParam
    // holds the id AddPage put there.
    auto* description = reinterpret_cast<PROPSHEETPAGEA*>(lparam);
    WORD id = static_cast<WORD>(description->lParam);
    SetWindowLongPtrA(page, DWL_USER, id);
    events.push_back(Name(id) + ":init");
    // Posted, not sent, so the press waits until this handler has returned and messages are being
    // taken again. That is why the test still sees first:setactive before first:reset.
    if (cancel_at_init) PostMessageA(page, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return TRUE;
  }
  WORD id = PageId(page);
  if (msg == WM_COMMAND && HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kCheck) {
    // The mark is the page's own record for PSN_APPLY; PSM_CHANGED tells the sheet separately,
    // which is what enables Apply.
    changed[page] = true;
    SendMessageA(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
  }
  if (msg == WM_APP) {  // where the focus is, asked from another thread
    // GetFocus answers for the calling thread, so the test's thread cannot ask it directly.
    // Sending WM_APP makes the question run on the sheet's thread, and the control id travels back
    // as the message result.
    SetWindowLongPtrA(page, DWL_MSGRESULT, GetDlgCtrlID(GetFocus()));
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto* notice = reinterpret_cast<PSHNOTIFY*>(lparam);
  EXPECT_EQ(notice->hdr.hwndFrom, GetParent(page));
  LONG_PTR answer = 0;
  switch (notice->hdr.code) {
    case PSN_SETACTIVE: {
      events.push_back(Name(id) + ":setactive");
      // Outside the wizard test wizard_buttons is empty, so no index passes the check and no
      // button message is sent. An id below kFirstPage would become a huge unsigned index and be
      // skipped as well.
      size_t index = id - kFirstPage;
      if (index < wizard_buttons.size()) {
        SendMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0,
                     static_cast<LPARAM>(wizard_buttons[index]));
      }
      break;
    }
    case PSN_KILLACTIVE: {
      // Looking up a page that has no entry inserts false, so pages let go unless a test says
      // otherwise. Answering TRUE keeps the page current.
      bool refuse = needs_name[id] && GetWindowTextLengthA(GetDlgItem(page, kName)) == 0;
      events.push_back(Name(id) + (refuse ? ":killactive-refused" : ":killactive"));
      answer = refuse ? TRUE : FALSE;
      break;
    }
    case PSN_APPLY:
      // Counting down makes the refusal temporary: with 1, the first apply is refused and the next
      // goes through. The break leaves before the changed mark is touched, so a refused apply
      // neither counts as a write nor loses the change.
      if (refuse_apply[id] > 0) {
        --refuse_apply[id];
        events.push_back(Name(id) + ":apply-refused");
        answer = PSNRET_INVALID;
        break;
      }
      // lParam is nonzero when the sheet is closing through OK and zero for the Apply button,
      // which lets the event lists tell the two apart.
      events.push_back(Name(id) + (notice->lParam ? ":apply-closing" : ":apply"));
      // The mark is cleared right after it is counted, so Apply followed by OK adds one write for
      // one change, not two.
      if (changed[page]) ++writes[id];
      changed[page] = false;
      answer = PSNRET_NOERROR;
      break;
    case PSN_RESET:
      events.push_back(Name(id) + ":reset");
      break;
    // The wizard notices leave answer at 0, which lets the sheet move on or finish.
    case PSN_WIZNEXT:
      events.push_back(Name(id) + ":wiznext");
      break;
    case PSN_WIZBACK:
      events.push_back(Name(id) + ":wizback");
      break;
    case PSN_WIZFINISH:
      events.push_back(Name(id) + ":wizfinish");
      break;
    default:
      return FALSE;
  }
  SetWindowLongPtrA(page, DWL_MSGRESULT, answer);
  return TRUE;
}

// Fixture that holds the page descriptions for one test. A test adds its pages, asks Header for a
// header that points at them, and passes that to PropertySheetA, directly or through SheetThread.
class PropSheetTest : public ::testing::Test {
 protected:
  // The templates are registered once for the suite under Instance(), the same handle the pages
  // and headers carry, so that MAKEINTRESOURCEA(id) can be resolved.
  static void SetUpTestSuite() {
    ResourceModule module;
    module.dialogs = {Page(kFirstPage, "First"), Page(kSecondPage, "Second"),
                      Page(kThirdPage, "Third")};
    RegisterResourceModule(Instance(), module);
  }
  void SetUp() override {
    events.clear();
    needs_name.clear();
    refuse_apply.clear();
    changed.clear();
    writes.clear();
    wizard_buttons.clear();
    cancel_at_init = false;
  }

  // The console's way: PROPSHEETPAGEA descriptions with PSP_USETITLE.
  void AddPage(WORD id, const char* title) {
    // The description keeps the title pointer as given, so the text has to outlive the sheet; the
    // tests pass string literals.
    PROPSHEETPAGEA page;
    page.dwFlags = PSP_USETITLE;
    page.hInstance = Instance();
    page.pszTemplate = MAKEINTRESOURCEA(id);
    page.pfnDlgProc = PageProc;
    page.pszTitle = title;
    page.lParam = id;
    pages_.push_back(page);
  }
  // Records the address and the count of pages_ as they are now, so add the pages first: a later
  // AddPage may move the vector's storage and would not change nPages.
  PROPSHEETHEADERA Header(DWORD flags, const char* caption) {
    PROPSHEETHEADERA header;
    header.dwFlags = PSH_PROPSHEETPAGE | flags;
    header.hInstance = Instance();
    header.pszCaption = caption;
    header.nPages = static_cast<UINT>(pages_.size());
    header.ppsp = pages_.data();
    return header;
  }

  std::vector<PROPSHEETPAGEA> pages_;
};

HWND CurrentPage(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
bool Enabled(HWND sheet, int id) { return IsWindowEnabled(GetDlgItem(sheet, id)) != FALSE; }
bool Shown(HWND sheet, int id) { return IsWindowVisible(GetDlgItem(sheet, id)) != FALSE; }
// The click is sent, not posted, so its effects are in place when Press returns and a test can
// check them on the next line. The window may be a page as well as a sheet, as with kCheck.
void Press(HWND sheet, int id) { SendMessageA(GetDlgItem(sheet, id), BM_CLICK, 0, 0); }

// Runs a sheet on a thread of its own, so that this thread can press keys
// as a person does while the sheet's own loop takes them.
class SheetThread {
 public:
  // The header is copied because the thread uses it after the constructor has returned, but the
  // page array or handles it points to still belong to the test. The callback is registered before
  // the thread starts, so the sheet cannot appear unnoticed, and the thread starts in the body,
  // when all the members are already initialized.
  explicit SheetThread(PROPSHEETHEADERA header) : header_(header) {
    answers_.WhenSeen([this](const testing::SeenModal& seen) {
      window_ = seen.window;
      caption_ = seen.caption;
    });
    thread_ = std::thread([this] { result_ = PropertySheetA(&header_); });
  }
  // Covers a test that ends before calling Result, since destroying a std::thread that is still
  // joinable terminates the program. The join returns only once the sheet has closed.
  ~SheetThread() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the callback has seen one modal window, and only then reads window_. Call it
  // before Caption, because the same callback fills both.
  HWND Window() {
    EXPECT_TRUE(answers_.WaitSeen(1, 10000));
    return window_;
  }
  // Joining first guarantees that result_ has been written. Close the sheet before calling this,
  // and call it once: joining a second time throws std::system_error.
  INT_PTR Result() {
    thread_.join();
    return result_;
  }
  std::string Caption() const { return caption_; }

 private:
  PROPSHEETHEADERA header_;
  testing::ScriptedAnswers answers_;
  std::thread thread_;
  HWND window_ = nullptr;
  std::string caption_;
  // Starts at a value that none of the tests expects from a sheet, so a result that was never
  // written cannot pass for 0, 1 or -1.
  INT_PTR result_ = -2;
};

TEST_F(PropSheetTest, APageThatRefusesToBeLeftStaysCurrent) {
  needs_name[kFirstPage] = true;
  // Made through page handles, as a program may.
  AddPage(kFirstPage, "General");
  AddPage(kSecondPage, "Logging");
  std::vector<HPROPSHEETPAGE> handles;
  for (const PROPSHEETPAGEA& page : pages_) handles.push_back(CreatePropertySheetPageA(&page));
  // Filled in by hand because Header would set PSH_PROPSHEETPAGE and ppsp, while here the pages
  // come as handles through phpage.
  PROPSHEETHEADERA header;
  header.hInstance = Instance();
  header.pszCaption = "Server Properties";
  header.nPages = 2;
  header.phpage = handles.data();

  SheetThread run(header);
  HWND sheet = run.Window();
  EXPECT_EQ(run.Caption(), "Server Properties");
  HWND first = CurrentPage(sheet);
  SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
  EXPECT_EQ(CurrentPage(sheet), first) << "the first page keeps itself current";
  EXPECT_EQ(events,
            (std::vector<std::string>{"first:init", "first:setactive", "first:killactive-refused"}))
      << "the second page is made only when it is first shown";
  // With text in the edit, the page's next PSN_KILLACTIVE is allowed.
  SendMessageA(GetDlgItem(first, kName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("alpha"));
  // Ctrl+Tab goes to the next page once the page lets go, Ctrl+Shift+Tab
  // back; Esc is Cancel.
  testing::PressKey(VK_TAB, testing::kControl);
  HWND second = CurrentPage(sheet);
  EXPECT_NE(second, first);
  testing::PressKey(VK_TAB, testing::kControl | testing::kShift);
  EXPECT_EQ(CurrentPage(sheet), first);
  testing::PressKey(VK_ESCAPE);
  EXPECT_EQ(run.Result(), 0);
  // Cancel sends PSN_RESET to both pages that were made, in page order, although only the first is
  // showing, and no PSN_KILLACTIVE comes before it. Returning to the first page gives it a second
  // setactive but no second init.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "first:init", "first:setactive", "first:killactive-refused",
                        "first:killactive", "second:init", "second:setactive", "second:killactive",
                        "first:setactive", "first:reset", "second:reset"}));
  // The sheet freed the handles.
  EXPECT_FALSE(DestroyPropertySheetPage(handles[0]));
}

TEST_F(PropSheetTest, ApplyReachesEveryPageMadeAndWritesOnlyChangedOnes) {
  AddPage(kFirstPage, "General");
  AddPage(kSecondPage, "Management");
  AddPage(kThirdPage, "Logging");
  PROPSHEETHEADERA header = Header(0, "Server Properties");
  testing::ScriptedAnswers answers;
  // Sampled before the change, after it and after Apply, hence false, true, false below.
  std::vector<bool> apply_states;
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    HWND sheet = seen.window;
    apply_states.push_back(Enabled(sheet, kPropSheetApplyId));
    Press(CurrentPage(sheet), kCheck);  // a change on the first page
    apply_states.push_back(Enabled(sheet, kPropSheetApplyId));
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    testing::PumpUntilIdle();  // painted
    testing::Snapshot(sheet, "property-sheet");
    // Drops the events of opening the sheet and switching pages, so the expected list starts at
    // the Apply press.
    events.clear();
    Press(sheet, kPropSheetApplyId);
    apply_states.push_back(Enabled(sheet, kPropSheetApplyId));
  });
  answers.Click(IDOK);
  EXPECT_EQ(PropertySheetA(&header), 1);
  EXPECT_EQ(apply_states, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(events, (std::vector<std::string>{
                        // Apply
                        "second:killactive", "first:apply", "second:apply", "second:setactive",
                        // OK
                        "second:killactive", "first:apply-closing", "second:apply-closing"}))
      << "the third page was never made";
  // Apply found the first page changed and cleared its mark, so the closing apply from OK adds
  // nothing. The second page was applied twice as well, but nothing on it had changed.
  EXPECT_EQ(writes[kFirstPage], 1);
  EXPECT_EQ(writes[kSecondPage], 0);
  EXPECT_EQ(writes[kThirdPage], 0);
}

TEST_F(PropSheetTest, AClickOnATabShowsItsPage) {
  needs_name[kFirstPage] = true;
  AddPage(kFirstPage, "General");
  AddPage(kSecondPage, "Management");
  PROPSHEETHEADERA header = Header(0, "Server Properties");
  testing::ScriptedAnswers answers;
  std::vector<bool> on_first;
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    HWND sheet = seen.window;
    HWND tabs = GetDlgItem(sheet, kPropSheetTabId);
    HWND first = CurrentPage(sheet);
    POINT second_tab{90, 8};  // well inside "Management", the second tab
    testing::Click(tabs, second_tab);
    on_first.push_back(CurrentPage(sheet) == first);  // refused: the name is empty
    SendMessageA(GetDlgItem(first, kName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("alpha"));
    // Elsewhere on the tab, so that the two clicks do not make a double click.
    testing::Click(tabs, POINT{second_tab.x + 20, second_tab.y});
    on_first.push_back(CurrentPage(sheet) == first);
    // The page that was left must be hidden, not merely no longer current.
    on_first.push_back(IsWindowVisible(first) != FALSE);
  });
  answers.Click(IDCANCEL);
  EXPECT_EQ(PropertySheetA(&header), 0);
  EXPECT_EQ(on_first, (std::vector<bool>{true, false, false}));
}

TEST_F(PropSheetTest, ARefusedApplyKeepsTheSheetOpenOnThatPage) {
  // One refusal is enough for two presses of OK: the one inside the callback is refused, and the
  // scripted one afterwards closes the sheet.
  refuse_apply[kFirstPage] = 1;
  AddPage(kFirstPage, "General");
  AddPage(kSecondPage, "Information");
  PROPSHEETHEADERA header = Header(PSH_NOAPPLYNOW, "User Properties - anna");
  testing::ScriptedAnswers answers;
  bool back_on_first = false;
  bool apply_hidden = false;
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    HWND sheet = seen.window;
    apply_hidden = !Shown(sheet, kPropSheetApplyId);
    HWND first = CurrentPage(sheet);
    // Moves away first, so that the return to the first page can only come from its refusal.
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    Press(sheet, IDOK);
    back_on_first = IsWindow(sheet) && CurrentPage(sheet) == first;
  });
  answers.Click(IDOK);
  EXPECT_EQ(PropertySheetA(&header), 1);
  EXPECT_TRUE(apply_hidden);
  EXPECT_TRUE(back_on_first);
  // The refusal stops the round: the second page gets no apply until the next OK, when both pages
  // get theirs.
  EXPECT_EQ(events,
            (std::vector<std::string>{"first:init", "first:setactive", "first:killactive",
                                      "second:init", "second:setactive", "second:killactive",
                                      "first:apply-refused", "first:setactive", "first:killactive",
                                      "first:apply-closing", "second:apply-closing"}));
}

TEST_F(PropSheetTest, APagePressingCancelAtItsStartClosesTheSheet) {
  cancel_at_init = true;
  AddPage(kFirstPage, "General");
  AddPage(kSecondPage, "Logging");
  PROPSHEETHEADERA header = Header(0, "Server Properties");
  // No scripted click is needed, since the page's own posted press ends the sheet. The second page
  // was never shown, so it has neither an init nor a reset.
  EXPECT_EQ(PropertySheetA(&header), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"first:init", "first:setactive", "first:reset"}));
}

// The console's NoContextHelpCallback: the template it is given is the
// sheet's, and what it changes there the sheet has.
int precreate_calls = 0;
// Stays 0 unless PSCB_INITIALIZED arrives, so the test's check against 0 also shows that the
// second call took place.
DWORD style_at_initialized = 0;
// At PSCB_PRECREATE there is no window yet and lParam is the DialogTemplate, which is edited in
// place. By PSCB_INITIALIZED the window exists, and its real style shows whether the edit took
// effect.
int NoContextHelp(HWND window, UINT msg, LPARAM lparam) {
  if (msg == PSCB_PRECREATE) {
    EXPECT_EQ(window, nullptr);
    auto* sheet_template = reinterpret_cast<DialogTemplate*>(lparam);
    EXPECT_TRUE(sheet_template->style & DS_CONTEXTHELP);
    sheet_template->style &= ~DS_CONTEXTHELP;
    ++precreate_calls;
  } else if (msg == PSCB_INITIALIZED) {
    style_at_initialized = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  }
  return 1;
}

TEST_F(PropSheetTest, ThePreCreateCallbackChangesTheSheetsTemplate) {
  AddPage(kFirstPage, "General");
  PROPSHEETHEADERA header = Header(PSH_USECALLBACK, "Server Properties");
  header.pfnCallback = NoContextHelp;
  testing::ScriptedAnswers answers;
  answers.Click(IDCANCEL);
  EXPECT_EQ(PropertySheetA(&header), 0);
  EXPECT_EQ(precreate_calls, 1);
  EXPECT_NE(style_at_initialized, 0u);
  EXPECT_FALSE(style_at_initialized & DS_CONTEXTHELP);
}

TEST_F(PropSheetTest, TabWalksThePageAndTheButtonsAndEnterIsOk) {
  AddPage(kFirstPage, "General");
  PROPSHEETHEADERA header = Header(PSH_PROPTITLE, "alpha");
  SheetThread run(header);
  HWND sheet = run.Window();
  EXPECT_EQ(run.Caption(), "Properties for alpha");
  // Tab walks the page's controls, the sheet's buttons (Apply is grey) and
  // the tabs.
  HWND page = CurrentPage(sheet);
  // The first entry is the focus before any key, followed by one entry for each of five Tabs; the
  // last one shows that the walk wraps round to kName.
  std::vector<LRESULT> path{SendMessageA(page, WM_APP, 0, 0)};
  for (int i = 0; i < 5; ++i) {
    testing::PressKey(VK_TAB);
    path.push_back(SendMessageA(page, WM_APP, 0, 0));
  }
  EXPECT_EQ(path, (std::vector<LRESULT>{kName, kCheck, IDOK, IDCANCEL, kPropSheetTabId, kName}));
  testing::PressKey(VK_RETURN);
  EXPECT_EQ(run.Result(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"first:init", "first:setactive", "first:killactive",
                                              "first:apply-closing"}));
}

TEST_F(PropSheetTest, TheWizardsButtonsFollowItsPages) {
  // One entry per page, in page order; each page sends its own from PSN_SETACTIVE, so the buttons
  // change as pages are shown.
  wizard_buttons = {PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_FINISH};
  AddPage(kFirstPage, "Welcome");
  AddPage(kSecondPage, "Folder");
  AddPage(kThirdPage, "Ready");
  PROPSHEETHEADERA header = Header(PSH_WIZARD, "Setup");
  testing::ScriptedAnswers answers;
  struct Buttons {
    bool back, next, next_shown, finish_shown;
    bool operator==(const Buttons&) const = default;
  };
  std::vector<Buttons> seen_buttons;
  // Called on the first, second and third page in turn, which gives the three rows compared below.
  auto look = [&](HWND sheet) {
    seen_buttons.push_back({Enabled(sheet, kPropSheetBackId), Enabled(sheet, kPropSheetNextId),
                            Shown(sheet, kPropSheetNextId), Shown(sheet, kPropSheetFinishId)});
  };
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    HWND sheet = seen.window;
    EXPECT_EQ(GetDlgItem(sheet, kPropSheetTabId), nullptr) << "a wizard has no tabs";
    EXPECT_EQ(GetDlgItem(sheet, kPropSheetApplyId), nullptr);
    look(sheet);
    Press(sheet, kPropSheetNextId);
    look(sheet);
    // At a person's pace: the sheet paints between the clicks.
    for (int button : {kPropSheetBackId, kPropSheetNextId, kPropSheetNextId}) {
      testing::PumpUntilIdle();
      // Starting from the second page, this goes back to the first and then forward twice, ending
      // on the third.
      Press(sheet, button);
    }
    look(sheet);
    testing::PumpUntilIdle();  // painted
    testing::Snapshot(sheet, "wizard-sheet");
  });
  answers.Click(kPropSheetFinishId);
  EXPECT_EQ(PropertySheetA(&header), 1);
  // On the last page Next is hidden and Finish is shown instead, while Back stays usable.
  EXPECT_EQ(seen_buttons, (std::vector<Buttons>{{false, true, true, false},
                                                {true, true, true, false},
                                                {true, false, false, true}}));
  // Coming back to a page adds setactive but no init, because a page is kept once it is made.
  // Finish reaches the last page as wizfinish alone, with no killactive or apply.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "first:init", "first:setactive", "first:killactive", "first:wiznext", "second:init",
                "second:setactive", "second:killactive", "second:wizback", "first:setactive",
                "first:killactive", "first:wiznext", "second:setactive", "second:killactive",
                "second:wiznext", "third:init", "third:setactive", "third:wizfinish"}));
}

TEST_F(PropSheetTest, BadSheetsFailWithMinusOne) {
  EXPECT_EQ(PropertySheetA(nullptr), -1);
  PROPSHEETHEADERA none = Header(0, "None");
  EXPECT_EQ(PropertySheetA(&none), -1);
  PROPSHEETPAGEA missing;
  missing.hInstance = Instance();
  missing.pszTemplate = MAKEINTRESOURCEA(999);
  missing.pfnDlgProc = PageProc;
  pages_.push_back(missing);
  // A fresh header is needed, since the earlier one was filled in while pages_ was empty. No
  // template 999 is registered, so the sheet has no page it can show.
  PROPSHEETHEADERA only_missing = Header(0, "Missing");
  EXPECT_EQ(PropertySheetA(&only_missing), -1);
  EXPECT_EQ(CreatePropertySheetPageA(nullptr), nullptr);
  PROPSHEETPAGEA no_template;
  EXPECT_EQ(CreatePropertySheetPageA(&no_template), nullptr);
  // Making a handle does not look the template up, so the page that failed in a sheet still gets
  // one here. Destroying it works once; the second call is answered with FALSE.
  HPROPSHEETPAGE handle = CreatePropertySheetPageA(&missing);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(DestroyPropertySheetPage(handle));
  EXPECT_FALSE(DestroyPropertySheetPage(handle));
}

}  // namespace
}  // namespace platform::ui
