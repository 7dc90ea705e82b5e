// What the SFX tests share: the module images and the module block from the build, a viewer
// program file on the test machine's drive C: with the block at its end, and routine files
// as MIDGESFX writes them.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "codec/crc32.h"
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

inline constexpr uint8_t kTag[10] = {0xEA, 0x60, 'E', 'X', 'K', 'E', 'Z', 'S', 'F', 'X'};

inline void Append(std::vector<uint8_t>& to, std::span<const uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}
inline void Append16(std::vector<uint8_t>& to, uint32_t v) {
  to.push_back(uint8_t(v));
  to.push_back(uint8_t(v >> 8));
}
inline void Append32(std::vector<uint8_t>& to, uint32_t v) {
  Append16(to, v & 0xFFFF);
  Append16(to, v >> 16);
}

// Extended header data that carries an installation routine: the SFX tag, the routine.
inline std::vector<uint8_t> Tagged(std::string_view routine) {
  std::vector<uint8_t> data(sizeof kTag + routine.size());
  std::copy(std::begin(kTag), std::end(kTag), data.begin());
  std::copy(routine.begin(), routine.end(), data.begin() + sizeof kTag);
  return data;
}

// A routine file as MIDGESFX writes one: "MSFX", the facts (original size, packed length,
// CRC-32 of the packed routine), the tagged extended header block.
inline std::vector<uint8_t> RoutineFile(std::string_view packed, uint16_t original = 999) {
  std::vector<uint8_t> data = Tagged(packed);
  std::vector<uint8_t> file = {'M', 'S', 'F', 'X'};
  Append16(file, original);
  Append16(file, uint32_t(packed.size()));
  Append32(file, Crc32(packed.data(), packed.size()));
  Append16(file, uint32_t(data.size()));
  Append(file, data);
  Append32(file, Crc32(data.data(), data.size()));
  return file;
}

}  // namespace kez::testing
