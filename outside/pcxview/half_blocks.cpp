/*
 * Scales a picture to the room a terminal offers and turns it into one string of escape sequences.
 * The fitted pixels are computed first, each averaged from the source pixels behind it, then
 * written out two pixel rows per text row. Colour codes are sent only where a colour changes along
 * a row, which keeps the string short.
 */
#include "outside/pcxview/half_blocks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kez::pcxview {
namespace {

constexpr const char* kUpperHalf = "\xE2\x96\x80";

// The average colour of the source pixels behind one pixel of the fitted picture.
uint32_t Average(const Picture& p, int x0, int x1, int y0, int y1) {
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
      r += c >> 16, g += (c >> 8) & 0xFF, b += c & 0xFF, ++n;
    }
  }
  return uint32_t((r / n) << 16 | (g / n) << 8 | (b / n));
}

}  // namespace

std::string RenderHalfBlocks(const Picture& picture, int columns, int rows) {
  if (picture.width <= 0 || picture.height <= 0 || columns <= 0 || rows <= 0) return "";
  const int room_w = columns, room_h = rows * 2;
  // The smaller ratio keeps the aspect. 320 x 200 in 80 columns and 24 rows has room for 80 x 48:
  // the scale is 0.24, giving 77 x 48.
  const double scale = std::min(double(room_w) / picture.width, double(room_h) / picture.height);
  const int out_w = std::clamp(int(picture.width * scale + 0.5), 1, room_w);
  const int out_h = std::clamp(int(picture.height * scale + 0.5), 1, room_h);
  std::vector<uint32_t> fitted(size_t(out_w) * size_t(out_h));
  for (int y = 0; y < out_h; ++y) {
    const int y0 = int(int64_t(y) * picture.height / out_h);
    // When growing, the range can be empty: 2 rows fitted to 4 give 0 to 0 for y = 0. Taking at
    // least one row repeats the pixel and keeps Average from dividing by zero.
    const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * picture.height / out_h));
    for (int x = 0; x < out_w; ++x) {
      const int x0 = int(int64_t(x) * picture.width / out_w);
      const int x1 = std::max(x0 + 1, int(int64_t(x + 1) * picture.width / out_w));
      fitted[size_t(y) * size_t(out_w) + size_t(x)] = Average(picture, x0, x1, y0, y1);
    }
  }
  const int cell_rows = (out_h + 1) / 2;
  const int left = (columns - out_w) / 2 + 1, top = (rows - cell_rows) / 2 + 1;
  std::string out;
  char code[64];
  for (int r = 0; r < cell_rows; ++r) {
    std::snprintf(code, sizeof code, "\x1b[%d;%dH", top + r, left);
    out += code;
    // No colour equals -1, so the first cell of a row sets both colours again after the reset that
    // ended the row before. -2 stands for the terminal's own background.
    int64_t last_fg = -1, last_bg = -1;
    for (int x = 0; x < out_w; ++x) {
      const uint32_t fg = fitted[size_t(2 * r) * size_t(out_w) + size_t(x)];
      // An odd last row has no lower pixel: the terminal's own background shows there.
      const bool lower = 2 * r + 1 < out_h;
      const uint32_t bg = lower ? fitted[size_t(2 * r + 1) * size_t(out_w) + size_t(x)] : 0;
      if (fg != last_fg) {
        std::snprintf(code, sizeof code, "\x1b[38;2;%u;%u;%um", fg >> 16, (fg >> 8) & 0xFF,
                      fg & 0xFF);
        out += code;
        last_fg = fg;
      }
      if (!lower && last_bg != -2) {
        out += "\x1b[49m";
        last_bg = -2;
      } else if (lower && bg != last_bg) {
        std::snprintf(code, sizeof code, "\x1b[48;2;%u;%u;%um", bg >> 16, (bg >> 8) & 0xFF,
                      bg & 0xFF);
        out += code;
        last_bg = bg;
      }
      out += kUpperHalf;
    }
    out += "\x1b[0m";
  }
  return out;
}

}  // namespace kez::pcxview
