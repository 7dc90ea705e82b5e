// The command processor stand-in: the viewers' batch files run, echo and exit codes, no
// program taken from the working directory or from a place others can write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_exec.h"
#include "platform/machine.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::BuiltProgram;
using kez::testing::ProgramRun;
using kez::testing::RunProgram;
using kez::testing::ScratchDir;

// Programs in BIN (on PATH) that write their directory and arguments to RECORD.
class CommandProcessorTest : public ::testing::Test {
 protected:
  // FAIL.EXE leaves its record before it exits with 3. The file in WORK is there for its
  // directory, in which Run starts the command processor.
  void SetUp() override {
    Program("SHOW.EXE", "");
    Program("FAIL.EXE", "exit 3");
    scratch_.Write("WORK/.keep", "");
  }

  void Program(const std::string& name, const std::string& tail, const std::string& dir = "BIN",
               mode_t mode = 0755) {
    // Each argument gets a bracketed line of its own, so a wrongly split or joined argument shows.
    // The script appends, so programs run one after another leave their records in order.
    const std::string path = scratch_.Write(
        dir + "/" + name,
        "#!/bin/sh\n{ echo \"" + name +
            " in $PWD\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> \"$RECORD\"\n" + tail +
            "\n");
    chmod(path.c_str(), mode);
  }

