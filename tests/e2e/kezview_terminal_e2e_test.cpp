// The built KEZVIEW.EXE in a pseudo-terminal, as a user runs it: the panel appears, keys
// move the cursor, F10 ends it with the terminal's modes as they were; a signal, a suspend
// and a " Quit" in a reading error give the terminal back too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using testing::ArchiveBuilder;
using testing::ArchiveImage;
using testing::PtySession;

constexpr char kDown[] = "\x1b[B";
constexpr char kF10[] = "\x1b[21~";

ArchiveImage ThreeMembers() {
  return ArchiveBuilder()
      .Stored("ALPHA.TXT", "a")
      .Stored("BETA.TXT", "bb")
      .Stored("GAMMA.TXT", "ccc")
      .Build();
}

bool IsCyan(int colour) {
  return colour == 6 || colour == 3 || colour == (testing::TerminalScreen::kRgb | 0x00AAAA);
}

class KezviewTerminal : public ::testing::Test {
 protected:
  bool Start(const std::string& archive, int columns = 80, int rows = 25,
             std::vector<std::string> add = {}) {
    testing::PtyOptions options;
    options.columns = columns;
    options.rows = rows;
    options.directory = dir_.path();
    options.unset = {"DEDID", "KEZ_WIDTH", "KEZ_MOUSE", "NO_COLOR"};
    options.add = std::move(add);
    return session_.Start(testing::BuiltProgram("KEZVIEW.EXE"), {archive}, options);
  }
  int CursorRow() {
    const auto& s = session_.screen();
    for (int row = 3; row < s.rows() - 3; ++row)
      if (IsCyan(s.At(1, row).background)) return row;  // the cursor line of Color 1
    return -1;
  }
  testing::ScratchDir dir_;
  PtySession session_;
};

TEST_F(KezviewTerminal, PanelKeysAndF10) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  ASSERT_TRUE(Start("abc"));
  ASSERT_TRUE(session_.WaitForText("ALPHA.TXT")) << session_.screen().Dump();
  EXPECT_TRUE(session_.WaitForText("1Help"));
  EXPECT_TRUE(session_.screen().alternate_screen());
  EXPECT_TRUE(session_.screen().Find("KEZ View ABC.KEZ"));
  EXPECT_TRUE(session_.screen().Find("\u2500\u2500\u2500\u2500"));  // the separator's frame
  EXPECT_TRUE(session_.WaitFor([this](const auto&) { return CursorRow() == 3; }, 2000));
  session_.Send(kDown);
  EXPECT_TRUE(session_.WaitFor([this](const auto&) { return CursorRow() == 4; }, 2000))
      << session_.screen().Dump();
  session_.Send(kF10);
  EXPECT_EQ(session_.Wait(), 0);
  EXPECT_EQ(session_.ModeProblems(), "");
}

TEST_F(KezviewTerminal, SignalsGiveTheTerminalBack) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    PtySession session;
    testing::PtyOptions options;
    options.directory = dir_.path();
    options.unset = {"DEDID"};
    ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"abc"}, options));
    ASSERT_TRUE(session.WaitForText("ALPHA.TXT"));
    session.Signal(number);
    EXPECT_EQ(session.Wait(), 128 + number);
    EXPECT_EQ(session.ModeProblems(), "");
  }
}

TEST_F(KezviewTerminal, SuspendAndResizeRedraw) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  ASSERT_TRUE(Start("abc"));
  ASSERT_TRUE(session_.WaitForText("ALPHA.TXT"));
  session_.Send("\x1a");  // Ctrl-Z gives the terminal back and stops
  ASSERT_TRUE(session_.WaitStopped());
  session_.Pump(200);  // what it wrote before it stopped
  EXPECT_EQ(session_.ModeProblems(), "");
  session_.Continue();
  EXPECT_TRUE(session_.WaitFor(
      [](const testing::TerminalScreen& s) { return s.alternate_screen() && s.Find("ALPHA.TXT"); },
      3000));
  // A taller terminal: the panel grows and the key bar moves to the last row.
  session_.Resize(80, 30);
  EXPECT_TRUE(session_.WaitFor(
      [](const testing::TerminalScreen& s) { return s.Row(29).rfind("1Help", 0) == 0; }, 3000))
      << session_.screen().Dump();
  session_.Send(kF10);
  EXPECT_EQ(session_.Wait(), 0);
  EXPECT_EQ(session_.ModeProblems(), "");
}

