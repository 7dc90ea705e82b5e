// A PCX picture decoded to 24-bit colour: 1 bit (mono or 4 planes of EGA colour), 2 and 4
// bits with the header's palette, 8 bits with the 256-colour palette at the end of the
// file, and 8 bits in three planes (true colour).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kez::pcxview {

struct Picture {
  int width = 0;   // of pixels
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row after row
  bool damaged = false;          // the data ended early; the missing rows are black
  // The size the file gives, when pixels holds the picture shrunk (0: width and height).
  int file_width = 0;
  int file_height = 0;
};

inline constexpr int kMaxSide = 16384;
// A picture is kept at most this many pixels a side, shrunk by averaging as it is decoded:
// more than a terminal shows in half blocks, and memory bounded by that, not by the size a
// file claims.
inline constexpr int kMaxKeptSide = 1024;

// False with *error when the bytes are no PCX picture this decoder knows.
bool DecodePcx(std::span<const uint8_t> bytes, Picture* picture, std::string* error);

}  // namespace kez::pcxview
