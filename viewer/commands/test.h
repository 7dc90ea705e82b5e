// Test: the selected members (or the member under the cursor) decoded without writing
// anything, their CRCs judged. A member that passes leaves the selection; one that fails
// stays selected, and every failure is reported in a box as it happens.
#pragma once

#include <cstdint>

#include "archive/user_dialogs.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

// F9, called by the main loop: copies the selection into the Working marks, forgets melt's
// " All" answer to the "Exist" box, tests, and copies the marks back, redrawing the panel
// and its selection summary.
void TestCommand(UserDialogs& dialogs, CommandPanel& panel);

// Tests one member.
MemberResult TestMember(uint16_t index, UserDialogs& dialogs, CommandPanel& panel);

}  // namespace kez
