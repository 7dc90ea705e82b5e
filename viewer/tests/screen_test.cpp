// Taking the screen over and giving it back: the checks of the mode and size, the fixed
// 25 lines, the monochrome screen, the mode switch on a colour card.
#include <gtest/gtest.h>

#include "platform/bios_data.h"
#include "platform/real_memory.h"
#include "platform/video.h"
#include "viewer/tests/viewer_fixture.h"

namespace kez::testing {
namespace {

class ScreenTest : public ViewerFixture {};

// Reads the mode from the BIOS data area rather than from g_screen, so the checks see what the
// machine was really set to.
uint8_t BiosMode() { return realmem::PeekByte(bios::kDataSegment, bios::kVideoMode); }

TEST_F(ScreenTest, TooSmallOrNoTextModeIsRefused) {
  struct Case {
    int columns, rows;
    uint8_t mode;
  };
  // Each row breaks one limit and keeps the others at 80 columns, 25 rows and text mode 3. Mode 4
  // has an accepted size but is a graphics mode.
  for (const Case& c : {Case{79, 25, 3}, Case{80, 24, 3}, Case{80, 25, 4}}) {
    SCOPED_TRACE(c.columns * 100 + c.rows);
    platform::TestMachine machine;
    machine.screen_columns = c.columns;
    machine.screen_rows = c.rows;
    machine.video_mode = c.mode;
    Machine(machine);
    // The exit happens in a child process, so the loop goes on to the next case.
    EXPECT_EXIT(ScreenOpen(), ::testing::ExitedWithCode(1), "");
  }
}

TEST_F(ScreenTest, FixedTwentyFiveLinesSkipsTheChecks) {
  platform::TestMachine machine;
  machine.screen_rows = 50;
  Machine(machine);
  // Must be set before Open, because g_screen is checked right after it. The 50 rows of the
  // machine then have no effect: 25 lines make row 24 the last.
  g_start_options.fixed_25_lines = true;
  Open(NumberedArchive(40));
  EXPECT_EQ(g_screen.last_row, 24);
  EXPECT_EQ(PanelRows(), 19);
  EXPECT_EQ(Row(24).substr(0, 5), "1Help");
}

TEST_F(ScreenTest, MonochromeScreenTurnsColourSchemesToBlackAndWhite) {
  struct Case {
    uint8_t asked, used;
  };
  for (const Case& c : {Case{kColor1, kBlackWhite}, Case{kColor2, kBlackWhite},
                        Case{kLaptop, kLaptop}}) {
    platform::TestMachine machine;
    machine.video_mode = 7;
    machine.crt_port = 0x3B4;
    Machine(machine);
    g_start_options.color_scheme = c.asked;
    Open(NumberedArchive(2));
    EXPECT_EQ(g_screen.segment, bios::kMonoVideoSegment);
    EXPECT_EQ(g_screen.scheme, c.used);
    // 0x70 is black on light grey, expected in this corner under both schemes in use.
    EXPECT_EQ(AttrAt(0, 0), 0x70);
    ScreenClose();
    CloseArchive();
  }
}

// NO_COLOR or a monochrome terminal: the B&W scheme, unless a /c option (also one in DEDID)
// chose a scheme; a /c with a value it does not know chooses none.
TEST_F(ScreenTest, DisplayWithoutColoursGetsBlackAndWhiteUnlessAnOptionChoseAScheme) {
  struct Case {
    bool colour;
    const char* dedid;
    std::vector<std::string> arguments;
    uint8_t used;
  };
  const Case cases[] = {
      {false, "", {"A"}, kBlackWhite},   {false, "", {"/c1", "A"}, kColor1},
      {false, "/c2", {"A"}, kColor2},    {false, "", {"/cx", "A"}, kBlackWhite},
      {false, "", {"/cl", "A"}, kLaptop}, {true, "", {"A"}, kColor1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dedid) + " " + c.arguments.front());
    platform::TestMachine machine;
    machine.colour_display = c.colour;
    Machine(machine);
    ParseDedid(c.dedid, DriveLimits{}, &g_start_options);
    ParseCommandLine(c.arguments, DriveLimits{}, &g_start_options);
    Open(NumberedArchive(2));
    EXPECT_EQ(g_screen.scheme, c.used);
    const uint8_t cursor_line[] = {0x30, 0x3F, 0x70, 0x70};
    EXPECT_EQ(AttrAt(1, 3), cursor_line[c.used]);
    ScreenClose();
    CloseArchive();
  }
}

TEST_F(ScreenTest, ModeTwoOnAColourCardIsSwitchedAndSetBack) {
  platform::TestMachine machine;
  machine.video_mode = 2;
  Machine(machine);
  Open(NumberedArchive(2));
  EXPECT_EQ(BiosMode(), 3);
  // The old mode is kept in start_mode while the BIOS already reports 3, which is what lets
  // ScreenClose bring mode 2 back.
  EXPECT_EQ(g_screen.start_mode, 2);
  ScreenClose();
  EXPECT_EQ(BiosMode(), 2);
}

TEST_F(ScreenTest, PutTextFillsAndCuts) {
  Open(NumberedArchive(2));
  // A width of 20 from column 70 would end at column 89. Only columns 70 to 79 exist, so ten
  // letters, A to J, are left.
  PutText(0x4F, 70, 10, "ABCDEFGHIJKLMN", 20);  // cut at the right edge
  EXPECT_EQ(Cells(70, 10, 10), "ABCDEFGHIJ");
  PutText(0x4F, 0, 11, "AB", 5);  // blanks after the text, in its colour
  EXPECT_EQ(Cells(0, 11, 6), "AB    ");
  EXPECT_EQ(AttrAt(4, 11), 0x4F);
  // The width of 5 covers columns 0 to 4. Column 5 is the first cell beyond it and must keep the
  // attribute it had.
  EXPECT_EQ(AttrAt(5, 11), 0x1B);
}

}  // namespace
}  // namespace kez::testing
