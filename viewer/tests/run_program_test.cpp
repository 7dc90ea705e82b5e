// Running another program: memory lent to EMS or XMS and taken back intact, the argument
// passed whole, the screen given away and taken back, SIGINT ignored meanwhile.
#include "viewer/commands/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_exec.h"
#include "platform/dos_memory.h"
#include "platform/exit_cleanup.h"
#include "platform/machine.h"
#include "platform/real_memory.h"
#include "platform/test_console.h"
#include "tests/support/scratch_dir.h"
#include "viewer/screen/screen.h"
#include "viewer/start_options.h"

namespace kez::testing {
namespace {

// Counts redraws and ignores the reading callbacks, so a test can tell whether the panel was drawn
// again after a run.
class CountingPanel : public ReaderPanel {
 public:
  void ReadingStarts(std::string_view) override {}
  void ReadingDone(const ArchiveLines&) override {}
  void Redraw() override { ++redraws; }
  int redraws = 0;
};

// What the program saw of the viewer while it ran.
struct DuringTheRun {
  std::vector<std::string> arguments;
  uint16_t block_paragraphs = 0;
  bool screen_owned = true;
  int runs = 0;
};
DuringTheRun g_during;

uint16_t OwnPsp() { return dos::GetProgramSegmentPrefix(); }
// The memory control block lies one paragraph before the PSP, and its word at offset 3 is the
// block's size in paragraphs.
uint16_t BlockParagraphs() { return realmem::PeekWord(uint16_t(OwnPsp() - 1), 3); }
// First byte behind the resident part, where the memory that can be lent begins.
uint8_t* SwapPart() { return realmem::At(uint16_t(OwnPsp() + kResidentParagraphs), 0); }

// A program that uses the memory it was lent: it writes over all of it.
dos::Error UsesTheMemory(std::string_view, const std::vector<std::string>& arguments, int* code) {
  g_during.arguments = arguments;
  g_during.block_paragraphs = BlockParagraphs();
  g_during.screen_owned = platform::test::ScreenOwned();
  ++g_during.runs;
  // Behind the free block's own control block, which DOS puts back when the program ends.
  std::memset(SwapPart() + 16, 0xEE, 0x100 * 16);
  *code = 0;
  return dos::kOk;
}

// A program that stays resident in the memory behind the viewer's resident part.
dos::Error StaysResident(std::string_view, const std::vector<std::string>&, int* code) {
  const uint16_t free_block = uint16_t(OwnPsp() + kResidentParagraphs);
  // The word at offset 1 of a control block is its owner, and zero means free. With an owner set,
  // the viewer's block can't grow back over this one.
  realmem::PokeWord(free_block, 1, uint16_t(free_block + 1));  // an owner: no longer free
  *code = 0;
  return dos::kOk;
}

dos::Error Interrupted(std::string_view, const std::vector<std::string>&, int* code) {
  raise(SIGINT);
  *code = 0;
  return dos::kOk;
}

// The terminal is made smaller while the program runs, and larger again some time later.
dos::Error ShrinksTheTerminal(std::string_view, const std::vector<std::string>&, int* code) {
  platform::test::ResizeScreen(70, 20);
  *code = 0;
  return dos::kOk;
}

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { Machine(32768, 65536); }
  void TearDown() override {
    ScreenClose();
    g_run_program = RunProgramState{};
  }

  // Called again within a test to change the amount of expanded and extended memory; zero for both
  // leaves nowhere to lend to.
  void Machine(int ems_kb, int xms_kb) {
    platform::TestMachine machine;
    machine.drives = {{'C', dir_.path()}};
    machine.current_drive = 'C';
    machine.ems_kb = ems_kb;
    machine.xms_kb = xms_kb;
    machine.mouse = false;
    platform::InitTest(machine);
    g_start_options = StartOptions{};
    g_screen = ScreenState{};
    g_run_program = RunProgramState{};
    g_run_program.start = UsesTheMemory;
    g_during = DuringTheRun{};
  }

