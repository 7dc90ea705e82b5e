// Midge started without arguments: the installation program it carries is unpacked into a
// temporary file, run, and served over a channel while it runs.
#pragma once

#include <cstdint>

#include "sfx/module_run.h"

namespace sfx {

// fd: the module's own file; archive_offset: where the archive begins in it; facts_offset:
// where the installation facts stand. Returns the exit code.
int RunInstallation(SfxRun& run, int fd, uint64_t archive_offset, uint64_t facts_offset);

}  // namespace sfx