  // Drive D: is the scratch directory, so D:\RUN.BAT is the RUN.BAT a test writes there. PATH
  // holds BIN alone, which is enough for the scripts because echo and the loop are built into the
  // shell.
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(BuiltProgram("COMMAND.COM"), arguments, scratch_.Host("WORK"),
                      {"COMSPEC", "PATH", "RECORD", "KEZ_DRIVES"},
                      {"KEZ_DRIVES=D=" + scratch_.path(), "PATH=" + scratch_.Host("BIN"),
                       "RECORD=" + scratch_.Host("record.txt")});
  }

  std::string Record() const {
    std::vector<uint8_t> bytes = scratch_.Read("record.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  ScratchDir scratch_;
};

// Only DEL's >NUL is taken as a redirection; the same characters in SHOW's arguments arrive as
// plain text. Deleting the missing file neither prints anything nor stops the batch, as the second
// SHOW proves.
TEST_F(CommandProcessorTest, RunsTheViewersBatchFormsAndGivesNamesNoMeaning) {
  scratch_.Write("GONE.TXT", "extracted");
  scratch_.Write(
      "RUN.BAT",
      "@echo off\r\n"
      "SHOW \"D:\\my dir\\A B.TXT\" x&y a|b <in >out 100%% 5% D:\\WORK\\ \"say \"\"hi\"\"\"\r\n"
      "DEL D:\\GONE.TXT >NUL\r\n"
      "DEL D:\\MISSING.TXT >NUL\r\n"
      "SHOW second\r\n");
  ProgramRun run = Run({"/CD:\\RUN.BAT"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::string work = scratch_.Host("WORK");
  EXPECT_EQ(Record(), "SHOW.EXE in " + work + "\n[" + scratch_.Host("my dir/A B.TXT") +
                          "]\n[x&y]\n[a|b]\n[<in]\n[>out]\n[100%]\n[5%]\n[" + work +
                          "/]\n[say \"hi\"]\nSHOW.EXE in " + work + "\n[second]\n");
  EXPECT_FALSE(scratch_.Exists("GONE.TXT"));
  EXPECT_FALSE(scratch_.Exists("WORK/out"));
  EXPECT_FALSE(scratch_.Exists("WORK/in"));
}

// Without "@echo off" each command line is printed as it stands, with no prompt before it. The
// batch's exit code is the 3 of FAIL, not the 0 of SHOW before it.
TEST_F(CommandProcessorTest, EchoesAndEndsWithTheLastProgramsCode) {
  scratch_.Write("RUN.BAT", "SHOW one\nFAIL\n");
  ProgramRun run = Run({"/C", "D:\\RUN.BAT"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "SHOW one\nFAIL\n");
  EXPECT_EQ(Record(), "SHOW.EXE in " + scratch_.Host("WORK") + "\n[one]\nFAIL.EXE in " +
                          scratch_.Host("WORK") + "\n");
}

// LOCAL lies in the working directory, which is not on PATH. WRITABLE is on PATH, but mode 0757
// lets others write it, and naming it by its full path does not help either. All three complaints
// appear, so a refused line does not end the batch.
TEST_F(CommandProcessorTest, NeverRunsAProgramFromTheWorkingDirectoryOrOneOthersCanWrite) {
  Program("LOCAL.EXE", "", "WORK");
  Program("WRITABLE.EXE", "", "BIN", 0757);
  scratch_.Write("RUN.BAT", "@echo off\nLOCAL\nWRITABLE\nD:\\BIN\\WRITABLE.EXE\n");
  ProgramRun run = Run({"/CD:\\RUN.BAT"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Record(), "");
  EXPECT_NE(run.err.find("Bad command or file name - LOCAL"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Bad command or file name - WRITABLE"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Bad command or file name - D:\\BIN\\WRITABLE.EXE"), std::string::npos);
}

TEST_F(CommandProcessorTest, SingleCommandsAndMissingBatchFiles) {
  // Here the command comes as separate arguments instead of from a batch file, and & and > still
  // have no meaning.
  ProgramRun run = Run({"/C", "SHOW", "a&b", ">x"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Record(), "SHOW.EXE in " + scratch_.Host("WORK") + "\n[a&b]\n[>x]\n");
  EXPECT_FALSE(scratch_.Exists("WORK/x"));

  run = Run({"/CD:\\NONE.BAT"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Batch file missing\n");
  // A batch file others may write is not run.
  chmod(scratch_.Write("OPEN.BAT", "SHOW planted\n").c_str(), 0666);
  // The record still holds just the first command's lines: had the batch run, "planted" would have
  // been appended.
  run = Run({"/CD:\\OPEN.BAT"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Record(), "SHOW.EXE in " + scratch_.Host("WORK") + "\n[a&b]\n[>x]\n");
  run = Run({});
  EXPECT_EQ(run.exit_code, 1);
}

// Goes through dos::Execute instead of starting the built program directly. C: is mapped to WORK,
// which has no COMMAND.COM, and the current drive is D:, so the record names the scratch directory
// itself as the working directory.
TEST_F(CommandProcessorTest, ExecutingTheDefaultComspecRunsTheStandIn) {
  scratch_.Write("RUN.BAT", "@echo off\r\nSHOW from the layer\r\n");
  platform::TestMachine machine;
  machine.drives = {{'C', scratch_.Host("WORK")}, {'D', scratch_.path()}};
  machine.current_drive = 'D';
  machine.environment = {"PATH=D:\\BIN"};
  platform::InitTest(machine);
  // Started programs get the host's environment.
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // These change the test process's own environment, which later tests share, so both are undone
  // at the end.
  setenv("PATH", scratch_.Host("BIN").c_str(), 1);
  setenv("RECORD", scratch_.Host("record.txt").c_str(), 1);
  int code = -1;
  // No C:\COMMAND.COM here: the command processor built beside the programs runs the batch.
  EXPECT_EQ(dos::Execute("C:\\COMMAND.COM", {"COMMAND.COM", "/CD:\\RUN.BAT"}, &code), dos::kOk);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Record(), "SHOW.EXE in " + scratch_.path() + "\n[from]\n[the]\n[layer]\n");
  // Any other missing program stays missing.
  EXPECT_EQ(dos::Execute("C:\\OTHER.COM", {"OTHER.COM", "/CD:\\RUN.BAT"}, &code),
            dos::kFileNotFound);
  unsetenv("RECORD");
  setenv("PATH", saved_path.c_str(), 1);
  // Replaces the machine whose drives point into this test's scratch directory, so that later
  // tests do not inherit them.
  platform::InitTest(platform::TestMachine());
}

}  // namespace
