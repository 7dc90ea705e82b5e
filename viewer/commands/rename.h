// Rename: the selected members (or the member under the cursor) get new names from one
// wildcard pattern. Only the name behind a member's stored directory changes. Clashes are
// settled with the user before anything is written (a member may be dropped then); the
// archive is then written anew with every kept member's header carrying its new name and
// swapped in like delete's (archive_rewrite.h).
#pragma once

#include <string>

#include "archive/user_dialogs.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

struct RenameState {
  std::string pattern = "*.*";  // kept from one rename to the next
};

extern RenameState g_rename;

// F5, called by the main loop: the marks, archive order around the rename and the user's
// order after it, the panel redrawn.
void RenameCommand(UserDialogs& dialogs, CommandPanel& panel);

// The rename without the mark handling: the members in archive order whose Working mark is
// set are renamed. The store must be in archive order. Whether the archive was rewritten.
bool RenameMarkedMembers(UserDialogs& dialogs, CommandPanel& panel);

}  // namespace kez
