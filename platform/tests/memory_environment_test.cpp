// The environment and the program path, the memory control block chain of the test and
// the host machines, and resizing the program's own block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/real_memory.h"
#include "tests/support/scratch_dir.h"

namespace {

using kez::testing::ScratchDir;

// What a DOS program learns by walking the memory control blocks.
struct ProgramBlock {
  // The segment of the control block itself; the program's own memory starts one paragraph higher.
  uint16_t segment = 0;
  // Taken from the control block, whose own paragraph is not counted.
  uint16_t paragraphs = 0;
  std::vector<std::string> environment;
  std::string path;
};

// When well_formed is false, the other fields hold only what was read before the bad block.
struct Walk {
  std::vector<ProgramBlock> programs;
  uint32_t end = 0;  // the paragraph behind the "Z" block
  bool well_formed = true;
};

// Follows the chain as a DOS program would, through raw memory: the first block is found from the
// list of lists, and each block's size leads to the next.
Walk WalkChain() {
  Walk walk;
  uint16_t segment = 0, offset = 0;
  dos::GetListOfLists(&segment, &offset);
  // DOS keeps the segment of the first control block in the word just before the list of lists.
  uint16_t mcb = realmem::PeekWord(segment, uint16_t(offset - 2));
  for (int guard = 0; guard < 1000; ++guard) {
    uint8_t signature = realmem::PeekByte(mcb, 0);
    // 'M' marks a block with another behind it and 'Z' the last one; any other byte means the
    // chain is broken.
    if (signature != 'M' && signature != 'Z') {
      walk.well_formed = false;
      break;
    }
    uint16_t owner = realmem::PeekWord(mcb, 1);
    uint16_t size = realmem::PeekWord(mcb, 3);
    // A program's main block is owned by the paragraph right behind its header: a block at 0x1000
    // has owner 0x1001. Environment blocks and free blocks don't match and are skipped.
    if (owner == mcb + 1) {
      ProgramBlock block{mcb, size, {}, {}};
      // The word at 0x2C of the program segment prefix holds the segment of the environment.
      uint16_t env = realmem::PeekWord(uint16_t(mcb + 1), 0x2C);
      uint16_t at = 0;
      for (;;) {
        std::string s(reinterpret_cast<const char*>(realmem::At(env, at)));
        // The position moves on before the test for the empty string, so after the loop it stands
        // behind the closing zero byte: for "A=B" it goes from 0 to 4 and then to 5.
        at = uint16_t(at + s.size() + 1);
        if (s.empty()) break;
        block.environment.push_back(s);
      }
      // DOS puts a word with the value 1 behind the environment, and the program's full path
      // follows it.
      EXPECT_EQ(realmem::PeekWord(env, at), 1);
      block.path = reinterpret_cast<const char*>(realmem::At(env, uint16_t(at + 2)));
      walk.programs.push_back(block);
    }
    // One paragraph for the header plus the size: 0x9000 with size 0x0FFF ends at 0xA000. The sum
    // is made in 32 bits so that it can't wrap.
    walk.end = uint32_t(mcb) + size + 1;
    if (signature == 'Z') break;
    mcb = uint16_t(walk.end);
  }
  return walk;
}

TEST(EnvironmentTest, TestMachineEnvironment) {
  platform::TestMachine machine;
  machine.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;D:\\BIN", "DEDID=/c2 /s3"};
  machine.program_path = "C:\\KEZ\\KEZVIEW.EXE";
  machine.arguments = {"/v", "ARC"};
  platform::InitTest(machine);
  EXPECT_EQ(dos::Environment(), machine.environment);
  EXPECT_EQ(dos::GetEnv("PATH"), "C:\\DOS;D:\\BIN");
  EXPECT_EQ(dos::GetEnv("DEDID"), "/c2 /s3");
  EXPECT_FALSE(dos::GetEnv("dedid"));  // names compare exactly
  // The beginning of a name must not match the whole of it.
  EXPECT_FALSE(dos::GetEnv("PAT"));
  EXPECT_EQ(dos::ProgramPath(), "C:\\KEZ\\KEZVIEW.EXE");
  EXPECT_EQ(platform::Arguments(), (std::vector<std::string>{"C:\\KEZ\\KEZVIEW.EXE", "/v", "ARC"}));
}

TEST(EnvironmentTest, HostEnvironmentAndProgramPath) {
  ScratchDir data, temp;
  // InitHost reads the real process environment, which all tests in this program share, so the old
  // values are kept; an empty optional marks a variable that was not set.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"PATH", "TEMP", "TMPDIR", "KEZ_DRIVES", "KEZ_TEST_TEXT", "COMSPEC"}) {
    const char* value = getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  setenv("KEZ_DRIVES", ("D=" + data.path()).c_str(), 1);
  setenv("TMPDIR", temp.path().c_str(), 1);
  unsetenv("TEMP");
  setenv("PATH", ("/usr/bin:" + data.path() + "/bin").c_str(), 1);
  setenv("KEZ_TEST_TEXT", "caf\u00E9", 1);
  unsetenv("COMSPEC");
  char self[] = "platform_tests";
  // A host path given as an argument, which should reach the program in its DOS form.
  char host_path[] = "/usr/bin/x";
  char* argv[] = {self, host_path, nullptr};
  platform::InitHost(2, argv);
  // Results are copied into locals because each later InitHost replaces them; they are compared
  // only after the variables have been restored.
  std::optional<std::string> path = dos::GetEnv("PATH");
  std::optional<std::string> temp_value = dos::GetEnv("TEMP");
  std::optional<std::string> text = dos::GetEnv("KEZ_TEST_TEXT");
  std::string program = dos::ProgramPath();
  std::vector<std::string> arguments = platform::Arguments();
  std::optional<std::string> program_host = paths::ToHost(program);
  std::optional<std::string> comspec = dos::GetEnv("COMSPEC");
  char real[PATH_MAX];
  // readlink adds no terminating zero, so the length it returns is used wherever the path is
  // needed.
  ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
  ASSERT_GT(n, 0);
  // A COMSPEC of the user's stays, and our directory already on PATH is not added again.
  const std::string own_host =
      std::string(real, size_t(n)).substr(0, std::string(real, size_t(n)).rfind('/'));
  setenv("COMSPEC", "/bin/true", 1);
  setenv("PATH", (own_host + ":/usr/bin").c_str(), 1);
  platform::InitHost(0, nullptr);
  std::optional<std::string> users_comspec = dos::GetEnv("COMSPEC");
  std::optional<std::string> path_with_own = dos::GetEnv("PATH");
  // With no PATH at all, the program's own directory should stand alone, without a stray
  // semicolon.
  unsetenv("PATH");
  platform::InitHost(0, nullptr);
  std::optional<std::string> path_alone = dos::GetEnv("PATH");
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // The running program's own directory comes last, so what it installs beside itself is
  // found without taking the place of anything the user put on the path.
  EXPECT_EQ(path, "C:\\usr\\bin;D:\\bin;" + program.substr(0, program.rfind('\\')));
  const std::string own = program.substr(0, program.rfind('\\'));
  EXPECT_EQ(path_with_own, own + ";C:\\usr\\bin");
  EXPECT_EQ(path_alone, own);
  // Without a COMSPEC of the host's, the command processor built beside us is named.
  EXPECT_EQ(comspec, own + "\\COMMAND.COM");
  EXPECT_EQ(users_comspec, "/bin/true");
  // TEMP was unset and TMPDIR named the scratch directory, which the program sees as the root of
  // drive T.
  EXPECT_EQ(temp_value, "T:\\");
  // The accented letter takes two bytes in UTF-8 but is the single byte 0x82 in the DOS code page.
  EXPECT_EQ(text, "caf\x82");
  EXPECT_EQ(program_host, std::string(real, size_t(n)));
  // The first argument is the program's full DOS path, not the bare name passed in argv[0].
  EXPECT_EQ(arguments, (std::vector<std::string>{program, "C:\\usr\\bin\\x"}));
  // Leaves a test machine behind, so that later tests don't run on the host's settings.
  platform::InitTest(platform::TestMachine());
}

TEST(MemoryTest, TestChainIsLaidOutForReal) {
  platform::TestMachine machine;
  machine.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
  machine.program_path = "C:\\KEZ\\KEZVIEW.EXE";
  // Sizes are in paragraphs and add up to 0x7000, which fits below 0xA000, so no block has to be
  // cut.
  machine.chain = {{"C:\\COMMAND.COM", 0x0100},
                   {"C:\\NC\\NCMAIN.EXE", 0x3700},
                   {"C:\\VC\\VC.COM", 0x2000},
                   {"C:\\KEZ\\KEZVIEW.EXE", 0x1800}};
  platform::InitTest(machine);
  Walk walk = WalkChain();
  ASSERT_TRUE(walk.well_formed);
  // 0xA000 is the 640 KB mark, the top of conventional memory.
  EXPECT_EQ(walk.end, 0xA000u);
  ASSERT_EQ(walk.programs.size(), machine.chain.size());
  for (size_t i = 0; i < walk.programs.size(); ++i) {
    EXPECT_EQ(walk.programs[i].path, machine.chain[i].program_path);
    EXPECT_EQ(walk.programs[i].paragraphs, machine.chain[i].size_paragraphs);
    EXPECT_EQ(walk.programs[i].environment, machine.environment);
  }
  // The running program is the last one loaded.
  EXPECT_EQ(dos::GetProgramSegmentPrefix(), walk.programs.back().segment + 1);
}

TEST(MemoryTest, OversizedChainKeepsTheLatestProgramsExact) {
  platform::TestMachine machine;
  for (const char* name : {"C:\\A.EXE", "C:\\B.EXE", "C:\\NCMAIN.EXE", "C:\\KEZVIEW.EXE"}) {
    // Four blocks of 0x3700 need 0xDC00 paragraphs, more than the 0xA000 there are. The last two
    // take 0x6E00 and can keep their size, so the earliest has to shrink.
    machine.chain.push_back({name, 0x3700});
  }
  platform::InitTest(machine);
  Walk walk = WalkChain();
  ASSERT_TRUE(walk.well_formed);
  EXPECT_LE(walk.end, 0xA000u);
  ASSERT_EQ(walk.programs.size(), 4u);
  EXPECT_LT(walk.programs[0].paragraphs, 0x3700);
  EXPECT_EQ(walk.programs[2].paragraphs, 0x3700);
  EXPECT_EQ(walk.programs[3].paragraphs, 0x3700);
  EXPECT_EQ(walk.programs[3].path, "C:\\KEZVIEW.EXE");
}

TEST(MemoryTest, HostChainIsTheProcessAncestry) {
  platform::InitHost(0, nullptr);
  Walk walk = WalkChain();
  // The chain and the path are read before InitTest replaces the host machine.
  std::string own = dos::ProgramPath();
  platform::InitTest(platform::TestMachine());
  ASSERT_TRUE(walk.well_formed);
  EXPECT_LE(walk.end, 0xA000u);
  ASSERT_GE(walk.programs.size(), 2u);  // at least whoever started the tests, and us
  EXPECT_EQ(walk.programs.back().path, own);
  for (const ProgramBlock& p : walk.programs) {
    for (const char* shell : {"NC.EXE", "NCMAIN.EXE", "VC.COM"}) {
      // Holds as long as the tests are not themselves started from a program with one of these
      // names.
      EXPECT_FALSE(p.path.ends_with(shell)) << p.path;
    }
  }
}

TEST(MemoryTest, ResizeTheProgramsOwnBlock) {
  platform::TestMachine machine;
  machine.chain = {{"C:\\COMMAND.COM", 0x0100}, {"C:\\KEZVIEW.EXE", 0x2000}};
  platform::InitTest(machine);
  uint16_t psp = dos::GetProgramSegmentPrefix();
  uint16_t largest = 0;
  // Shrinking frees memory behind the program, and the chain must still reach the top, so the rest
  // needs a control block of its own.
  ASSERT_EQ(dos::ResizeMemoryBlock(psp, 0x0100, &largest), dos::kOk);
  Walk walk = WalkChain();
  ASSERT_TRUE(walk.well_formed);
  EXPECT_EQ(walk.programs.back().paragraphs, 0x0100);
  EXPECT_EQ(walk.end, 0xA000u);
  // Grown back, and beyond what is left below the top of memory.
  ASSERT_EQ(dos::ResizeMemoryBlock(psp, 0x2000, &largest), dos::kOk);
  EXPECT_EQ(WalkChain().programs.back().paragraphs, 0x2000);
  EXPECT_EQ(dos::ResizeMemoryBlock(psp, 0xF000, &largest), dos::kInsufficientMemory);
  // The block's memory starts at the prefix, so it can grow to 0xA000 - psp: with a prefix at
  // 0x1000 that is 0x9000 paragraphs.
  EXPECT_EQ(largest, 0xA000 - psp);
  // The size just reported must be one that can really be had; taking it leaves no room for a free
  // block behind the program.
  ASSERT_EQ(dos::ResizeMemoryBlock(psp, largest, &largest), dos::kOk);
  walk = WalkChain();
  ASSERT_TRUE(walk.well_formed);
  EXPECT_EQ(walk.end, 0xA000u);
  // No block starts at 0x1234, so the call is refused although a single paragraph would fit.
  EXPECT_EQ(dos::ResizeMemoryBlock(0x1234, 1, &largest), dos::kInvalidMemoryBlock);
}

}  // namespace
