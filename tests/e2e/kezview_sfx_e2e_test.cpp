// Shift+F3 in the built KEZVIEW.EXE, in a pseudo-terminal: the module comes out of the
// block at the end of the program's own file, the made program extracts every member on
// the host, and Shift+F3 on it gives the archive back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using testing::ArchiveBuilder;
using testing::ArchiveImage;
using testing::PtySession;
using testing::ScratchDir;

constexpr char kShiftF3[] = "\x1b[1;2R";
constexpr char kEnter[] = "\r";
constexpr char kF10[] = "\x1b[21~";

class KezviewSfx : public ::testing::Test {
 protected:
  // Runs the viewer on the archive, presses Shift+F3, answers every box that shows one of the
  // texts with Enter, and leaves once the title names the new file.
  void ShiftF3(const std::string& archive, const std::vector<std::string>& boxes,
               const std::string& title) {
    PtySession session;
    testing::PtyOptions options;
    options.directory = dir_.path();
    options.unset = {"DEDID", "KEZ_WIDTH", "KEZ_MOUSE", "NO_COLOR"};
    ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {archive}, options));
    ASSERT_TRUE(session.WaitForText("1Help")) << session.screen().Dump();
    session.Send(kShiftF3);
    for (const std::string& box : boxes) {
      ASSERT_TRUE(session.WaitForText(box)) << session.screen().Dump();
      session.Send(kEnter);
    }
    ASSERT_TRUE(session.WaitForText("KEZ View " + title)) << session.screen().Dump();
    session.Send(kF10);
    EXPECT_EQ(session.Wait(), 0);
  }
  ScratchDir dir_;
};

TEST_F(KezviewSfx, MakeRunAndRemove) {
  const std::string one = "first member";
  const std::vector<uint8_t> big(50000, 'z');
  const ArchiveImage a = ArchiveBuilder()
                             .Stored("ONE.TXT", one)
                             .Stored("SUB\\TWO.BIN", big)
                             .Build();
  dir_.Write("DEMO.KEZ", a.span());
  // Enter in the chooser takes its first line, Nib.
  ShiftF3("DEMO.KEZ", {"Choose an EXKEZ SFX module"}, "DEMO.EXE");

  ScratchDir out;
  const testing::ProgramRun run = testing::RunProgram(dir_.Host("DEMO.EXE"), {}, out.path());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(out.Read("ONE.TXT"), std::vector<uint8_t>(one.begin(), one.end()));
  EXPECT_EQ(out.Read("SUB/TWO.BIN"), big);

  ShiftF3("DEMO.EXE", {"Confirm Removing of the SFX module", "Overwrite output file?"},
          "DEMO.KEZ");
  EXPECT_EQ(dir_.Read("DEMO.KEZ"), a.bytes);
}

}  // namespace
}  // namespace kez
