/*
 * Builds the console's dialog templates, help file name and artwork in code and hands them out as
 * one shared table. Items are copied into their template and templates into the module, so each
 * must be complete before its push_back.
 */
#include "console/resources/ConsoleResources.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/User.h"

using namespace platform::ui;

namespace {

ResourceModule Build() {
  ResourceModule module;

  // 155: the splash, borderless, showing bitmap 120 (400 x 240 pixels; the
  // dialog takes the picture's size when it opens).
  DialogTemplate splash;
  splash.id = 155;
  splash.style = WS_POPUP | WS_BORDER | DS_SETFONT;
  // Dialog units, not pixels: with a base of 6 x 13 pixels, 267 * 6 / 4 is about 400 and 148 * 13
  // / 8 about 240.
  splash.cx = 267;
  splash.cy = 148;
  DialogItemTemplate picture;
  picture.class_name = "STATIC";
  picture.id = IDC_STATIC;
  picture.cx = 267;
  picture.cy = 148;
  picture.style = SS_BITMAP | WS_VISIBLE;
  picture.image_id = 120;
  splash.items.push_back(picture);
  module.dialogs.push_back(splash);

  // 167: "Please wait..." while a server action runs: the animation 1063
  // and the text 1110.
  DialogTemplate wait;
  wait.id = 167;
  wait.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION;
  wait.cx = 186;
  wait.cy = 62;
  wait.caption = "Please wait...";
  DialogItemTemplate animation;
  animation.class_name = ANIMATE_CLASS;
  animation.id = 1063;
  animation.x = 7;
  animation.y = 7;
  // 7 + 172 + 7 fills the dialog's width of 186.
  animation.cx = 172;
  animation.cy = 28;
  animation.style = ACS_CENTER | WS_VISIBLE;
  wait.items.push_back(animation);
  DialogItemTemplate text;
  text.class_name = "STATIC";
  text.id = 1110;
  text.x = 7;
  text.y = 42;
  text.cx = 172;
  text.cy = 10;
  text.style = SS_CENTER | WS_VISIBLE;
  wait.items.push_back(text);
  module.dialogs.push_back(wait);

  module.strings.push_back({10, "VRN.CHM"});
  module.images = ConsoleArtwork();
  return module;
}

}  // namespace

const ResourceModule& ConsoleResources() {
  // Built on the first call; the language runs this once even when threads race.
  static const ResourceModule module = Build();
  return module;
}
