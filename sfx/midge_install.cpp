#include "sfx/midge_install.h"
int sfx::RunInstallation(SfxRun&, int, uint64_t, uint64_t) { return 1; }
