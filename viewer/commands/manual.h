// F1 as the main loop runs it: the help window and, when "Manual" was chosen, the manual
// KEZVIEW.DOC from beside the running program shown through WPVIEW.EXE.
#pragma once

#include <string>

#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"

namespace kez {

// KEZVIEW.DOC in the directory of the running program (the program's own file as the host
// reports it), whatever the program was called by.
std::string ManualPath();

// Shows the manual through WPVIEW.EXE, found along PATH (which ends with the program's own
// directory) and never in the current directory first. A missing manual or viewer is said
// in a box; after the viewer everything is drawn anew.
void ShowManual(UserDialogs& dialogs, ReaderPanel& panel);

void HelpKey();  // F1

}  // namespace kez
