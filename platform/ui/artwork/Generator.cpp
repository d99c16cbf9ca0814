// vantrel-artwork: draws the programs' pictures (bitmaps, icons, cursors and
// animation frames) with Cairo and writes them as PNG data into a C++ source
// that embeds them, one image table per program, for platform/ui/Artwork.h.
//
//   vantrel-artwork OUTPUT.cpp SNAPSHOT-FOLDER
//
// It also writes a contact sheet of every image, at its own size and four
// times enlarged (the large pictures at their own size only), to
// SNAPSHOT-FOLDER/artwork.png, for a person to look at.
//
// Every picture is made here from simple shapes on a 16-unit grid (scaled
// to the image's size), in one palette, so that the set looks of a piece
// and reads at 16 x 16. Exit status 0, or 1 when a file cannot be written.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Palette

struct Colour {
  double r, g, b;
};

constexpr Colour kInk = {0.16, 0.20, 0.25};  // outlines
constexpr Colour kServerLight = {0.86, 0.88, 0.91};
constexpr Colour kServerDark = {0.55, 0.60, 0.67};
constexpr Colour kPanel = {0.30, 0.35, 0.42};
constexpr Colour kLed = {0.30, 0.90, 0.35};
constexpr Colour kOnline = {0.18, 0.64, 0.27};
constexpr Colour kOnlineLight = {0.45, 0.85, 0.50};
constexpr Colour kOffline = {0.55, 0.57, 0.60};
constexpr Colour kOfflineLight = {0.78, 0.79, 0.81};
constexpr Colour kSkin = {0.98, 0.84, 0.70};
constexpr Colour kSkinGrey = {0.88, 0.88, 0.88};
constexpr Colour kFolder = {0.96, 0.77, 0.30};
constexpr Colour kFolderDark = {0.85, 0.62, 0.16};
constexpr Colour kGo = {0.18, 0.66, 0.31};
constexpr Colour kStop = {0.83, 0.22, 0.19};
constexpr Colour kBlue = {0.18, 0.44, 0.82};
constexpr Colour kBlueLight = {0.55, 0.75, 0.98};
constexpr Colour kPaper = {0.99, 0.98, 0.94};
constexpr Colour kWhite = {1, 1, 1};
constexpr Colour kTeal = {0.0, 0.50, 0.50};
constexpr Colour kBrand = {0.10, 0.45, 0.65};
constexpr Colour kBrandLight = {0.35, 0.70, 0.88};

