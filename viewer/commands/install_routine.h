// Midge's installation routine, as Make SFX takes it from a ".SFX" file that MIDGESFX.EXE
// made: "MSFX", the 8 bytes of routine facts (original size, packed length D, CRC-32), and
// one extended header block of D + 16 bytes (its size D + 10, the SFX tag, the D packed
// bytes, its CRC-32), which the made file carries directly behind the main header record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"

namespace kez {

inline constexpr size_t kRoutineFactsSize = 8;

struct InstallRoutine {
  uint8_t facts[kRoutineFactsSize] = {};
  // The tagged extended header block, whole: at most 64 KB, as its size is a 16-bit field.
  std::vector<uint8_t> block;
};

enum class RoutineResult : uint8_t { kTaken, kEscaped, kRefused };

// Asks for the routine file's name in a path editor (the name kept whole; a typed host
// path is taken as one) and reads the file. A file that does not open, does not begin with
// "MSFX" and the facts, or whose block is not one tagged extended header of the length the
// facts name with its CRC-32 right, is refused with the two-line box. The file is closed
// again before this returns. The panel is redrawn over the editor once a name is entered.
RoutineResult AskInstallRoutine(UserDialogs& dialogs, ReaderPanel& panel, InstallRoutine* routine);

// The check alone, on a file's whole contents.
bool ParseInstallRoutine(const std::vector<uint8_t>& file, InstallRoutine* routine);

}  // namespace kez
