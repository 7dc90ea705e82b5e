// The stand-in viewers in a real pseudo-terminal: whichever signal ends them, the terminal
// comes back in its modes as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::BuiltProgram;
using kez::testing::PtySession;
using kez::testing::ScratchDir;

// A 2 x 2 picture of 8 bits in one plane, each row run-length coded, with its palette.
std::vector<uint8_t> SmallPcx() {
  std::vector<uint8_t> b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  b[8] = 1, b[10] = 1;  // right and bottom edges: 2 x 2
  b[65] = 1, b[66] = 2;
  for (int row = 0; row < 2; ++row) b.insert(b.end(), {0xC2, uint8_t(row + 1)});
  b.push_back(0x0C);
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), 128});
  return b;
}

TEST(ViewerSignalsTest, EverySignalGivesTheTerminalBack) {
  ScratchDir dir;
  dir.Write("NOTES.TXT", "first line\nsecond line\n");
  dir.Write("PIC.PCX", SmallPcx());
  const struct {
    const char* program;
    const char* file;
  } viewers[] = {{"WPVIEW.EXE", "NOTES.TXT"}, {"PCXVIEW.EXE", "PIC.PCX"}};
  for (const auto& viewer : viewers) {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(viewer.program) + " " + std::to_string(number));
      PtySession session;
      kez::testing::PtyOptions options;
      options.directory = dir.path();
      ASSERT_TRUE(session.Start(BuiltProgram(viewer.program), {viewer.file}, options));
      ASSERT_TRUE(session.WaitFor([](const auto& s) { return s.alternate_screen(); }, 5000))
          << session.output();
      session.Pump(20);  // the first picture drawn
      session.Signal(number);
      EXPECT_EQ(session.Wait(), 128 + number);
      EXPECT_EQ(session.ModeProblems(), "");
    }
  }
}

}  // namespace
