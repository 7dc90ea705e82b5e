// The build step that packs the module block: it refuses a module the viewer could not look
// behind and a module holding a byte run that a header search would take for a header, and
// the table it writes describes the block it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/huffman_decoder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ProgramRun;
using kez::testing::ScratchDir;

std::vector<uint8_t> Filler(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31 + seed) % 251);
  return v;
}

class ModulePackTest : public ::testing::Test {
 protected:
  ProgramRun Pack(const std::vector<std::vector<uint8_t>>& modules) {
    std::vector<std::string> args = {"block", dir.Host("BLOCK"), dir.Host("table.h")};
    for (size_t i = 0; i < modules.size(); ++i)
      args.push_back(dir.Write("M" + std::to_string(i), modules[i]));
    return kez::testing::RunProgram(kez::testing::BuiltProgram("module_pack"), args, dir.path());
  }
  std::vector<std::vector<uint8_t>> Five() {
    return {Filler(3000, 1), Filler(4000, 2), Filler(5000, 3), Filler(6000, 4), Filler(7000, 5)};
  }
  ScratchDir dir;
};

TEST_F(ModulePackTest, TheTableDescribesTheBlock) {
  std::vector<std::vector<uint8_t>> modules = Five();
  ProgramRun r = Pack(modules);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<uint8_t> table_bytes = dir.Read("table.h");
  std::string table(table_bytes.begin(), table_bytes.end());
  std::vector<uint8_t> block = dir.Read("BLOCK");
  size_t offset = 0;
  for (const auto& m : modules) {
    char crc[16];
    snprintf(crc, sizeof crc, "0x%08Xu", kez::Crc32(m.data(), m.size()));
    std::string row = "{" + std::to_string(offset) + ", ";
    size_t at = table.find(row);
    ASSERT_NE(at, std::string::npos) << row << table;
    size_t packed = std::stoul(table.substr(at + row.size()));
    EXPECT_NE(table.find(", " + std::to_string(m.size()) + ", " + crc, at), std::string::npos)
        << table;
    offset += packed;
  }
  EXPECT_EQ(offset, block.size());
  EXPECT_NE(table.find("kSfxBlockSize = " + std::to_string(block.size())), std::string::npos);
}

TEST_F(ModulePackTest, AModuleTooLargeForTheHeaderSearchFailsTheBuild) {
  std::vector<std::vector<uint8_t>> modules = Five();
  modules[3] = Filler(24996, 9);
  ProgramRun r = Pack(modules);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("must stay below 24996"), std::string::npos) << r.err;
  modules[3] = Filler(24995, 9);
  EXPECT_EQ(Pack(modules).exit_code, 0);
}

TEST_F(ModulePackTest, AByteRunThatLooksLikeAHeaderFailsTheBuild) {
  // The end marker with the CRC of nothing, and a record of three bytes with its CRC.
  std::vector<uint8_t> end_marker = {0x60, 0xEA, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> record = {0x60, 0xEA, 3, 0, 'a', 'b', 'c'};
  uint32_t crc = kez::Crc32(record.data() + 4, 3);
  for (int i = 0; i < 4; ++i) record.push_back(uint8_t(crc >> (8 * i)));
  for (const auto& run : {end_marker, record}) {
    std::vector<std::vector<uint8_t>> modules = Five();
    modules[1].insert(modules[1].begin() + 100, run.begin(), run.end());
    ProgramRun r = Pack(modules);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("that a header search would take for a header"), std::string::npos)
        << r.err;
  }
  // The id alone, with a CRC that does not match, is harmless.
  std::vector<std::vector<uint8_t>> modules = Five();
  std::vector<uint8_t> near = {0x60, 0xEA, 3, 0, 'a', 'b', 'c', 1, 2, 3, 4};
  modules[1].insert(modules[1].begin() + 100, near.begin(), near.end());
  EXPECT_EQ(Pack(modules).exit_code, 0);
}

}  // namespace
