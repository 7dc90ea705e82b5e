// The manual that the build puts beside KEZVIEW.EXE, where Help's "Manual" looks for it: a
// plain text of lines that WPVIEW.EXE shows whole on an 80-column screen; and the built
// KEZVIEW.EXE in a pseudo-terminal showing it from F1, then the panel as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/archive_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

TEST(Manual, LiesBesideTheProgramInLinesOfAtMost78Characters) {
  const std::string program = testing::BuiltProgram("KEZVIEW.EXE");
  std::ifstream in(program.substr(0, program.rfind('/') + 1) + "KEZVIEW.DOC", std::ios::binary);
  ASSERT_TRUE(in) << "no KEZVIEW.DOC beside " << program;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    EXPECT_LE(line.size(), 78u) << "line " << number << ": " << line;
    EXPECT_EQ(line.find_first_of("\t\r"), std::string::npos) << "line " << number;
  }
  EXPECT_GT(number, 100);
  // The names a user looks for in it.
  for (const char* needle : {"kez: KEZVIEW !:!\\!.!", "NC.CFG", "VCVIEW.EXT", "KEZ_DRIVES", "DEDID",
                             "Exit codes", "F6 DBase", "Shift+F6 Report"})
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
}

TEST(Manual, F1ScrolledToTheEndAndManualShowItThenThePanelComesBack) {
  namespace keys = testing::terminal_keys;
  testing::ScratchDir dir;
  dir.Write("A.KEZ", testing::ArchiveBuilder().Stored("README.TXT", "text\n").Build().span());
  testing::PtyOptions options;
  options.directory = dir.path();
  options.unset = {"DEDID", "COMSPEC"};
  testing::PtySession session;
  ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"A"}, options));
  ASSERT_TRUE(session.WaitForText("1Help")) << session.screen().Dump();
  const std::string panel = session.screen().Dump();

  session.Send(keys::Function(1));
  ASSERT_TRUE(session.WaitForText("KEZ Viewer 1.60")) << session.screen().Dump();
  session.Send(keys::kEnd);
  ASSERT_TRUE(session.WaitForText("Press Enter to close")) << session.screen().Dump();
  session.Send(keys::kRight);
  session.Send(keys::kEnter);
  ASSERT_TRUE(session.WaitForText("User's manual")) << session.screen().Dump();
  EXPECT_TRUE(session.screen().Find("KEZVIEW.DOC"));
  session.Send(keys::kEsc);
  ASSERT_TRUE(
      session.WaitFor([&](const testing::TerminalScreen& s) { return s.Dump() == panel; }, 5000))
      << session.screen().Dump();
  session.Send(keys::Function(10));
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.ModeProblems(), "");
}

}  // namespace
}  // namespace kez
