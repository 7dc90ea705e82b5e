#include "archive/format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/crc32.h"

namespace kez {
namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(Crc32("", 0), 0x00000000u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, EightByteStepsAgreeWithByteSteps) {
  uint8_t data[1000];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = uint8_t(i * 131 + 7);
  const uint32_t* table = Crc32Table();
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 1000u}) {
    uint32_t reg = kCrc32Preset;
    for (size_t i = 0; i < len; ++i) reg = table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    EXPECT_EQ(Crc32Update(kCrc32Preset, data, len), reg) << len;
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

  // 2600 bytes of basic header fit, 2601 do not.
  EXPECT_FALSE(BuildHeaderRecord(HeaderFields{}, std::string(2600 - 32, 'N'), "").empty());
  EXPECT_TRUE(BuildHeaderRecord(HeaderFields{}, std::string(2601 - 32, 'N'), "").empty());
}

}  // namespace
}  // namespace kez
