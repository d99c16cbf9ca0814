// The IP address control: its messages as a table, typing with the dot and
// three-digit advance and the 0-255 clamp, IPN_FIELDCHANGED, and the
// console's "IP Address" dialog with an address as a snapshot.
#include <cstdio>

#include "platform/ui/tests/support/BarHarness.h"

namespace platform::ui::bars_test {
namespace {

class IpAddressTest : public BarHarness {
 protected:
  HWND MakeIp() {
    return Make(WC_IPADDRESSA, "", WS_TABSTOP, 20, 20, 160, 22, 1076, WS_EX_CLIENTEDGE);
  }
  static DWORD AddressOf(HWND ip, LRESULT* filled = nullptr) {
    DWORD a = 0xDEADBEEF;
    LRESULT n = SendMessageA(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a));
    if (filled != nullptr) *filled = n;
    return a;
  }
};

TEST_F(IpAddressTest, MessagesTable) {
  HWND ip = MakeIp();
  DWORD got = 0;
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT want;
    DWORD address;  // IPM_GETADDRESS's address afterwards
  } cases[] = {
      {"blank at first", IPM_ISBLANK, 0, 0, TRUE, 0},
      {"no fields filled", IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&got), 0, 0},
      {"set", IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 1, 20), TRUE, 0xC0A80114},
      {"four fields", IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&got), 4, 0xC0A80114},
      {"not blank", IPM_ISBLANK, 0, 0, FALSE, 0xC0A80114},
      {"a range holds on reading", IPM_SETRANGE, 0, MAKEIPRANGE(1, 126), TRUE, 0x7EA80114},
      {"still four fields", IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&got), 4, 0x7EA80114},
      {"a reversed range", IPM_SETRANGE, 1, MAKEIPRANGE(200, 10), FALSE, 0x7EA80114},
      {"no fifth field", IPM_SETRANGE, 4, MAKEIPRANGE(0, 9), FALSE, 0x7EA80114},
      {"clear", IPM_CLEARADDRESS, 0, 0, 0, 0},
      {"blank again", IPM_ISBLANK, 0, 0, TRUE, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(ip, c.msg, c.wparam, c.lparam), c.want) << c.what;
    EXPECT_EQ(AddressOf(ip), c.address) << c.what;
  }
  EXPECT_EQ(FIRST_IPADDRESS(0xC0A80114), 192);
  EXPECT_EQ(SECOND_IPADDRESS(0xC0A80114), 168);
  EXPECT_EQ(THIRD_IPADDRESS(0xC0A80114), 1);
  EXPECT_EQ(FOURTH_IPADDRESS(0xC0A80114), 20);
}

TEST_F(IpAddressTest, TypingMovesOnAndHoldsFieldsInRange) {
  HWND ip = MakeIp();
  SendMessageA(ip, IPM_SETFOCUS, 0, 0);
  ASSERT_TRUE(testing::PumpUntilIdle());
  BarNotes().clear();
  // Three digits move on by themselves; "." moves on after one or two; a
  // letter is refused; 300 becomes 255 when its field is left.
  testing::TypeText("10.1x.300.7");
  HWND last = GetFocus();
  SendMessageA(ip, IPM_SETFOCUS, 0, 0);  // leaving the last field ends its edit
  LRESULT filled = 0;
  EXPECT_EQ(AddressOf(ip, &filled), static_cast<DWORD>(MAKEIPADDRESS(10, 1, 255, 7)));
  EXPECT_EQ(filled, 4);
  EXPECT_EQ(GetParent(last), ip);
  // Each field left after a change was told, in order.
  std::vector<UINT> changed;
  for (const auto& n : BarNotes()) {
    if (n.msg == WM_NOTIFY && n.code == IPN_FIELDCHANGED) changed.push_back(n.code);
  }
  EXPECT_EQ(changed.size(), 4u);
  // A typed change reaches the parent as EN_CHANGE of the control.
  bool en_change = false;
  for (const auto& n : BarNotes()) en_change |= n.msg == WM_COMMAND && n.code == EN_CHANGE;
  EXPECT_TRUE(en_change);
}

TEST_F(IpAddressTest, TheParentMayChangeAFieldsValue) {
  HWND ip = MakeIp();
  std::vector<std::pair<int, int>> told;
  NotifyAnswer() = [&](NMHDR* h) -> LRESULT {
    if (h->code != IPN_FIELDCHANGED) return 0;
    auto* nm = reinterpret_cast<NMIPADDRESS*>(h);
    told.push_back({nm->iField, nm->iValue});
    if (nm->iField == 0 && nm->iValue == 0) nm->iValue = 127;
    return 0;
  };
  SendMessageA(ip, IPM_SETFOCUS, 0, 0);
  testing::TypeText("0.");
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(FIRST_IPADDRESS(AddressOf(ip)), 127);
  // Backspace in an empty field goes back to the previous one.
  testing::PressKey(VK_BACK);
  testing::PressKey(VK_BACK);
  testing::TypeText("9");
  SendMessageA(ip, IPM_SETFOCUS, 3, 0);
  EXPECT_EQ(FIRST_IPADDRESS(AddressOf(ip)), 129);
}

TEST_F(IpAddressTest, IpAddressDialogSnapshot) {
  static HINSTANCE instance = [] {
    auto* handle = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5A1A0003));
    ResourceModule module;
    module.dialogs.push_back(DialogTemplate{
        179,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
        0,
        0,
        0,
        160,
        62,
        "IP Address",
        "MS Sans Serif",
        8,
        0,
        {DialogItemTemplate{"STATIC", "IP Address:", -1, 8, 10, 44, 8, WS_CHILD | WS_VISIBLE},
         DialogItemTemplate{WC_IPADDRESSA, "", 1076, 56, 8, 96, 13,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE},
         DialogItemTemplate{"BUTTON", "OK", IDOK, 48, 40, 50, 14,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
         DialogItemTemplate{"BUTTON", "Cancel", IDCANCEL, 102, 40, 50, 14,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP}}});
    RegisterResourceModule(handle, module);
    return handle;
  }();
  HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(179), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  HWND ip = GetDlgItem(dialog, 1076);
  ASSERT_NE(ip, nullptr);
  SendMessageA(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 12, 201));
  ShowWindow(dialog, SW_SHOW);
  // The console's OK: the four fields as "%d" joined by ".".
  DWORD a = AddressOf(ip);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", FIRST_IPADDRESS(a), SECOND_IPADDRESS(a),
                THIRD_IPADDRESS(a), FOURTH_IPADDRESS(a));
  EXPECT_STREQ(text, "10.0.12.201");
  EXPECT_TRUE(testing::Snapshot(dialog, "ip-address-dialog"));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace platform::ui::bars_test
