#include "archive/archive_state.h"

namespace kez {

ArchiveState g_archive;

}  // namespace kez
