// The programs' pictures: bitmaps, icons, cursors and animation frames under
// the resource ids the programs use, one table per program, ready for its
// ResourceModule (platform/ui/Resources.h):
//
//   module.images = ConsoleArtwork();
//
// The pictures are the project's own, drawn with Cairo at build time by
// vantrel-artwork (artwork/Generator.cpp) and embedded as PNG
// data. Icons are 32 x 32 (drawn smaller where a program asks for 16 x 16);
// the toolbar's pictures are 20 x 20, the menus' and the tree's 16 x 16.
// Pictures that the programs add to image lists with the mask colour
// RGB(0, 128, 128) have a transparent background instead.
//
// Thread contract: the tables are made on first use (thread-safe) and never
// change.
#pragma once

#include <vector>

#include "platform/ui/Resources.h"

namespace platform::ui {

const std::vector<ImageTemplate>& ConsoleArtwork();    // vlk
const std::vector<ImageTemplate>& SetupArtwork();      // setup
const std::vector<ImageTemplate>& ConverterArtwork();  // ntconv
const std::vector<ImageTemplate>& UninstallArtwork();  // uninstall

}  // namespace platform::ui
