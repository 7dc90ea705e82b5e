// The PCXVIEW.EXE stand-in: every kind of pixel, damaged and unknown pictures, two pixels
// to a text cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/pcxview/half_blocks.h"
#include "outside/pcxview/pcx_picture.h"

namespace {

using kez::pcxview::DecodePcx;
using kez::pcxview::Picture;
using kez::pcxview::RenderHalfBlocks;

// The cases fill this by position, so the order of the fields matters: width, height, bits,
// planes, bytes_per_line, then the three lists. bytes_per_line counts one plane and may exceed
// what the width needs; the surplus is padding.
struct PcxSpec {
  int width = 1, height = 1, bits = 8, planes = 1, bytes_per_line = 2;
  std::vector<uint8_t> rows;             // planes x bytes_per_line a row, unpacked
  std::vector<uint32_t> header_palette;  // up to 16 colours
  std::vector<uint32_t> end_palette;     // up to 256 colours; empty: none
};

// A PCX file: header, the rows run-length coded as one stream (so runs cross lines, as some
// writers let them), the 256-colour palette behind a 0x0C.
std::vector<uint8_t> MakePcx(const PcxSpec& s) {
  std::vector<uint8_t> b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = uint8_t(s.bits);
  // The header holds the last column and row, not the size, low byte first: a width of 3 is stored
  // as 2, 0. The first column and row stay 0 from the fill above.
  b[8] = uint8_t(s.width - 1), b[9] = uint8_t((s.width - 1) >> 8);
  b[10] = uint8_t(s.height - 1), b[11] = uint8_t((s.height - 1) >> 8);
  for (size_t i = 0; i < s.header_palette.size(); ++i) {
    b[16 + 3 * i] = uint8_t(s.header_palette[i] >> 16);
    b[17 + 3 * i] = uint8_t(s.header_palette[i] >> 8);
    b[18 + 3 * i] = uint8_t(s.header_palette[i]);
  }
  b[65] = uint8_t(s.planes);
  b[66] = uint8_t(s.bytes_per_line), b[67] = uint8_t(s.bytes_per_line >> 8);
  // A count byte has its top two bits set and the count in the low six, hence at most 63. A single
  // byte of 0xC0 or more would read as a count itself, so it also gets one: 0xC7 becomes 0xC1
  // 0xC7, while a lone 0x01 stays as it is.
  for (size_t i = 0; i < s.rows.size();) {
    size_t run = 1;
    while (i + run < s.rows.size() && s.rows[i + run] == s.rows[i] && run < 63) ++run;
    if (run > 1 || s.rows[i] >= 0xC0) b.push_back(uint8_t(0xC0 | run));
    b.push_back(s.rows[i]);
    i += run;
  }
  if (!s.end_palette.empty()) {
    b.push_back(0x0C);
    // The block has 256 entries of three bytes whatever the spec gives; entries past the end of
    // end_palette are black.
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t c = i < s.end_palette.size() ? s.end_palette[i] : 0;
      b.push_back(uint8_t(c >> 16)), b.push_back(uint8_t(c >> 8)), b.push_back(uint8_t(c));
    }
  }
  return b;
}

// A failed decode is reported with its message, but the test goes on with whatever the picture
// holds.
Picture Decoded(const PcxSpec& spec) {
  Picture picture;
  std::string error;
  EXPECT_TRUE(DecodePcx(MakePcx(spec), &picture, &error)) << error;
  return picture;
}

TEST(PcxPictureTest, EveryKindOfPixel) {
  struct Case {
    const char* kind;
    PcxSpec spec;
    std::vector<uint32_t> pixels;
  };
  const std::vector<uint32_t> ega = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                     0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                     0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  const std::vector<Case> cases = {
      {"256 colours",
       {3, 2, 8, 1, 4, {0, 1, 1, 0, 2, 2, 2, 0xC7}, {}, {0xFF0000, 0x00FF00, 0x0000FF}},
       {0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF}},
      {"true colour",
       {2, 1, 8, 3, 2, {0xFF, 0x10, 0x00, 0x20, 0x80, 0x30}, {}, {}},
       {0xFF0080, 0x102030}},
      {"mono",
       {10, 1, 1, 1, 2, {0xAA, 0xC0}, {}, {}},
       {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF}},
      // Colour 5 (planes 0 and 2) and colour 10 (planes 1 and 3).
      {"EGA planes",
       {2, 1, 1, 4, 2, {0x80, 0, 0x40, 0, 0x80, 0, 0x40, 0}, ega, {}},
       {0xAA00AA, 0x55FF55}},
      {"16 colours packed", {3, 1, 4, 1, 2, {0x1F, 0x90}, ega, {}}, {0x0000AA, 0xFFFFFF, 0x5555FF}},
      {"CGA 4 colours",
       {4, 1, 2, 1, 2, {0x1B, 0}, ega, {}},
       {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA}},
  };
  for (const Case& c : cases) {
    Picture picture = Decoded(c.spec);
    EXPECT_EQ(picture.width, c.spec.width) << c.kind;
    EXPECT_EQ(picture.height, c.spec.height) << c.kind;
    EXPECT_EQ(picture.pixels, c.pixels) << c.kind;
    EXPECT_FALSE(picture.damaged) << c.kind;
  }
}

