// What a byte of video memory looks like: the screen font of the code page in force, with
// the glyphs the font shows for the control codes (faces, arrows, notes) and for 7Fh.
#pragma once

#include <cstdint>

namespace platform {

char32_t ScreenGlyph(uint8_t byte, int codepage);

}  // namespace platform
