// The file panel on the test console: its rows and colours in every scheme, the member line
// format, moving the cursor and the page, letter jumps and the selection.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/format.h"
#include "archive/sort.h"
#include "viewer/tests/viewer_fixture.h"

namespace kez::testing {
namespace {

constexpr char kHeaderRow[] =
    "  Filename    Original  Compressed Ratio DateTime modified CRC-32   Attr BTPMGVX";

std::string LineOf(const char* name, const char* sizes_and_rest) {
  std::string line = name;
  line.resize(13, ' ');
  return line + sizes_and_rest;
}

class PanelTest : public ViewerFixture {};

TEST_F(PanelTest, SmallArchiveInEveryScheme) {
  struct Case {
    uint8_t scheme;
    uint8_t top, key_number, key_label, frame, cursor, line, background;
  };
  const Case cases[] = {
      {kColor1, 0x30, 0x07, 0x30, 0x1E, 0x30, 0x1B, 0x1B},
      {kColor2, 0x3F, 0x0C, 0x71, 0x1A, 0x3F, 0x1F, 0x1F},
      {kBlackWhite, 0x70, 0x07, 0x70, 0x0F, 0x70, 0x07, 0x07},
      {kLaptop, 0x70, 0x07, 0x70, 0x0F, 0x70, 0x07, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.scheme));
    Machine(platform::TestMachine{});
    g_start_options.color_scheme = c.scheme;
    Open(ArchiveBuilder()
             .MainDate(PackDosDateTime(1999, 12, 31, 23, 59, 58))
             .MainFlags(kFlagBackup)
             .Stored("B.TXT", "xx")
             .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
             .Stored("A.TXT", "x")
             .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
             .Build());
    EXPECT_EQ(Row(0).substr(0, 38), "KEZ View C:\\A.KEZ" + std::string(21, ' '));
    EXPECT_EQ(Cells(38, 0, 42), "Selected          0 B in     0 files 100% ");
    EXPECT_EQ(Row(1), kHeaderRow);
    // Sorted by name at start: A.TXT first, under the cursor.
    EXPECT_EQ(Row(3), LineOf("A.TXT", "         1          1 1.000 01-02-03 04:05:06 "
                                      "8CDC1683 A--W  B 0   "));
    EXPECT_EQ(Row(4), LineOf("B.TXT", "         2          2 1.000 01-02-03 04:05:06 "
                                      "F8E1180F A--W  B 0   "));
    EXPECT_EQ(Row(5), std::string(80, ' '));
    EXPECT_EQ(Row(22).substr(0, 14), std::string(12, '\xC4') + " \xC4");
    EXPECT_EQ(Row(23), std::string("   2 file(s)          3          3 1.000 ") +
                           "99-12-31 23:59:58" + std::string(15, ' ') + "*" + std::string(6, ' '));
    EXPECT_EQ(Row(24), "1Help   2Next   3View   4Remark 5Rename 6DBase  7Melt   8Delete 9Test  "
                       " 10Quit  ");
    EXPECT_EQ(AttrAt(0, 0), c.top);
    EXPECT_EQ(AttrAt(0, 24), c.key_number);
    EXPECT_EQ(AttrAt(1, 24), c.key_label);
    EXPECT_EQ(AttrAt(7, 24), c.key_number);
    EXPECT_EQ(AttrAt(0, 1), c.frame);
    EXPECT_EQ(AttrAt(0, 2), c.background);
    EXPECT_EQ(AttrAt(5, 3), c.cursor);
    EXPECT_EQ(AttrAt(5, 4), c.line);
    EXPECT_EQ(AttrAt(5, 5), c.background);
    EXPECT_EQ(AttrAt(0, 23), c.frame);
    ScreenClose();
  }
}

TEST_F(PanelTest, MemberLineFields) {
  const ArchiveImage image =
      ArchiveBuilder()
          .Stored("DIR\\HIDDEN.SYS", "hello")
          .Attributes(0x27)
          .Flags(kFlagGarbled | kFlagVolume | kFlagExtFile | kFlagBackup)
          .Type(kTypeText)
          .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
          .Stored("EMPTY", "")
          .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
          .Attributes(0x01)
          .Type(kTypeVolumeLabel)
          .Build();
  Open(image);
  // A hidden or system member has bit 5 of its first character cleared (which leaves an
  // upper-case letter as it is) and a shade in column 12.
  EXPECT_EQ(Row(3), LineOf("EMPTY", "         0          0 0.000 01-02-03 04:05:06 "
                                    "00000000 ---R  V 0   "));
  std::string hidden = LineOf("HIDDEN.SYS", "         5          5 1.000 01-02-03 04:05:06 "
                                            "3610A686 ASHR *T+0GVX");
  hidden[12] = '\xB0';
  EXPECT_EQ(Row(4), hidden);
}

TEST(MemberLine, RatioOfTenOrMoreIsCutAtEightyColumns) {
  FileEntry e{};
  std::memcpy(e.short_name, "BIG.DAT", 8);
  e.original_size = 10;
  e.compressed_size = 150;  // 15.000
  const std::string line = FormatMemberLine(e);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(35, 6), "15.000");
  EXPECT_EQ(line.substr(69, 4), "---W");
}