TEST(PcxPictureTest, DamagedAndUnknownPictures) {
  // Data that ends early: the rows there are kept, the rest black, the picture marked.
  PcxSpec spec{2, 3, 8, 3, 2, {9, 9, 9, 9, 9, 9, 7}, {}, {}};
  // A row takes 3 planes of 2 bytes, so the picture needs 18 bytes and has 7. The six 9s fill row
  // 0; the 7 is the first red byte of row 1, which gives 0x070000.
  Picture picture = Decoded(spec);
  EXPECT_TRUE(picture.damaged);
  EXPECT_EQ(picture.pixels, (std::vector<uint32_t>{0x090909, 0x090909, 0x070000, 0, 0, 0}));

  auto fails = [](std::vector<uint8_t> bytes, const std::string& message) {
    Picture p;
    std::string error;
    EXPECT_FALSE(DecodePcx(bytes, &p, &error)) << message;
    EXPECT_EQ(error, message);
  };
  PcxSpec plain{2, 2, 8, 1, 2, {1, 2, 3, 4}, {}, {}};
  std::vector<uint8_t> bytes = MakePcx(plain);
  // 100 bytes are fewer than the 128 of the header.
  fails(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100), "Not a PCX picture");
  bytes[0] = 'G';
  fails(bytes, "Not a PCX picture");
  PcxSpec two_planes = plain;
  two_planes.planes = 2;
  fails(MakePcx(two_planes), "PCX picture of an unknown kind (8 bits, 2 planes)");
  PcxSpec narrow = plain;
  narrow.bytes_per_line = 1;  // two 8-bit pixels cannot fit in one byte
  fails(MakePcx(narrow), "PCX picture with a damaged size");
  std::vector<uint8_t> huge = MakePcx(plain);
  // A last column of 0xFFFF means 65536 pixels across, with still only 2 bytes a line.
  huge[8] = 0xFF, huge[9] = 0xFF;
  fails(huge, "PCX picture with a damaged size");
}

TEST(PcxPictureTest, APictureWiderThanKeptIsShrunkByAveraging) {
  // 2048 x 4 pixels, columns black and white by turns: kept as 1024 x 2 of grey, the file's
  // size remembered for the status line.
  PcxSpec spec{2048, 4, 8, 1, 2048, {}, {}, {0x000000, 0xFFFFFF}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2048; ++x) spec.rows.push_back(uint8_t(x % 2));
  Picture picture = Decoded(spec);
  EXPECT_EQ(picture.width, kez::pcxview::kMaxKeptSide);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.file_width, 2048);
  EXPECT_EQ(picture.file_height, 4);
  ASSERT_EQ(picture.pixels.size(), size_t(2 * kez::pcxview::kMaxKeptSide));
  for (uint32_t pixel : picture.pixels) ASSERT_EQ(pixel, 0x7F7F7Fu);
  EXPECT_FALSE(picture.damaged);
}

TEST(HalfBlocksTest, TwoPixelsACell) {
  Picture p{2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, false};
  EXPECT_EQ(RenderHalfBlocks(p, 2, 1),
            "\x1b[1;1H"
            "\x1b[38;2;255;0;0m\x1b[48;2;0;0;255m\xE2\x96\x80"
            "\x1b[38;2;0;255;0m\x1b[48;2;255;255;255m\xE2\x96\x80"
            "\x1b[0m");
  // Shrunk by averaging: four pixels in one, an odd row on the terminal's background.
  Picture checker{2, 2, {0, 0xFFFFFF, 0xFFFFFF, 0}, false};
  EXPECT_EQ(RenderHalfBlocks(checker, 1, 1),
            "\x1b[1;1H\x1b[38;2;127;127;127m\x1b[49m\xE2\x96\x80\x1b[0m");
  // Grown and centred: 2 x 2 pixels in 10 x 4 cells become 8 x 8 pixels, 4 rows of 8 cells.
  std::string grown = RenderHalfBlocks(p, 10, 4);
  EXPECT_EQ(grown.rfind("\x1b[1;2H", 0), 0u) << grown;
  EXPECT_NE(grown.find("\x1b[4;2H"), std::string::npos);
  size_t blocks = 0;
  for (size_t at = grown.find("\xE2\x96\x80"); at != std::string::npos;
       at = grown.find("\xE2\x96\x80", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 32u);
  EXPECT_EQ(RenderHalfBlocks(Picture{}, 10, 4), "");
}

}  // namespace
