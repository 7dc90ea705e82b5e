// What the SFX tests take from the build: the module images, the module block, and a
// viewer program file on the test machine's drive C: with the block at its end.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace kez::testing {

// A file of the sfx build folder: "MODULES.BLK", "NIB.MOD", ...
inline std::vector<uint8_t> SfxBuildFile(const std::string& name) {
  std::ifstream in(std::string(KEZ_SFX_BUILD_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The viewer's program file as the machine reports it: its code (here any bytes) with the
// block behind it.
inline void UseViewerProgram(platform::TestMachine* machine) {
  machine->program_path = "C:\\BIN\\KEZVIEW.EXE";
}
inline void WriteViewerProgram(const ScratchDir& c_drive, const std::vector<uint8_t>& block) {
  constexpr size_t kCode = 5000;
  std::vector<uint8_t> program(kCode + block.size(), 0xCC);
  std::copy(block.begin(), block.end(), program.begin() + kCode);
  c_drive.Write("BIN/KEZVIEW.EXE", program);
}

}  // namespace kez::testing