TEST_F(PanelTest, ScrollingAndPagingOn25And50Lines) {
  for (int rows : {25, 50}) {
    SCOPED_TRACE(rows);
    platform::TestMachine machine;
    machine.screen_rows = rows;
    Machine(machine);
    Open(NumberedArchive(100));
    const int v = rows - 6;  // member rows
    const int last_panel_row = 3 + v - 1;
    EXPECT_EQ(Row(rows - 1).substr(0, 7), "1Help  ");
    EXPECT_EQ(Cells(0, last_panel_row, 9), "F" + std::string(v - 1 < 10 ? "000" : "00") +
                                               std::to_string(v - 1) + ".TXT");
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3u%%", unsigned(v * 100 / 100));
    EXPECT_EQ(Cells(75, 0, 4), percent);
    // Down to the last panel row and one more: the panel moves by one.
    for (int i = 0; i < v; ++i) Press(key::kDown);
    Pump();
    EXPECT_EQ(g_panel.cursor, v);
    EXPECT_EQ(g_panel.first, 1);
    EXPECT_EQ(AttrAt(1, last_panel_row), 0x30);
    EXPECT_EQ(Cells(0, 3, 9), "F0001.TXT");
    // PgDn: the last visible member becomes the first.
    Press(key::kPgDn);
    Pump();
    EXPECT_EQ(g_panel.first, v);
    EXPECT_EQ(g_panel.cursor, v);
    // End, then PgUp twice and Home.
    Press(key::kEnd);
    Pump();
    EXPECT_EQ(g_panel.cursor, 99);
    EXPECT_EQ(g_panel.first, 100 - v);
    EXPECT_EQ(Cells(0, last_panel_row, 9), "F0099.TXT");
    EXPECT_EQ(Cells(75, 0, 4), "100%");
    Press(key::kPgUp);
    Pump();
    EXPECT_EQ(g_panel.first, 100 - v - (v - 1));
    EXPECT_EQ(g_panel.cursor, 100 - v);
    Press(key::kHome);
    Pump();
    EXPECT_EQ(g_panel.cursor, 0);
    EXPECT_EQ(g_panel.first, 0);
    EXPECT_EQ(AttrAt(1, 3), 0x30);
    ScreenClose();
  }
}

TEST_F(PanelTest, PagingWhenEverythingFits) {
  Open(NumberedArchive(5));
  Press(key::kPgDn);
  Pump();
  EXPECT_EQ(g_panel.cursor, 4);
  Press(key::kPgUp);
  Pump();
  EXPECT_EQ(g_panel.cursor, 0);
  Press(key::kUp);  // nothing above the first member
  Pump();
  EXPECT_EQ(g_panel.cursor, 0);
  EXPECT_EQ(Cells(75, 0, 4), "100%");
}

