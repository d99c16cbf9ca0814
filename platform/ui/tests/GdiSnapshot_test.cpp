// A test sheet of the drawing part, written as a PNG for a person to look
// at: fonts and weights, DrawTextA layouts, edges, focus rectangles, image
// lists with the disabled blend, system icons, embossed text.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Artwork.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"

namespace platform::ui {
namespace {

// Draws two PNG sheets for a person to judge by eye; what is checked by machine is little more
// than that objects load, delete and that the file is written. Both tests take the same path: a
// cairo image surface, a DC over it, GDI calls into that DC, then the DC is deleted before the
// surface is saved and destroyed. The first test paints its own small pictures with Pictures(),
// while the second registers the console's artwork under a made-up instance handle and loads
// bitmaps from it by id. The image lists in both take RGB(0, 128, 128) as the mask colour, so a
// picture must keep that colour for its background.
HFONT Font(int height, int weight, BOOL italic, BOOL underline, const char* face,
           DWORD pitch = DEFAULT_PITCH) {
  return CreateFontA(height, 0, 0, 0, weight, italic, underline, FALSE, DEFAULT_CHARSET,
                     OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, pitch, face);
}

// Moves each side outwards, so the width changes by twice dx; negative values shrink. The button
// {210, 190, 285, 213} with -4, -4 becomes {214, 194, 281, 209}, its focus rectangle.
void Inflate(RECT* r, int dx, int dy) {
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
}
void Offset(RECT* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// A 16 x 16 picture strip of three images on the teal mask colour.
HBITMAP Pictures(HDC dc) {
  // Made compatible with dc, not with mem: by GDI's rules a new memory DC holds a monochrome
  // bitmap, and a bitmap compatible with that would lose the colours. The caller owns the result
  // and deletes it.
  HBITMAP bmp = CreateCompatibleBitmap(dc, 48, 16);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bmp);
  HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
  RECT all{0, 0, 48, 16};
  // The whole strip is filled first, so every pixel the shapes below leave alone is mask colour
  // and later turns transparent.
  FillRect(mem, &all, teal);
  // A monitor, a person, a folder.
  RECT screen{1, 2, 15, 11};
  FillRect(mem, &screen, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT glass{2, 3, 14, 10};
  HBRUSH cyan = CreateSolidBrush(RGB(0, 200, 255));
  FillRect(mem, &glass, cyan);
  RECT foot{5, 12, 11, 14};
  FillRect(mem, &foot, GetSysColorBrush(COLOR_BTNSHADOW));
  HBRUSH skin = CreateSolidBrush(RGB(250, 200, 150));
  HBRUSH shirt = CreateSolidBrush(RGB(200, 30, 30));
  // Without a pen the ellipse and the rectangle are brush fill with no outline. The 16 added to
  // their x values puts them in the second cell, x 16 to 31; the folder's 33 to 47 lies in the
  // third.
  SelectObject(mem, GetStockObject(NULL_PEN));
  SelectObject(mem, skin);
  Ellipse(mem, 16 + 4, 1, 16 + 12, 9);
  SelectObject(mem, shirt);
  Rectangle(mem, 16 + 3, 9, 16 + 14, 16);
  HBRUSH yellow = CreateSolidBrush(RGB(240, 200, 40));
  RECT folder{33, 4, 47, 14};
  FillRect(mem, &folder, yellow);
  RECT tab{33, 2, 39, 4};
  FillRect(mem, &tab, yellow);
  // The bitmap must leave the memory DC before it is handed on, since GDI allows a bitmap in one
  // DC at a time and the caller still has to add it to a list and delete it.
  SelectObject(mem, old);
  DeleteDC(mem);
  // The brushes go after DeleteDC because shirt is still selected into mem until then.
  for (HBRUSH b : {teal, cyan, skin, shirt, yellow}) DeleteObject(b);
  return bmp;
}

TEST(GdiSnapshotTest, TestSheet) {
  const int w = 480, h = 360;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  HDC dc = detail::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, w, h});
  ASSERT_NE(dc, nullptr);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  // In the default opaque mode each text would paint its cell in the background colour, leaving a
  // box on the navy band and wiping out part of the embossed and shadowed texts, which are drawn
  // twice.
  SetBkMode(dc, TRANSPARENT);

