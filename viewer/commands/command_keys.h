// Melt, melt with paths, test, make or remove SFX and forgetting the password as the main
// loop's keys run them: on the screen's dialogs and its file panel. Each is a plain function for
// the key table.
#pragma once

#include "viewer/commands/extraction_driver.h"

namespace kez {

// The file panel as the operations see it (the reader's panel, the cursor and the
// selection totals). Every archive read through it forgets the password.
CommandPanel& TheCommandPanel();

void MeltKey();            // F7: melt under the file names
void MeltWithPathsKey();   // Shift+F7: melt under the full stored names
void TestKey();            // F9
void DeleteKey();          // F8
void RenameKey();          // F5
void ForgetPasswordKey();  // Alt+P
// Shift+F3: in archive order, make or remove SFX, then the current order again.
void SfxKey();

}  // namespace kez
