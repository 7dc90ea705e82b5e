// F3 in the built KEZVIEW.EXE in a pseudo-terminal: a text member opens in WPVIEW.EXE (found
// beside the viewer, with nothing set up), scrolls, and Esc brings the panel back as it was;
// a binary member opens in the hex view; nothing extracted stays behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include <string>

#include "tests/support/archive_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

namespace keys = testing::terminal_keys;

// The view directories ("~KEZ", four letters or digits, ".~$~") in a folder, with what they
// hold.
std::vector<std::string> ViewDirectories(const testing::ScratchDir& dir) {
  std::vector<std::string> out;
  for (const std::string& name : dir.List())
    if (name.size() >= 12 && name.rfind("~KEZ", 0) == 0 && name.compare(8, 4, ".~$~") == 0)
      out.push_back(name);
  return out;
}

// A viewer working in the scratch directory, its T: there too (not the host's /tmp), with
// the command processor and the options of the test's own environment out of the way.
testing::PtyOptions ViewingIn(const testing::ScratchDir& dir) {
  testing::PtyOptions options;
  options.directory = dir.path();
  options.add = {"KEZ_DRIVES=T=" + dir.path()};
  options.unset = {"DEDID", "COMSPEC"};
  return options;
}

std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line number " + std::to_string(i) + "\n";
  return text;
}

TEST(KezviewView, F3ShowsTextAndBinaryMembersAndThePanelComesBack) {
  testing::ScratchDir dir;
  std::string binary;
  for (int i = 0; i < 600; ++i) binary += char(i * 37);
  dir.Write("A.KEZ", testing::ArchiveBuilder()
                         .Stored("README.TXT", NumberedLines(200))
                         .Stored("TABLE.BIN", binary)
                         .Build()
                         .span());
  const testing::PtyOptions options = ViewingIn(dir);
  testing::PtySession session;
  ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"A"}, options));
  ASSERT_TRUE(session.WaitForText("TABLE.BIN")) << session.screen().Dump();
  ASSERT_TRUE(session.WaitForText("1Help"));
  std::string panel;
  for (int r = 0; r < 25; ++r) panel += session.screen().Row(r) + "\n";

  session.Send(keys::Function(3));
  ASSERT_TRUE(session.WaitForText("line number 20")) << session.screen().Dump();
  EXPECT_TRUE(session.screen().Find("README.TXT"));
  const std::vector<std::string> viewing = ViewDirectories(dir);
  ASSERT_EQ(viewing.size(), 2u);
  EXPECT_EQ(viewing[1], viewing[0] + "/README.TXT");
  session.Send(keys::kPageDown);
  EXPECT_TRUE(session.WaitForText("line number 40")) << session.screen().Dump();
  session.Send(keys::kEnd);
  EXPECT_TRUE(session.WaitForText("line number 200")) << session.screen().Dump();
  session.Send(keys::kEsc);
  ASSERT_TRUE(session.WaitFor(
      [&](const testing::TerminalScreen& s) {
        std::string now;
        for (int r = 0; r < 25; ++r) now += s.Row(r) + "\n";
        return now == panel;
      },
      5000))
      << session.screen().Dump();
  EXPECT_EQ(ViewDirectories(dir), std::vector<std::string>{});

  session.Send(keys::kDown);
  session.Send(keys::Function(3));
  ASSERT_TRUE(session.WaitForText("00000000:")) << session.screen().Dump();
  EXPECT_TRUE(session.screen().Find("TABLE.BIN"));
  session.Send(keys::kEsc);
  ASSERT_TRUE(session.WaitForText("1Help")) << session.screen().Dump();
  EXPECT_EQ(ViewDirectories(dir), std::vector<std::string>{});
  session.Send(keys::Function(10));
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.ModeProblems(), "");
  EXPECT_EQ(dir.List(), std::vector<std::string>({"A.KEZ"}));
}

// The processes whose parent is pid, with the state letter of each.
std::vector<std::pair<pid_t, char>> Children(pid_t pid) {
  std::vector<std::pair<pid_t, char>> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    FILE* f = fopen(("/proc/" + std::string(e->d_name) + "/stat").c_str(), "r");
    if (!f) continue;
    int child = 0, parent = 0;
    char state = 0;
    if (fscanf(f, "%d %*s %c %d", &child, &state, &parent) == 3 && parent == pid)
      found.emplace_back(child, state);
    fclose(f);
  }
  closedir(proc);
  return found;
}

