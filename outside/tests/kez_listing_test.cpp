// What KEZ.EXE offers scripts and file managers: the bare list, the verbose list in its
// documented columns, p (data on standard output), e (without paths) and the progress line of
// a large input, which only a terminal sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "outside/kez_archiver/progress_line.h"
#include "outside/tests/kez_fixture.h"
#include "tests/support/pty_session.h"

namespace kez::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class KezListingTest : public KezArchiverTest {
 protected:
  // A tree with a folder whose name has a blank, an accented name, a text and a binary
  // member, packed with /r; the member comment is set on none (the archive's on the list).
  void SetUp() override {
    dir.Write("TREE/Dir One/R\u00E9sum\u00E9.txt", "caf\u00E9 and more\n");
    dir.Write("TREE/Dir One/Sub/bin file.dat", Random(5000, 11));
    dir.Write("TREE/top.txt", Prose(20000, 12));
    ASSERT_EQ(Kez({"a", "/r", "T.KEZ", "Dir One", "top.txt"}, "TREE").exit_code, 0);
    rename(dir.Host("TREE/T.KEZ").c_str(), dir.Host("T.KEZ").c_str());
  }
  // The files of the tree, by their stored names with "/".
  const std::vector<std::string> files = {"Dir One/R\u00E9sum\u00E9.txt",
                                          "Dir One/Sub/bin file.dat", "top.txt"};
};

TEST_F(KezListingTest, BareListGivesTheStoredPathsAlone) {
  ProgramRun r = Kez({"l", "/b", "T.KEZ"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected = {"Dir One", files[0], "Dir One/Sub", files[1], files[2]};
  EXPECT_EQ(Lines(r.out), expected);
  r = Kez({"l", "/b", "T.KEZ", "*.txt"});
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{files[0], files[2]}));
  EXPECT_EQ(Kez({"l", "/b", "T.KEZ", "NONE.TXT"}).exit_code, 2);
}

// A list that could not be written whole (standard output on a full disk) is a failure:
// a script that keeps it would work on part of the archive.
TEST_F(KezListingTest, AListThatCannotBeWrittenFails) {
  for (std::vector<std::string> command : {std::vector<std::string>{"l", "/b"}, {"l"}, {"v"}}) {
    std::string line = "exec \"$0\"";
    for (const std::string& word : command) line += " " + word;
    line += " T.KEZ > /dev/full";
    ProgramRun r = RunProgram("/bin/sh", {"-c", line, BuiltProgram("KEZ.EXE")}, dir.path(), {},
                              {"KEZ_DRIVES=C=" + dir.path()});
    EXPECT_EQ(r.exit_code, 2) << command[0] << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  }
}