  // A panel title band: white Times 28 on navy, lines below.
  RECT band{0, 0, w, 45};
  HBRUSH navy = CreateSolidBrush(RGB(0, 0, 128));
  FillRect(dc, &band, navy);
  HFONT title = Font(28, FW_NORMAL, FALSE, FALSE, "Times New Roman");
  // The DC's first font is kept so that it can be selected back at the end, when the fonts made
  // here are deleted.
  HGDIOBJ old_font = SelectObject(dc, title);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SetTextColor(dc, RGB(255, 255, 255));
  // Centres the text cell in the 45-pixel band: a tmHeight of 28 gives (45 - 28) / 2 = 8 as its
  // top.
  TextOutA(dc, 10, (45 - tm.tmHeight) / 2, "Directory Services", 18);
  HPEN hi = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  SelectObject(dc, hi);
  MoveToEx(dc, 0, 45, nullptr);
  // LineTo leaves out its end point, so running to w covers the columns up to w - 1. Row 45 is the
  // first below the band, as a RECT's bottom is exclusive.
  LineTo(dc, w, 45);
  SelectObject(dc, shadow);
  MoveToEx(dc, 0, 49, nullptr);
  LineTo(dc, w, 49);

  // Fonts and weights.
  struct Sample {
    HFONT font;
    const char* text;
  };
  HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HFONT bold = Font(-11, FW_BOLD, FALSE, FALSE, "MS Sans Serif");
  HFONT italic = Font(-11, FW_NORMAL, TRUE, FALSE, "MS Sans Serif");
  HFONT under = Font(-12, FW_NORMAL, FALSE, TRUE, "Arial");
  HFONT verdana = Font(20, FW_BOLD, FALSE, FALSE, "Verdana");
  HFONT mono = Font(-12, FW_NORMAL, FALSE, FALSE, "Courier New");
  LOGFONTA icon_title;
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(icon_title), &icon_title, 0);
  HFONT icon_font = CreateFontIndirectA(&icon_title);
  const Sample samples[] = {
      {gui, "Dialog font 8 pt: The quick brown fox jumps over the lazy dog 0123456789"},
      {bold, "Bold 8 pt: Server Name, Uptime, Connected Users"},
      {italic, "Italic 8 pt: Vantrel Messaging Server"},
      {under, "Underlined 9 pt: http://www.example.com/"},
      {icon_font, "Icon title font: Connect...  User  Message  Find  View  Help"},
      {mono, "Mono 9 pt: 0123456789 iiiii WWWWW"},
      {static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), "System font"},
      {verdana, "Welcome to the Setup Wizard"},
  };
  SetTextColor(dc, RGB(0, 0, 0));
  int y = 56;
  for (const Sample& s : samples) {
    SelectObject(dc, s.font);
    GetTextMetricsA(dc, &tm);
    TextOutA(dc, 8, y, s.text, static_cast<int>(std::string(s.text).size()));
    // Each line moves down by its own font's height plus 2, because the heights differ. The
    // DrawTextA boxes begin at y = 190, so the samples have to end above that.
    y += tm.tmHeight + 2;
  }

  // DrawTextA: a wrapped paragraph in a sunken white box, mnemonics, centring.
  SelectObject(dc, gui);
  RECT box{8, 190, 200, 260};
  // BF_ADJUST shrinks box to the inside of the edge, so the white fill does not cover it. With a
  // two-pixel edge {8, 190, 200, 260} becomes {10, 192, 198, 258}, and the Inflate below then
  // leaves a text margin.
  DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  Inflate(&box, -3, -2);
  DrawTextA(dc,
            "This wizard will automate the conversion of Microsoft Windows NT users to "
            "Vantrel Messaging users.",
            -1, &box, DT_WORDBREAK | DT_NOPREFIX);
  RECT button{210, 190, 285, 213};
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &button, EDGE_RAISED, BF_RECT);
  DrawTextA(dc, "&Next >", -1, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT focus = button;
  Inflate(&focus, -4, -4);
  DrawFocusRect(dc, &focus);
  RECT pressed{295, 190, 370, 213};
  // BF_MIDDLE fills the inside along with the edge, so this button needs no FillRect of its own as
  // the raised one did.
  DrawEdge(dc, &pressed, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
  // The edge is already drawn, so the shift moves the label alone, one pixel right and down, as on
  // a button held down.
  Offset(&pressed, 1, 1);
  DrawTextA(dc, "&Cancel", -1, &pressed, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT ellipsis{380, 190, 470, 213};
  DrawEdge(dc, &ellipsis, EDGE_ETCHED, BF_RECT);
  // The label gets 4 pixels of margin on both sides, so DT_END_ELLIPSIS cuts it to 82 pixels, not
  // to the frame's 90.
  Inflate(&ellipsis, -4, 0);
  DrawTextA(dc, "A long label that does not fit", -1, &ellipsis,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  RECT bump{210, 225, 285, 255};
  DrawEdge(dc, &bump, EDGE_BUMP, BF_RECT);
  RECT flat{295, 225, 370, 255};
  DrawEdge(dc, &flat, BDR_RAISEDINNER, BF_RECT | BF_FLAT | BF_MIDDLE);

  // Image list: normal, transparent, blended (the greyed menu item) and mask.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 1);
  HBITMAP pictures = Pictures(dc);
  // The strip is 48 pixels wide and the list's images 16, so this one call adds three images. The
  // list keeps its own copy, which is why the bitmap can be deleted straight away.
  ImageList_AddMasked(list, pictures, RGB(0, 128, 128));
  DeleteObject(pictures);
  int x = 8;
  for (UINT style : {ILD_NORMAL, ILD_TRANSPARENT, ILD_BLEND50 | ILD_TRANSPARENT, ILD_MASK}) {
    for (int i = 0; i < ImageList_GetImageCount(list); ++i) {
      ImageList_Draw(list, i, dc, x, 270, style);
      x += 20;
    }
    // Three images at 20 pixels plus this gap make 70 per style, so the four groups start at x =
    // 8, 78, 148 and 218.
    x += 10;
  }
  ImageList_Destroy(list);

  // A greyed menu item: blended icon and embossed text; a selected one.
  RECT item{8, 295, 160, 315};
  FillRect(dc, &item, GetSysColorBrush(COLOR_MENU));
  HIMAGELIST menu_list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 1);
  HBITMAP menu_pictures = Pictures(dc);
  ImageList_AddMasked(menu_list, menu_pictures, RGB(0, 128, 128));
  DeleteObject(menu_pictures);
  ImageList_Draw(menu_list, 0, dc, item.left + 2, item.top + 2, ILD_BLEND50 | ILD_TRANSPARENT);
  SelectObject(dc, gui);
  GetTextMetricsA(dc, &tm);
  // This is the top of the text when centred in the item: with a tmHeight of 14 it is 295 + (315 -
  // 14 - 295) / 2 = 298.
  int centre = item.top + (item.bottom - tm.tmHeight - item.top) / 2;
  // The light copy goes first, one pixel right and down, and the shadow-coloured copy over it. In
  // the other order the light text would cover the dark one and the embossed look would be lost.
  SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
  TextOutA(dc, item.left + 22, centre + 1, "Disconnect All", 14);
  SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  TextOutA(dc, item.left + 21, centre, "Disconnect All", 14);
  RECT selected{170, 295, 320, 315};
  FillRect(dc, &selected, GetSysColorBrush(COLOR_MENU));
  // The selection colour starts 20 pixels in, so the icon's square keeps the menu colour and the
  // raised frame drawn next stands out around it.
  RECT fill{selected.left + 20, selected.top + 1, selected.right, selected.bottom + 1};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_ACTIVECAPTION));
  SelectObject(dc, hi);
  MoveToEx(dc, selected.left + 1, selected.top + 1, nullptr);
  LineTo(dc, selected.left + 1, selected.top + 19);
  MoveToEx(dc, selected.left + 1, selected.top + 1, nullptr);
  LineTo(dc, selected.left + 19, selected.top + 1);
  SelectObject(dc, shadow);
  // Both shadow lines start at the lower right corner, so that pixel is dark. The end points are
  // left out: the bottom line runs from x = 189 to 171 and the right one from y = 314 to 296.
  MoveToEx(dc, selected.left + 19, selected.top + 19, nullptr);
  LineTo(dc, selected.left, selected.top + 19);
  MoveToEx(dc, selected.left + 19, selected.top + 19, nullptr);
  LineTo(dc, selected.left + 19, selected.top);
  ImageList_Draw(menu_list, 1, dc, selected.left + 2, selected.top + 2, ILD_TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  // tm still holds the metrics of gui taken for the greyed item; just pens were selected since, so
  // font and metrics still agree.
  TextOutA(dc, selected.left + 21, selected.top + (20 - tm.tmHeight) / 2, "Connect...", 10);
  ImageList_Destroy(menu_list);

  // System icons.
  x = 330;
  for (LPCSTR id : {IDI_APPLICATION, IDI_INFORMATION, IDI_WARNING, IDI_ERROR, IDI_QUESTION}) {
    // Icons loaded with a null instance are shared system icons, so none is destroyed here.
    DrawIcon(dc, x, 260, LoadIconA(nullptr, id));
    x += 30;
  }

  // A backdrop title with its shadow, and a splitter line drawn by XOR.
  HFONT backdrop = Font(26, FW_BOLD, TRUE, FALSE, "Times New Roman");
  SelectObject(dc, backdrop);
  SetTextColor(dc, RGB(0, 0, 0));
  // The black shadow is drawn first, 2 pixels right and down, so that the white title lies on top
  // of it.
  TextOutA(dc, 12, 324, "Vantrel Messaging Server", 24);
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutA(dc, 10, 322, "Vantrel Messaging Server", 24);
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  // PATINVERT combines the gray brush with what is already there by XOR, so a second call with the
  // same rectangle would restore the old pixels.
  PatBlt(dc, 400, 300, 3, 60, PATINVERT);

  // The backdrop font and the shadow pen are still selected here. They have to be replaced first,
  // because GDI does not delete a pen or font that is in use and the checks below would fail. The
  // navy brush was passed to FillRect and never selected.
  SelectObject(dc, old_font);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  // The stock fonts, gui and SYSTEM_FONT, are missing on purpose: they belong to the system.
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(title), static_cast<HGDIOBJ>(bold),
                    static_cast<HGDIOBJ>(italic), static_cast<HGDIOBJ>(under),
                    static_cast<HGDIOBJ>(verdana), static_cast<HGDIOBJ>(mono),
                    static_cast<HGDIOBJ>(icon_font), static_cast<HGDIOBJ>(backdrop),
                    static_cast<HGDIOBJ>(hi), static_cast<HGDIOBJ>(shadow),
                    static_cast<HGDIOBJ>(navy)}) {
    EXPECT_TRUE(DeleteObject(o));
  }
  detail::DeleteSurfaceDC(dc);
  std::string path = std::string(VANTREL_SNAPSHOT_DIR) + "/gdi_test_sheet.png";
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}


