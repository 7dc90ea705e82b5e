// Shift+F1: what the "Info about file" window shows of the member under the cursor, read
// from the archive: its full stored name and, for a part continued from another volume,
// where in the whole file the part starts.
#pragma once

#include <cstdint>

#include "archive/user_dialogs.h"
#include "viewer/ui/info_window.h"

namespace kez {

FileInfo ReadFileInfo(UserDialogs& dialogs, uint16_t member_index);

void InfoKey();  // Shift+F1

}  // namespace kez