TEST_F(PanelTest, LetterJumps) {
  ArchiveBuilder builder;
  for (const char* name : {"ALPHA", "BETA", "BRAVO", "CHARLIE", "DELTA"}) builder.Stored(name, "x");
  for (int i = 0; i < 40; ++i) builder.Stored("M" + std::to_string(100 + i), "x");
  builder.Stored("ZULU", "x");
  Open(builder.Build());
  const int v = PanelRows();
  Type("b");  // lower case finds upper case
  Pump();
  EXPECT_EQ(g_panel.cursor, 1);
  Type("b");  // the next one after the cursor
  Pump();
  EXPECT_EQ(g_panel.cursor, 2);
  Type("B");  // wraps around to the first
  Pump();
  EXPECT_EQ(g_panel.cursor, 1);
  Type("z");  // below the window: the panel is moved to show it
  Pump();
  EXPECT_EQ(g_panel.cursor, 45);
  EXPECT_EQ(g_panel.first, 46 - v);
  Type("a");  // above the window: it becomes the first visible
  Pump();
  EXPECT_EQ(g_panel.cursor, 0);
  EXPECT_EQ(g_panel.first, 0);
  Type("q");  // no member starts with it
  Pump();
  EXPECT_EQ(g_panel.cursor, 0);
}

TEST_F(PanelTest, InsAndGrayPlusSelect) {
  Open(NumberedArchive(30));
  Press(key::kIns);
  Press(key::kIns);
  Pump();
  EXPECT_EQ(g_panel.cursor, 2);
  EXPECT_EQ(g_panel.selection_count, 2);
  EXPECT_EQ(Cells(47, 0, 27), "         3 B in     2 files");
  EXPECT_EQ(AttrAt(1, 3), 0x1E);  // selected
  EXPECT_EQ(AttrAt(1, 5), 0x30);  // cursor
  Press(key::kUp);
  Pump();
  EXPECT_EQ(AttrAt(1, 4), 0x3E);  // selected, at the cursor

  // Gray + with a mask: the editor proposes "*.*"; typing replaces it.
  Press(key::kGrayPlus);
  Type("f002*.*");
  Press(key::kEnter);
  Pump();
  EXPECT_EQ(g_selection_mask, "f002*.*");
  EXPECT_EQ(g_panel.selection_count, 12);  // F0000, F0001 and F0020 to F0029
  // Gray - with "*.*" unselects everything.
  Press(key::kGrayMinus);
  Type("*.*");
  Press(key::kEnter);
  Pump();
  EXPECT_EQ(g_panel.selection_count, 0);
  EXPECT_EQ(Cells(47, 0, 27), "         0 B in     0 files");
  // Gray * inverts.
  Press(key::kGrayStar);
  Press(key::kEnter);
  Pump();
  EXPECT_EQ(g_panel.selection_count, 30);
}

