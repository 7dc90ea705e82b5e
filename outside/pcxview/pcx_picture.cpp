/*
 * Decodes a PCX file held in memory into 24-bit pixels. DecodePcx checks the header first, then
 * splits off the palette at the end, brings the scan lines to their full length (unpacked or
 * copied) and at last turns each pixel into a colour. Data that ends early is filled up with zero
 * bytes and marked as damaged instead of being refused, so the pixel loop can index every row
 * without further checks.
 */
#include "outside/pcxview/pcx_picture.h"

#include <algorithm>

namespace kez::pcxview {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kHeaderPalette = 16;   // 16 RGB triples
constexpr uint8_t kManufacturer = 0x0A;
constexpr uint8_t kPaletteMark = 0x0C;  // before the 256-colour palette at the end
constexpr size_t kEndPaletteSize = 768;

// Little-endian; the caller makes sure that at + 1 is inside.
uint16_t Word(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

uint32_t Rgb(const uint8_t* triple) {
  return uint32_t(triple[0]) << 16 | uint32_t(triple[1]) << 8 | triple[2];
}

// The run-length decoded scan lines: planes x bytes_per_line bytes a row. A run may cross
// the end of a line, as some writers let it.
bool Unpack(std::span<const uint8_t> data, size_t wanted, std::vector<uint8_t>* out) {
  out->reserve(wanted);
  size_t at = 0;
  while (out->size() < wanted && at < data.size()) {
    uint8_t b = data[at++];
    size_t count = 1;
    // Two set top bits mark a run: 0xC5 0x07 gives five bytes of 7. A single byte of 0xC0 or more
    // can therefore only be written as a run, and 0xC0 itself gives a run of none.
    if ((b & 0xC0) == 0xC0) {
      count = b & 0x3F;
      if (at >= data.size()) break;
      b = data[at++];
    }
    // The last run is cut at the wanted size, so out never grows past it.
    out->insert(out->end(), std::min(count, wanted - out->size()), b);
  }
  const bool whole = out->size() == wanted;
  out->resize(wanted, 0);
  return whole;
}

}  // namespace

bool DecodePcx(std::span<const uint8_t> bytes, Picture* picture, std::string* error) {
  *picture = Picture();
  if (bytes.size() < kHeaderSize || bytes[0] != kManufacturer || bytes[2] > 1) {
    *error = "Not a PCX picture";
    return false;
  }
  const int bits = bytes[3];
  const int planes = bytes[65];
  const size_t bytes_per_line = Word(bytes, 66);
  // The corners are inclusive: 0 to 319 is a width of 320. Reversed corners give zero or less and
  // are refused below.
  const int width = int(Word(bytes, 8)) - int(Word(bytes, 4)) + 1;
  const int height = int(Word(bytes, 10)) - int(Word(bytes, 6)) + 1;
  const bool known = (bits == 1 && (planes == 1 || planes == 3 || planes == 4)) ||
                     (bits == 2 && planes == 1) || (bits == 4 && planes == 1) ||
                     (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
  if (!known) {
    *error = "PCX picture of an unknown kind (" + std::to_string(bits) + " bits, " +
             std::to_string(planes) + " planes)";
    return false;
  }
  // A line must hold all its pixels, or the reads in the pixel loop would leave their plane.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      bytes_per_line * 8 < size_t(width) * size_t(bits)) {
    *error = "PCX picture with a damaged size";
    return false;
  }
  const bool end_palette = bits == 8 && planes == 1;
  std::span<const uint8_t> data = bytes.subspan(kHeaderSize);
  const uint8_t* palette256 = nullptr;
  // The size check keeps the mark from being looked for inside the header.
  if (end_palette && bytes.size() >= kHeaderSize + kEndPaletteSize + 1 &&
      bytes[bytes.size() - kEndPaletteSize - 1] == kPaletteMark) {
    palette256 = &bytes[bytes.size() - kEndPaletteSize];
    // Without this cut, the palette would be taken for pixels when the picture data is short.
    data = data.first(data.size() - kEndPaletteSize - 1);
  }
  const size_t line = bytes_per_line * size_t(planes);
  std::vector<uint8_t> rows;
  const bool raw = bytes[2] == 0;
  if (raw) {
    rows.assign(data.begin(), data.begin() + std::min(data.size(), line * size_t(height)));
    picture->damaged = rows.size() < line * size_t(height);
    rows.resize(line * size_t(height), 0);
  } else {
    picture->damaged = !Unpack(data, line * size_t(height), &rows);
  }

  picture->width = width;
  picture->height = height;
  picture->pixels.assign(size_t(width) * size_t(height), 0);
  const uint8_t* header_palette = &bytes[kHeaderPalette];
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &rows[size_t(y) * line];
    for (int x = 0; x < width; ++x) {
      uint32_t colour = 0;
      if (bits == 8 && planes >= 3) {
        colour = uint32_t(row[x]) << 16 | uint32_t(row[bytes_per_line + size_t(x)]) << 8 |
                 row[2 * bytes_per_line + size_t(x)];
      } else if (bits == 8) {
        // Without a palette the byte is a grey level: 0x80 becomes 0x808080.
        colour = palette256 ? Rgb(palette256 + 3 * row[x]) : uint32_t(row[x]) * 0x010101;
      } else {
        // Packed pixels within a plane, the planes giving the bits of the colour index.
        unsigned index = 0;
        for (int p = 0; p < planes; ++p) {
          const size_t bit = size_t(x) * size_t(bits);
          const uint8_t byte = row[size_t(p) * bytes_per_line + bit / 8];
          // The leftmost pixel is in the highest bits. With 2 bits and x = 5, bit is 10: byte 1,
          // shifted by 8 - 2 - 2 = 4, masked with 3.
          const unsigned value = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          index |= value << (p * bits);
        }
        if (bits == 1 && planes == 1) {
          colour = index ? 0xFFFFFF : 0x000000;
        } else {
          colour = Rgb(header_palette + 3 * (index & 15));
        }
      }
      picture->pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    }
  }
  return true;
}

}  // namespace kez::pcxview