TEST_F(KezviewTerminal, QuitInAReadingErrorEndsWithCode2) {
  const ArchiveImage good = ThreeMembers();
  dir_.Write("BAD.KEZ", ArchiveImage(good).Set8(good.members[1].header, 0).span());
  ASSERT_TRUE(Start("bad"));
  ASSERT_TRUE(session_.WaitForText("There is one bad file header in archive"))
      << session_.screen().Dump();
  session_.Send("\r");  // " Quit" has the focus
  EXPECT_EQ(session_.Wait(), 2);
  EXPECT_EQ(session_.ModeProblems(), "");
}

// A bracketed paste into the melt editor arrives whole, and its line end does not press
// Enter: the member lands in the directory of the 200 pasted characters.
TEST_F(KezviewTerminal, PasteArrivesWholeInTheMeltEditor) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  std::string name = "paste";
  while (name.size() < 200) name += char('a' + name.size() % 26);
  ASSERT_EQ(mkdir(dir_.Host(name).c_str(), 0755), 0);
  ASSERT_TRUE(Start("abc"));
  ASSERT_TRUE(session_.WaitForText("ALPHA.TXT")) << session_.screen().Dump();
  session_.Send(testing::terminal_keys::Function(7));
  ASSERT_TRUE(session_.WaitForText("Melt to")) << session_.screen().Dump();
  session_.Send("\x1b[200~" + name + "\r\n\x1b[201~");
  // The field shows the end of what it holds.
  ASSERT_TRUE(session_.WaitForText(name.substr(name.size() - 40))) << session_.screen().Dump();
  EXPECT_TRUE(session_.screen().Find("Melt to"));
  session_.Send("\r");
  ASSERT_TRUE(session_.WaitFor([&](const auto&) { return dir_.Exists(name + "/ALPHA.TXT"); }, 5000))
      << session_.screen().Dump();
  session_.Send(kF10);
  EXPECT_EQ(session_.Wait(), 0);
  EXPECT_EQ(session_.ModeProblems(), "");
}

// 600 cursor keys sent at once are more than a keyboard holds: the viewer takes the
// type-ahead's worth, drops the rest, and F10 after them ends it at once.
TEST_F(KezviewTerminal, QueuedKeysAreBoundedAndF10EndsAtOnce) {
  ArchiveBuilder builder;
  char member[16];
  for (int i = 0; i < 700; ++i) {
    std::snprintf(member, sizeof member, "M%04d.TXT", i);
    builder.Stored(member, "x");
  }
  dir_.Write("MANY.KEZ", builder.Build().span());
  ASSERT_TRUE(Start("many"));
  ASSERT_TRUE(session_.WaitForText("M0000.TXT")) << session_.screen().Dump();
  std::string keys;
  for (int i = 0; i < 600; ++i) keys += kDown;
  session_.Send(keys);
  // The cursor's member once the keys that were kept are done.
  auto cursor_member = [this]() {
    int row = CursorRow();
    if (row < 0) return -1;
    size_t at = session_.screen().Row(row).find('M');
    return at == std::string::npos ? -1 : std::atoi(session_.screen().Row(row).c_str() + at + 1);
  };
  int last = -1;
  for (int quiet = 0; quiet < 3;) {
    session_.Pump(150);
    int now = cursor_member();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  EXPECT_GE(last, 32) << session_.screen().Dump();
  EXPECT_LT(last, 600) << session_.screen().Dump();
  session_.Send(kF10);
  EXPECT_EQ(session_.Wait(), 0);
  EXPECT_EQ(session_.ModeProblems(), "");
}

// Shift held with a click (the report says so) is a held Shift: the key bar's Shift set, and
// a left click on "Order" sorts. A click right of the 80 columns of a wider terminal is not
// delivered (the classic width asked for): at column 96 of the last row it would otherwise
// quit.
TEST_F(KezviewTerminal, ShiftWithAClickAndClicksBesideTheScreen) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  ASSERT_TRUE(Start("abc", 100, 25, {"KEZ_WIDTH=80"}));
  ASSERT_TRUE(session_.WaitForText("1Help"));
  namespace keys = testing::terminal_keys;
  session_.Send(keys::MouseRelease(95, 24, 0).insert(0, keys::MousePress(95, 24, 0)));
  session_.Pump(300);
  EXPECT_TRUE(session_.screen().Find("ALPHA.TXT"));
  std::string shifted = "\x1b[<4;67;25M";  // Shift with a left press on key 9
  session_.Send(shifted);
  EXPECT_TRUE(session_.WaitForText("1Info", 2000)) << session_.screen().Dump();
  session_.Send("\x1b[<4;67;25m");
  EXPECT_TRUE(session_.WaitForText("Sort viewed files by", 2000)) << session_.screen().Dump();
  session_.Send(keys::kEsc);
  session_.Pump(200);
  session_.Send(kF10);
  EXPECT_EQ(session_.Wait(), 0);
}