void Set(cairo_t* cr, Colour c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Colour Lighter(Colour c, double amount) {
  return {c.r + (1 - c.r) * amount, c.g + (1 - c.g) * amount, c.b + (1 - c.b) * amount};
}

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Fills the current path with `fill` and strokes it with the outline ink.
void FillAndOutline(cairo_t* cr, Colour fill, double width = 1.0) {
  Set(cr, fill);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void VerticalGradient(cairo_t* cr, double y0, double y1, Colour top, Colour bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

// ---------------------------------------------------------------------------
// Glyphs, each in a 16 x 16 unit box

// A server tower: a cabinet with two drive bays and a green light.
void Server(cairo_t* cr) {
  RoundedRectangle(cr, 3.5, 0.5, 9, 15, 1.2);
  VerticalGradient(cr, 0.5, 15.5, kServerLight, kServerDark);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  for (double y : {3.0, 6.0}) {
    cairo_rectangle(cr, 5.5, y, 5, 1.6);
    Set(cr, kPanel);
    cairo_fill(cr);
  }
  cairo_arc(cr, 8, 11.5, 1.3, 0, 2 * M_PI);
  Set(cr, kLed);
  cairo_fill_preserve(cr);
  Set(cr, kInk, 0.7);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}

// A person, head and shoulders.
void User(cairo_t* cr, Colour body, Colour body_light, Colour head) {
  // Shoulders: a rounded bust.
  cairo_move_to(cr, 1.5, 15.5);
  cairo_curve_to(cr, 1.5, 10.5, 4.0, 9.0, 8.0, 9.0);
  cairo_curve_to(cr, 12.0, 9.0, 14.5, 10.5, 14.5, 15.5);
  cairo_close_path(cr);
  VerticalGradient(cr, 9, 15.5, body_light, body);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_arc(cr, 8, 5.0, 3.6, 0, 2 * M_PI);
  FillAndOutline(cr, head);
}

void OnlineUser(cairo_t* cr) { User(cr, kOnline, kOnlineLight, kSkin); }
void OfflineUser(cairo_t* cr) { User(cr, kOffline, kOfflineLight, kSkinGrey); }

// A folder with its tab.
void Folder(cairo_t* cr) {
  cairo_move_to(cr, 0.5, 3.5);
  cairo_line_to(cr, 5.5, 3.5);
  cairo_line_to(cr, 7, 5);
  cairo_line_to(cr, 15.5, 5);
  cairo_line_to(cr, 15.5, 14.5);
  cairo_line_to(cr, 0.5, 14.5);
  cairo_close_path(cr);
  FillAndOutline(cr, kFolderDark);
  cairo_move_to(cr, 0.5, 7);
  cairo_line_to(cr, 15.5, 7);
  cairo_line_to(cr, 15.5, 14.5);
  cairo_line_to(cr, 0.5, 14.5);
  cairo_close_path(cr);
  VerticalGradient(cr, 7, 14.5, Lighter(kFolder, 0.3), kFolder);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// Draws `glyph` scaled by `scale` with its box's top-left at (x, y).
void Place(cairo_t* cr, double x, double y, double scale,
           const std::function<void(cairo_t*)>& glyph) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  glyph(cr);
  cairo_restore(cr);
}

// A folder holding two people: the directory of users.
void UserFolder(cairo_t* cr) {
  Folder(cr);
  Place(cr, 1.6, 6.0, 0.58, OnlineUser);
  Place(cr, 6.4, 6.0, 0.58, OnlineUser);
}

// A round badge in a corner: a coloured disc with a white sign.
enum class Sign { kPlus, kCross };
void Badge(cairo_t* cr, double cx, double cy, double r, Colour colour, Sign sign) {
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  Set(cr, colour);
  cairo_fill_preserve(cr);
  Set(cr, kWhite);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  Set(cr, kWhite);
  double a = r * 0.55;
  cairo_set_line_width(cr, r * 0.42);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (sign) {
    case Sign::kPlus:
      cairo_move_to(cr, cx - a, cy);
      cairo_line_to(cr, cx + a, cy);
      cairo_move_to(cr, cx, cy - a);
      cairo_line_to(cr, cx, cy + a);
      cairo_stroke(cr);
      break;
    case Sign::kCross:
      cairo_move_to(cr, cx - a * 0.8, cy - a * 0.8);
      cairo_line_to(cr, cx + a * 0.8, cy + a * 0.8);
      cairo_move_to(cr, cx + a * 0.8, cy - a * 0.8);
      cairo_line_to(cr, cx - a * 0.8, cy + a * 0.8);
      cairo_stroke(cr);
      break;
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A small brick wall in the corner: online, behind a proxy or firewall.
void ProxyUser(cairo_t* cr) {
  OnlineUser(cr);
  const double x = 8.5, y = 10.0, w = 7, h = 5.5;
  cairo_rectangle(cr, x, y, w, h);
  FillAndOutline(cr, {0.80, 0.36, 0.20}, 0.8);
  Set(cr, kWhite);
  cairo_set_line_width(cr, 0.7);
  cairo_move_to(cr, x, y + h / 2);
  cairo_line_to(cr, x + w, y + h / 2);
  cairo_move_to(cr, x + w / 2, y);
  cairo_line_to(cr, x + w / 2, y + h / 2);
  cairo_move_to(cr, x + w / 4, y + h / 2);
  cairo_line_to(cr, x + w / 4, y + h);
  cairo_move_to(cr, x + 3 * w / 4, y + h / 2);
  cairo_line_to(cr, x + 3 * w / 4, y + h);
  cairo_stroke(cr);
}

void NewUser(cairo_t* cr) {
  Place(cr, -1, 0, 1, OnlineUser);
  Badge(cr, 12.3, 12.0, 3.6, kGo, Sign::kPlus);
}

void DeleteUser(cairo_t* cr) {
  Place(cr, -1, 0, 1, OnlineUser);
  Badge(cr, 12.3, 12.0, 3.6, kStop, Sign::kCross);
}

// A sheet with lines in front of a person: the user's properties.
void UserProperties(cairo_t* cr) {
  Place(cr, -2, 0, 0.9, OnlineUser);
  RoundedRectangle(cr, 8.5, 5.5, 7, 10, 0.6);
  FillAndOutline(cr, kPaper);
  Set(cr, kBlue);
  cairo_set_line_width(cr, 1);
  for (double y : {8.0, 10.5, 13.0}) {
    cairo_move_to(cr, 10, y);
    cairo_line_to(cr, 14, y);
  }
  cairo_stroke(cr);
}

// A plug lying on its side, cable to the left, prongs pointing right,
// with its body's left edge at `x`.
void Plug(cairo_t* cr, double x) {
  Set(cr, kInk);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 0, 13);
  cairo_curve_to(cr, x * 0.6, 13, x * 0.4, 8, x + 0.5, 8);
  cairo_stroke(cr);
  cairo_rectangle(cr, x + 6.5, 4.8, 3.5, 2);
  cairo_rectangle(cr, x + 6.5, 9.2, 3.5, 2);
  cairo_fill(cr);
  RoundedRectangle(cr, x + 0.5, 2.5, 6.5, 11, 2);
  VerticalGradient(cr, 2.5, 13.5, kServerLight, kServerDark);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

// The wall socket on the right edge; its light shows whether it is live.
void Socket(cairo_t* cr, Colour light) {
  RoundedRectangle(cr, 12, 1, 3.5, 14, 1);
  FillAndOutline(cr, kWhite, 1.2);
  cairo_rectangle(cr, 12.8, 12, 2, 1.8);
  Set(cr, light);
  cairo_fill(cr);
}

// The plug in its socket: connect.
void Connect(cairo_t* cr) {
  Plug(cr, 3.5);
  Socket(cr, kGo);
}

// The plug pulled out, the gap struck with a red cross: disconnect.
void Disconnect(cairo_t* cr) {
  Plug(cr, 1.0);
  Socket(cr, kOffline);
  Badge(cr, 11.0, 13.0, 2.8, kStop, Sign::kCross);
}

// An envelope: a message.
void Envelope(cairo_t* cr) {
  RoundedRectangle(cr, 0.5, 3.5, 15, 10, 0.8);
  FillAndOutline(cr, kPaper);
  cairo_move_to(cr, 0.8, 4);
  cairo_line_to(cr, 8, 9.5);
  cairo_line_to(cr, 15.2, 4);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_rectangle(cr, 11.5, 5, 2.5, 2.5);
  Set(cr, kStop);
  cairo_fill(cr);
}

// A magnifying glass: find.
void Find(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Set(cr, kInk);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, 10, 10);
  cairo_line_to(cr, 14.5, 14.5);
  cairo_stroke(cr);
  cairo_arc(cr, 6.5, 6.5, 5, 0, 2 * M_PI);
  cairo_pattern_t* p = cairo_pattern_create_radial(5, 5, 0.5, 6.5, 6.5, 5);
  cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(p, 1, kBlueLight.r, kBlueLight.g, kBlueLight.b);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A blue disc with a white question mark: help.
void Help(cairo_t* cr) {
  cairo_arc(cr, 8, 8, 7.3, 0, 2 * M_PI);
  cairo_pattern_t* p = cairo_pattern_create_radial(6, 5, 1, 8, 8, 7.3);
  cairo_pattern_add_color_stop_rgb(p, 0, kBlueLight.r, kBlueLight.g, kBlueLight.b);
  cairo_pattern_add_color_stop_rgb(p, 1, kBlue.r, kBlue.g, kBlue.b);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Set(cr, kWhite);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, 8, 6, 2.4, M_PI * 1.05, M_PI * 2.25);
  cairo_curve_to(cr, 9.6, 8.3, 8, 8.6, 8, 10.0);
  cairo_stroke(cr);
  cairo_arc(cr, 8, 12.6, 1.2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// The four list views: large icons, small icons, list, details.
void Tile(cairo_t* cr, double x, double y, double size) {
  cairo_rectangle(cr, x + 0.5, y + 0.5, size - 1, size - 1);
  FillAndOutline(cr, kBlueLight, 0.8);
}

void LargeIcons(cairo_t* cr) {
  for (double y : {0.5, 8.5})
    for (double x : {0.5, 8.5}) Tile(cr, x, y, 7);
}

void Line(cairo_t* cr, double x0, double x1, double y) {
  Set(cr, kInk);
  cairo_set_line_width(cr, 1.2);
  cairo_move_to(cr, x0, y);
  cairo_line_to(cr, x1, y);
  cairo_stroke(cr);
}

void SmallIcons(cairo_t* cr) {
  for (double y : {1.0, 6.0, 11.0})
    for (double x : {0.5, 8.5}) {
      Tile(cr, x, y, 4);
      Line(cr, x + 5, x + 7.5, y + 2);
    }
}

void ListView(cairo_t* cr) {
  for (double y : {0.5, 5.5, 10.5}) {
    Tile(cr, 0.5, y, 4.5);
    Line(cr, 6.5, 15, y + 2.25);
  }
}

void Details(cairo_t* cr) {
  cairo_rectangle(cr, 0.5, 0.5, 15, 3.5);
  FillAndOutline(cr, kServerDark, 0.8);
  for (double y : {6.5, 10.0, 13.5}) {
    Tile(cr, 0.5, y - 2, 3.5);
    Line(cr, 5, 9.5, y);
    Line(cr, 11, 15, y);
  }
}

// The view button: the four views in one.
void Views(cairo_t* cr) {
  Tile(cr, 0.5, 0.5, 7);
  Tile(cr, 8.5, 0.5, 7);
  for (double y : {10.0, 13.5}) {
    Tile(cr, 0.5, y - 1.75, 3.5);
    Line(cr, 5.5, 15, y);
  }
}

void CheckMark(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Set(cr, kInk);
  cairo_set_line_width(cr, 2.4);
  cairo_move_to(cr, 3.5, 8.5);
  cairo_line_to(cr, 6.5, 11.5);
  cairo_line_to(cr, 12.5, 4.5);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// The blue restart arrow, turned by `turn`.
void Reboot(cairo_t* cr, double turn = 0) {
  cairo_save(cr);
  cairo_translate(cr, 8, 8);
  cairo_rotate(cr, turn);
  Set(cr, kBlue);
  cairo_set_line_width(cr, 2.6);
  cairo_arc(cr, 0, 0, 5.3, -M_PI * 0.35, M_PI * 1.45);
  cairo_stroke(cr);
  // The arrow head at the open end.
  double a = -M_PI * 0.35;
  double x = 5.3 * std::cos(a), y = 5.3 * std::sin(a);
  cairo_move_to(cr, x + 3.0, y - 0.6);
  cairo_line_to(cr, x - 1.2, y - 3.4);
  cairo_line_to(cr, x - 1.6, y + 2.2);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The programs' own emblem: a speech bubble with a presence light.
void Emblem(cairo_t* cr) {
  cairo_move_to(cr, 3, 11.5);
  cairo_line_to(cr, 2, 15.2);
  cairo_line_to(cr, 6.5, 12.2);
  cairo_close_path(cr);
  RoundedRectangle(cr, 0.5, 1.5, 15, 10.5, 3.5);
  VerticalGradient(cr, 1.5, 15, kBrandLight, kBrand);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // A white "V" for the product.
  Set(cr, kWhite);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 4.3, 4.3);
  cairo_line_to(cr, 7.3, 9.3);
  cairo_line_to(cr, 10.3, 4.3);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_arc(cr, 12.6, 4.3, 1.5, 0, 2 * M_PI);
  Set(cr, kLed);
  cairo_fill(cr);
}

// The console: a monitor showing the emblem, beside a server.
void Console(cairo_t* cr) {
  Place(cr, 6.5, 1.5, 0.7, Server);
  RoundedRectangle(cr, 0.5, 2.5, 11, 8.5, 1);
  FillAndOutline(cr, kPanel);
  Place(cr, 2, 3.2, 0.5, Emblem);
  Set(cr, kInk);
  cairo_rectangle(cr, 4.5, 11, 3, 2);
  cairo_fill(cr);
  RoundedRectangle(cr, 2, 13, 8, 2.5, 0.6);
  FillAndOutline(cr, kServerDark, 0.8);
}

// A cardboard box: the package the setup installs from.
void Package(cairo_t* cr) {
  cairo_move_to(cr, 1, 6);
  cairo_line_to(cr, 8, 9);
  cairo_line_to(cr, 15, 6);
  cairo_line_to(cr, 15, 13);
  cairo_line_to(cr, 8, 15.5);
  cairo_line_to(cr, 1, 13);
  cairo_close_path(cr);
  FillAndOutline(cr, {0.82, 0.64, 0.40});
  cairo_move_to(cr, 8, 9);
  cairo_line_to(cr, 8, 15.5);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_move_to(cr, 1, 6);
  cairo_line_to(cr, 8, 3.5);
  cairo_line_to(cr, 15, 6);
  cairo_line_to(cr, 8, 9);
  cairo_close_path(cr);
  FillAndOutline(cr, {0.93, 0.78, 0.55});
}

// A down arrow: into the computer.
void DownArrow(cairo_t* cr, Colour colour) {
  cairo_move_to(cr, 5.5, 0.5);
  cairo_line_to(cr, 10.5, 0.5);
  cairo_line_to(cr, 10.5, 7);
  cairo_line_to(cr, 14, 7);
  cairo_line_to(cr, 8, 13.5);
  cairo_line_to(cr, 2, 7);
  cairo_line_to(cr, 5.5, 7);
  cairo_close_path(cr);
  VerticalGradient(cr, 0.5, 13.5, Lighter(colour, 0.4), colour);
  cairo_fill_preserve(cr);
  Set(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void SetupIcon(cairo_t* cr) {
  Package(cr);
  Place(cr, 4, 0, 0.55, [](cairo_t* c) { DownArrow(c, kGo); });
}

// The installing page's two frames: the arrow high, then low.
void Installing(cairo_t* cr, int frame) {
  Place(cr, 0, 3, 0.8, Server);
  Place(cr, 6.5, frame == 0 ? 0.0 : 3.0, 0.6, [](cairo_t* c) { DownArrow(c, kGo); });
}

void UninstallIcon(cairo_t* cr) {
  Package(cr);
  Badge(cr, 12, 4.5, 3.8, kStop, Sign::kCross);
}

// The uninstalling page's two frames: the box lifting out, in two steps.
void Uninstalling(cairo_t* cr, int frame) {
  Place(cr, 0, 3, 0.8, Server);
  Place(cr, 6.5, frame == 0 ? 6.0 : 1.0, 0.55, Package);
  Place(cr, 11.0, frame == 0 ? 8.5 : 3.5, 0.3,
        [](cairo_t* c) { Badge(c, 8, 8, 7, kStop, Sign::kCross); });
}

// The account converter: a grey account turned into a green one.
void ConverterIcon(cairo_t* cr) {
  Place(cr, 0, 0, 0.62, OfflineUser);
  Place(cr, 6, 6, 0.62, OnlineUser);
  Set(cr, kBlue);
  cairo_set_line_width(cr, 1.4);
  cairo_arc(cr, 8, 8, 6.2, -M_PI * 0.45, M_PI * 0.05);
  cairo_stroke(cr);
  cairo_move_to(cr, 14.8, 7.2);
  cairo_line_to(cr, 12.0, 10.2);
  cairo_line_to(cr, 15.6, 10.8);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// ---------------------------------------------------------------------------
// Larger pictures

void TextAt(cairo_t* cr, double x, double y, double size, bool bold, Colour colour,
            const char* text, bool centred = false) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  Set(cr, colour);
  cairo_move_to(cr, centred ? x - extents.width / 2 - extents.x_bearing : x, y);
  cairo_show_text(cr, text);
}

// The largest font size up to `most` at which `text` is at most `room` wide.
double FittingSize(cairo_t* cr, const char* text, bool bold, double most, double room) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, most);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  return extents.x_advance <= room ? most : most * room / extents.x_advance;
}

void BrandBackground(cairo_t* cr, int w, int h) {
  VerticalGradient(cr, 0, h, kBrandLight, kBrand);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  // Soft rings, as of a signal spreading.
  cairo_set_line_width(cr, 1.5);
  for (int i = 1; i <= 6; ++i) {
    Set(cr, kWhite, 0.10);
    cairo_arc(cr, w * 0.85, h * 0.15, i * h * 0.18, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
}

// The wizards' side picture: the product's blue band with its emblem and a
// picture of what the wizard does.
void SidePicture(cairo_t* cr, int w, int h, const std::function<void(cairo_t*)>& glyph) {
  BrandBackground(cr, w, h);
  Place(cr, (w - 96) / 2.0, 28, 6, Emblem);
  cairo_arc(cr, w / 2.0, h * 0.68, w * 0.36, 0, 2 * M_PI);
  Set(cr, kWhite, 0.85);
  cairo_fill(cr);
  double size = w * 0.44;
  Place(cr, w / 2.0 - size / 2, h * 0.68 - size / 2, size / 16, glyph);
  TextAt(cr, w / 2.0, h - 16, 13, true, kWhite, "Vantrel", true);
}

// The splash and the about box: emblem, name and a line below.
void Banner(cairo_t* cr, int w, int h, const char* title, const char* line) {
  BrandBackground(cr, w, h);
  double emblem = h * 0.55;
  Place(cr, h * 0.2, (h - emblem) / 2, emblem / 16, Emblem);
  double x = h * 0.2 + emblem + h * 0.15;
  double room = w - x - h * 0.15;
  TextAt(cr, x, h * 0.50, FittingSize(cr, title, true, h * 0.22, room), true, kWhite, title);
  TextAt(cr, x, h * 0.72, FittingSize(cr, line, false, h * 0.10, room), false, kWhite, line);
}

// The background view's picture: the product, its servers and its users.
void BackgroundPicture(cairo_t* cr, int w, int h) {
  cairo_rectangle(cr, 0, 0, w, h);
  Set(cr, kWhite);
  cairo_fill(cr);
  RoundedRectangle(cr, 6.5, 6.5, w - 13, h - 13, 14);
  VerticalGradient(cr, 6, h - 6, kBrandLight, kBrand);
  cairo_fill(cr);
  Place(cr, 30, 28, 5, Emblem);
  TextAt(cr, 130, 62, 26, true, kWhite, "Vantrel");
  TextAt(cr, 130, 90, 15, false, kWhite, "Management Console");
  // A server joined to people online and offline.
  Set(cr, kWhite, 0.8);
  cairo_set_line_width(cr, 2);
  for (double x : {150.0, 230.0, 310.0}) {
    cairo_move_to(cr, 80, 200);
    cairo_line_to(cr, x + 16, 190);
  }
  cairo_stroke(cr);
  Place(cr, 40, 150, 5, Server);
  Place(cr, 150, 160, 2.2, OnlineUser);
  Place(cr, 230, 160, 2.2, OnlineUser);
  Place(cr, 310, 160, 2.2, OfflineUser);
  TextAt(cr, w / 2.0, h - 24, 12, false, kWhite, "Click here to visit the Vantrel web site", true);
}

// The link cursor: a pointing hand, fingertip at the top-left pixel.
void HandCursor(cairo_t* cr) {
  cairo_scale(cr, 2, 2);
  cairo_move_to(cr, 0.5, 1.5);
  cairo_curve_to(cr, 0.5, 0.0, 3.0, 0.0, 3.0, 1.5);
  cairo_line_to(cr, 3.0, 6.0);
  cairo_curve_to(cr, 3.2, 5.0, 5.2, 5.0, 5.4, 6.2);
  cairo_curve_to(cr, 5.6, 5.2, 7.6, 5.2, 7.8, 6.6);
  cairo_curve_to(cr, 8.0, 5.8, 10.0, 5.8, 10.0, 7.2);
  cairo_line_to(cr, 10.0, 10.5);
  cairo_curve_to(cr, 10.0, 13.5, 8.5, 15.0, 6.0, 15.0);
  cairo_line_to(cr, 4.5, 15.0);
  cairo_curve_to(cr, 3.0, 15.0, 2.4, 14.0, 1.6, 12.8);
  cairo_line_to(cr, -0.2, 9.6);
  cairo_curve_to(cr, -0.8, 8.4, 0.3, 7.6, 1.2, 8.4);
  cairo_line_to(cr, 0.5, 8.0);
  cairo_close_path(cr);
  Set(cr, kWhite);
  cairo_fill_preserve(cr);
  Set(cr, {0, 0, 0});
  cairo_set_line_width(cr, 0.6);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.45);
  for (double x : {5.4, 7.8}) {
    cairo_move_to(cr, x, 6.6);
    cairo_line_to(cr, x, 9.0);
  }
  cairo_move_to(cr, 3.0, 6.0);
  cairo_line_to(cr, 3.0, 9.0);
  cairo_stroke(cr);
}

// Animations: a strip with the console on the left and the far side on the
// right; something travels between them.
void AnimationBackground(cairo_t* cr, int w, int h) {
  cairo_rectangle(cr, 0, 0, w, h);
  Set(cr, kWhite);
  cairo_fill(cr);
  Place(cr, 4, (h - 40) / 2.0, 2.5, Console);
}

void ConnectingFrame(cairo_t* cr, int w, int h, int frame, int frames) {
  AnimationBackground(cr, w, h);
  Place(cr, w - 44, (h - 40) / 2.0, 2.5, Server);
  // A row of dots, one lit and moving towards the server.
  int dots = 7;
  double x0 = 56, x1 = w - 52;
  for (int i = 0; i < dots; ++i) {
    double x = x0 + (x1 - x0) * i / (dots - 1);
    bool lit = i == frame % dots || i == (frame + dots - 1) % dots;
    cairo_arc(cr, x, h / 2.0, lit ? 4 : 2.5, 0, 2 * M_PI);
    Set(cr, lit ? kGo : kOffline);
    cairo_fill(cr);
  }
  (void)frames;
}

void SendingFrame(cairo_t* cr, int w, int h, int frame, int frames) {
  AnimationBackground(cr, w, h);
  Place(cr, w - 44, (h - 36) / 2.0 - 6, 1.3, OnlineUser);
  Place(cr, w - 26, (h - 36) / 2.0 + 14, 1.3, OnlineUser);
  double t = static_cast<double>(frame) / frames;
  double x = 52 + (w - 52 - 44 - 40) * t;
  double y = h / 2.0 - 12 - 8 * std::sin(t * M_PI);
  Place(cr, x, y, 1.6, Envelope);
}

void WorkingFrame(cairo_t* cr, int w, int h, int frame, int frames) {
  AnimationBackground(cr, w, h);
  Place(cr, w - 44, (h - 40) / 2.0, 2.5, Server);
  Place(cr, w / 2.0 - 20, (h - 40) / 2.0, 2.5,
        [&](cairo_t* c) { Reboot(c, 2 * M_PI * frame / frames); });
}

// ---------------------------------------------------------------------------
// The tables

enum class Kind { kBitmap, kIcon, kCursor, kAnimation };

struct Image {
  int id;
  Kind kind;
  int width, height;
  std::vector<std::function<void(cairo_t*)>> frames;
  const char* what;
};

struct Program {
  const char* function;  // the accessor in Artwork.h
  const char* label;
  std::vector<Image> images;
};

// A glyph drawn to fill a square image.
std::function<void(cairo_t*)> Square(int size, std::function<void(cairo_t*)> glyph) {
  return [size, glyph](cairo_t* cr) {
    cairo_scale(cr, size / 16.0, size / 16.0);
    glyph(cr);
  };
}

Image Icon(int id, const char* what, std::function<void(cairo_t*)> glyph) {
  return {id, Kind::kIcon, 32, 32, {Square(32, glyph)}, what};
}

Image SmallBitmap(int id, int size, const char* what, std::function<void(cairo_t*)> glyph) {
  return {id, Kind::kBitmap, size, size, {Square(size, glyph)}, what};
}

// A toolbar picture in its hot form: the same, lightened a little and with
// a soft glow behind.
std::function<void(cairo_t*)> Hot(std::function<void(cairo_t*)> glyph) {
  return [glyph](cairo_t* cr) {
    cairo_arc(cr, 8, 8, 8, 0, 2 * M_PI);
    cairo_pattern_t* p = cairo_pattern_create_radial(8, 8, 2, 8, 8, 8);
    cairo_pattern_add_color_stop_rgba(p, 0, 1.0, 0.90, 0.35, 1.0);
    cairo_pattern_add_color_stop_rgba(p, 0.6, 1.0, 0.90, 0.35, 0.6);
    cairo_pattern_add_color_stop_rgba(p, 1, 1.0, 0.90, 0.35, 0.0);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill(cr);
    glyph(cr);
  };
}

std::function<void(cairo_t*)> Picture(int w, int h, std::function<void(cairo_t*, int, int)> draw) {
  return [w, h, draw](cairo_t* cr) { draw(cr, w, h); };
}

Image Animation(int id, const char* what, int w, int h, int frames,
                std::function<void(cairo_t*, int, int, int, int)> draw) {
  Image image{id, Kind::kAnimation, w, h, {}, what};
  for (int i = 0; i < frames; ++i)
    image.frames.push_back([=](cairo_t* cr) { draw(cr, w, h, i, frames); });
  return image;
}

constexpr int kSideWidth = 150, kSideHeight = 310;

std::vector<Program> Programs() {
  std::vector<Program> programs;
  // The toolbar: image n is bitmap 122 + 2n (normal) and 123 + 2n (hot).
  const std::vector<std::pair<const char*, std::function<void(cairo_t*)>>> toolbar = {
      {"toolbar Connect", Connect}, {"toolbar User", OnlineUser}, {"toolbar Message", Envelope},
      {"toolbar Find", Find},       {"toolbar View", Views},      {"toolbar Help", Help},
  };
  Program console{"ConsoleArtwork", "vlk (console)", {}};
  console.images.push_back(Icon(106, "main window", Console));
  console.images.push_back(Icon(108, "user online", OnlineUser));
  console.images.push_back(Icon(109, "user online behind a proxy", ProxyUser));
  console.images.push_back(Icon(110, "user offline", OfflineUser));
  console.images.push_back(Icon(112, "new user", NewUser));
  for (size_t n = 0; n < toolbar.size(); ++n) {
    console.images.push_back(
        SmallBitmap(122 + 2 * static_cast<int>(n), 20, toolbar[n].first, toolbar[n].second));
    console.images.push_back(
        SmallBitmap(123 + 2 * static_cast<int>(n), 20, "(hot)", Hot(toolbar[n].second)));
  }
  console.images.push_back(SmallBitmap(134, 16, "Connect", Connect));
  console.images.push_back(SmallBitmap(135, 16, "Disconnect All", Disconnect));
  console.images.push_back(SmallBitmap(136, 16, "New User", NewUser));
  console.images.push_back(SmallBitmap(137, 16, "Delete User", DeleteUser));
  console.images.push_back(SmallBitmap(138, 16, "User Properties", UserProperties));
  console.images.push_back(SmallBitmap(139, 16, "Large Icons", LargeIcons));
  console.images.push_back(SmallBitmap(140, 16, "Small Icons", SmallIcons));
  console.images.push_back(SmallBitmap(141, 16, "List", ListView));
  console.images.push_back(SmallBitmap(142, 16, "Details", Details));
  console.images.push_back(SmallBitmap(143, 16, "check mark", CheckMark));
  console.images.push_back(SmallBitmap(188, 16, "tree: Directory Services", UserFolder));
  console.images.push_back(SmallBitmap(190, 16, "tree: server", Server));
  console.images.push_back(SmallBitmap(192, 32, "pane: Directory Services", UserFolder));
  console.images.push_back(SmallBitmap(194, 32, "pane: server", Server));
  console.images.push_back(SmallBitmap(236, 16, "tree: root", Emblem));
  console.images.push_back({105, Kind::kCursor, 32, 32, {HandCursor}, "link cursor"});
  console.images.push_back({120,
                            Kind::kBitmap,
                            400,
                            240,
                            {Picture(400, 240,
                                     [](cairo_t* cr, int w, int h) {
                                       Banner(cr, w, h, "Vantrel", "Management Console");
                                     })},
                            "splash"});
  console.images.push_back({121,
                            Kind::kBitmap,
                            300,
                            80,
                            {Picture(300, 80,
                                     [](cairo_t* cr, int w, int h) {
                                       Banner(cr, w, h, "Vantrel", "Messaging and presence");
                                     })},
                            "about box"});
  console.images.push_back(
      {206, Kind::kBitmap, 414, 293, {Picture(414, 293, BackgroundPicture)}, "background view"});
  console.images.push_back(Animation(168, "sending a system message", 180, 50, 12, SendingFrame));
  console.images.push_back(
      Animation(169, "please wait (start, stop, reboot)", 180, 50, 12, WorkingFrame));
  console.images.push_back(Animation(171, "connecting", 180, 50, 12, ConnectingFrame));
  programs.push_back(console);

  Program setup{"SetupArtwork", "setup", {}};
  setup.images.push_back(Icon(101, "setup", SetupIcon));
  setup.images.push_back(Icon(102, "installing, frame 1", [](cairo_t* cr) { Installing(cr, 0); }));
  setup.images.push_back(Icon(103, "installing, frame 2", [](cairo_t* cr) { Installing(cr, 1); }));
  setup.images.push_back(
      {104,
       Kind::kBitmap,
       kSideWidth,
       kSideHeight,
       {Picture(kSideWidth, kSideHeight,
                [](cairo_t* cr, int w, int h) { SidePicture(cr, w, h, SetupIcon); })},
       "wizard side picture"});
  programs.push_back(setup);

  Program converter{"ConverterArtwork", "ntconv (account converter)", {}};
  converter.images.push_back(Icon(109, "account converter", ConverterIcon));
  converter.images.push_back(
      {101,
       Kind::kBitmap,
       kSideWidth,
       kSideHeight,
       {Picture(kSideWidth, kSideHeight,
                [](cairo_t* cr, int w, int h) { SidePicture(cr, w, h, ConverterIcon); })},
       "wizard side picture"});
  programs.push_back(converter);

  Program uninstall{"UninstallArtwork", "uninstall", {}};
  uninstall.images.push_back(Icon(100, "uninstall", UninstallIcon));
  uninstall.images.push_back(
      Icon(142, "uninstalling, frame 1", [](cairo_t* cr) { Uninstalling(cr, 0); }));
  uninstall.images.push_back(
      Icon(143, "uninstalling, frame 2", [](cairo_t* cr) { Uninstalling(cr, 1); }));
  uninstall.images.push_back(
      {141,
       Kind::kBitmap,
       kSideWidth,
       kSideHeight,
       {Picture(kSideWidth, kSideHeight,
                [](cairo_t* cr, int w, int h) { SidePicture(cr, w, h, UninstallIcon); })},
       "wizard side picture"});
  programs.push_back(uninstall);
  return programs;
}

// ---------------------------------------------------------------------------
// Output

cairo_surface_t* Render(const Image& image, size_t frame) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  cairo_t* cr = cairo_create(surface);
  image.frames[frame](cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string Png(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
  return bytes;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kBitmap:
      return "ImageKind::kBitmap";
    case Kind::kIcon:
      return "ImageKind::kIcon";
    case Kind::kCursor:
      return "ImageKind::kCursor";
    case Kind::kAnimation:
      return "ImageKind::kAnimation";
  }
  return "";
}

std::string Source(const std::vector<Program>& programs) {
  std::string out =
      "// Generated by vantrel-artwork (platform/ui/artwork/Generator.cpp). Do not edit.\n"
      "#include \"platform/ui/Artwork.h\"\n\nnamespace platform::ui {\n\nnamespace {\n\n";
  for (const Program& program : programs) {
    for (const Image& image : program.images) {
      for (size_t f = 0; f < image.frames.size(); ++f) {
        cairo_surface_t* surface = Render(image, f);
        std::string png = Png(surface);
        cairo_surface_destroy(surface);
        char name[96];
        std::snprintf(name, sizeof name, "k%s_%d_%zu", program.function, image.id, f);
        out += "const unsigned char " + std::string(name) + "[] = {";
        for (size_t i = 0; i < png.size(); ++i) {
          if (i % 20 == 0) out += "\n   ";
          char byte[8];
          std::snprintf(byte, sizeof byte, " %u,", static_cast<unsigned char>(png[i]));
          out += byte;
        }
        out += "\n};\n";
      }
    }
  }
  out += "\n}  // namespace\n\n";
  for (const Program& program : programs) {
    out += "const std::vector<ImageTemplate>& " + std::string(program.function) + "() {\n";
    out += "  static const std::vector<ImageTemplate> images = {\n";
    for (const Image& image : program.images) {
      out += "      {" + std::to_string(image.id) + ", " + KindName(image.kind) + ", {";
      for (size_t f = 0; f < image.frames.size(); ++f) {
        char name[96];
        std::snprintf(name, sizeof name, "k%s_%d_%zu", program.function, image.id, f);
        out += std::string(f ? ", " : "") + "{" + name + ", sizeof " + name + "}";
      }
      out += "}},\n";
    }
    out += "  };\n  return images;\n}\n\n";
  }
  out += "}  // namespace platform::ui\n";
  return out;
}

// The contact sheet: per program, the small images at 1x and 4x in a grid,
// then the large pictures and animation frames at 1x.
bool ContactSheet(const std::vector<Program>& programs, const std::string& path) {
  constexpr int kWidth = 1500, kCell = 180, kSmall = 40;
  constexpr int kHeight = 4000;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
  cairo_paint(cr);
  double y = 10;
  for (const Program& program : programs) {
    TextAt(cr, 10, y + 18, 18, true, kInk, program.label);
    y += 30;
    double x = 10, row_height = 0;
    std::vector<const Image*> large;
    for (const Image& image : program.images) {
      if (image.width > kSmall || image.height > kSmall) {
        large.push_back(&image);
        continue;
      }
      if (x + kCell > kWidth) {
        x = 10;
        y += row_height + 8;
        row_height = 0;
      }
      double cell_height = image.height * 4 + 40;
      cairo_rectangle(cr, x, y, kCell - 8, cell_height);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
      cairo_surface_t* surface = Render(image, 0);
      cairo_set_source_surface(cr, surface, x + 6, y + 6);
      cairo_paint(cr);
      cairo_save(cr);
      cairo_translate(cr, x + 6 + image.width + 8, y + 6);
      cairo_scale(cr, 4, 4);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(surface);
      char label[96];
      std::snprintf(label, sizeof label, "%d %s", image.id, image.what);
      TextAt(cr, x + 6, y + cell_height - 10, 10, false, kInk, label);
      row_height = std::max(row_height, cell_height);
      x += kCell;
    }
    y += row_height + 12;
    x = 10;
    row_height = 0;
    for (const Image* image : large) {
      for (size_t f = 0; f < image->frames.size(); ++f) {
        if (x + image->width + 10 > kWidth) {
          x = 10;
          y += row_height + 8;
          row_height = 0;
        }
        cairo_surface_t* surface = Render(*image, f);
        cairo_set_source_surface(cr, surface, x, y);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
        if (f == 0) {
          char label[96];
          std::snprintf(label, sizeof label, "%d %s", image->id, image->what);
          TextAt(cr, x, y + image->height + 13, 10, false, kInk, label);
        }
        row_height = std::max(row_height, image->height + 18.0);
        x += image->width + 10;
      }
    }
    y += row_height + 16;
  }
  cairo_destroy(cr);
  // Keep only the part drawn.
  int used = std::min(kHeight, static_cast<int>(y));
  cairo_surface_t* cut = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, used);
  cairo_t* copy = cairo_create(cut);
  cairo_set_source_surface(copy, sheet, 0, 0);
  cairo_paint(copy);
  cairo_destroy(copy);
  bool ok = cairo_surface_write_to_png(cut, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(cut);
  cairo_surface_destroy(sheet);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantrel-artwork OUTPUT.cpp SNAPSHOT-FOLDER\n");
    return 2;
  }
  std::vector<Program> programs = Programs();
  std::string source = Source(programs);
  std::string temporary = std::string(argv[1]) + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out || std::fwrite(source.data(), 1, source.size(), out) != source.size() ||
      std::fclose(out) != 0 || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "vantrel-artwork: cannot write %s\n", argv[1]);
    return 1;
  }
  std::string sheet = std::string(argv[2]) + "/artwork.png";
  if (!ContactSheet(programs, sheet)) {
    std::fprintf(stderr, "vantrel-artwork: cannot write %s\n", sheet.c_str());
    return 1;
  }
  return 0;
}
