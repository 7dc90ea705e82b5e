// The help of F1: its text and layout, scrolling over all of it on the test console, the
// buttons, and "Manual" finding the manual and its viewer where the program lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sfx_module_values.h"
#include "viewer/commands/manual.h"
#include "viewer/commands/run_program.h"
#include "viewer/tests/viewer_fixture.h"
#include "viewer/ui/help.h"

namespace kez::testing {
namespace {

using platform::test::SetIdleHook;


std::vector<std::string> HelpLines() {
  std::vector<std::string> lines(1);
  for (char c : HelpText()) {
    if (c == '\r') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}
std::string Plain(std::string line) {
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  return line;
}

TEST(HelpText, HasTheLinesAndLayoutOfTheHelp) {
  const std::vector<std::string> lines = HelpLines();
  ASSERT_EQ(lines.size(), size_t(kHelpLines));
  for (const std::string& line : lines) {
    EXPECT_LE(Plain(line).size(), 59u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n') % 2, 0) << line;  // switches pair up
  }
  EXPECT_EQ(lines[0], "                      KEZ Viewer 1.60");
  EXPECT_EQ(lines[1], "    for Norton Commander 3.0, 4.0 and Volkov Commander 4.0");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "                See your manual \nKEZVIEW.DOC\n");
  EXPECT_EQ(lines[5], std::string(59, '\xC4'));
  EXPECT_EQ(lines[6], "To move in this Help use \x18\x19, PgUp & PgDn and \x11\xD9 to complete");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "                     kez: KEZVIEW !:!\\!.!"),
            lines.end());

  // The key entries in the key bar's order: number in five columns, the label highlighted
  // in six, the description from column 13; a Shift entry follows "Shift key +".
  struct Entry {
    int key;
    const char* label;
    bool shift;
  };
  const Entry entries[] = {
      {1, "Help", false},   {1, "Info", true},    {2, "Next", false},   {2, "Prev", true},
      {3, "View", false},   {3, "SFX", true},     {4, "Remark", false}, {4, "Rem..", true},
      {5, "Rename", false}, {6, "DBase", false},  {6, "Report", true},  {7, "Melt", false},
      {7, "Melt..", true},  {8, "Delete", false}, {9, "Test", false},   {9, "Order", true},
      {10, "Quit", false},
  };
  size_t at = 0;
  for (const Entry& e : entries) {
    char head[32];
    std::snprintf(head, sizeof head, "%5d \n%-6s\n ", e.key, e.label);
    const auto found = std::find_if(lines.begin() + long(at), lines.end(),
                                    [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(found, lines.end()) << e.label;
    const size_t index = size_t(found - lines.begin());
    EXPECT_EQ(lines[index - 1] == "Shift key +", e.shift) << e.label;
    // Its description goes on indented by 13 columns.
    for (size_t i = index + 1; i < lines.size() && lines[i].rfind("             ", 0) == 0; ++i)
      EXPECT_NE(lines[i][13], ' ') << e.label << ": " << lines[i];
    at = index + 1;
  }
  EXPECT_LT(std::find(lines.begin(), lines.end(), "               File selection") - lines.begin(),
            std::find(lines.begin(), lines.end(), "               Functions") - lines.begin());
}

TEST(HelpText, NamesTheModulesWithTheSizesOfThisBuild) {
  const std::string text = HelpText();
  const char* names[] = {"Nib", "Mote", "Speck", "Elfin", "Midge"};
  size_t at = text.find("\nSFX   \n");
  ASSERT_NE(at, std::string::npos);
  for (int i = 0; i < sfx::kModuleCount; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "\r             %-5s %5u B ", names[i],
                  unsigned(sfx::kSfxModuleTable[i].unpacked_size));
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << names[i];
    at = found;
  }
}

class HelpWindowTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    Open(NumberedArchive(3));
    g_run_program = RunProgramState{};
    g_run_program.start = Started;
    started_.clear();
  }
  void TearDown() override {
    g_run_program = RunProgramState{};
    ViewerFixture::TearDown();
  }

  static dos::Error Started(std::string_view program, const std::vector<std::string>& arguments,
                            int*) {
    started_.push_back(std::string(program));
    for (size_t i = 1; i < arguments.size(); ++i) started_.push_back(arguments[i]);
    return dos::kOk;
  }
  static std::vector<std::string> started_;

