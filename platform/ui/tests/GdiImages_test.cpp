// Bitmaps, icons and image lists: resources by id, masks, the blend of
// disabled pictures, system icons, stale handles.
#include <cairo.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"

namespace platform::ui {
namespace {

// Checks how pictures get from resources to the screen: loading by id, scaling, masking in image
// lists, blending, and what happens to handles after they are destroyed. The pictures are drawn
// with cairo at run time, encoded as PNG in memory and registered under a made-up module handle.
// Tests load them by number and draw them on a white surface, so white in the result means that
// nothing was drawn there. Teal is the mask colour throughout. Later tests turn to refused sizes,
// stale handles and the lifetime of shared, stock and selected objects.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTeal = RGB(0, 128, 128);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Cairo hands over the PNG in pieces through this callback, so each piece is appended to the
// vector behind the closure pointer.
cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A 2-image strip (each 4 x 4) on teal: image 0 a red square in its middle,
// image 1 a green one; as PNG bytes.
const std::vector<unsigned char>& StripPng() {
  // Built on first use and kept until the program ends, because the resource table is given a bare
  // pointer and size into this vector. A local vector would leave that pointer dangling.
  static std::vector<unsigned char> png = [] {
    std::vector<unsigned char> out;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 4);
    cairo_t* cr = cairo_create(s);
    // Dividing by 255 makes the stored channel exactly 128. The mask is matched against kTeal by
    // value, so a neighbouring value would not count as transparent.
    cairo_set_source_rgb(cr, 0, 128 / 255.0, 128 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 1, 1, 2, 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    // The second image starts at x = 4, so x = 5 is column 1 within it, the same place as the red
    // square in the first.
    cairo_rectangle(cr, 5, 1, 2, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(s, Collect, &out);
    cairo_surface_destroy(s);
    return out;
  }();
  return png;
}

// An 8 x 8 icon: a red disc-ish square with transparent corners.
const std::vector<unsigned char>& IconPng() {
  static std::vector<unsigned char> png = [] {
    std::vector<unsigned char> out;
    // A new ARGB32 surface is fully transparent, so whatever is not painted stays see-through. The
    // red square covers 2 to 5 both ways.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 2, 2, 4, 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(s, Collect, &out);
    cairo_surface_destroy(s);
    return out;
  }();
  return png;
}

// A 4 x 4 picture drawn the way the artwork is: transparent, one half-covered
// pixel (1, 1) and one opaque one (2, 2), both red.
const std::vector<unsigned char>& SoftPng() {
  static std::vector<unsigned char> png = [] {
    std::vector<unsigned char> out;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_rectangle(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 2, 2, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(s, Collect, &out);
    cairo_surface_destroy(s);
    return out;
  }();
  return png;
}

// Registers the pictures once for the whole run and returns the same handle each time. The handle
// is just a number used as a key for the registry; nothing here dereferences it. The ids 122, 123
// and 110 are what the tests pass to the load functions.
HINSTANCE TestInstance() {
  static HINSTANCE instance = [] {
    auto* inst = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x6D1));
    ResourceModule module;
    module.images.push_back(ImageTemplate{
        122, ImageKind::kBitmap, {ImageBytes{StripPng().data(), StripPng().size()}}});
    module.images.push_back(ImageTemplate{
        123, ImageKind::kBitmap, {ImageBytes{SoftPng().data(), SoftPng().size()}}});
    module.images.push_back(
        ImageTemplate{110, ImageKind::kIcon, {ImageBytes{IconPng().data(), IconPng().size()}}});
    RegisterResourceModule(inst, module);
    return inst;
  }();
  return instance;
}

// A white 64 x 64 surface with a DC over it, made anew for each test. Selected objects and painted
// pixels therefore do not carry over, but the registered resources do.
class ImageCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    dc_ = detail::CreateSurfaceDC(surface_, POINT{0, 0}, RECT{0, 0, 64, 64});
  }
  void TearDown() override {
    detail::DeleteSurfaceDC(dc_);
    cairo_surface_destroy(surface_);
  }
  // Reads one surface pixel after flushing cairo, and moves red from bits 16 to 23 to the low byte
  // where COLORREF wants it. Alpha is ignored and the position is not checked.
  COLORREF At(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    uint32_t p = *reinterpret_cast<const uint32_t*>(
        data + y * cairo_image_surface_get_stride(surface_) + x * 4);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  cairo_surface_t* surface_ = nullptr;
  HDC dc_ = nullptr;
};

TEST_F(ImageCanvas, BitmapResourcesLoadByIdWithTheirSize) {
  HBITMAP b = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(122));
  ASSERT_NE(b, nullptr);
  BITMAP info;
  ASSERT_EQ(GetObjectA(b, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 8);
  EXPECT_EQ(info.bmHeight, 4);
  HDC mem = CreateCompatibleDC(dc_);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 0, 0), kTeal);
  EXPECT_EQ(GetPixel(mem, 1, 1), kRed);
  // The strip lands at (10, 10), so its pixel (5, 1), the green square's corner, is at (15, 11).
  BitBlt(dc_, 10, 10, 8, 4, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(At(15, 11), kGreen);
  // The DC goes before the bitmap, because a bitmap cannot be deleted while it is selected.
  DeleteDC(mem);
  DeleteObject(b);
  EXPECT_EQ(LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(999)), nullptr);
  // The text form "#122" names the same resource as the number 122.
  EXPECT_EQ(LoadBitmapA(TestInstance(), "#122") != nullptr, true);

  // Loaded at another size, and with its corner colour made the window colour.
  HBITMAP small = static_cast<HBITMAP>(
      LoadImageA(TestInstance(), MAKEINTRESOURCEA(122), IMAGE_BITMAP, 16, 8, LR_LOADTRANSPARENT));
  ASSERT_NE(small, nullptr);
  GetObjectA(small, sizeof(info), &info);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 8);
  HDC mem2 = CreateCompatibleDC(dc_);
  SelectObject(mem2, small);
  // LR_LOADTRANSPARENT takes the colour of the first pixel, here teal, and replaces it with the
  // window colour.
  EXPECT_EQ(GetPixel(mem2, 0, 0), GetSysColor(COLOR_WINDOW));
  DeleteDC(mem2);
  DeleteObject(small);
}

