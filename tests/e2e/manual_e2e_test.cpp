// The manual that the build puts beside KEZVIEW.EXE, where Help's "Manual" looks for it: a
// plain text of lines that WPVIEW.EXE shows whole on an 80-column screen.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"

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
  for (const char* needle : {"kez: KEZVIEW !:!\\!.!", "NC.CFG", "VCVIEW.EXT", "KEZ_DRIVES",
                             "DEDID", "Exit codes", "F6 DBase", "Shift+F6 Report"})
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
}

}  // namespace
}  // namespace kez