TEST_F(KezListingTest, VerboseListKeepsItsColumns) {
  ProgramRun r = Kez({"v", "T.KEZ"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    ASSERT_GT(line.size(), 64u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[13], ':');
    std::string name = line.substr(64);
    bool directory = name.find('.') == std::string::npos;
    EXPECT_EQ(line[20], directory ? 'D' : 'B');
    if (directory) continue;
    struct stat st;
    ASSERT_EQ(stat(dir.Host("TREE/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(std::stoull(line.substr(27, 10)), uint64_t(st.st_size));
    Bytes data = Read("TREE/" + name);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", Crc32(data.data(), data.size()));
    EXPECT_EQ(line.substr(51, 8), crc);
    EXPECT_EQ(line.substr(60, 3), "---");
  }
}

TEST_F(KezListingTest, PrintGivesTheDataAloneAndExtractWithoutPathsFlattens) {
  for (const std::string& name : files) {
    ProgramRun r = Kez({"p", "T.KEZ", name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Read("TREE/" + name)) << name;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Kez({"p", "T.KEZ", "NONE.TXT"}).exit_code, 2);
  ProgramRun e = Kez({"e", "T.KEZ", "FLAT/"});
  ASSERT_EQ(e.exit_code, 0) << e.err;
  for (const std::string& name : files)
    EXPECT_EQ(Read("FLAT/" + name.substr(name.rfind('/') + 1)), Read("TREE/" + name)) << name;
  EXPECT_FALSE(dir.Exists("FLAT/Dir One"));
}

TEST_F(KezListingTest, DeleteTakesOutTheNamedMembersOrNothing) {
  Bytes before = Read("T.KEZ");
  // A name that matches nothing leaves the archive as it was.
  ProgramRun r = Kez({"d", "T.KEZ", "top.txt", "NONE.TXT"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("NONE.TXT: no such member"), std::string::npos) << r.err;
  EXPECT_EQ(Read("T.KEZ"), before);
  r = Kez({"d", "T.KEZ", "*.dat", "top.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(Kez({"l", "/b", "T.KEZ"}).out),
            (std::vector<std::string>{"Dir One", files[0], "Dir One/Sub"}));
  EXPECT_EQ(Kez({"t", "T.KEZ"}).exit_code, 0);
  EXPECT_TRUE(NoTemporaryFiles());
}

// Every command that takes member names says which of them matched nothing, and fails,
// even when the others matched and were done.
TEST_F(KezListingTest, ANameThatMatchesNoMemberIsReportedByEveryCommand) {
  for (const char* command : {"l", "t", "x"}) {
    ProgramRun r = Kez({command, "T.KEZ", "top.txt", "NONE.TXT", "*.dat"});
    EXPECT_EQ(r.exit_code, 2) << command;
    EXPECT_NE(r.err.find("NONE.TXT: no such member"), std::string::npos) << command << r.err;
    EXPECT_EQ(r.err.find("top.txt: no such member"), std::string::npos) << command << r.err;
    EXPECT_EQ(r.err.find("*.dat: no such member"), std::string::npos) << command << r.err;
  }
  EXPECT_EQ(Read("top.txt"), Read("TREE/top.txt"));
}

// A password typed on a terminal for garbling is asked twice: a slip of the finger would
// otherwise garble the files with a password nobody knows. Two that differ add nothing.
TEST_F(KezListingTest, AGarblingPasswordTypedOnATerminalIsAskedTwice) {
  dir.Write("IN.TXT", "secret data");
  auto add = [&](const std::string& first, const std::string& second) {
    PtyOptions options;
    options.directory = dir.path();
    options.add = {"KEZ_DRIVES=C=" + dir.path()};
    PtySession session;
    EXPECT_TRUE(session.Start(BuiltProgram("KEZ.EXE"), {"a", "/g", "G.KEZ", "IN.TXT"}, options));
    EXPECT_TRUE(session.WaitForText("Password:")) << session.output();
    session.Send(first + "\r");
    EXPECT_TRUE(session.WaitForText("again:")) << session.output();
    session.Send(second + "\r");
    int code = session.Wait();
    return std::make_pair(code, session.output());
  };
  auto [differ_code, differ_out] = add("right", "rihgt");
  EXPECT_EQ(differ_code, 2) << differ_out;
  EXPECT_NE(differ_out.find("differ"), std::string::npos) << differ_out;
  EXPECT_FALSE(dir.Exists("G.KEZ"));
  auto [same_code, same_out] = add("right", "right");
  EXPECT_EQ(same_code, 0) << same_out;
  EXPECT_EQ(Kez({"t", "/gright", "G.KEZ"}).exit_code, 0);
  // Testing asks once, and from a pipe a single line is the password.
  EXPECT_EQ(Kez({"t", "/g", "G.KEZ"}, "", "right\n").exit_code, 0);
}

TEST_F(KezListingTest, ALargeInputShowsItsProgressOnATerminalOnly) {
  dir.Write("BIG.DAT", Bytes(archiver::kProgressFrom, 0));
  PtySession session;
  PtyOptions options;
  options.directory = dir.path();
  options.add = {"KEZ_DRIVES=C=" + dir.path()};
  ASSERT_TRUE(session.Start(BuiltProgram("KEZ.EXE"), {"a", "/m0", "P.KEZ", "BIG.DAT"}, options));
  EXPECT_EQ(session.Wait(20000), 0) << session.output();
  EXPECT_NE(session.output().find("packing BIG.DAT  100%"), std::string::npos) << session.output();
  ProgramRun r = Kez({"a", "/m0", "Q.KEZ", "BIG.DAT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("packing"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kez::testing
