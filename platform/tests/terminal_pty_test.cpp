// The host console in a real pseudo-terminal: a small full-screen program (console_probe)
// takes the screen, reads keys and the mouse, and must give the terminal back as it was on
// every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"

namespace {

using kez::testing::PtyOptions;
using kez::testing::PtySession;
using kez::testing::TerminalScreen;

std::string Probe() { return kez::testing::BuiltProgram("console_probe"); }

// Starts the probe and waits for its screen.
void StartProbe(PtySession* session, PtyOptions options = {}) {
  // gtest's ASSERT macros work only in functions that return void, so the caller owns the session
  // and passes it in.
  ASSERT_TRUE(session->Start(Probe(), {}, options));
  // The whole first screen: its top line and its last.
  ASSERT_TRUE(session->WaitFor([](const TerminalScreen& s) {
    return s.Find("PROBE cols=80") && s.Find("bottom");
  }, 5000)) << session->screen().Dump();
}

// Sends a key and waits until the probe shows it.
void ExpectKey(PtySession* session, const std::string& bytes, const std::string& shown) {
  // The bytes must not be empty, because the failure message drops the first one with substr(1) to
  // keep a raw Esc out of the log. Consecutive calls expect different codes, so text left by the
  // previous key cannot satisfy the wait.
  session->Send(bytes);
  EXPECT_TRUE(session->WaitForText("last key " + shown, 3000))
      << "after sending " << bytes.substr(1) << ":\n" << session->screen().Dump();
}

// F10 ends the probe as the viewer ends: vectors restored, exit code 0, the terminal as it was.
void QuitProbe(PtySession* session) {
  session->Send(kez::testing::terminal_keys::Function(10));
  EXPECT_EQ(session->Wait(), 0);
  // Checked only after Wait, since the terminal is given back on the way out. An empty string
  // means no mode was left changed.
  EXPECT_EQ(session->ModeProblems(), "");
}

TEST(TerminalPtyTest, ScreenIsShownOnTheAlternateScreenAndKeysArriveAsBiosKeys) {
  PtySession session;
  StartProbe(&session);
  const TerminalScreen& screen = session.screen();
  EXPECT_TRUE(screen.alternate_screen());
  EXPECT_FALSE(screen.cursor_visible());
  // Mode 1003 reports motion even with no button down, and 1006 selects the "\x1b[<b;x;yM" form
  // that the mouse tests send.
  EXPECT_TRUE(screen.Mode(1003));
  EXPECT_TRUE(screen.Mode(1006));
  // In this mode the keypad sends its own sequences, so Gray + (4E2B) can be told from the + of
  // the main keys (0D2B).
  EXPECT_TRUE(screen.application_keypad());
  EXPECT_TRUE(screen.Find("┌─┐│└┘░▒▓√↑↓►")) << screen.Dump();
  int column = 0, row = 0;
  ASSERT_TRUE(screen.Find("┌", &column, &row));
  // The screen holds ANSI colour numbers, which swap the red and blue bits of CGA. Eh is 8 + 6,
  // and 6 becomes 3, giving 11; the background 1 becomes 4.
  EXPECT_EQ(screen.At(column, row).foreground, 11);  // 1Eh: yellow on blue
  EXPECT_EQ(screen.At(column, row).background, 4);
  EXPECT_TRUE(screen.Find("bottom", &column, &row));
  EXPECT_EQ(row, 24);

  ExpectKey(&session, "\x1b[A", "4800");
  ExpectKey(&session, "\x1bOk", "4E2B");
  ExpectKey(&session, "\x1bOm", "4A2D");
  ExpectKey(&session, "\x1bOj", "372A");
  ExpectKey(&session, "\x1b[1;2P", "5400");
  // The high byte is the scan code and the low byte the character, 00 for a function key. Shift+F1
  // is 54h, so Shift+F9 is 54h + 8 = 5Ch.
  ExpectKey(&session, kez::testing::terminal_keys::Function(9, true), "5C00");
  ExpectKey(&session, "\x1bp", "1900");
  ExpectKey(&session, "\x1b[2~", "5200");
  ExpectKey(&session, "x", "2D78");
  session.Send("\x1b");  // Esc alone, after its wait: the probe ends on it
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.ModeProblems(), "");
  EXPECT_NE(session.output().find("probe done"), std::string::npos);
}

