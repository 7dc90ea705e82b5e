// The window in which Make SFX offers its five modules.
#pragma once

#include "archive/user_dialogs.h"

namespace kez {

// "Choose an EXKEZ SFX module" at row 7 with the lines on rows 9 to 13, the first line
// active at the start. Returns the chosen line (1 to 5), or 0 for Esc. The window stays
// on the screen until the caller redraws the panel; the dialog state is cleared.
int ChooseSfxModule(TextLines lines);

}  // namespace kez
