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
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row after row
  bool damaged = false;          // the data ended early; the missing rows are black
};

inline constexpr int kMaxSide = 16384;

// False with *error when the bytes are no PCX picture this decoder knows.
bool DecodePcx(std::span<const uint8_t> bytes, Picture* picture, std::string* error);

}  // namespace kez::pcxview