  // Runs F1 with the keys; when they are used up, look runs and then answer is pressed.
  void Help(std::vector<uint16_t> keys, const std::function<void()>& look, uint16_t answer) {
    Press(key::F(1));
    for (uint16_t k : keys) Press(k);
    SetIdleHook([look, answer] {
      SetIdleHook(nullptr);
      look();  // may set the hook for what comes after the help
      Press(answer);
    });
    Pump();
  }
  std::string Screen() {
    std::string all;
    for (int r = 0; r <= g_screen.last_row; ++r) all += Row(r) + "\n";
    return all;
  }
};
std::vector<std::string> HelpWindowTest::started_;

TEST_F(HelpWindowTest, ScrollsOverAllLinesAndClosesWithNothingElse) {
  const std::vector<std::string> lines = HelpLines();
  const std::string panel = Screen();
  auto shown = [&](int first) {
    for (int i = 0; i < 15; ++i) {
      std::string expected = Plain(lines[size_t(first + i)]);
      expected.resize(60, ' ');
      EXPECT_EQ(Cells(10, 4 + i, 60), expected) << "line " << first + i;
    }
  };
  struct Case {
    std::vector<uint16_t> keys;
    int first;
    uint16_t answer;
  };
  std::vector<uint16_t> pages(11, key::kPgDn);
  const Case cases[] = {
      {{}, 0, key::kEnter},
      {{key::kEnd}, kHelpLines - 15, key::kEsc},
      {pages, kHelpLines - 15, key::kEnter},  // 11 pages of 14 reach the end
      {{key::kEnd, key::kPgUp, key::kUp}, kHelpLines - 15 - 15, key::kEsc},
  };
  for (const Case& c : cases) {
    Help(
        c.keys,
        [&] {
          EXPECT_NE(Row(3).find(" Help "), std::string::npos);
          EXPECT_NE(Row(20).find("  OK   Manual"), std::string::npos) << Row(20);
          shown(c.first);
        },
        c.answer);
    EXPECT_EQ(Screen(), panel);
    EXPECT_TRUE(started_.empty());
  }
}

TEST_F(HelpWindowTest, ManualRunsTheViewerFromThePathOnTheManualBesideTheProgram) {
  for (const char* dir : {"BIN", "WORK", "TOOLS"})
    std::filesystem::create_directories(dir_.Host(dir));
  dir_.Write("BIN/KEZVIEW.DOC", "the manual");
  dir_.Write("BIN/WPVIEW.EXE", "viewer");
  dir_.Write("WORK/WPVIEW.EXE", "planted in the working directory");
  dir_.Write("WORK/KEZVIEW.DOC", "planted in the working directory");
  platform::TestMachine machine;
  machine.program_path = "C:\\BIN\\KEZVIEW.EXE";
  // The layer presents PATH with the program's own directory at its end.
  machine.environment = {"PATH=C:\\TOOLS;C:\\BIN"};
  Machine(machine);
  ASSERT_EQ(dos::ChangeDirectory("C:\\WORK"), dos::kOk);
  Open(NumberedArchive(3));
  g_run_program.start = Started;
  const std::string panel = Screen();
  EXPECT_EQ(ManualPath(), "C:\\BIN\\KEZVIEW.DOC");

  Help(
      {key::kRight}, [] {}, key::kEnter);
  EXPECT_EQ(started_, (std::vector<std::string>{"C:\\BIN\\WPVIEW.EXE", "C:\\BIN\\KEZVIEW.DOC"}));
  EXPECT_EQ(Screen(), panel);  // drawn anew, all of it
  EXPECT_TRUE(g_screen.open);

  // A viewer earlier on PATH is taken before the program's own directory.
  dir_.Write("TOOLS/WPVIEW.EXE", "viewer");
  started_.clear();
  Help(
      {key::kRight}, [] {}, key::kEnter);
  EXPECT_EQ(started_, (std::vector<std::string>{"C:\\TOOLS\\WPVIEW.EXE", "C:\\BIN\\KEZVIEW.DOC"}));

  // Without the manual beside the program nothing runs, and a box says why.
  std::filesystem::remove(dir_.Host("BIN/KEZVIEW.DOC"));
  started_.clear();
  Help(
      {key::kRight},
      [this] {
        SetIdleHook([this] {
          SetIdleHook(nullptr);
          EXPECT_NE(Screen().find("The manual is not beside the program:"), std::string::npos);
          Press(key::kEnter);
        });
      },
      key::kEnter);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(Screen(), panel);
}

}  // namespace
}  // namespace kez::testing
