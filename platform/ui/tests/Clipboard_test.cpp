// The clipboard: open and close per thread, CF_TEXT set and read, emptied.
#include "platform/ui/Clipboard.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/User.h"

namespace platform::ui {
namespace {

TEST(ClipboardTest, TextRoundTripAndCalls) {
  char text[] = "copied text";
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), nullptr);  // not open
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(SetClipboardData(2, text), nullptr);  // only CF_TEXT
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  text[0] = 'X';  // the clipboard keeps its own copy
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto* data = static_cast<const char*>(GetClipboardData(CF_TEXT));
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "copied text");
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

TEST(ClipboardTest, OneThreadAtATime) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr));  // the opener may open again
  bool other_opened = true;
  std::thread other([&] { other_opened = OpenClipboard(nullptr) != FALSE; });
  other.join();
  EXPECT_FALSE(other_opened);
  EXPECT_TRUE(CloseClipboard());
  std::thread again([&] {
    other_opened = OpenClipboard(nullptr) != FALSE;
    if (other_opened) CloseClipboard();
  });
  again.join();
  EXPECT_TRUE(other_opened);
}

}  // namespace
}  // namespace platform::ui