// Smooth scaling would mix red and teal along the square's edge. Those mixed colours would not
// equal the mask colour and would show as a fringe. Hence each pixel must be either untouched
// white or pure red. Doubled in size, the red square covers 2 to 5, so (3, 3) is inside it.
TEST_F(ImageCanvas, AScaledBitmapKeepsItsMaskColourExact) {
  // The tree's root picture is loaded at another size and added masked.
  HBITMAP big = static_cast<HBITMAP>(
      LoadImageA(TestInstance(), MAKEINTRESOURCEA(122), IMAGE_BITMAP, 16, 8, LR_DEFAULTCOLOR));
  ASSERT_NE(big, nullptr);
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 0, 1);
  EXPECT_EQ(ImageList_AddMasked(list, big, kTeal), 0);
  // A 16-pixel strip in a list of 8-pixel images gives two entries from one call.
  ASSERT_EQ(ImageList_GetImageCount(list), 2);
  ImageList_Draw(list, 0, dc_, 0, 0, ILD_TRANSPARENT);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      COLORREF c = At(x, y);
      EXPECT_TRUE(c == kWhite || c == kRed) << x << "," << y;
    }
  }
  EXPECT_EQ(At(3, 3), kRed);
  ImageList_Destroy(list);
  DeleteObject(big);
}

// The same bitmap is read in two ways. Through a DC its transparent pixels show as teal, for code
// that masks by colour. Added to a list, it is drawn with its original coverage.
TEST_F(ImageCanvas, APicturesOwnTransparencyReadsAsTheMaskColourAndStaysSmoothInAList) {
  HBITMAP b = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(123));
  ASSERT_NE(b, nullptr);
  HDC mem = CreateCompatibleDC(dc_);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 0, 0), kTeal);  // as a bitmap: the mask colour
  EXPECT_EQ(GetPixel(mem, 2, 2), kRed);
  BitBlt(dc_, 10, 0, 4, 4, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(At(10, 0), kTeal);
  DeleteDC(mem);

  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 0, 1);
  ImageList_AddMasked(list, b, kTeal);
  ImageList_Draw(list, 0, dc_, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(At(0, 0), kWhite);
  EXPECT_EQ(At(2, 2), kRed);
  // Half of red over white gives about (255, 128, 128). Had the teal been blended in first, red
  // would fall below 255. The margin of 3 allows for rounding.
  COLORREF soft = At(1, 1);  // half red over white, no teal in it
  EXPECT_EQ(GetRValue(soft), 255);
  EXPECT_NEAR(GetGValue(soft), 128, 3);
  EXPECT_NEAR(GetBValue(soft), 128, 3);
  ImageList_Destroy(list);
  DeleteObject(b);
}

