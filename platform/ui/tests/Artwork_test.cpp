// The programs' pictures: every id each program asks for is there, of its
// kind, and decodes to the size the program asks for.
#include "platform/ui/Artwork.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace platform::ui {
namespace {

// A read position over bytes owned elsewhere; the data must outlive the decoding. `at` never
// passes `size`, which ReadBytes relies on.
struct Reader {
  const unsigned char* data;
  size_t size;
  size_t at = 0;
};

// Cairo's read callback must deliver exactly the length asked for or report an error; there is no
// short read.
cairo_status_t ReadBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  // Comparing with what is left cannot wrap round, since `at` is at most `size`. With 100 bytes,
  // 90 of them read, a request for 20 fails because 10 remain, and the position stays where it
  // was.
  if (reader->size - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The decoded size of one PNG; (0, 0) when it does not decode.
std::pair<int, int> DecodedSize(const ImageBytes& bytes) {
  Reader reader{bytes.data, bytes.size};
  // Cairo returns a surface object even on failure and keeps the error in its status, so the
  // status is tested and not the pointer.
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
  std::pair<int, int> size{0, 0};
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    size = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  // Needed on both paths; destroying an error surface does no harm.
  cairo_surface_destroy(surface);
  return size;
}

// With a width of 0 the height is not looked at either, but the picture must still decode.
struct Expected {
  WORD id;
  ImageKind kind;
  int width;  // 0: any size the picture likes
  int height;
};

void ExpectTable(const std::vector<ImageTemplate>& table, const std::vector<Expected>& expected) {
  // Keyed by id and kind together, because resources of different kinds may share a number. The
  // pointers refer into `table`, which lives until this call returns.
  std::map<std::pair<WORD, ImageKind>, const ImageTemplate*> found;
  for (const ImageTemplate& image : table) {
    // emplace() keeps the first entry and returns false for a second one with the same key, which
    // exposes duplicates.
    EXPECT_TRUE(found.emplace(std::make_pair(image.id, image.kind), &image).second)
        << "id " << image.id << " twice";
  }
  // Equal counts, together with the lookup of each expected key below, make the two sets the same
  // as long as `expected` has no duplicates.
  EXPECT_EQ(found.size(), expected.size()) << "ids the program does not use";
  for (const Expected& e : expected) {
    SCOPED_TRACE("id " + std::to_string(e.id));
    auto it = found.find({e.id, e.kind});
    // A fatal assertion leaves just this helper, which must return void for that reason; the
    // calling test goes on with its next table.
    ASSERT_NE(it, found.end());
    const ImageTemplate& image = *it->second;
    if (e.kind == ImageKind::kAnimation) {
      EXPECT_GE(image.frames.size(), 2u);
    } else {
      EXPECT_EQ(image.frames.size(), 1u);
    }
    // at() throws on a picture without frames, where [0] would be undefined, because the count
    // checks above do not stop the function.
    std::pair<int, int> first = DecodedSize(image.frames.at(0));
    EXPECT_GT(first.first, 0);
    if (e.width) {
      EXPECT_EQ(first, std::make_pair(e.width, e.height));
    }
    // A later frame that does not decode yields (0, 0) and so fails this comparison as well.
    for (const ImageBytes& frame : image.frames)
      EXPECT_EQ(DecodedSize(frame), first) << "frames of one size";
  }
}

constexpr ImageKind kBitmap = ImageKind::kBitmap;
constexpr ImageKind kIcon = ImageKind::kIcon;

TEST(ArtworkTest, TheConsoleHasEveryPicture) {
  std::vector<Expected> expected = {
      {106, kIcon, 32, 32},
      {108, kIcon, 32, 32},
      {109, kIcon, 32, 32},
      {110, kIcon, 32, 32},
      {112, kIcon, 32, 32},
      {105, ImageKind::kCursor, 32, 32},
      {120, kBitmap, 0, 0},
      {121, kBitmap, 0, 0},
      {206, kBitmap, 414, 293},
      {188, kBitmap, 16, 16},
      {190, kBitmap, 16, 16},
      {236, kBitmap, 16, 16},
      {192, kBitmap, 32, 32},
      {194, kBitmap, 32, 32},
      {168, ImageKind::kAnimation, 0, 0},
      {169, ImageKind::kAnimation, 0, 0},
      {171, ImageKind::kAnimation, 0, 0},
  };
  // Both ranges include their ends: 122 to 133 adds twelve entries and 134 to 143 ten, which with
  // the 17 above makes 39 pictures.
  for (WORD id = 122; id <= 133; ++id) expected.push_back({id, kBitmap, 20, 20});  // the toolbar
  for (WORD id = 134; id <= 143; ++id) expected.push_back({id, kBitmap, 16, 16});  // the menus
  ExpectTable(ConsoleArtwork(), expected);
}

TEST(ArtworkTest, TheWizardsHaveEveryPicture) {
  // Each program's table is checked by itself because ids recur between them: 101 is an icon here
  // and a bitmap in the converter's.
  ExpectTable(
      SetupArtwork(),
      {{101, kIcon, 32, 32}, {102, kIcon, 32, 32}, {103, kIcon, 32, 32}, {104, kBitmap, 0, 0}});
  ExpectTable(ConverterArtwork(), {{109, kIcon, 32, 32}, {101, kBitmap, 0, 0}});
  ExpectTable(
      UninstallArtwork(),
      {{100, kIcon, 32, 32}, {142, kIcon, 32, 32}, {143, kIcon, 32, 32}, {141, kBitmap, 0, 0}});
}

TEST(ArtworkTest, AProgramFindsItsPicturesThroughItsResourceModule) {
  ResourceModule module;
  module.images = ConsoleArtwork();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterResourceModule(instance, module);
  const ImageTemplate* server = detail::FindImageResource(instance, 190, ImageKind::kBitmap);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(DecodedSize(server->frames[0]), std::make_pair(16, 16));
  // The same number under another kind must not match, so the kind is part of the lookup.
  EXPECT_EQ(detail::FindImageResource(instance, 190, ImageKind::kIcon), nullptr);
  // The process's own module handle is shared by the tests in this binary, so the pictures must
  // not stay registered under it.
  UnregisterResourceModule(instance);
}

}  // namespace
}  // namespace platform::ui