TEST(KezviewView, ASignalWhileAViewerRunsEndsTheViewerFirstAndGivesTheTerminalBack) {
  for (int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    testing::ScratchDir dir;
    dir.Write("A.KEZ",
              testing::ArchiveBuilder().Stored("README.TXT", NumberedLines(200)).Build().span());
    const testing::PtyOptions options = ViewingIn(dir);
    testing::PtySession session;
    ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"A"}, options));
    ASSERT_TRUE(session.WaitForText("1Help")) << session.screen().Dump();
    session.Send(keys::Function(3));
    ASSERT_TRUE(session.WaitForText("line number 20")) << session.screen().Dump();
    std::vector<std::pair<pid_t, char>> viewers = Children(session.pid());
    ASSERT_EQ(viewers.size(), 1u);
    session.Signal(number);
    EXPECT_EQ(session.Wait(), 128 + number);
    // When KEZVIEW has ended, so has the program it ran, and the terminal is as it was.
    char state = 0;
    if (FILE* f = fopen(("/proc/" + std::to_string(viewers[0].first) + "/stat").c_str(), "r")) {
      if (fscanf(f, "%*d %*s %c", &state) != 1) state = 0;
      fclose(f);
    }
    EXPECT_TRUE(state == 0 || state == 'Z') << state;
    if (state != 0 && state != 'Z') kill(viewers[0].first, SIGKILL);
    EXPECT_EQ(session.ModeProblems(), "");
    EXPECT_EQ(ViewDirectories(dir), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// Two viewers show the same member at the same time, each from a directory of its own; the
// directories go when the views end, and with the program on SIGHUP (the terminal closed).
TEST(KezviewView, TwoViewersShowTheSameMemberAndSighupLeavesNothing) {
  testing::ScratchDir dir;
  dir.Write("A.KEZ",
            testing::ArchiveBuilder().Stored("README.TXT", NumberedLines(30)).Build().span());
  const testing::PtyOptions options = ViewingIn(dir);
  testing::PtySession first, second;
  for (testing::PtySession* session : {&first, &second}) {
    ASSERT_TRUE(session->Start(testing::BuiltProgram("KEZVIEW.EXE"), {"A"}, options));
    ASSERT_TRUE(session->WaitForText("1Help")) << session->screen().Dump();
    session->Send(keys::Function(3));
    ASSERT_TRUE(session->WaitForText("line number 20")) << session->screen().Dump();
  }
  EXPECT_EQ(ViewDirectories(dir).size(), 4u);  // two directories, a file in each
  first.Send(keys::kEsc);
  ASSERT_TRUE(first.WaitForText("1Help")) << first.screen().Dump();
  EXPECT_EQ(ViewDirectories(dir).size(), 2u);
  second.Signal(SIGHUP);
  EXPECT_EQ(second.Wait(), 128 + SIGHUP);
  EXPECT_EQ(ViewDirectories(dir), std::vector<std::string>{});
  first.Send(keys::Function(10));
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(dir.List(), std::vector<std::string>({"A.KEZ"}));
}

// A host name with characters the code page has no form for opens as the host names it,
// shows a stand-in glyph for each of them in the title, and its members view and melt; a
// file without extension opens as given.
TEST(KezviewView, HostNamesOutsideTheCodePageAndWithoutExtensionOpen) {
  testing::ScratchDir dir;
  const std::string horse = "\u017Dlu\u0165ou\u010Dk\u00FD k\u016F\u0148.KEZ";
  const testing::ArchiveImage image =
      testing::ArchiveBuilder().Stored("README.TXT", NumberedLines(5)).Build();
  dir.Write(horse, image.span());
  dir.Write("noext", image.span());
  dir.Write("out/.keep", "");
  testing::PtyOptions options = ViewingIn(dir);
  options.unset.push_back("KEZ_CODEPAGE");
  {
    testing::PtySession session;
    ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {horse}, options));
    ASSERT_TRUE(session.WaitForText("README.TXT")) << session.output();
    ASSERT_TRUE(session.WaitForText("1Help"));
    EXPECT_TRUE(session.screen().Find(
        "KEZ View \u263A" "LU\u263B" "OU\u2665K\u2666 K\u2663\u2660.KEZ"))
        << session.screen().Row(0);
    session.Send(keys::Function(3));
    ASSERT_TRUE(session.WaitForText("line number 5")) << session.screen().Dump();
    session.Send(keys::kEsc);
    ASSERT_TRUE(session.WaitForText("1Help")) << session.screen().Dump();
    session.Send(keys::Function(7));
    ASSERT_TRUE(session.WaitForText("Melt")) << session.screen().Dump();
    session.Send("out\r");
    EXPECT_TRUE(session.WaitFor(
        [&](const testing::TerminalScreen&) { return dir.Exists("out/README.TXT"); }, 5000))
        << session.screen().Dump();
    const std::string text = NumberedLines(5);
    EXPECT_EQ(dir.Read("out/README.TXT"), std::vector<uint8_t>(text.begin(), text.end()));
    session.Send(keys::Function(10));
    EXPECT_EQ(session.Wait(), 0);
  }
  testing::PtySession session;
  ASSERT_TRUE(session.Start(testing::BuiltProgram("KEZVIEW.EXE"), {"noext"}, options));
  ASSERT_TRUE(session.WaitForText("README.TXT")) << session.output();
  EXPECT_TRUE(session.screen().Find("KEZ View NOEXT "));
  // Typed into the editor of Read new archive (F2), the host name opens too, and so does a
  // pasted one.
  dir.Write("\u017Dlu\u0165.KEZ",
            testing::ArchiveBuilder().Stored("TYPED.TXT", "t").Build().span());
  dir.Write("pasted \u2603.KEZ",
            testing::ArchiveBuilder().Stored("PASTED.TXT", "p").Build().span());
  session.Send(keys::Function(2));
  ASSERT_TRUE(session.WaitForText("Read new archive")) << session.screen().Dump();
  session.Send(dir.path() + "/\u017Dlu\u0165.KEZ\r");
  ASSERT_TRUE(session.WaitForText("TYPED.TXT")) << session.screen().Dump();
  session.Send(keys::Function(2));
  ASSERT_TRUE(session.WaitForText("Read new archive")) << session.screen().Dump();
  session.Send("\x1b[200~" + dir.path() + "/pasted \u2603.KEZ\x1b[201~\r");
  ASSERT_TRUE(session.WaitForText("PASTED.TXT")) << session.screen().Dump();
  session.Send(keys::Function(10));
  EXPECT_EQ(session.Wait(), 0);
}

}  // namespace
}  // namespace kez
