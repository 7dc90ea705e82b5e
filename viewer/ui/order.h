// The "Sort viewed files by" list dialog. The sort itself belongs to archive access.
#pragma once

#include "archive/user_dialogs.h"

namespace kez {

// The highlight follows Up, Down, PgUp, PgDn, Home, End and the mouse and makes its order
// current; Enter (or a double or right click) sorts, Esc restores the order. Leaves the
// cursor and the first visible member on member 0.
void SortDialog(UserDialogs& dialogs);

}  // namespace kez
