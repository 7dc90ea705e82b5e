// cmake --install of this build into an empty prefix: what a user gets, and that it runs
// from PATH alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace kez::testing {
namespace {

TEST(Install, AnEmptyPrefixGetsTheProgramsManualsAndHelperAndNothingElse) {
  ScratchDir prefix;
  ProgramRun install = RunProgram(KEZ_CMAKE_COMMAND_E2E,
                                  {"--install", KEZ_BUILD_DIR_E2E, "--prefix", prefix.path()}, ".");
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  std::vector<std::string> expected = {
      "bin/COMMAND.COM", "bin/DBVIEW.EXE", "bin/KEZ.EXE", "bin/KEZVIEW.EXE", "bin/MIDGESFX.EXE",
      "bin/PCXVIEW.EXE", "bin/WPVIEW.EXE", "bin/ZU.EXE", "bin/command.com", "bin/dbview",
      "bin/kez", "bin/kezview", "bin/midgesfx", "bin/pcxview", "bin/wpview", "bin/zu",
      "share/kez/mc/kez.mc.ext.ini", "share/kez/mc/ukez", "share/man/man1/kez.1",
      "share/man/man1/kezview.1", "share/man/man1/midgesfx.1", "share/man/man1/zu.1"};
  struct stat st;
  if (stat((std::string(KEZ_SOURCE_DIR_E2E) + "/docs/KEZVIEW.DOC").c_str(), &st) == 0)
    expected.insert(expected.begin() + 3, "bin/KEZVIEW.DOC");
  // Files and links by their own names (a link is not followed).
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix.path())) {
    if (entry.is_directory() && !entry.is_symlink()) continue;
    files.push_back(entry.path().lexically_relative(prefix.path()).generic_string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
  // The links lead to the programs, which run from PATH alone.
  const std::string path = "PATH=" + prefix.Host("bin") + ":/usr/bin:/bin";
  for (const char* link : {"kezview", "zu", "kez"}) {
    ProgramRun r = RunProgram("/usr/bin/env", {link, "--version"}, prefix.path(), {"PATH"}, {path});
    EXPECT_EQ(r.exit_code, 0) << link << r.err;
    EXPECT_FALSE(r.out.empty()) << link;
  }
  // The helper finds the archiver of its own installation, with nothing set.
  prefix.Write("A.TXT", "a");
  ASSERT_EQ(RunProgram(prefix.Host("bin/kez"), {"a", "A.KEZ", "A.TXT"}, prefix.path()).exit_code,
            0);
  ProgramRun list = RunProgram(prefix.Host("share/kez/mc/ukez"), {"list", prefix.Host("A.KEZ")},
                               prefix.path(), {"UKEZ_ARCHIVER", "PATH"}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find(" A.TXT\n"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace kez::testing
