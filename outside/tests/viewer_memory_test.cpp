// The stand-in viewers on files whose headers claim far more than they hold: memory stays
// bounded by what the file holds and what is shown, and the program ends with its message,
// never an abort. The peak is measured from a small process of its own (peak_memory).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::BuiltProgram;
using kez::testing::ScratchDir;
using kez::testing::kSanitized;


constexpr long kBoundKb = 64 << 10;

void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}

// 128 bytes: a PCX header of 16384 x 16384 pixels, 8 bits in 4 planes, and no data.
std::vector<uint8_t> HugePcx() {
  std::vector<uint8_t> b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  Put16(b, 8, 16383), Put16(b, 10, 16383);
  b[65] = 4;
  Put16(b, 66, 16384);
  return b;
}

// A dBASE III table of 2,000 fields of length 0 and 50,000 records of one byte each: every
// record shows as a row of 2,000 columns.
std::vector<uint8_t> WideDbf() {
  const size_t fields = 2000, records = 50000;
  const size_t header = 32 + 32 * fields + 1;
  std::vector<uint8_t> b(header, 0);
  b[0] = 3;
  b[4] = uint8_t(records), b[5] = uint8_t(records >> 8), b[6] = uint8_t(records >> 16);
  Put16(b, 8, unsigned(header));
  Put16(b, 10, 1);
  for (size_t f = 0; f < fields; ++f) {
    char name[12];
    std::snprintf(name, sizeof name, "F%04zu", f);
    for (size_t i = 0; name[i]; ++i) b[32 + 32 * f + i] = uint8_t(name[i]);
    b[32 + 32 * f + 11] = 'C';
  }
  b[header - 1] = 0x0D;
  b.insert(b.end(), records, ' ');
  return b;
}

TEST(ViewerMemoryTest, HostileFilesStayWithinTheirBoundAndEndWithAMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' memory is no measure of the program's";
  ScratchDir dir;
  dir.Write("HUGE.PCX", HugePcx());
  dir.Write("WIDE.DBF", WideDbf());
  dir.Write("EMPTY.TXT", std::string(16u << 20, '\n'));
  const struct {
    const char* program;
    const char* file;
    const char* message;  // on standard error, with no terminal to draw on
  } cases[] = {
      {"PCXVIEW.EXE", "HUGE.PCX", "PCXVIEW needs a terminal"},
      {"DBVIEW.EXE", "WIDE.DBF", "needs a text screen"},
      {"WPVIEW.EXE", "EMPTY.TXT", "needs a text screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    kez::testing::ProgramRun run = kez::testing::RunProgram(
        BuiltProgram("peak_memory"), {"-m", "1024", BuiltProgram(c.program), dir.Host(c.file)},
        dir.path(), {}, {}, " ");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    long peak = 0;
    ASSERT_EQ(std::sscanf(run.err.substr(run.err.rfind("peak ")).c_str(), "peak %ld", &peak), 1);
    EXPECT_LT(peak, kBoundKb);
  }
}

}  // namespace
