// The CRC-32 of large pieces, as decoded output reaches it: the wide steps (four blocks at
// a time, and 256 bytes at a time where the processor has 512-bit carry-less multiplies)
// agree with the byte step around every step size, at every alignment, from any register.
#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace kez {
namespace {

TEST(Crc32, LargePiecesAgreeWithByteSteps) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 2654435761u >> 13);
  const uint32_t* table = Crc32Table();
  std::vector<size_t> lengths;
  for (size_t base : {64u, 128u, 256u, 512u, 768u, 1024u, 4096u})
    for (size_t delta = 0; delta < 20; ++delta) lengths.push_back(base + delta - 3);
  lengths.push_back(4950);
  for (size_t offset : {0u, 1u, 7u, 15u, 33u}) {
    for (size_t len : lengths) {
      for (uint32_t start : {kCrc32Preset, 0u, 0x9E3779B9u}) {
        uint32_t reg = start;
        for (size_t i = 0; i < len; ++i) reg = table[(reg ^ data[offset + i]) & 0xFF] ^ (reg >> 8);
        ASSERT_EQ(Crc32Update(start, data.data() + offset, len), reg)
            << "length " << len << " offset " << offset << " register " << start;
      }
    }
  }
  // A whole dictionary's piece, as one call or cut anywhere.
  const uint32_t whole = Crc32Update(kCrc32Preset, data.data(), 4900);
  for (size_t cut : {1u, 16u, 255u, 256u, 511u, 2048u, 4899u}) {
    const uint32_t head = Crc32Update(kCrc32Preset, data.data(), cut);
    EXPECT_EQ(Crc32Update(head, data.data() + cut, 4900 - cut), whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace kez
