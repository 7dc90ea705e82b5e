// ZU's SFX commands: an archive written behind a module taken from the module block at the
// end of ZU's own file (with Midge, behind its installation routine too), or the archive
// written alone again.
#pragma once

#include <cstdint>

#include "sfx/archive_walk.h"

namespace zu {

struct SfxCommand {
  int module = 0;                // 0 removes the module, 1 to 5 Nib to Midge
  const char* routine = nullptr; // Midge: the ".SFX" installation routine file
  bool yes = false;              // the Y switch answers the overwrite question
};

// Where ZU's stub left its own file: the module block starts there.
struct OwnFile {
  int fd = -1;
  uint64_t block_start = 0;
};

// in stands at the archive's main header; archive is its host path. Returns the exit code.
int RunSfxCommand(const SfxCommand& command, const OwnFile& own, sfx::ArchiveInput& in,
                  const char* archive);

// The output name: the archive's name with its extension replaced (or added).
void OutputName(const char* archive, const char* extension, char* out, unsigned size);

}  // namespace zu
