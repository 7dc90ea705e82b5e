#include "platform/screen_glyphs.h"

#include "platform/code_pages.h"

namespace platform {
namespace {

// 00h shows as a blank cell; 01h to 1Fh as the PC font's symbols.
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t kHouse = 0x2302;

}  // namespace

char32_t ScreenGlyph(uint8_t byte, int codepage) {
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return kHouse;
  const char32_t* upper = codepage::UpperHalf(codepage);
  if (!upper) upper = codepage::UpperHalf(437);
  return upper[byte - 0x80];
}

}  // namespace platform
