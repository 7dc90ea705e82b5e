/*
 * Offers the modules through RunListDialog, then resets g_dialog so that no box geometry lingers.
 */
#include "viewer/ui/module_chooser.h"

#include "viewer/ui/dialogs.h"
#include "viewer/ui/list_dialog.h"

namespace kez {

int ChooseSfxModule(TextLines lines) {
  const int chosen = RunListDialog(7, "Choose an EXKEZ SFX module", lines, 1);
  g_dialog = DialogState{};
  return chosen;
}

}  // namespace kez
