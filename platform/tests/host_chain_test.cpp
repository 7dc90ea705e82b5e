// The memory control block chain built from the process's ancestry: shells found with
// their version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::BuiltProgram;
using kez::testing::ProgramRun;
using kez::testing::RunProgram;
using kez::testing::ScratchDir;

// The memory control block chain that the host presents is the process ancestry: a real
// parent process that bears a shell's name must be found as that shell by the viewer's own
// detection, with the size by which its version is told. Each shell here is a copy of the
// system's small sh that starts the next program as a child (the "exit" keeps it from
// replacing itself by that program).
class HostChainTest : public ::testing::Test {
 protected:
  std::string Shell(const std::string& name) {
    const std::string path = scratch_.Host("SHELLS/" + name);
    std::filesystem::create_directories(scratch_.Host("SHELLS"));
    std::filesystem::copy_file("/bin/sh", path, std::filesystem::copy_options::overwrite_existing);
    chmod(path.c_str(), 0755);
    return path;
  }

  // KEZVIEW's usage output, started through the programs given (outermost first).
  std::string UsageUnder(const std::vector<std::string>& shells) {
    std::vector<std::string> programs = shells;
    programs.push_back(BuiltProgram("KEZVIEW.EXE"));
    if (programs.size() == 1) return RunProgram(programs[0], {}, scratch_.path()).out;
    // Every shell runs the script with the programs after it: the next one is started, with
    // the script and the rest of the list when there is a rest. The script is its own $0.
    const std::string script =
        "next=$1; shift; if [ $# -gt 0 ]; then \"$next\" -c \"$0\" \"$0\" \"$@\"; "
        "else \"$next\"; fi; exit $?";
    std::vector<std::string> args = {"-c", script, script};
    for (size_t i = 1; i < programs.size(); ++i) args.push_back(programs[i]);
    ProgramRun run = RunProgram(programs[0], args, scratch_.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }

  ScratchDir scratch_;
};

TEST_F(HostChainTest, ShellsAreFoundWithTheirVersion) {
  struct Case {
    std::vector<std::string> shells;
    std::string line;  // the usage line behind the banner
  };
  const std::vector<Case> cases = {
      {{"NCMAIN.EXE"}, "Running under Norton Commander 4.0"},
      {{"NC.EXE"}, "Running under Norton Commander 4.0"},
      {{"VC.COM"}, "Running under Volkov Commander 4.0"},
      {{"NCMAIN.EXE", "VC.COM"}, "Running under Volkov Commander 4.0"},  // the later one wins
      {{"VC.COM", "NCMAIN.EXE"}, "Running under Norton Commander 4.0"},
      {{"ncmain.exe"}, "Usage:"},  // the names are compared as they are
  };
  for (const Case& c : cases) {
    std::vector<std::string> shells;
    for (const std::string& name : c.shells) shells.push_back(Shell(name));
    const std::string out = UsageUnder(shells);
    const size_t banner = out.find("KEZ View 1.60");
    ASSERT_NE(banner, std::string::npos) << out;
    const size_t line = out.find('\n', banner) + 1;
    EXPECT_EQ(out.substr(line, c.line.size()), c.line) << c.shells.back();
  }
}

}  // namespace