// The conventions of the environment: NO_COLOR gives the B&W scheme in the terminal's own
// plain, bold and reverse text, COLORTERM 24-bit colours, KEZ_MOUSE=off no mouse reports.
TEST_F(KezviewTerminal, ColourAndMouseSettingsOfTheEnvironment) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  struct Case {
    std::vector<std::string> add;
    bool plain, true_colour, mouse;
  };
  const Case cases[] = {
      {{}, false, false, true},
      {{"NO_COLOR=1"}, true, false, true},
      {{"COLORTERM=truecolor"}, false, true, true},
      {{"COLORTERM=truecolor", "KEZ_COLORS=16"}, false, false, true},
      {{"KEZ_MOUSE=off"}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add.empty() ? "" : c.add.front());
    testing::PtyOptions options;
    options.directory = dir_.path();
    options.unset = {"DEDID", "NO_COLOR", "COLORTERM", "KEZ_COLORS", "KEZ_MOUSE"};
    options.add = c.add;
    PtySession session;
    ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"abc"}, options));
    ASSERT_TRUE(session.WaitForText("ALPHA.TXT"));
    ASSERT_TRUE(session.WaitForText("1Help"));
    const auto& cursor = session.screen().At(1, 3);
    const auto& line = session.screen().At(1, 4);
    if (c.plain) {
      EXPECT_TRUE(cursor.reverse);   // 70h
      EXPECT_FALSE(line.reverse);    // 07h
      int coloured = 0;  // no cell has a colour of its own
      for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
          coloured += session.screen().At(column, row).foreground != -1 ||
                      session.screen().At(column, row).background != -1;
      EXPECT_EQ(coloured, 0);
    } else {
      EXPECT_TRUE(IsCyan(cursor.background));
    }
    EXPECT_EQ(session.output().find(";2;") != std::string::npos, c.true_colour);
    EXPECT_EQ(session.output().find("\x1b[?1000h") != std::string::npos, c.mouse);
    session.Send(kF10);
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(session.ModeProblems(), "");
  }
}