// A keyboard without a keypad: the main keys + - * open the same boxes as Gray + - *.
TEST_F(PanelTest, MainKeyboardPlusMinusStarSelectLikeTheGrayKeys) {
  Open(NumberedArchive(30));
  struct Case {
    const char* key;
    const char* title;
    const char* mask;
    int selected_after;
  };
  const Case cases[] = {
      {"+", " Select ", "f001*.*", 10},
      {"-", " Unselect ", "f0019.txt", 9},
      {"*", " Invert ", "*.*", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Type(c.key);
    std::string frame;
    platform::test::SetIdleHook([&] {
      platform::test::SetIdleHook(nullptr);
      frame = Row(6);
      Type(c.mask);
      Press(key::kEnter);
    });
    Pump();
    EXPECT_NE(frame.find(c.title), std::string::npos) << frame;
    EXPECT_EQ(g_panel.selection_count, c.selected_after);
    EXPECT_EQ(g_panel.cursor, 0);  // no letter jump happened
  }
  // Letters and digits still jump.
  Type("F");
  Pump();
  EXPECT_EQ(g_panel.cursor, 1);
}

TEST_F(PanelTest, MaskThatMatchesNothingSaysSo) {
  Open(NumberedArchive(3));
  Press(key::kGrayPlus);
  Type("X*.DOC");
  Press(key::kEnter);
  std::string box_line, box_mask;
  platform::test::SetIdleHook([&] {
    // The box waits for its answer: read it, then answer.
    box_line = Row(7);
    box_mask = Row(8);
    Press(key::kEnter);
    platform::test::SetIdleHook(nullptr);
  });
  Pump();
  EXPECT_NE(box_line.find("Could not find a match:"), std::string::npos) << box_line;
  EXPECT_NE(box_mask.find("\"X*.DOC\""), std::string::npos) << box_mask;
  EXPECT_EQ(g_panel.selection_count, 0);
  // The panel covers the box again.
  EXPECT_EQ(Row(7), std::string(80, ' '));
}

TEST_F(PanelTest, ShiftShowsTheShiftKeyBar) {
  Open(NumberedArchive(3));
  platform::test::SetShift(0x02);
  Pump();
  EXPECT_EQ(Row(24), "1Info   2Prev   3SFX    4Rem..  5       6Report 7Melt.. 8       9Order "
                     " 10      ");
  platform::test::SetShift(0);
  Pump();
  EXPECT_EQ(Row(24).substr(0, 8), "1Help   ");
}

TEST_F(PanelTest, SelectionInLaptopSchemeShowsAMark) {
  g_start_options.color_scheme = kLaptop;
  Open(ArchiveBuilder().Stored("A", "x").Stored("B", "x").Attributes(0x02).Build());
  Press(key::kIns);
  Press(key::kIns);
  Pump();
  EXPECT_EQ(uint8_t(Row(3)[12]), 0xDE);
  EXPECT_EQ(uint8_t(Row(4)[12]), 0xDB);
  Press(key::kIns);  // the last member: only its line is redrawn
  Pump();
  EXPECT_EQ(uint8_t(Row(4)[12]), 0xB0);
}

TEST_F(PanelTest, LinesLookTheSameWithoutTheCache) {
  Open(NumberedArchive(40));
  Press(key::kPgDn);
  Pump();
  std::vector<std::string> cached;
  for (int r = 3; r < 22; ++r) cached.push_back(Row(r));
  ScreenClose();
  CloseArchive();
  Machine(platform::TestMachine{});
  g_start_options.line_cache = false;
  Open(NumberedArchive(40));
  EXPECT_TRUE(g_panel.cache.empty());
  Press(key::kPgDn);
  Pump();
  for (int r = 3; r < 22; ++r) EXPECT_EQ(Row(r), cached[size_t(r - 3)]) << r;
}

TEST_F(PanelTest, ResizeRedrawsAtTheNewSize) {
  Open(NumberedArchive(60));
  platform::test::ResizeScreen(80, 40);
  platform::test::Wait(1);
  Pump();
  EXPECT_EQ(g_screen.last_row, 39);
  EXPECT_EQ(Row(39).substr(0, 8), "1Help   ");
  EXPECT_EQ(Cells(0, 3 + 34 - 1, 9), "F0033.TXT");
  // Back to 25 lines with the cursor on a row that is gone: the panel follows the cursor.
  Press(key::kEnd);
  Press(key::kPgUp);
  Pump();
  ASSERT_EQ(g_panel.cursor, 33);  // the last row of the first page
  ASSERT_EQ(g_panel.first, 0);
  platform::test::ResizeScreen(80, 25);
  platform::test::Wait(1);
  Pump();
  EXPECT_EQ(g_panel.first, g_panel.cursor - 18);
  EXPECT_EQ(AttrAt(1, 21), 0x30);  // the cursor line on the last panel row
  Press(key::kDown);
  Pump();
  EXPECT_EQ(Row(22).substr(0, 12), std::string(12, '\xC4'));  // the separator stays
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

TEST_F(PanelTest, ExactlyAPanelFullAndOneMore) {
  Open(NumberedArchive(19));
  EXPECT_EQ(Cells(0, 21, 9), "F0018.TXT");
  EXPECT_EQ(Cells(75, 0, 4), "100%");
  ScreenClose();
  CloseArchive();
  Machine(platform::TestMachine{});
  Open(NumberedArchive(20));
  EXPECT_EQ(Cells(75, 0, 4), " 95%");
  Press(key::kPgDn);
  Pump();
  EXPECT_EQ(Cells(75, 0, 4), "100%");
  EXPECT_EQ(Cells(0, 21, 9), "F0019.TXT");
}

TEST_F(PanelTest, LetterOfTheCursorMemberAloneDoesNothing) {
  Open(ArchiveBuilder().Stored("1ST", "x").Stored("ALPHA", "x").Stored("KILO", "x").Build());
  Press(key::kDown);
  Press(key::kDown);
  Type("k");
  Pump();
  EXPECT_EQ(g_panel.cursor, 2);
  Type("1");  // a digit is looked for as it is, not with bit 5 cleared
  Pump();
  EXPECT_EQ(g_panel.cursor, 0);
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

// A 132-column screen: every extra column goes to the name column, which shows the stored
// name's file-name part in full (cut with a mark only when even that is too narrow); the
// other columns keep their format and move right; the header, separator, totals, top line
// and key bar follow the width; Ctrl+N shows the stored paths.
using platform::test::MouseButtons;
using platform::test::MouseTo;

class WidePanelTest : public ViewerFixture {
 protected:
  void SetUp() override {
    platform::TestMachine machine;
    machine.screen_columns = 132;
    machine.screen_rows = 40;
    Machine(machine, true);
  }
  static std::string Tail(const std::string& row) { return row.substr(64); }
};

TEST_F(WidePanelTest, TheNameColumnTakesTheExtraColumns) {
  const std::string long_name(70, 'n');
  Open(ArchiveBuilder()
           .MainDate(PackDosDateTime(1999, 12, 31, 23, 59, 58))
           .Stored("archive\\archive_reader_test.cpp", "x")
           .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
           .Stored("viewer\\" + long_name + ".cpp", "yy")
           .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
           .Build());
  ASSERT_EQ(g_screen.columns, 132);
  EXPECT_EQ(Row(1), std::string("  Filename  ") + std::string(52, ' ') +
                        std::string(kHeaderRow).substr(12));
  // The stored name's file-name part whole, then the 80-column line's columns exactly.
  const std::string tail =
      "          1          1 1.000 01-02-03 04:05:06 8CDC1683 A--W  B+0   ";
  std::string first = "archive_reader_test.cpp";
  first.resize(64, ' ');
  EXPECT_EQ(Row(3), first + tail.substr(0, 68));
  // Too long even for 64 columns: cut, with a mark at the end.
  EXPECT_EQ(Row(4).substr(0, 64), std::string(63, 'n') + "\xAF");
  EXPECT_EQ(Tail(Row(4)).substr(0, 11), "          2");
  // Separator gaps, totals and the top line's fields moved right by the 52 extra columns.
  const std::string separator = Row(37);
  for (int gap : {12, 23, 34, 40, 58, 67, 72}) EXPECT_EQ(separator[size_t(gap + 52)], ' ') << gap;
  EXPECT_EQ(separator[12], '\xC4');
  EXPECT_EQ(Row(38).substr(0, 12), "   2 file(s)");
  EXPECT_EQ(Row(38).substr(64, 29), "          3          3 1.000 ");
  EXPECT_EQ(Row(38).substr(93, 17), "99-12-31 23:59:58");
  EXPECT_EQ(Cells(90, 0, 42), "Selected          0 B in     0 files 100% ");
  // The key bar: ten slots of 13 or 14 columns.
  const std::string keys = Row(39);
  EXPECT_EQ(keys.substr(0, 5), "1Help");
  EXPECT_EQ(keys.substr(13, 5), "2Next");
  EXPECT_EQ(keys.substr(118, 6), "10Quit");
  EXPECT_EQ(keys.size(), 132u);

  // Ctrl+N: the stored path, its start cut when too long; Ctrl+N again: back.
  Press(key::kCtrlN);
  Pump();
  EXPECT_EQ(Row(3).substr(0, 32), "archive\\archive_reader_test.cpp ");
  EXPECT_EQ(Row(4).substr(0, 64), "\xAE" + std::string(59, 'n') + ".cpp");
  EXPECT_EQ(Row(3).substr(64), tail.substr(0, 68));
  Press(key::kCtrlN);
  Pump();
  EXPECT_EQ(Row(3), first + tail.substr(0, 68));
}

// Boxes are centred with their inside unchanged, and the mouse reaches their buttons at the
// same offset; a click on a member row still moves the cursor there; a resize to 80 columns
// shows the 80-column line again, and back.
TEST_F(WidePanelTest, BoxesAreCentredAndTheMouseFollowsAndResizesRedraw) {
  Open(NumberedArchive(30));
  Press(key::kGrayPlus);
  std::string frame;
  platform::test::SetIdleHook([&] {
    platform::test::SetIdleHook(nullptr);
    frame = Row(6);
    Type("f001*.*");
    Press(key::kEnter);
  });
  Pump();
  const size_t left = frame.find('\xC9'), right = frame.find('\xBB');
  ASSERT_NE(left, std::string::npos) << frame;
  EXPECT_EQ(frame.find(" Select "), left + 6);
  EXPECT_LE(std::abs(int(left) - int(131 - right)), 1) << left << " " << right;
  EXPECT_EQ(g_panel.selection_count, 10);
  // A click into the editor's field places the insertion point there: the mouse reaches the
  // box at the same offset as its drawing.
  Press(key::kGrayPlus);
  platform::test::SetIdleHook([&] {
    platform::test::SetIdleHook(nullptr);
    const size_t field = Row(8).find("f001*.*");
    ASSERT_NE(field, std::string::npos) << Row(8);
    MouseTo(int(field) + 4, 8);
    MouseButtons(1);
    MouseButtons(0);
    Type("0");
    Press(key::kEnter);
  });
  Pump();
  EXPECT_EQ(g_selection_mask, "f0010*.*");

  // A click on row 8 moves the cursor to member 5, wherever in the wide row.
  MouseTo(100, 8);
  MouseButtons(1);
  MouseButtons(0);
  Pump();
  EXPECT_EQ(g_panel.cursor, 5);
  // The key bar's slots: a click in the tenth quits.
  platform::test::ResizeScreen(80, 25);
  platform::test::Wait(1);
  Pump();
  EXPECT_EQ(Row(3), FormatMemberLine(*RecordAddress(0)));
  EXPECT_EQ(Row(24).substr(0, 5), "1Help");
  platform::test::ResizeScreen(132, 40);
  platform::test::Wait(1);
  Pump();
  EXPECT_EQ(Row(3).substr(0, 12), "F0000.TXT   ");
  EXPECT_EQ(Row(3).substr(64), FormatMemberLine(*RecordAddress(0)).substr(12));
  MouseTo(125, 39);
  MouseButtons(1);
  MouseButtons(0);
  EXPECT_TRUE(Pump());
}

}  // namespace
}  // namespace kez::testing
