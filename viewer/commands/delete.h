// Delete: the selected members (or the member under the cursor) cut out of the archive. The
// archive is written anew beside itself with every kept byte copied as it is and swapped in
// (archive_rewrite.h); the store is then read from the new file.
#pragma once

#include "archive/user_dialogs.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

// F8, called by the main loop: the confirmations, the marks, archive order around the
// rewrite and the user's order after it, the panel and its totals redrawn.
void DeleteCommand(UserDialogs& dialogs, CommandPanel& panel);

// The rewrite without the confirmations: every member in archive order whose Working mark
// is set is left out. The store must be in archive order. Whether the archive was
// rewritten (and read anew).
bool DeleteMarkedMembers(UserDialogs& dialogs, CommandPanel& panel);

}  // namespace kez