TEST(TerminalPtyTest, MouseReportsReachTheDriverInPixels) {
  PtySession session;
  StartProbe(&session);
  // The driver counts 8 pixels to a cell, so column 10, row 3 reads as 80, 24. The raw reports
  // below count cells from 1 and name the same cell as 11;4.
  session.Send(kez::testing::terminal_keys::MouseMove(10, 3));
  EXPECT_TRUE(session.WaitForText("mouse 80 24 buttons 0")) << session.screen().Dump();
  session.Send("\x1b[<0;11;4M");
  EXPECT_TRUE(session.WaitForText("mouse 80 24 buttons 1")) << session.screen().Dump();
  // Button code 2 is the right button, which adds bit 2 to the left button's 1 and makes 3. Code
  // 32 marks motion; cell 21;8 is 20, 7 from zero, or 160, 56 in pixels.
  session.Send("\x1b[<2;11;4M\x1b[<32;21;8M");
  EXPECT_TRUE(session.WaitForText("mouse 160 56 buttons 3")) << session.screen().Dump();
  session.Send("\x1b[<0;21;8m\x1b[<2;21;8m");
  EXPECT_TRUE(session.WaitForText("mouse 160 56 buttons 0")) << session.screen().Dump();
  // The pointer is drawn where the mouse is, with the probe's masks: the cell's 1Bh
  // (bright cyan on blue) becomes 6Ch (bright red on brown).
  const TerminalScreen::Cell& cell = session.screen().At(20, 7);
  // In ANSI numbers the 6 of 6Ch becomes 3, and Ch, 8 + 4, becomes 8 + 1 = 9.
  EXPECT_EQ(cell.background, 3);
  EXPECT_EQ(cell.foreground, 9);
  // The neighbouring cell keeps its blue background, so the pointer covers no more than its own
  // cell on this side.
  EXPECT_EQ(session.screen().At(19, 7).background, 4);
  QuitProbe(&session);
}

TEST(TerminalPtyTest, ClickFasterThanATickIsSeenAsPressAndRelease) {
  namespace keys = kez::testing::terminal_keys;
  PtySession session;
  StartProbe(&session);
  // All four reports go out in one write. Keeping just the latest button state would leave 0 and
  // lose both clicks, so the wait also asks for a count of 4.
  session.Send(keys::MousePress(4, 4, 0) + keys::MouseRelease(4, 4, 0) +
               keys::MousePress(4, 4, 2) + keys::MouseRelease(4, 4, 2));
  EXPECT_TRUE(session.WaitForText("buttons 0 seen 4")) << session.screen().Dump();
  QuitProbe(&session);
}

TEST(TerminalPtyTest, CtrlCIsCtrlBreakNotAnEnd) {
  PtySession session;
  StartProbe(&session);
  session.Send("\x03");
  EXPECT_TRUE(session.WaitForText("breaks 1")) << session.screen().Dump();
  session.Send("\x03");
  EXPECT_TRUE(session.WaitForText("breaks 2")) << session.screen().Dump();
  QuitProbe(&session);
}

TEST(TerminalPtyTest, TerminalComesBackOnEveryWayOut) {
  struct Case {
    const char* what;
    const char* keys;  // nullptr: a signal instead
    int signal;
    int status;
  } cases[] = {
      {"exit code 3 with the vectors still set", "e", 0, 3},
      {"a crash", "a", 0, 128 + SIGABRT},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
      {"SIGINT from elsewhere", nullptr, SIGINT, 128 + SIGINT},
      {"SIGQUIT from elsewhere", nullptr, SIGQUIT, 128 + SIGQUIT},
  };
  for (const Case& c : cases) {
    PtySession session;
    StartProbe(&session);
    if (c.keys) {
      session.Send(c.keys);
    } else {
      session.Signal(c.signal);
    }
    EXPECT_EQ(session.Wait(), c.status) << c.what;
    EXPECT_EQ(session.ModeProblems(), "") << c.what;
  }
}

TEST(TerminalPtyTest, TooSmallATerminalIsRefusedBeforeAnythingChanges) {
  // Each size is one short of 80 x 25 in a single direction, so the width and height limits are
  // tested apart.
  for (auto size : {std::pair{79, 25}, std::pair{80, 24}}) {
    PtySession session;
    PtyOptions options;
    options.columns = size.first;
    options.rows = size.second;
    ASSERT_TRUE(session.Start(Probe(), {}, options));
    EXPECT_EQ(session.Wait(), 1);
    EXPECT_NE(session.output().find("Bad Video Mode!"), std::string::npos);
    // This sequence switches to the alternate screen; its absence shows the refusal came before
    // the screen was taken.
    EXPECT_EQ(session.output().find("\x1b[?1049h"), std::string::npos);
  }
  // A terminal that cannot move its cursor: refused too.
  PtySession dumb;
  PtyOptions options;
  options.add = {"TERM=dumb"};
  ASSERT_TRUE(dumb.Start(Probe(), {}, options));
  EXPECT_EQ(dumb.Wait(), 1);
  EXPECT_NE(dumb.output().find("Bad Video Mode!"), std::string::npos);
  // Standard output that is no terminal: refused too.
  kez::testing::ProgramRun run = kez::testing::RunProgram(Probe(), {}, ".");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("Bad Video Mode!"), std::string::npos);
}