// Each source pixel becomes a 4 x 4 block with no mixing at the edges. Destination 11 divided by 4
// is source 2, still red, while 12 is source 3 and teal already. Likewise (20, 4) comes from (5,
// 1), the green square.
TEST_F(ImageCanvas, StretchBltScalesByWholePixels) {
  HBITMAP b = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(122));
  HDC mem = CreateCompatibleDC(dc_);
  SelectObject(mem, b);
  ASSERT_TRUE(StretchBlt(dc_, 0, 0, 32, 16, mem, 0, 0, 8, 4, SRCCOPY));
  EXPECT_EQ(At(0, 0), kTeal);
  EXPECT_EQ(At(4, 4), kRed);    // source (1, 1)
  EXPECT_EQ(At(11, 11), kRed);  // source (2, 2)
  EXPECT_EQ(At(12, 12), kTeal);  // source (3, 3)
  EXPECT_EQ(At(20, 4), kGreen);
  EXPECT_EQ(At(32, 0), kWhite);
  DeleteDC(mem);
  DeleteObject(b);
}

TEST_F(ImageCanvas, MaskedImagesLeaveTheBackgroundShowing) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 0, 4);
  HBITMAP b = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(122));
  // The return value is the index of the first image added, not the number added, which is why it
  // is 0 although two images went in.
  EXPECT_EQ(ImageList_AddMasked(list, b, kTeal), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 4);
  EXPECT_EQ(cy, 4);

  ASSERT_TRUE(ImageList_Draw(list, 1, dc_, 20, 20, ILD_TRANSPARENT));
  EXPECT_EQ(At(21, 21), kGreen);
  EXPECT_EQ(At(20, 20), kWhite);  // masked: the page shows through

  // The list's background colour matters only to ILD_NORMAL. ILD_TRANSPARENT leaves masked pixels
  // alone even while a colour is set, as the draw at x = 40 shows.
  ImageList_SetBkColor(list, RGB(0, 0, 255));
  ImageList_Draw(list, 0, dc_, 30, 20, ILD_NORMAL);
  EXPECT_EQ(At(31, 21), kRed);
  EXPECT_EQ(At(30, 20), RGB(0, 0, 255));  // ILD_NORMAL fills with the list's colour
  ImageList_Draw(list, 0, dc_, 40, 20, ILD_TRANSPARENT);
  EXPECT_EQ(At(40, 20), kWhite);

  // ILD_MASK draws the mask itself: black where the image is opaque, white where it is
  // transparent.
  ImageList_Draw(list, 0, dc_, 50, 20, ILD_MASK);
  EXPECT_EQ(At(51, 21), RGB(0, 0, 0));
  EXPECT_EQ(At(50, 20), kWhite);

  // Valid indexes are 0 and 1, so 2 is refused.
  EXPECT_FALSE(ImageList_Draw(list, 2, dc_, 0, 0, ILD_NORMAL));
  // Removing an image moves the later ones down, so the green image now answers to index 0. An
  // index of -1 empties the list.
  ASSERT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 1);
  ImageList_Draw(list, 0, dc_, 0, 40, ILD_TRANSPARENT);
  EXPECT_EQ(At(1, 41), kGreen);
  ASSERT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  DeleteObject(b);
  ImageList_Destroy(list);
}

// Here the mask comes as a separate bitmap and not from a colour. A set bit means transparent, and
// 0x88 is 10001000 in binary, so columns 0 and 4 of the strip are hidden, which is column 0 of
// each image. Teal has no special meaning in this case.
TEST_F(ImageCanvas, AMaskBitmapsWhitePixelsAreTransparent) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 0, 1);
  HBITMAP image = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(122));
  // Rows padded to 16 bits: only column 0 of each image (bit 7 and bit 3) is masked.
  const unsigned char mask_bits[] = {0x88, 0, 0x88, 0, 0x88, 0, 0x88, 0};
  HBITMAP mask = CreateBitmap(8, 4, 1, 1, mask_bits);
  EXPECT_EQ(ImageList_Add(list, image, mask), 0);
  ImageList_Draw(list, 0, dc_, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(At(0, 0), kWhite);
  EXPECT_EQ(At(1, 0), kTeal);  // not masked: the teal stays
  EXPECT_EQ(At(1, 1), kRed);
  DeleteObject(image);
  DeleteObject(mask);
  ImageList_Destroy(list);
}

