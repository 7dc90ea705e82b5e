// A picture drawn in a terminal with 24-bit colour: each cell holds two pixels one above
// the other, the upper half block "▀" in the upper pixel's colour on the lower one's.
#pragma once

#include <string>

#include "outside/pcxview/pcx_picture.h"

namespace kez::pcxview {

// The escape sequences that draw the picture fitted (aspect kept, shrunk by averaging,
// grown by repeating pixels) into the cells of rows 1 to rows and columns 1 to columns of
// the terminal, centred.
std::string RenderHalfBlocks(const Picture& picture, int columns, int rows);

}  // namespace kez::pcxview
