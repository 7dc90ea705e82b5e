// The archive format's own values: known CRCs and field layouts, header records built and
// read, and the names of the next and the previous volume.
#include "archive/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/crc32.h"

namespace kez {
namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32("", 0), 0x00000000u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
}

// The wide steps (eight bytes through the tables, sixteen through the carry-less multiply
// where the processor has it, with their leftovers) agree with the byte step for every
// length around their block sizes, at every alignment and from any register.
TEST(Crc32, WideStepsAgreeWithByteSteps) {
  uint8_t data[1040];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = uint8_t(i * 131 + 7 + (i >> 7));
  const uint32_t* table = Crc32Table();
  std::vector<size_t> lengths;
  for (size_t len = 0; len <= 300; ++len) lengths.push_back(len);
  for (size_t len : {511u, 512u, 513u, 1000u, 1024u}) lengths.push_back(len);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t len : lengths) {
      for (uint32_t start : {kCrc32Preset, 0u, 0x12345678u}) {
        uint32_t reg = start;
        for (size_t i = 0; i < len; ++i) reg = table[(reg ^ data[offset + i]) & 0xFF] ^ (reg >> 8);
        ASSERT_EQ(Crc32Update(start, data + offset, len), reg)
            << "length " << len << " offset " << offset << " register " << start;
      }
    }
  }
  // A register carried across calls gives the same result as one call.
  EXPECT_EQ(Crc32Update(Crc32Update(kCrc32Preset, data, 13), data + 13, 987),
            Crc32Update(kCrc32Preset, data, 1000));
}

TEST(VolumeNames, NextAndPrevious) {
  struct Case { const char* name; const char* next; const char* previous; };
  const Case cases[] = {
      {"DATA.KEZ", "DATA.K01", "DATA.KEZ"}, {"DATA.K01", "DATA.K02", "DATA.KEZ"},
      {"DATA.K09", "DATA.K10", "DATA.K08"}, {"DATA.K10", "DATA.K11", "DATA.K09"},
      {"DATA.K99", "DATA.K00", "DATA.K98"}, {"DATA.K00", "DATA.K01", "DATA.K00"},
      {"DATA.ZIP", "DATA.ZIP", "DATA.ZIP"}, {"C:\\A.B\\DATA", "C:\\A.B\\DATA", "C:\\A.B\\DATA"},
      {"data.k05", "data.k06", "data.k04"}, {"KEZ", "KEZ", "KEZ"},
      {"DATA.K1X", "DATA.K1X", "DATA.K1X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextVolumeName(c.name), c.next) << c.name;
    EXPECT_EQ(PreviousVolumeName(c.name), c.previous) << c.name;
  }
}

TEST(HeaderRecord, LayoutAndCrc) {
  HeaderFields f;
  f.method = kMethodMost;
  f.flags = kFlagExtFile;
  f.first_header_size = 34;
  f.start_position = 0x11223344;
  f.compressed_size = 5;
  f.original_size = 9;
  f.file_spec_position = 2;
  f.date_time = PackDosDateTime(1995, 6, 7, 8, 9, 10);
  const std::vector<uint8_t> ext = {1, 2, 3};
  const auto rec = BuildHeaderRecord(f, "A\\B.TXT", "hi", {ext});
  const size_t n = 34 + 8 + 3;
  ASSERT_EQ(rec.size(), 4 + n + 4 + 2 + 3 + 4 + 2);
  EXPECT_EQ(rec[0], 0x60);
  EXPECT_EQ(rec[1], 0xEA);
  EXPECT_EQ(Get16(&rec[2]), n);
  EXPECT_EQ(Get32(&rec[4 + n]), Crc32(&rec[4], n));
  EXPECT_EQ(Get32(&rec[4 + 30]), 0x11223344u);  // start position in bytes 30 to 33
  EXPECT_EQ(std::memcmp(&rec[4 + 34], "A\\B.TXT\0hi\0", 11), 0);
  EXPECT_EQ(Get16(&rec[4 + n + 4]), 3);
  EXPECT_EQ(Get32(&rec[4 + n + 4 + 2 + 3]), Crc32(ext.data(), 3));
  EXPECT_EQ(Get16(&rec[rec.size() - 2]), 0);

  const HeaderFields back = ParseHeaderFields(&rec[4], n);
  EXPECT_EQ(back.start_position, 0x11223344u);
  EXPECT_EQ(back.date_time, f.date_time);
  EXPECT_EQ(back.method, kMethodMost);
  EXPECT_EQ(back.file_spec_position, 2);

  // A basic header cut short (only a damaged one is) reads its missing bytes as 0.
  for (size_t cut : {size_t(0), size_t(13), size_t(29), size_t(32)}) {
    const HeaderFields part = ParseHeaderFields(&rec[4], cut);
    EXPECT_EQ(part.method, cut > 5 ? kMethodMost : 0) << cut;
    EXPECT_EQ(part.compressed_size, cut > 12 ? 5u : 0u) << cut;  // 5 is its low byte
    EXPECT_EQ(part.host_data, 0) << cut;
    EXPECT_EQ(part.start_position, cut == 32 ? 0x3344u : 0u) << cut;
  }

  // 2600 bytes of basic header fit, 2601 do not.
  EXPECT_FALSE(BuildHeaderRecord(HeaderFields{}, std::string(2600 - 32, 'N'), "").empty());
  EXPECT_TRUE(BuildHeaderRecord(HeaderFields{}, std::string(2601 - 32, 'N'), "").empty());
}

}  // namespace
}  // namespace kez