// A terminal that cannot show the screen is told what it lacks, on standard error.
TEST_F(KezviewTerminal, TerminalTooSmallOrDumbIsRefusedWithWhatItNeeds) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  struct Case {
    int columns, rows;
    const char* term;
    const char* message;
  };
  const Case cases[] = {
      {79, 30, "xterm", "KEZVIEW needs a terminal of at least 80 x 25; this one is 79 x 30"},
      {80, 24, "xterm", "KEZVIEW needs a terminal of at least 80 x 25; this one is 80 x 24"},
      {100, 40, "dumb",
       "KEZVIEW needs a terminal of at least 80 x 25 that can move its cursor; this one "
       "(TERM=dumb) cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::PtyOptions options;
    options.columns = c.columns;
    options.rows = c.rows;
    options.directory = dir_.path();
    options.unset = {"DEDID"};
    options.add = {std::string("TERM=") + c.term};
    PtySession session;
    ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"abc"}, options));
    EXPECT_EQ(session.Wait(), 1);
    EXPECT_NE(session.output().find(c.message), std::string::npos) << session.output();
    EXPECT_EQ(session.output().find("Bad Video Mode"), std::string::npos);
    EXPECT_EQ(session.ModeProblems(), "");
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// At 132 x 40 the long names of members in folders show whole and Ctrl+N shows their paths,
// the other columns as on 80 columns; a box is centred; a click on a row moves the cursor
// there; at 80 x 25 the 80-column line comes back exactly, and a resize to 132 widens again.
TEST_F(KezviewTerminal, WideTerminalShowsWholeNamesAndResizesBetweenWidths) {
  dir_.Write("WIDE.KEZ", ArchiveBuilder()
                             .Stored("archive\\archive_reader_test.cpp", "reader test")
                             .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
                             .Stored("viewer\\archive_reader_test.cpp", "another tst")
                             .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
                             .Stored("README.TXT", "r")
                             .Date(PackDosDateTime(2001, 2, 3, 4, 5, 6))
                             .Build()
                             .span());
  ASSERT_TRUE(Start("wide", 132, 40));
  ASSERT_TRUE(session_.WaitForText("10Quit")) << session_.screen().Dump();
  const auto& s = session_.screen();
  EXPECT_EQ(s.Row(3).substr(0, 24), "README.TXT              ");
  EXPECT_EQ(s.Row(4).substr(0, 24), "archive_reader_test.cpp ");
  EXPECT_EQ(s.Row(5).substr(0, 24), "archive_reader_test.cpp ");
  const std::string wide_tail = s.Row(4).substr(64);
  EXPECT_EQ(wide_tail.substr(0, 47), "         11         11 1.000 01-02-03 04:05:06 ");
  session_.Send("\x0e");  // Ctrl+N
  EXPECT_TRUE(session_.WaitForText("viewer\\archive_reader_test.cpp")) << s.Dump();
  EXPECT_TRUE(s.Find("archive\\archive_reader_test.cpp"));
  session_.Send("\x0e");
  EXPECT_TRUE(session_.WaitFor(
      [](const testing::TerminalScreen& t) { return !t.Find("viewer\\"); }, 2000));
  // Gray +: the box in the middle of the 132 columns.
  session_.Send(testing::terminal_keys::kGrayPlus);
  int column = 0, row = 0;
  ASSERT_TRUE(session_.WaitFor(
      [&](const testing::TerminalScreen& t) { return t.Find(" Select ", &column, &row); }, 2000))
      << s.Dump();
  EXPECT_LE(std::abs(column + 4 - 66), 1) << s.Row(row);  // the title's middle, the screen's
  session_.Send(testing::terminal_keys::kEsc);
  ASSERT_TRUE(session_.WaitFor([](const testing::TerminalScreen& t) { return !t.Find(" Select "); },
                               2000));
  // A click on the third member row, far right in it, moves the cursor there.
  session_.Send(testing::terminal_keys::MousePress(120, 5, 0) +
                testing::terminal_keys::MouseRelease(120, 5, 0));
  EXPECT_TRUE(session_.WaitFor([this](const auto&) { return CursorRow() == 5; }, 2000))
      << s.Dump();

  session_.Resize(80, 25);
  ASSERT_TRUE(session_.WaitFor(
      [](const testing::TerminalScreen& t) { return t.Row(24).rfind("1Help   2Next", 0) == 0; },
      3000))
      << s.Dump();
  // The 80-column line: the short name in 12 columns, then the same columns as on 132.
  EXPECT_EQ(s.Row(4), "archive_.cpp" + wide_tail);
  session_.Resize(132, 40);
  EXPECT_TRUE(session_.WaitFor(
      [](const testing::TerminalScreen& t) {
        return t.Row(4).rfind("archive_reader_test.cpp ", 0) == 0 &&
               t.Row(39).find("10Quit") == 118;
      },
      3000))
      << s.Dump();
  session_.Send(kF10);
  EXPECT_EQ(session_.Wait(), 0);
  EXPECT_EQ(session_.ModeProblems(), "");
}

}  // namespace
}  // namespace kez
