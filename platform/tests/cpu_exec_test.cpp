// The processor test's FLAGS, the equipment word, and program execution: arguments as
// given, a signal that ends the parent ends the child, the search path's names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/exit_cleanup.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

// The processor test a real-mode program runs: 0 for an 8086, 2 for an 80286, 3 for an
// 80386 or later.
int ProcessorFamily() {
  // Kept so that the caller's flags can be put back once the probing is over.
  uint16_t saved = cpu::PushFlags();
  cpu::PopFlags(uint16_t(saved & 0x0FFF));
  int family;
  // An 8086 reads the top four bits as ones even after they were cleared. Where they do clear,
  // setting them tells the other two apart: an 80286 leaves them 0, an 80386 keeps some of them.
  if ((cpu::PushFlags() & 0xF000) == 0xF000) {
    family = 0;
  } else {
    cpu::PopFlags(uint16_t(saved | 0xF000));
    family = (cpu::PushFlags() & 0xF000) ? 3 : 2;
  }
  cpu::PopFlags(saved);
  return family;
}

TEST(CpuTest, FlagsBehaveAsTheProcessorFamily) {
  struct Case {
    platform::CpuModel model;
    uint16_t high_after_clear, high_after_set;
    int family;
  };
  const Case cases[] = {
      {platform::CpuModel::k8086, 0xF000, 0xF000, 0},
      {platform::CpuModel::k80286, 0x0000, 0x0000, 2},
      {platform::CpuModel::k80386, 0x0000, 0x7000, 3},
  };
  for (const Case& c : cases) {
    platform::TestMachine machine;
    machine.cpu = c.model;
    platform::InitTest(machine);
    cpu::PopFlags(0x0000);
    EXPECT_EQ(cpu::PushFlags() & 0xF000, c.high_after_clear);
    EXPECT_EQ(cpu::PushFlags() & 0x0002, 0x0002);  // bit 1 always reads 1
    cpu::PopFlags(0xFFFF);
    EXPECT_EQ(cpu::PushFlags() & 0xF000, c.high_after_set);
    // Bits 3 and 5 read 0 even though FFFFh was just loaded.
    EXPECT_EQ(cpu::PushFlags() & 0x0028, 0);
    EXPECT_EQ(ProcessorFamily(), c.family);
  }
  platform::InitHost(0, nullptr);
  EXPECT_EQ(ProcessorFamily(), 3);
  platform::InitTest(platform::TestMachine());
}

TEST(BiosTest, EquipmentWord) {
  platform::TestMachine machine;
  machine.equipment_word = 0x0061;
  platform::InitTest(machine);
  EXPECT_EQ(bios::GetEquipmentWord(), 0x0061);
  platform::InitHost(0, nullptr);
  uint16_t host = bios::GetEquipmentWord();
  // The word is fetched first and the test machine restored before the checks, so a failing check
  // cannot leave the host back end in force.
  platform::InitTest(platform::TestMachine());
  EXPECT_EQ(host & 0x0001, 1);     // floppy drives present...
  EXPECT_EQ(host & 0x00C0, 0);     // ...one of them
  EXPECT_EQ(host & 0x0030, 0x20);  // 80x25 colour
}

void StartOn(const ScratchDir& dir, std::vector<std::string> environment = {}) {
  platform::TestMachine machine;
  machine.drives = {{'C', "/"}, {'D', dir.path()}};
  machine.current_drive = 'D';
  machine.environment = std::move(environment);
  platform::InitTest(machine);
}