// The console's own pictures as its views use them: menu icons (16 x 16),
// toolbar pictures (20 x 20), the tree's pictures and the panel's (32 x 32),
// each added with the mask colour, drawn normal and greyed on the menu
// colour, on white and on the selection colour.
TEST(GdiSnapshotTest, ConsolePicturesInImageLists) {
  // The number is just a key under which the artwork is registered and found again; no module
  // stands behind it.
  auto* instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x7A1));
  ResourceModule module;
  module.images = ConsoleArtwork();
  RegisterResourceModule(instance, module);
  // One line of the sheet: size is both width and height of the list's images, and ids are the
  // bitmaps in drawing order.
  struct Row {
    int size;
    std::vector<int> ids;
    bool scaled;  // loaded with LoadImageA at the list's size
  };
  const Row rows[] = {{16, {134, 135, 136, 137, 138, 139, 140, 141, 142, 143}, false},
                      {20, {122, 124, 126, 128, 130, 132}, false},
                      {20, {123, 125, 127, 129, 131, 133}, false},
                      {16, {236, 190, 188}, true},
                      {32, {194, 192}, false}};
  // The 5 must match the number of rows. The widest row needs 4 + 10 * 18 + 6 + 10 * 18 = 370 of a
  // column's 420 pixels, and the tallest pictures take 32 of the 44 pixels per row.
  const int column = 420, w = 3 * column, h = 5 * 44 + 8;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  HDC dc = detail::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, w, h});
  const int grounds[] = {COLOR_MENU, COLOR_WINDOW, COLOR_HIGHLIGHT};
  for (int g = 0; g < 3; ++g) {
    RECT r{g * column, 0, g * column + column, h};
    FillRect(dc, &r, GetSysColorBrush(grounds[g]));
  }
  int y = 4;
  for (const Row& row : rows) {
    HIMAGELIST list = ImageList_Create(row.size, row.size, ILC_COLOR24 | ILC_MASK, 0, 4);
    for (int id : row.ids) {
      // LoadImageA brings the bitmap to the list's size, while LoadBitmapA keeps the size it is
      // stored in.
      HBITMAP b = row.scaled ? static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(id),
                                                               IMAGE_BITMAP, row.size, row.size,
                                                               LR_DEFAULTCOLOR))
                             : LoadBitmapA(instance, MAKEINTRESOURCEA(id));
      ASSERT_NE(b, nullptr) << id;
      // The result is the index of the first image added, or -1 on failure, so 0 is a success.
      EXPECT_GE(ImageList_AddMasked(list, b, RGB(0, 128, 128)), 0) << id;
      DeleteObject(b);
    }
    for (int g = 0; g < 3; ++g) {
      int x = g * column + 4;
      for (UINT style : {ILD_TRANSPARENT, ILD_BLEND50 | ILD_TRANSPARENT}) {
        // Goes by the list's count, not by ids.size(), because a bitmap wider than row.size adds
        // more than one image.
        for (int i = 0; i < ImageList_GetImageCount(list); ++i) {
          ImageList_Draw(list, i, dc, x, y, style);
          x += row.size + 2;
        }
        x += 6;
        
      }
    }
    ImageList_Destroy(list);
    y += 44;
  }
  detail::DeleteSurfaceDC(dc);
  std::string path = std::string(VANTREL_SNAPSHOT_DIR) + "/gdi_console_pictures.png";
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  // Takes the registration back so that it does not outlast this test in the same process.
  UnregisterResourceModule(instance);
}

}  // namespace
}  // namespace platform::ui
