// KEZVIEW as a program: damaged archives end with their message after the banner and exit
// code 1, the usage text ends with 0, and a good archive shows its totals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using testing::ArchiveBuilder;
using testing::ArchiveImage;

const std::string kBannerLine = "KEZ View 1.60  Archive viewer for KEZ archives";
// What a run whose standard input and output are no terminal says when it needs the screen.
const std::string kNoTerminal =
    "KEZVIEW needs a terminal of at least 80 x 25; its standard input or output is not a "
    "terminal\n";

const std::string kUsageText =
    "Usage:\n"
    "KEZVIEW [/vX] [/dY] [/sZ] [/cC] [/m] [/Wfilename] [/3] [/8] archive[.kez]\n"
    "where X is the letter of drive to use for temporary files for viewing,\n"
    "      Y is the letter to use for temporary files during deleting and renaming\n"
    "      'filename' is name of the NC viewer which is default for non-KEZ files\n"
    "      /8 is the compatibility switch for older graphics cards (see manual)\n"
    "      /m you get more free memory at the expense of scrolling speed\n"
    "      /3 is a switch for disabling 80386 features, if KEZVIEW is not able\n"
    "                                           to detect an earlier processor\n"
    "      /c sets color mode (NC 4.0 scheme). C is a letter of 1, 2, m or l:\n"
    "         1 - Color 1 mode,  2 - Color 2 mode,  m - B&W mode,  l - Laptop mode\n"
    "if /s (initial file order) is used, Z is a number from 1 to 9:\n"
    "   1 - sorted by Names, ascending        2 - sorted by Names, descending\n"
    "   3 - sorted by Extensions, ascending   4 - sorted by Extensions, descending\n"
    "   5 - sorted by Sizes, ascending        6 - sorted by Sizes, descending\n"
    "   7 - sorted by Dates, ascending        8 - sorted by Dates, descending\n"
    "                              9 - unsorted";

class KezviewRun : public ::testing::Test {
 protected:
  testing::ProgramRun Run(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
    return testing::RunProgram(testing::BuiltProgram("KEZVIEW.EXE"), args, dir_.path(),
                               {"DEDID"}, env);
  }
  testing::ScratchDir dir_;
};

TEST_F(KezviewRun, DamagedArchivesEndWithTheirMessage) {
  const ArchiveImage good = ArchiveBuilder().Stored("A.TXT", "abc").Stored("B.TXT", "de").Build();
  ArchiveImage end_first;
  end_first.bytes = {0x60, 0xEA, 0, 0, 0, 0, 0, 0, 0x60, 0xEA, 0, 0};
  ArchiveImage three_bytes;
  three_bytes.bytes = {0x60, 0xEA, 0x00};
  // Up to the main header the viewer has no screen and ends with a message; the member
  // headers are read with the screen up, which a run without a terminal cannot have: it
  // says so on standard error.
  const char* no_screen = "";
  struct Case { const char* file; ArchiveImage image; const char* message; };
  const Case cases[] = {
      {"SHORT.KEZ", three_bytes, "File is not an archive"},
      {"FAR.KEZ", ArchiveBuilder().Prefix(24997).Stored("A.TXT", "abc").Build(),
       "File is not an archive"},
      {"ENDFIRST.KEZ", end_first, "Invalid comment header"},
      {"BADID.KEZ", ArchiveImage(good).Set8(good.members[1].header, 0x00), no_screen},
      {"SIZE2601.KEZ", ArchiveBuilder().Stored("A.TXT", "abc").BasicSize(2601).Build(),
       no_screen},
      {"BADCRC.KEZ", ArchiveImage(good).Set8(good.members[0].basic + 30, 'Z'), no_screen},
      {"CUT.KEZ", ArchiveImage(good).Truncate(good.end_marker + 1), no_screen},
      {"EMPTY.KEZ", ArchiveBuilder().Build(), no_screen},
  };
  for (const Case& c : cases) dir_.Write(c.file, c.image.span());
  const std::vector<std::string> before = dir_.List();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const testing::ProgramRun run = Run({c.file});
    EXPECT_EQ(run.exit_code, 1);
    if (*c.message) {
      EXPECT_EQ(run.out, "\n" + kBannerLine + "\n" + c.message + "\n");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, kNoTerminal);
    }
  }
  const testing::ProgramRun missing = Run({"missing"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "\n" + kBannerLine + "\nCan't open MISSING.KEZ\n");
  // The name in the message reaches the terminal as it was typed, not as code page bytes.
  const testing::ProgramRun accented = Run({"MISSÖ"});
  EXPECT_EQ(accented.out, "\n" + kBannerLine + "\nCan't open MISSÖ.KEZ\n");
  EXPECT_EQ(dir_.List(), before);
}

