// Writing the file that Make and Remove SFX make: the module image (making), the archive's
// main header record, Midge's tagged routine block, the untagged extended headers of the
// main header with their terminator, every member block in archive order and the end
// marker, copied from the open archive. The file is made under a temporary name beside the
// output's name and put there only when complete; afterwards the viewer reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/user_dialogs.h"
#include "viewer/commands/extraction_driver.h"
#include "viewer/commands/install_routine.h"

namespace kez {

// The command's work state.
struct SfxWork {
  int module = 0;  // 1 to 5 making, 0 removing
  // kSfxBufferSize bytes: the unpacked module from offset 12, then the copy buffer.
  std::unique_ptr<uint8_t[]> buffer;
  InstallRoutine routine;  // Midge only
  std::string output;      // the output's name (a DOS path)
};

// Writes the output and, when it is complete and in place, reads it as the archive shown.
// Every failure and a cancel leave no output file and the old archive open and shown.
void WriteSfxFile(UserDialogs& dialogs, CommandPanel& panel, SfxWork& work);

}  // namespace kez
