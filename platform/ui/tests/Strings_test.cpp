/*
 * Checks how strings and images are looked up in resource modules that the program registers under
 * an instance handle. The string tests register a small table before each test and remove it
 * after, then read it through LoadStringA with buffers of several sizes. The last test covers
 * resource names given as numbers or text, and what happens to an image already found when its
 * module is replaced.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"

namespace platform::ui {
namespace {

// An arbitrary number used only as a key for the registered module; nothing is loaded at it.
HINSTANCE TestInstance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x51000}); }

class LoadStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResourceModule module;
    // The empty string under 12 gives the same answer as the absent 99: length 0 and an empty
    // buffer.
    module.strings = {{10, "VRN.CHM"}, {4, "Large Icons View"}, {12, ""}};
    RegisterResourceModule(TestInstance(), module);
  }
  void TearDown() override { UnregisterResourceModule(TestInstance()); }
};

TEST_F(LoadStringTest, CopiesTruncatesAndReportsLength) {
  // The size includes the closing zero. "VRN.CHM" has 7 characters, so a size of 8 holds it whole,
  // 7 cuts it to 6, and 1 leaves room for the zero alone.
  struct Case {
    UINT id;
    int size;
    int length;
    const char* text;
  } cases[] = {
      {10, 128, 7, "VRN.CHM"}, {10, 8, 7, "VRN.CHM"}, {10, 7, 6, "VRN.CH"}, {10, 1, 0, ""},
      {4, 6, 5, "Large"},      {12, 16, 0, ""},       {99, 16, 0, ""},  // missing
  };
  for (const Case& c : cases) {
    char buffer[130];
    // The fill makes the byte at index size a sentinel. The buffer has 130 bytes so that this
    // index exists even for the largest size, 128.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(TestInstance(), c.id, buffer, c.size), c.length) << c.id << "/" << c.size;
    EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
  }
}

TEST_F(LoadStringTest, UnknownInstanceFindsNothing) {
  // Starts with text so that the check below proves a failed lookup empties the buffer.
  char buffer[16] = "old";
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(uintptr_t{0x52000}), 10, buffer, 16), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(ResourceModuleTest, NamesAndReplacement) {
  WORD id = 0;
  EXPECT_TRUE(detail::ResourceIdFromName(MAKEINTRESOURCEA(178), &id));
  EXPECT_EQ(id, 178);
  EXPECT_TRUE(detail::ResourceIdFromName("#220", &id));
  EXPECT_EQ(id, 220);
  EXPECT_FALSE(detail::ResourceIdFromName("MAINMENU", &id));
  // 70000 does not fit a 16-bit WORD, whose largest value is 65535.
  EXPECT_FALSE(detail::ResourceIdFromName("#70000", &id));

  HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x53000});
  // Static because the module keeps a pointer to these bytes and no copy, as the comparison of
  // data with kPng shows.
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
  ResourceModule first;
  first.images = {{121, ImageKind::kBitmap, {{kPng, sizeof kPng}}}};
  RegisterResourceModule(instance, first);
  const ImageTemplate* image = detail::FindImageResource(instance, 121, ImageKind::kBitmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->frames[0].data, kPng);
  EXPECT_EQ(detail::FindImageResource(instance, 121, ImageKind::kIcon), nullptr);

  RegisterResourceModule(instance, ResourceModule{});
  EXPECT_EQ(detail::FindImageResource(instance, 121, ImageKind::kBitmap), nullptr);
  EXPECT_EQ(image->id, 121) << "a replaced module stays readable";
  UnregisterResourceModule(instance);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
}

}  // namespace
}  // namespace platform::ui