// Each channel is the average of the picture and the highlight colour. With a highlight of (0, 0,
// 128), red becomes about (127, 0, 64). The blend applies only where the image is opaque, so
// masked pixels do not pick up a tint.
TEST_F(ImageCanvas, Blend50MixesTheImageWithTheHighlightColour) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 0, 1);
  HBITMAP b = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(122));
  ImageList_AddMasked(list, b, kTeal);
  ASSERT_TRUE(ImageList_Draw(list, 0, dc_, 0, 0, ILD_BLEND50 | ILD_TRANSPARENT));
  COLORREF mixed = At(1, 1);
  const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_NEAR(GetRValue(mixed), (255 + GetRValue(hi)) / 2, 2);
  EXPECT_NEAR(GetGValue(mixed), GetGValue(hi) / 2, 2);
  EXPECT_NEAR(GetBValue(mixed), GetBValue(hi) / 2, 2);
  EXPECT_EQ(At(0, 0), kWhite);  // the transparent part stays untouched
  DeleteObject(b);
  ImageList_Destroy(list);
}

// The list is as wide as the strip, so the whole strip is one image. Without a mask the teal is an
// ordinary colour and gets drawn.
TEST_F(ImageCanvas, AnUnmaskedListDrawsOpaque) {
  HIMAGELIST list = ImageList_Create(8, 4, ILC_COLOR24, 0, 1);
  HBITMAP b = LoadBitmapA(TestInstance(), MAKEINTRESOURCEA(122));
  EXPECT_EQ(ImageList_Add(list, b, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 1);
  ImageList_Draw(list, 0, dc_, 0, 0, ILD_NORMAL);
  EXPECT_EQ(At(0, 0), kTeal);
  DeleteObject(b);
  ImageList_Destroy(list);
}

TEST_F(ImageCanvas, IconsFromResourcesAndTheSystem) {
  HICON icon = LoadIconA(TestInstance(), MAKEINTRESOURCEA(110));
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(DrawIconEx(dc_, 0, 0, icon, 8, 8, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(At(3, 3), kRed);
  EXPECT_EQ(At(0, 0), kWhite);

  HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 1, 0);
  EXPECT_EQ(ImageList_AddIcon(list, icon), 0);
  ImageList_Draw(list, 0, dc_, 20, 0, ILD_TRANSPARENT);
  // The 8 x 8 icon is doubled on its way into the list, so red covers 4 to 11 there. This pixel is
  // (8, 8) within the image.
  EXPECT_EQ(At(28, 8), kRed);   // scaled to 16 x 16
  EXPECT_EQ(At(20, 0), kWhite);
  // The icon handed back belongs to the caller, who must destroy it. Once destroyed, its handle no
  // longer draws.
  HICON back = ImageList_GetIcon(list, 0, ILD_NORMAL);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(DestroyIcon(back));
  EXPECT_FALSE(DrawIconEx(dc_, 0, 0, back, 0, 0, 0, nullptr, DI_NORMAL));
  ImageList_Destroy(list);

  for (LPCSTR id : {IDI_APPLICATION, IDI_INFORMATION, IDI_WARNING, IDI_ERROR, IDI_QUESTION}) {
    HICON system = LoadIconA(nullptr, id);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, id), system);  // shared
    EXPECT_TRUE(DestroyIcon(system));           // and left alone
    EXPECT_TRUE(DrawIcon(dc_, 32, 32, system));
  }
  // All five icons are drawn at the same place, so this reads the last one, the question mark. It
  // is drawn from (32, 32), which puts the centre of a 32-pixel icon at (48, 48).
  EXPECT_EQ(At(48, 48), RGB(255, 255, 255)) << "question mark centre is white on blue";
  EXPECT_EQ(LoadIconA(TestInstance(), MAKEINTRESOURCEA(4242)), nullptr);
}

