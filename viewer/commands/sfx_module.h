// The five self-extracting modules as Make SFX takes them: their chooser lines with this
// build's sizes, and one module unpacked from the packed module block that ends the
// viewer's own program file, checked against the SfxModuleTable made with the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/user_dialogs.h"

namespace kez {

inline constexpr int kSfxModuleCount = 5;
inline constexpr int kModuleMidge = 5;
// The work buffer of Make SFX: it receives the unpacked module (from offset 12, as the
// decoding interface places a module) and then serves as the copy buffer.
inline constexpr size_t kSfxBufferSize = 26012;

// The chooser's line of a module (1 to 5), 24 characters: " Nib SFX", its unpacked size
// right-aligned, " B ".
std::string ModuleChooserLine(int module);
// The module's size: the length of its image, which is also where the archive starts in a
// file made with it.
uint32_t ModuleSize(int module);
// Where the installation routine facts stand in the module's image (Midge reads them there).
uint32_t ModuleRoutineFactsOffset(int module);

enum class ModuleLoad : uint8_t {
  kLoaded,      // the module's bytes stand in the buffer from offset 12
  kCannotOpen,  // the program file did not open, or is too short to hold the block
  kDamaged,     // the stream did not decode, or not to the size and CRC-32 of the table
};

// Unpacks the module from the block at the end of the running program's own file (as the
// host reports it, never a program of that name found elsewhere) through the decoding
// interface, into buffer, which holds kSfxBufferSize bytes. The decoder's progress box is
// closed again before it returns.
ModuleLoad LoadModule(UserDialogs& dialogs, int module, uint8_t* buffer);

}  // namespace kez