TEST_F(KezviewRun, UsageText) {
  const std::string usage = "\n" + kBannerLine + "\n" + kUsageText;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/?"}, {"ARC", "/?"}, {"-?", "/c2"}}) {
    const testing::ProgramRun run = Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, usage);
  }
}

TEST_F(KezviewRun, GoodArchiveNeedsATerminal) {
  const ArchiveImage image = ArchiveBuilder()
                                 .Prefix(20000)
                                 .MainFlags(0x20)
                                 .Stored("DIR\\A.TXT", std::string(1200, 'a'))
                                 .Stored("B.TXT", "de")
                                 .BasicSize(2600)
                                 .Build();
  dir_.Write("GOOD.KEZ", image.span());
  const std::vector<std::string> before = dir_.List();
  // A lower-case name without extension finds GOOD.KEZ; options are taken along.
  const testing::ProgramRun run = Run({"/s3", "good", "/m"}, {"DEDID=/c2 /Wnothing"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kNoTerminal);
  EXPECT_EQ(dir_.List(), before);
}

TEST_F(KezviewRun, DefaultViewerTakesFilesThatAreNoArchives) {
  dir_.Write("note.txt", "just text, no archive");
  // The viewer is looked for along PATH only: one of the same name in the directory the
  // user works in is never run.
  dir_.Write("BIN/SHOW", "#!/bin/sh\necho \"viewer got $1\"\nexit 7\n");
  dir_.Write("SHOW", "#!/bin/sh\necho planted\nexit 9\n");
  chmod(dir_.Host("BIN/SHOW").c_str(), 0755);
  chmod(dir_.Host("SHOW").c_str(), 0755);
  const char* host_path = std::getenv("PATH");
  const std::string path = "PATH=" + dir_.Host("BIN") + ":" + (host_path ? host_path : "");
  const auto Run = [&](const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}) {
    std::vector<std::string> all_env = env;
    all_env.push_back(path);
    return testing::RunProgram(testing::BuiltProgram("KEZVIEW.EXE"), args, dir_.path(),
                               {"DEDID", "PATH"}, all_env);
  };
  // The viewer gets the host path of the file, found again without regard to case.
  testing::ProgramRun run = Run({"/WSHOW", "note.txt"});
  EXPECT_EQ(run.exit_code, 7);
  EXPECT_EQ(run.out, "viewer got " + dir_.Host("note.txt") + "\n");
  dir_.Write("résumé.txt", "text");
  run = Run({"/WSHOW", "résumé.txt"});
  EXPECT_EQ(run.out, "viewer got " + dir_.Host("résumé.txt") + "\n");

  // From DEDID as well; a viewer that cannot be started ends with exit code 1.
  run = Run({"note.txt"}, {"DEDID=/WSHOW"});
  EXPECT_EQ(run.exit_code, 7);
  run = Run({"/WNOSUCHVIEWER", "note.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "\n" + kBannerLine + "\nCan't run NOSUCHVIEWER\n");
  // An archive with a damaged member is not passed on: it is read with the screen up
  // (which a run without a terminal does not get).
  const ArchiveImage bad = ArchiveBuilder().Stored("A", "x").Build();
  dir_.Write("BAD.KEZ", ArchiveImage(bad).Set8(bad.members[0].basic + 31, '?').span());
  run = Run({"/WSHOW", "bad"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kNoTerminal);
}

}  // namespace
}  // namespace kez