TEST(ExecTest, RunsHostProgramsWithTheirArgumentsAsGiven) {
  ScratchDir dir;
  StartOn(dir);
  int code = -1;
  ASSERT_EQ(dos::Execute("C:\\bin\\true", {"true"}, &code), dos::kOk);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(dos::Execute("C:\\BIN\\FALSE", {"FALSE"}, &code), dos::kOk);
  EXPECT_EQ(code, 1);
  // No shell re-parses the arguments; the program runs in the DOS current directory.
  ASSERT_EQ(dos::MakeDirectory("D:\\WORK"), dos::kOk);
  ASSERT_EQ(dos::ChangeDirectory("D:\\WORK"), dos::kOk);
  const std::string script = "printf '%s|%s' \"$0\" \"$1\" > out.txt; exit 7";
  ASSERT_EQ(dos::Execute("C:\\bin\\sh", {"sh", "-c", script, "a b;c", "$HOME `x`"}, &code),
            dos::kOk);
  EXPECT_EQ(code, 7);
  std::vector<uint8_t> out = dir.Read("WORK/out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "a b;c|$HOME `x`");

  EXPECT_EQ(dos::Execute("D:\\NOPROG.EXE", {"NOPROG.EXE"}, &code), dos::kFileNotFound);
  dir.Write("DATA.TXT", "not a program");
  EXPECT_NE(dos::Execute("D:\\DATA.TXT", {"DATA.TXT"}, &code), dos::kOk);
}

TEST(ExecTest, ASignalThatEndsTheProgramEndsTheProgramItRunsFirst) {
  // The program run says where it is, then waits; one hears SIGHUP and notes it, one
  // ignores it and must be ended all the same.
  const struct {
    const char* what;
    const char* script;
    int signal;
  } cases[] = {
      {"hears SIGHUP",
       "trap 'echo heard > heard; exit 0' HUP; echo $$ > pid; while :; do sleep 0.01; done",
       SIGTERM},
      {"hears SIGHUP",
       "trap 'echo heard > heard; exit 0' HUP; echo $$ > pid; while :; do sleep 0.01; done",
       SIGHUP},
      {"ignores SIGHUP", "trap '' HUP; echo $$ > pid; while :; do sleep 0.01; done", SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.signal));
    ScratchDir dir;
    pid_t runner = fork();
    if (runner == 0) {
      StartOn(dir);
      platform::InstallSignalCleanup();
      int code = 0;
      dos::Execute("C:\\bin\\sh", {"sh", "-c", c.script}, &code);
      _exit(0);
    }
    pid_t child = 0;
    for (int i = 0; i < 5000 && child == 0; ++i) {
      std::vector<uint8_t> text = dir.Read("pid");
      if (!text.empty() && text.back() == '\n')
        child = std::stoi(std::string(text.begin(), text.end()));
      usleep(1000);
    }
    ASSERT_GT(child, 0) << "the program did not start";
    kill(runner, c.signal);
    int status = 0;
    waitpid(runner, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    // By the time the runner has ended, its program has ended too (a zombie at most, until
    // the system reaps it).
    char state = 0;
    if (FILE* f = fopen(("/proc/" + std::to_string(child) + "/stat").c_str(), "r")) {
      if (fscanf(f, "%*d %*s %c", &state) != 1) state = 0;
      fclose(f);
    }
    EXPECT_TRUE(state == 0 || state == 'Z') << state;
    if (state != 0 && state != 'Z') kill(child, SIGKILL);
    if (std::string(c.what) == "hears SIGHUP") {
      EXPECT_TRUE(dir.Exists("heard"));
    }
  }
}

TEST(ExecTest, SearchPathTriesTheProgramNames) {
  ScratchDir dir;
  // The files are looked up and never run, so their contents do not matter.
  dir.Write("BIN/TOOL.EXE", "x");
  dir.Write("BIN/RUN.BAT", "x");
  dir.Write("BIN/viewer", "x");
  dir.Write("BIN/data", "x");
  dir.Write("OTHER/TOOL.COM", "x");
  dir.Write("LOCAL.EXE", "x");
  // The execute permission is the one thing that sets "viewer" apart from "data", and it decides
  // which of them counts as a program.
  chmod(dir.Host("BIN/viewer").c_str(), 0755);
  // The first directory does not exist and must be passed over; the last ends in a backslash,
  // which must not be doubled in the result.
  StartOn(dir, {"PATH=D:\\NOWHERE;D:\\BIN;D:\\OTHER\\"});
  struct Case {
    std::string name, found;
  };
  // PATH order goes before the extension: TOOL stops at BIN's TOOL.EXE and never gets to OTHER's
  // TOOL.COM. A name that matches as given comes back in the caller's spelling, so "tool.com"
  // stays lower case.
  const Case cases[] = {
      {"TOOL", "D:\\BIN\\TOOL.EXE"},
      {"tool.com", "D:\\OTHER\\tool.com"},
      {"RUN", "D:\\BIN\\RUN.BAT"},
      {"VIEWER.EXE", "D:\\BIN\\viewer"},  // host programs carry no extension
      {"VIEWER", "D:\\BIN\\VIEWER"},
      {"DATA.EXE", ""},                   // not executable: no program
      {"LOCAL", "LOCAL.EXE"},             // the current directory comes first
      {"D:\\BIN\\TOOL", "D:\\BIN\\TOOL.EXE"},
      {"D:\\OTHER\\RUN", ""},             // a name with a path is not searched for
      {"MISSING", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos::SearchPath(c.name, dos::Search::kCurrentDirectoryThenPath), c.found) << c.name;
  // Searching along PATH only never takes a program from the current directory.
  EXPECT_EQ(dos::SearchPath("LOCAL", dos::Search::kPathOnly), "");
  EXPECT_EQ(dos::SearchPath("TOOL", dos::Search::kPathOnly), "D:\\BIN\\TOOL.EXE");
  // A name with its own path gets an extension tried in this mode too, although PATH plays no part
  // in it.
  EXPECT_EQ(dos::SearchPath("D:\\BIN\\TOOL", dos::Search::kPathOnly), "D:\\BIN\\TOOL.EXE");
}

}  // namespace