TEST(TerminalPtyTest, ResizeRedrawsAtTheNewSizeWithANoticeWhileTooSmall) {
  PtySession session;
  StartProbe(&session);
  session.Resize(100, 40);
  // A wide text mode of the terminal's own width.
  EXPECT_TRUE(session.WaitForText("PROBE cols=100 rows=40 changes=1")) << session.screen().Dump();
  int column = 0, row = 0;
  EXPECT_TRUE(session.WaitFor([&](const TerminalScreen& s) {
    return s.Find("bottom", &column, &row) && row == 39;
  }, 3000)) << session.screen().Dump();
  session.Resize(70, 20);
  EXPECT_TRUE(session.WaitForText("at least 80 x 25")) << session.screen().Dump();
  session.Send("x");  // not for a screen nobody sees
  session.Pump(200);
  session.Resize(80, 30);
  EXPECT_TRUE(session.WaitForText("PROBE cols=80 rows=30 changes=2")) << session.screen().Dump();
  EXPECT_FALSE(session.screen().Find("2D78"));
  EXPECT_FALSE(session.screen().Find("at least 80 x 25"));
  QuitProbe(&session);
}

// KEZ_WIDTH=80 keeps the classic 80 columns on a wider terminal, at its left.
TEST(TerminalPtyTest, ClassicWidthOnAWideTerminal) {
  PtySession session;
  PtyOptions options;
  options.columns = 132;
  options.rows = 40;
  options.add = {"KEZ_WIDTH=80"};
  StartProbe(&session, options);
  EXPECT_TRUE(session.WaitForText("PROBE cols=80 rows=40")) << session.screen().Dump();
  QuitProbe(&session);
}

TEST(TerminalPtyTest, CtrlZGivesTheTerminalBackAndResumeDrawsAnew) {
  PtySession session;
  StartProbe(&session);
  session.Send("\x1a");
  ASSERT_TRUE(session.WaitStopped()) << session.screen().Dump();
  // Collects what was written just before the stop, so the mode check sees the restoring
  // sequences.
  session.Pump(50);
  EXPECT_EQ(session.ModeProblems(), "");
  session.Continue();
  // The size is the same as before, yet the resume counts as one change.
  EXPECT_TRUE(session.WaitFor([](const TerminalScreen& s) {
    return s.Find("changes=1") && s.Find("┌─┐") && s.Find("bottom");
  }, 5000)) << session.screen().Dump();
  EXPECT_TRUE(session.screen().alternate_screen());
  ExpectKey(&session, "\x1b[B", "5000");  // raw input again
  QuitProbe(&session);
}

TEST(TerminalPtyTest, KittyKeyboardProtocolShowsShiftAloneAndIsPoppedAtTheEnd) {
  PtySession session;
  PtyOptions options;
  options.kitty_protocol = true;
  StartProbe(&session, options);
  EXPECT_TRUE(session.WaitFor(
      [](const TerminalScreen& s) { return s.kitty_depth_alternate() == 1; }, 3000));
  session.Send("\x1b[57441;2u");
  EXPECT_TRUE(session.WaitForText("shift 02")) << session.screen().Dump();
  session.Send("\x1b[57441;1:3u");
  EXPECT_TRUE(session.WaitForText("shift 00")) << session.screen().Dump();
  ExpectKey(&session, "\x1b[57413u", "4E2B");
  session.Send("\x1b[99;5u");
  EXPECT_TRUE(session.WaitForText("breaks 1")) << session.screen().Dump();
  session.Send("\x1b[1;1:3A");  // an Up released: nothing
  ExpectKey(&session, "\x1b[120u", "2D78");
  QuitProbe(&session);
  EXPECT_EQ(session.screen().kitty_depth_alternate(), 0);
}

TEST(TerminalPtyTest, IdleProgramSleepsBetweenTicks) {
  PtySession session;
  StartProbe(&session);
  long before = session.CpuTicks();
  ASSERT_GE(before, 0);
  session.Pump(1000);
  long used = session.CpuTicks() - before;
  // A program spinning in ReleaseTimeSlice would use the whole second (100 ticks).
  EXPECT_LT(used, 10);
  QuitProbe(&session);
}

TEST(TerminalPtyTest, CursorStepCostsFewBytes) {
  PtySession session;
  StartProbe(&session);
  // Lets output still under way arrive first, so that the count covers the step alone.
  session.Pump(200);
  size_t before = session.output().size();
  session.Send("m");
  // Background 6 is ANSI cyan, the highlight reaching row 6. The rest of the step may follow this
  // first cell, hence the second pump.
  ASSERT_TRUE(session.WaitFor([](const TerminalScreen& s) { return s.At(0, 6).background == 6; },
                              3000));
  session.Pump(200);
  std::string step = session.output().substr(before);
  EXPECT_LT(step.size(), 200u);
  QuitProbe(&session);
}

}  // namespace
