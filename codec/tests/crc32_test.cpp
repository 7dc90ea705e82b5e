// The CRC-32 of large pieces, as decoded output reaches it: the wide steps (four blocks at
// a time, and 256 bytes at a time where the processor has 512-bit carry-less multiplies)
// agree with the byte step around every step size, at every alignment, from any register.
// And every path on its own (the table, the 16-byte folds, the 256-byte steps) agrees with
// the CRC computed bit by bit, at every length up to 1,024 and from every misaligned start.
#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <string>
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

// The register run over the bytes one bit at a time, as the polynomial defines it.
uint32_t BitByBit(uint32_t reg, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ ((reg & 1) ? 0xEDB88320u : 0);
  }
  return reg;
}

class CrcPathTest : public ::testing::TestWithParam<CrcPath> {};

TEST_P(CrcPathTest, AgreesWithTheBitwiseCrcAtEveryLengthAndStart) {
  const CrcPath path = GetParam();
  if (!CrcPathAvailable(path)) GTEST_SKIP() << "this processor lacks the path's instructions";
  constexpr size_t kLongest = 1024, kStarts = 16;
  std::vector<uint8_t> data(kLongest + kStarts);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 2654435761u) >> 11);
  for (size_t start = 0; start < kStarts; ++start) {
    for (uint32_t reg : {kCrc32Preset, 0x9E3779B9u}) {
      const uint8_t* p = data.data() + start;
      uint32_t expected = reg;  // over the first length bytes, grown byte by byte
      for (size_t length = 0; length <= kLongest; ++length) {
        ASSERT_EQ(Crc32Update(reg, p, length, path), expected)
            << "length " << length << " start " << start << " register " << reg;
        if (length < kLongest) expected = BitByBit(expected, p + length, 1);
      }
    }
  }
}

std::string PathName(const ::testing::TestParamInfo<CrcPath>& info) {
  static const char* const kNames[] = {"Fastest", "Table", "Clmul", "WideClmul"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, CrcPathTest,
                         ::testing::Values(CrcPath::kFastest, CrcPath::kTable, CrcPath::kClmul,
                                           CrcPath::kWideClmul),
                         PathName);

}  // namespace
}  // namespace kez