TEST_F(ImageCanvas, CursorsAreSharedIconsWithAHotSpot) {
  // A cursor resource, as the background view's link cursor.
  ResourceModule module;
  module.images.push_back(
      ImageTemplate{105, ImageKind::kCursor, {ImageBytes{IconPng().data(), IconPng().size()}}});
  auto* instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x6D2));
  RegisterResourceModule(instance, module);
  HCURSOR link = detail::LoadCursorResource(instance, 105);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(detail::LoadCursorResource(instance, 106), nullptr);
  EXPECT_TRUE(DestroyCursor(link));  // shared: still drawable
  // A size of 0 with DI_NORMAL draws the picture at its own 8 x 8 size, which is why (3, 3) falls
  // in the red square.
  EXPECT_TRUE(DrawIconEx(dc_, 0, 0, link, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(At(3, 3), kRed);
  EXPECT_TRUE(DestroyCursor(reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32512))));
  // Loaded without LR_SHARED, so this cursor belongs to the caller. The first DestroyCursor frees
  // it and the second fails because the handle is no longer valid.
  HCURSOR own = static_cast<HCURSOR>(
      LoadImageA(instance, MAKEINTRESOURCEA(105), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(DestroyCursor(own));  // not shared: freed
  EXPECT_FALSE(DestroyCursor(own));
  UnregisterResourceModule(instance);
}

// Bad sizes must give a null handle and not an attempt to allocate: 100000 x 100000 is ten billion
// pixels, more than a 32-bit count can hold.
TEST_F(ImageCanvas, ImpossibleSizesAreRefused) {
  EXPECT_EQ(CreateCompatibleBitmap(dc_, 0, 10), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(dc_, 100000, 100000), nullptr);
  EXPECT_EQ(CreateBitmap(-1, 4, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);  // depth not supported
  EXPECT_EQ(ImageList_Create(1 << 20, 16, ILC_MASK, 0, 1), nullptr);
  EXPECT_EQ(LoadImageA(TestInstance(), MAKEINTRESOURCEA(122), IMAGE_BITMAP, 1 << 20, 4, 0),
            nullptr);
  HIMAGELIST list = ImageList_Create(4, 4, ILC_MASK, 0, 1);
  EXPECT_FALSE(ImageList_SetImageCount(list, 1u << 30));
  // The refused count leaves the list usable, and a sensible one still takes effect.
  EXPECT_TRUE(ImageList_SetImageCount(list, 3));
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  ImageList_Destroy(list);
}

TEST_F(ImageCanvas, StaleHandlesFailCleanly) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_MASK, 0, 1);
  ASSERT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_FALSE(ImageList_Draw(list, 0, dc_, 0, 0, ILD_NORMAL));
  // Even if the new list takes over the old one's slot, its handle must differ. Otherwise old code
  // holding the first handle would reach someone else's list.
  HIMAGELIST next = ImageList_Create(4, 4, ILC_MASK, 0, 1);  // may reuse the slot
  EXPECT_NE(next, list);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  ImageList_Destroy(next);

  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  HBRUSH brush = CreateSolidBrush(kRed);
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  HRGN region = CreateRectRgn(0, 0, 2, 2);
  // The same rule for the five object kinds: the first delete succeeds, and after it every use of
  // the handle reports failure through its own error value, 0, FALSE or null.
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(brush),
                    static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(bitmap),
                    static_cast<HGDIOBJ>(region)}) {
    ASSERT_NE(GetObjectType(o), 0u);
    ASSERT_TRUE(DeleteObject(o));
    EXPECT_FALSE(DeleteObject(o));
    EXPECT_EQ(GetObjectType(o), 0u);
    EXPECT_EQ(GetObjectA(o, 0, nullptr), 0);
    EXPECT_EQ(SelectObject(dc_, o), nullptr);
  }
  RECT r{0, 0, 2, 2};
  // The brush was deleted in the loop above, so the fill is refused with 0.
  EXPECT_EQ(FillRect(dc_, &r, brush), 0);
  HDC mem = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(mem));
  EXPECT_FALSE(DeleteDC(mem));
  EXPECT_EQ(SetTextColor(mem, kRed), CLR_INVALID);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 0);
  // Stock objects survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
  EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_BTNFACE)));
  EXPECT_EQ(FillRect(dc_, &r, GetSysColorBrush(COLOR_BTNFACE)), 1);
}

// A pen may be deleted while selected, unlike a bitmap, for which DeleteObject returns FALSE.
TEST_F(ImageCanvas, DeletingASelectedPenWaitsUntilItIsDeselected) {
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ old = SelectObject(dc_, red);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_EQ(GetObjectType(red), 0u);  // the handle is gone for the program...
  MoveToEx(dc_, 0, 60, nullptr);
  LineTo(dc_, 10, 60);
  EXPECT_EQ(At(5, 60), kRed);  // ...but the DC still draws with it
  // The DC returns the handle value it was given, although that handle is already dead. Restoring
  // the old pen is what ends the use of the red one, and the next line is drawn in the default
  // black.
  EXPECT_EQ(SelectObject(dc_, old), red);
  MoveToEx(dc_, 0, 61, nullptr);
  LineTo(dc_, 10, 61);
  EXPECT_EQ(At(5, 61), RGB(0, 0, 0));
}

}  // namespace
}  // namespace platform::ui