  ScratchDir dir_;
  CountingPanel panel_;
};

TEST_F(RunProgramTest, TheMemoryIsLentToExpandedOrExtendedMemoryAndComesBackIntact) {
  struct Case {
    int ems_kb, xms_kb;
    LentTo lent;
  };
  for (const Case& c : {Case{32768, 65536, LentTo::kExpandedMemory},
                        Case{0, 65536, LentTo::kExtendedMemory},
                        Case{0, 0, LentTo::kNothing}}) {
    Machine(c.ems_kb, c.xms_kb);
    const uint16_t size = BlockParagraphs();
    // The size of the copy below is this difference, which must not be negative.
    ASSERT_GT(size, kResidentParagraphs);
    std::vector<uint8_t> before(SwapPart(), SwapPart() + (size - kResidentParagraphs) * 16);
    // The pattern runs 3, 10, 17 and so on, modulo 256, so a stretch left at 0xEE by the program
    // can't pass for the original.
    for (size_t i = 0; i < before.size(); ++i) before[i] = SwapPart()[i] = uint8_t(i * 7 + 3);
    EXPECT_TRUE(RunProgram("C:\\VIEW.EXE", "C:\\FILE.TXT", panel_));
    EXPECT_EQ(g_run_program.last_lent, c.lent);
    // While it ran, the viewer kept only its resident part (when it could lend the rest).
    EXPECT_EQ(g_during.block_paragraphs, c.lent == LentTo::kNothing ? size : kResidentParagraphs);
    EXPECT_EQ(BlockParagraphs(), size);
    if (c.lent != LentTo::kNothing) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), SwapPart()));
    }
  }
}

TEST_F(RunProgramTest, TheArgumentArrivesAsOneArgumentOrNotAtAll) {
  RunProgram("C:\\VIEW.EXE", "C:\\A DIR\\R&D <1>.TXT", panel_);
  EXPECT_EQ(g_during.arguments,
            std::vector<std::string>({"C:\\VIEW.EXE", "C:\\A DIR\\R&D <1>.TXT"}));
  RunProgram("C:\\VIEW.EXE", "", panel_);
  EXPECT_EQ(g_during.arguments, std::vector<std::string>({"C:\\VIEW.EXE"}));
  // A real host program sees the same.
  const std::string record = dir_.Host("args");
  chmod(dir_.Write("SHOW", "#!/bin/sh\necho \"$#:$1\" > '" + record + "'\n").c_str(), 0755);
  g_run_program.start = nullptr;
  EXPECT_TRUE(RunProgram("C:\\SHOW", "two words; and | more", panel_));
  const std::vector<uint8_t> seen = dir_.Read("args");
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "1:two words; and | more\n");
  EXPECT_FALSE(RunProgram("C:\\MISSING.EXE", "x", panel_));
}

TEST_F(RunProgramTest, TheScreenIsGivenAwayAndTakenBackAndDrawnAnew) {
  ScreenOpen();
  PutText(0x1F, 0, 5, "the panel", 80);
  EXPECT_TRUE(RunProgram("C:\\VIEW.EXE", "x", panel_));
  EXPECT_FALSE(g_during.screen_owned);
  EXPECT_TRUE(platform::test::ScreenOwned());
  EXPECT_TRUE(g_screen.open);
  EXPECT_EQ(panel_.redraws, 1);
  // Without the screen there is nothing to give back or to draw.
  ScreenClose();
  RunProgram("C:\\VIEW.EXE", "x", panel_);
  EXPECT_FALSE(platform::test::ScreenOwned());
  EXPECT_EQ(panel_.redraws, 1);
}

TEST_F(RunProgramTest, ATerminalMadeTooSmallMeanwhileIsWaitedForInsteadOfEndingTheViewer) {
  ScreenOpen();
  g_run_program.start = ShrinksTheTerminal;
  int waited = 0;
  platform::test::SetIdleHook([&] {
    // The fifth idle call enlarges the terminal to 80 by 30, which gives the last row 29 expected
    // below.
    if (++waited == 5) platform::test::ResizeScreen(80, 30);
    platform::test::Wait(1);
  });
  RunProgram("C:\\VIEW.EXE", "x", panel_);
  EXPECT_GE(waited, 5);
  EXPECT_TRUE(g_screen.open);
  EXPECT_EQ(g_screen.last_row, 29);
  EXPECT_EQ(panel_.redraws, 1);
}

TEST_F(RunProgramTest, SigintIsIgnoredWhileTheProgramRuns) {
  auto run = [&] {
    platform::InstallSignalCleanup();
    g_run_program.start = Interrupted;
    RunProgram("C:\\VIEW.EXE", "x", panel_);
    // Code 7 is reached only if RunProgram returns after the signal.
    std::exit(7);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(7), "");
}

TEST_F(RunProgramTest, MemoryThatCannotBeTakenBackEndsTheViewerWith255) {
  auto run = [&] {
    ScreenOpen();
    g_run_program.start = StaysResident;
    RunProgram("C:\\VIEW.EXE", "x", panel_);
    // Reached only if RunProgram returns; the expected 255 shows that it ended the process itself.
    std::exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(255),
              "The viewer didn't return all the memory it allocated.\r\n"
              "That's why we terminate so quickly...\r\n");
}

}  // namespace
}  // namespace kez::testing
