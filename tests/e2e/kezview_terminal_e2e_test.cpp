// The built KEZVIEW.EXE in a pseudo-terminal, as a user runs it: the panel appears, keys
// move the cursor, F10 ends it with the terminal's modes as they were; a signal, a suspend
// and a " Quit" in a reading error give the terminal back too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
  return ArchiveBuilder().Stored("ALPHA.TXT", "a").Stored("BETA.TXT", "bb").Stored("GAMMA.TXT", "ccc").Build();
}

bool IsCyan(int colour) {
  return colour == 6 || colour == 3 || colour == (testing::TerminalScreen::kRgb | 0x00AAAA);
}

class KezviewTerminal : public ::testing::Test {
 protected:
  bool Start(const std::string& archive, int columns = 80, int rows = 25) {
    testing::PtyOptions options;
    options.columns = columns;
    options.rows = rows;
    options.directory = dir_.path();
    options.unset = {"DEDID"};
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

TEST_F(KezviewTerminal, SigtermGivesTheTerminalBack) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  ASSERT_TRUE(Start("abc"));
  ASSERT_TRUE(session_.WaitForText("ALPHA.TXT"));
  session_.Signal(SIGTERM);
  EXPECT_EQ(session_.Wait(), 128 + SIGTERM);
  EXPECT_EQ(session_.ModeProblems(), "");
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

TEST_F(KezviewTerminal, TerminalUnder80By25IsRefused) {
  dir_.Write("ABC.KEZ", ThreeMembers().span());
  ASSERT_TRUE(Start("abc", 79, 30));
  EXPECT_EQ(session_.Wait(), 1);
  EXPECT_NE(session_.output().find("Bad Video Mode!"), std::string::npos) << session_.output();
  EXPECT_NE(session_.output().find("Try tu use /8 switch"), std::string::npos);
  EXPECT_EQ(session_.ModeProblems(), "");
}

}  // namespace
}  // namespace kez
