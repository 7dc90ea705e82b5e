// The main loop on the test console: leaving with the screen given back, the volumes, the
// sort dialog, the mouse in the panel, and every reading error after the screen is up.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/format.h"
#include "archive/sort.h"
#include "platform/paths.h"
#include "platform/real_memory.h"
#include "platform/test_console.h"
#include "platform/video.h"
#include "viewer/tests/viewer_fixture.h"
#include "viewer/ui/panel.h"
#include "viewer/ui/screen_dialogs.h"

namespace kez::testing {
namespace {

using platform::test::MouseButtons;
using platform::test::MouseTo;

class MainLoopTest : public ViewerFixture {
 protected:
  std::string ScreenText() {
    std::string all;
    for (int r = 0; r <= g_screen.last_row; ++r) all += Row(r) + "\n";
    return all;
  }
};

TEST_F(MainLoopTest, EscAndF10LeaveWithTheScreenGivenBack) {
  for (uint16_t leave : {key::kEsc, key::F(10)}) {
    Machine(platform::TestMachine{});
    // The user's screen before the viewer starts.
    uint8_t* video = realmem::At(bios::kColourVideoSegment, 0);
    for (int i = 0; i < 80 * 25; ++i) {
      video[i * 2] = uint8_t('a' + i % 26);
      video[i * 2 + 1] = uint8_t(i % 127 + 1);
    }
    bios::SetCursor(0, 7, 9);
    const std::string before = ScreenText();
    g_start_options.archive_name = Put(NumberedArchive(3));
    // Keys typed while the archive is read would go to the reading's progress box.
    WhenWaiting([leave] {
      Press(key::kDown);
      Press(leave);
    });
    MainLoop();
    EXPECT_EQ(ScreenText(), before);
    EXPECT_EQ(AttrAt(5, 5), uint8_t((5 * 80 + 5) % 127 + 1));
    uint8_t row = 0, column = 0;
    bios::GetCursor(0, &row, &column);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 9);
    EXPECT_FALSE(g_screen.open);
    EXPECT_EQ(g_archive.stream, dos::kNoHandle);
  }
}

TEST_F(MainLoopTest, NextOnK99AndPrevOnK01) {
  const ArchiveImage a = ArchiveBuilder().MainFlags(kFlagVolume).Stored("ONE.TXT", "1").Build();
  const ArchiveImage b = ArchiveBuilder().MainFlags(kFlagVolume).Stored("TWO.TXT", "2").Build();
  Put(b, "DATA.K00");
  Put(b, "DATA.KEZ");
  Open(a, "DATA.K99");
  Press(key::F(2));
  std::string field;
  WhenWaiting([&] {
    field = Cells(5, 8, 68);
    Press(key::kEnter);
  });
  Pump();
  EXPECT_EQ(field.substr(0, 11), "C:\\DATA.K00");
  EXPECT_EQ(g_archive.name, "C:\\DATA.K00");
  EXPECT_EQ(Cells(0, 3, 7), "TWO.TXT");
  EXPECT_EQ(Row(0).substr(0, 20), "KEZ View C:\\DATA.K00");

  ScreenClose();
  CloseArchive();
  Machine(platform::TestMachine{});
  Open(a, "DATA.K01");
  Press(key::ShiftF(2));
  WhenWaiting([&] {
    field = Cells(5, 8, 68);
    Press(key::kEnter);
  });
  Pump();
  EXPECT_EQ(field.substr(0, 11), "C:\\DATA.KEZ");
  EXPECT_EQ(g_archive.name, "C:\\DATA.KEZ");
  // Esc in the editor reopens the archive being viewed.
  Press(key::F(2));
  Press(key::kEsc);
  Pump();
  EXPECT_EQ(g_archive.name, "C:\\DATA.KEZ");
  EXPECT_NE(g_archive.stream, dos::kNoHandle);
  EXPECT_EQ(Cells(0, 3, 7), "TWO.TXT");
}

// A name with characters the code page has no form for (held by the layer) steps to the
// next volume and is read again whole.
TEST_F(MainLoopTest, NextAndRereadKeepAHostNameOutsideTheCodePage) {
  const ArchiveImage a = ArchiveBuilder().MainFlags(kFlagVolume).Stored("ONE.TXT", "1").Build();
  const ArchiveImage b = ArchiveBuilder().MainFlags(kFlagVolume).Stored("TWO.TXT", "2").Build();
  dir_.Write("\u017Dlu\u0165.KEZ", a.span());
  dir_.Write("\u017Dlu\u0165.K01", b.span());
  const std::optional<std::string> held = paths::FromHost(dir_.Host("\u017Dlu\u0165.KEZ"));
  ASSERT_TRUE(held);
  g_start_options.archive_name = *held;
  StartupReading();
  EXPECT_EQ(Cells(0, 3, 7), "ONE.TXT");
  Press(key::F(2));
  WhenWaiting([&] { Press(key::kEnter); });
  Pump();
  EXPECT_EQ(Cells(0, 3, 7), "TWO.TXT");
  EXPECT_EQ(paths::ToHost(g_archive.name), dir_.Host("\u017Dlu\u0165.K01"));
  // Esc in the editor reads the same volume again.
  Press(key::ShiftF(2));
  Press(key::kEsc);
  Pump();
  EXPECT_EQ(Cells(0, 3, 7), "TWO.TXT");
}

TEST_F(MainLoopTest, ReadNewArchiveTakesAHostPathAndKeepsALongNameWhole) {
  const std::string deep = std::string(40, 'd') + "/" + std::string(40, 'e');
  dir_.Write(deep + "/arc.kez", ArchiveBuilder().Stored("DEEP.TXT", "x").Build().span());
  Open(NumberedArchive(3));
  Press(key::F(2));
  WhenWaiting([&] {
    Type(dir_.Host(deep + "/arc"));
    Press(key::kEnter);
  });
  Pump();
  EXPECT_EQ(Cells(0, 3, 8), "DEEP.TXT");
  EXPECT_GT(g_archive.name.size(), 80u);
  // The title shortens the whole path to drive, "\...\" and the name.
  EXPECT_EQ(Row(0).substr(0, 21), "KEZ View C:\\...\\ARC.K");
}

TEST_F(MainLoopTest, SortDialog) {
  Open(NumberedArchive(12));
  Press(key::ShiftF(9));
  std::string label;
  uint8_t highlight = 0, plain = 0;
  WhenWaiting([&] {
    label = Cells(28, 7, 24);
    highlight = AttrAt(28, 7);
    plain = AttrAt(28, 8);
    Press(key::kDown);
    Press(key::kEnter);
  });
  Pump();
  EXPECT_EQ(label, "   Name      A \x1A Z      ");
  EXPECT_EQ(highlight, 0x0F);
  EXPECT_EQ(plain, 0x5F);
  EXPECT_EQ(g_sort.current_order, 2);
  EXPECT_EQ(Cells(0, 3, 9), "F0011.TXT");
  EXPECT_EQ(g_panel.cursor, 0);
  // Moving the highlight and leaving with Esc keeps order and panel.
  Press(key::ShiftF(9));
  Press(key::kEnd);
  Press(key::kEsc);
  Pump();
  EXPECT_EQ(g_sort.current_order, 2);
  EXPECT_EQ(Cells(0, 3, 9), "F0011.TXT");
  // The mouse: a press on a line highlights it, a right click sorts by it.
  ScreenClose();
  CloseArchive();
  Machine(platform::TestMachine{}, true);
  Open(NumberedArchive(12));
  Press(key::ShiftF(9));
  MouseTo(40, 8);   // "Name Z -> A"
  MouseButtons(2);
  MouseButtons(0);
  Pump();
  EXPECT_EQ(g_sort.current_order, 2);
  EXPECT_EQ(Cells(0, 3, 9), "F0011.TXT");
}

TEST_F(MainLoopTest, MouseInThePanel) {
  Machine(platform::TestMachine{}, true);
  Open(NumberedArchive(40));
  // A left click on a member row moves the cursor there.
  MouseTo(5, 8);
  MouseButtons(1);
  MouseButtons(0);
  Pump();
  EXPECT_EQ(g_panel.cursor, 5);
  // A right drag paints the rows it passes.
  MouseTo(5, 10);
  MouseButtons(2);
  MouseTo(5, 11);
  MouseTo(5, 12);
  MouseButtons(0);
  Pump();
  EXPECT_EQ(g_panel.selection_count, 3);
  EXPECT_EQ(g_panel.cursor, 9);
  // Holding the left button on the separator scrolls down until it is released.
  MouseTo(5, 22);
  MouseButtons(1);
  platform::test::Wait(5);
  MouseButtons(0);
  Pump();
  EXPECT_GT(g_panel.first, 0);
  EXPECT_EQ(g_panel.cursor, g_panel.first + PanelRows() - 1);
  // A right click on the key bar is the Shift command: Shift+F9 opens the sort dialog.
  MouseTo(66, 24);
  MouseButtons(2);
  MouseButtons(0);
  Press(key::kEsc);
  Pump();
  EXPECT_EQ(g_panel.cursor, 0);
  // A left click on "Quit" of the key bar ends the loop.
  MouseTo(75, 24);
  MouseButtons(1);
  MouseButtons(0);
  EXPECT_TRUE(Pump());
}

// With /8 on a taller terminal the rows below the screen are no key bar: a click there does
// nothing, where the driver used to put it on the last row and the viewer quit. A click on
// the screen's own key bar still quits, and a drag that leaves the screen stays on its edge.
TEST_F(MainLoopTest, ClicksBelowTheScreenTheViewerUsesAreNotDelivered) {
  platform::TestMachine machine;
  machine.screen_rows = 40;
  Machine(machine, true);
  g_start_options.fixed_25_lines = true;
  Open(NumberedArchive(40));
  for (int row : {25, 30, 39}) {
    SCOPED_TRACE(row);
    MouseTo(75, row);
    MouseButtons(1);
    MouseButtons(0);
    EXPECT_FALSE(Pump());
  }
  // Pressed on a member row and moved below the screen: the drag goes on at the edge.
  MouseTo(5, 8);
  MouseButtons(1);
  MouseTo(5, 35);
  platform::test::Wait(3);
  MouseButtons(0);
  EXPECT_FALSE(Pump());
  EXPECT_GT(g_panel.first, 0);
  MouseTo(75, 24);
  MouseButtons(1);
  MouseButtons(0);
  EXPECT_TRUE(Pump());
}

// Every reading error once the screen is up is a box; " Quit" there ends with exit code 2
// and "Reread" reads another archive.
TEST_F(MainLoopTest, ReadingErrorsAreBoxes) {
  const ArchiveImage good = NumberedArchive(3);
  ArchiveImage no_files = ArchiveBuilder().Build();
  struct Case {
    const char* name;
    ArchiveImage image;
    const char* first_line;
    const char* second_line;
  };
  const Case cases[] = {
      {"BADID", ArchiveImage(good).Set8(good.members[1].header, 0x00),
       "There is one bad file header in archive", "Quit or read a new one?"},
      {"BADSIZE", ArchiveImage(good).Set16(good.members[1].header + 2, 2601),
       "There is one bad file header in archive", "Quit or read a new one?"},
      {"BADCRC", ArchiveImage(good).Set8(good.members[2].basic + 9, 0x55),
       "Archive contains crippled file headers", "Quit or read a new one?"},
      {"EMPTY", no_files, "There are no files in archive",
       "Quit the program or read a new archive?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine(platform::TestMachine{});
    Put(NumberedArchive(2, "G"), "GOOD.KEZ");
    g_start_options.archive_name = Put(c.image, std::string(c.name) + ".KEZ");
    std::string text;
    WhenWaiting([&] {
      text = ScreenText();
      Press(key::kEsc);  // "Reread" in every one of these boxes
      Type("good");
      Press(key::kEnter);
    });
    StartupReading();
    EXPECT_NE(text.find(c.first_line), std::string::npos) << text;
    EXPECT_NE(text.find(c.second_line), std::string::npos) << text;
    EXPECT_NE(text.find("Quit  Reread"), std::string::npos) << text;
    EXPECT_EQ(g_archive.name, "GOOD.KEZ");
    EXPECT_EQ(Cells(0, 3, 9), "G0000.TXT");
    ScreenClose();
    CloseArchive();
  }
}

TEST_F(MainLoopTest, QuitInAReadingErrorEndsWithCode2) {
  const ArchiveImage good = NumberedArchive(3);
  g_start_options.archive_name = Put(ArchiveImage(good).Set8(good.members[1].header, 0x00));
  EXPECT_EXIT(
      {
        WhenWaiting([] { Press(key::kEnter); });  // " Quit" has the focus
        StartupReading();
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(MainLoopTest, TruncatedArchiveEndsInTheReadErrorPrompt) {
  const ArchiveImage good = NumberedArchive(3);
  g_start_options.archive_name = Put(ArchiveImage(good).Truncate(good.members[2].basic + 10));
  EXPECT_EXIT(
      {
        std::string text;
        WhenWaiting([&] {
          text = ScreenText();
          if (text.find("Cannot read from the archive, Retry or Quit?") == std::string::npos)
            std::_Exit(9);
          Press(key::kRight);  // " Quit"
          Press(key::kEnter);
        });
        StartupReading();
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(MainLoopTest, CancelDuringReadingAndContinue) {
  g_start_options.archive_name = Put(NumberedArchive(60));
  Press(key::kEsc);  // the progress box's "Cancel"
  std::string text;
  WhenWaiting([&] {
    text = ScreenText();
    Press(key::kEnter);  // "Contin"
  });
  StartupReading();
  EXPECT_NE(text.find("Canceled during reading, continue or quit the program?"),
            std::string::npos)
      << text;
  EXPECT_EQ(g_archive.member_count, 60);
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

class MouseGestureTest : public MainLoopTest {
 protected:
  void SetUp() override { Machine(platform::TestMachine{}, true); }
  // The cell under the pointer shows this character while the pointer has that shape.
  static uint8_t PointerCharacter(int column, int row) { return uint8_t(Row(row)[size_t(column)]); }
};

TEST_F(MouseGestureTest, BothButtonsStopTheDragUntilBothAreUp) {
  Open(NumberedArchive(60));
  MouseTo(5, 22);   // the separator: scroll down while held
  MouseButtons(1);
  MouseButtons(3);  // the right button too: the scrolling stops, the pointer is an "x"
  Pump();
  const uint16_t stopped_at = g_panel.cursor;
  EXPECT_GT(stopped_at, 0);
  EXPECT_EQ(PointerCharacter(5, 22), 'x');
  MouseTo(5, 8);    // ignored while a button is down
  Press(key::kDown);  // keys still work
  Pump();
  EXPECT_EQ(g_panel.cursor, stopped_at + 1);
  MouseButtons(1);
  MouseButtons(0);
  Pump();
  EXPECT_EQ(g_panel.cursor, stopped_at + 1);
  EXPECT_NE(PointerCharacter(5, 8), 'x');
}

TEST_F(MouseGestureTest, ShiftClickOnTheKeyBarAndDoubleClickInTheSortList) {
  Open(NumberedArchive(12));
  // A left click on key 9 with Shift held is Shift+F9: the sort dialog, where a double
  // click on a line sorts by it.
  platform::test::SetShift(0x01);
  MouseTo(66, 24);
  MouseButtons(1);
  MouseButtons(0);
  platform::test::SetShift(0);
  MouseTo(40, 8);
  MouseButtons(1);
  MouseButtons(0);
  MouseButtons(1);
  MouseButtons(0);
  Pump();
  EXPECT_EQ(g_sort.current_order, 2);
  EXPECT_EQ(Cells(0, 3, 9), "F0011.TXT");
  EXPECT_EQ(g_dialog.mode, kModeNone);
}

TEST_F(MouseGestureTest, CtrlBreakWhileABoxWaitsDropsWhatWasPending) {
  Open(NumberedArchive(3));
  const std::string_view lines[] = {"Question?"};
  static constexpr std::string_view kButtons[] = {" Yes", "  No"};
  int answer = 0;
  WhenWaiting([] {
    // Enter is queued as the box's answer, but Ctrl-Break throws it away before the box
    // takes it; the box goes on waiting and takes the next answer.
    PushEvent(kEventDialogEnd, 1);
    platform::test::CtrlBreak();
    Press(key::kRight);
    Press(key::kEnter);
  });
  answer = MessageBox(5, "Q", lines, kButtons, 1, 1);
  EXPECT_EQ(answer, 2);
}

TEST_F(MainLoopTest, KeysWithoutACommandDoNothing) {
  Open(NumberedArchive(3));
  const std::string before = ScreenText();
  for (uint16_t k : {key::ShiftF(5), key::ShiftF(8), key::ShiftF(10), key::kEnter}) Press(k);
  EXPECT_FALSE(Pump());
  EXPECT_EQ(ScreenText(), before);
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

TEST_F(MainLoopTest, ReadNewArchiveErrorsAskAgain) {
  Put(NumberedArchive(2, "G"), "GOOD.KEZ");
  dir_.Write("TEXT.KEZ", "no archive in here");
  Open(NumberedArchive(3));
  std::vector<std::string> seen;
  auto look = [&] { seen.push_back(ScreenText()); };
  Press(key::F(2));
  WhenWaiting([&] {
    Type("missing");
    Press(key::kEnter);
    WhenWaiting([&] {
      look();            // "Error - Cannot open archive"
      Press(key::kEsc);  // "Reread"
      Type("text");
      Press(key::kEnter);
      WhenWaiting([&] {
        look();            // "File is not an KEZ archive!"
        Press(key::kEsc);  // "Reread"
        Type("good");
        Press(key::kEnter);
      });
    });
  });
  Pump();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("Error - Cannot open archive"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("Read a new one ( possibly reread the old one ) or quit the program?"),
            std::string::npos);
  EXPECT_NE(seen[1].find("File is not an KEZ archive!"), std::string::npos) << seen[1];
  EXPECT_EQ(g_archive.name, "GOOD.KEZ");
  EXPECT_EQ(Cells(0, 3, 9), "G0000.TXT");
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

class PacedBatchTest : public MainLoopTest {};

// A batch draws its boxes at the pace of the screen's frames: within a tick a progress box
// closed and opened again stays, and the panel redraw waits; what the user is shown is still
// whole: a question stands on the panel alone, a new tick shows the member of the moment, and
// the end shows the panel without a box.
TEST_F(PacedBatchTest, BoxesWithinATickStayAndEveryOtherBoxAndTheEndDrawWhatWaits) {
  Open(NumberedArchive(40));
  const std::string panel = ScreenText();
  ScreenDialogs& d = TheScreenDialogs();
  auto member = [&](const std::string& name) {
    const std::string_view lines[] = {"        Testing         ", name};
    d.ProgressBox(4, "Testing", lines, 1, 0);
    d.ProgressUpdate(1, 1);
    d.ProgressClose();
    TheScreenPanel().Redraw();
  };
  BeginPacedDrawing();
  member("PART1.BIN");
  EXPECT_NE(ScreenText().find("PART1.BIN"), std::string::npos);
  EXPECT_NE(ScreenText().find("Testing"), std::string::npos) << "the box stands within the tick";
  member("PART2.BIN");
  EXPECT_EQ(ScreenText().find("PART2.BIN"), std::string::npos) << "not drawn again";
  platform::test::StepTicks(1);
  member("PART3.BIN");
  EXPECT_NE(ScreenText().find("PART3.BIN"), std::string::npos) << "a new tick draws the box";
  std::string asked;
  WhenWaiting([&] {
    asked = ScreenText();
    Press(key::kEnter);
  });
  const std::string_view lines[] = {"CRC Error in file", "PART4.BIN"};
  const std::string_view buttons[] = {" Skip", "Cancel"};
  d.MessageBox(5, "CRC Error", lines, buttons, 2, 1);
  EXPECT_NE(asked.find("CRC Error in file"), std::string::npos) << asked;
  // Beside the question the panel shows as it was: nothing of the progress box is left.
  for (int row = 3; row < 13; ++row) {
    const auto line = [&](const std::string& screen) {
      size_t at = 0;
      for (int r = 0; r < row; ++r) at = screen.find('\n', at) + 1;
      return screen.substr(at + 54, 26);  // right of the question and its shadow
    };
    EXPECT_EQ(line(asked), line(panel)) << row;
  }
  member("PART5.BIN");
  EndPacedDrawing();
  EXPECT_EQ(ScreenText(), panel);
}

}  // namespace
}  // namespace kez::testing
