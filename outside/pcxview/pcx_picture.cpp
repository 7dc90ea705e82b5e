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

// The scan lines of the picture, one at a time: run-length decoded (a run may cross the end
// of a line, as some writers let it) or taken as they stand.
class ScanLines {
 public:
  ScanLines(std::span<const uint8_t> data, bool packed, size_t line)
      : data_(data), packed_(packed), row_(line) {}
  // The next line; false when the data ended before it began. A line the data ends in is
  // filled with zeros and *whole cleared.
  bool Next(bool* whole) {
    if (run_ == 0 && at_ >= data_.size()) return false;
    size_t filled = 0;
    while (filled < row_.size()) {
      if (run_ == 0) {
        if (at_ >= data_.size()) break;
        value_ = data_[at_++];
        run_ = 1;
        if (packed_ && (value_ & 0xC0) == 0xC0) {
          run_ = value_ & 0x3F;
          if (at_ >= data_.size()) {
            run_ = 0;
            break;
          }
          value_ = data_[at_++];
        }
      }
      const size_t n = std::min(run_, row_.size() - filled);
      std::fill_n(row_.begin() + long(filled), n, value_);
      filled += n;
      run_ -= n;
    }
    *whole = filled == row_.size();
    std::fill(row_.begin() + long(filled), row_.end(), 0);
    return true;
  }
  const uint8_t* row() const { return row_.data(); }

 private:
  std::span<const uint8_t> data_;
  bool packed_;
  std::vector<uint8_t> row_;
  size_t at_ = 0;
  size_t run_ = 0;
  uint8_t value_ = 0;
};

// The picture shrunk as its rows come: each kept pixel is the average of the file's pixels
// behind it. Only the kept row being gathered has sums.
class Shrinker {
 public:
  Shrinker(int width, int height, Picture* picture)
      : width_(width), height_(height), picture_(picture) {
    const double scale =
        std::min({1.0, double(kMaxKeptSide) / width, double(kMaxKeptSide) / height});
    picture->width = std::max(1, int(width * scale + 0.5));
    picture->height = std::max(1, int(height * scale + 0.5));
    if (picture->width != width || picture->height != height) {
      picture->file_width = width;
      picture->file_height = height;
    }
    picture->pixels.assign(size_t(picture->width) * size_t(picture->height), 0);
    sums_.assign(size_t(picture->width) * 4, 0);
  }
  void Add(int y, const uint32_t* colours) {
    const int kept_y = int(int64_t(y) * picture_->height / height_);
    if (kept_y != row_) Finish();
    row_ = kept_y;
    for (int x = 0; x < width_; ++x) {
      uint64_t* s = &sums_[size_t(int64_t(x) * picture_->width / width_) * 4];
      s[0] += colours[x] >> 16, s[1] += (colours[x] >> 8) & 0xFF, s[2] += colours[x] & 0xFF, ++s[3];
    }
  }
  // Writes out the kept row gathered so far.
  void Finish() {
    if (row_ < 0) return;
    uint32_t* out = &picture_->pixels[size_t(row_) * size_t(picture_->width)];
    for (int x = 0; x < picture_->width; ++x) {
      const uint64_t* s = &sums_[size_t(x) * 4];
      if (s[3]) out[x] = uint32_t((s[0] / s[3]) << 16 | (s[1] / s[3]) << 8 | (s[2] / s[3]));
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    row_ = -1;
  }

 private:
  int width_, height_;
  Picture* picture_;
  std::vector<uint64_t> sums_;
  int row_ = -1;
};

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
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      bytes_per_line * 8 < size_t(width) * size_t(bits)) {
    *error = "PCX picture with a damaged size";
    return false;
  }
  const bool end_palette = bits == 8 && planes == 1;
  std::span<const uint8_t> data = bytes.subspan(kHeaderSize);
  const uint8_t* palette256 = nullptr;
  if (end_palette && bytes.size() >= kHeaderSize + kEndPaletteSize + 1 &&
      bytes[bytes.size() - kEndPaletteSize - 1] == kPaletteMark) {
    palette256 = &bytes[bytes.size() - kEndPaletteSize];
    data = data.first(data.size() - kEndPaletteSize - 1);
  }
  const size_t line = bytes_per_line * size_t(planes);
  ScanLines lines(data, bytes[2] != 0, line);
  Shrinker shrinker(width, height, picture);
  std::vector<uint32_t> colours(static_cast<size_t>(width));
  const uint8_t* header_palette = &bytes[kHeaderPalette];
  for (int y = 0; y < height; ++y) {
    bool whole = true;
    if (!lines.Next(&whole)) {
      picture->damaged = true;  // the rows behind the data stay black
      break;
    }
    picture->damaged |= !whole;
    const uint8_t* row = lines.row();
    for (int x = 0; x < width; ++x) {
      uint32_t colour = 0;
      if (bits == 8 && planes >= 3) {
        colour = uint32_t(row[x]) << 16 | uint32_t(row[bytes_per_line + size_t(x)]) << 8 |
                 row[2 * bytes_per_line + size_t(x)];
      } else if (bits == 8) {
        colour = palette256 ? Rgb(palette256 + 3 * row[x]) : uint32_t(row[x]) * 0x010101;
      } else {
        // Packed pixels within a plane, the planes giving the bits of the colour index.
        unsigned index = 0;
        for (int p = 0; p < planes; ++p) {
          const size_t bit = size_t(x) * size_t(bits);
          const uint8_t byte = row[size_t(p) * bytes_per_line + bit / 8];
          const unsigned value = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          index |= value << (p * bits);
        }
        if (bits == 1 && planes == 1) {
          colour = index ? 0xFFFFFF : 0x000000;
        } else {
          colour = Rgb(header_palette + 3 * (index & 15));
        }
      }
      colours[size_t(x)] = colour;
    }
    shrinker.Add(y, colours.data());
  }
  shrinker.Finish();
  return true;
}

}  // namespace kez::pcxview
