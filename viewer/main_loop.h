// The viewer's work with one archive after another: the start-up reading with the screen
// taken over, then one input event at a time dispatched to the panel or to a command, until
// F10 or Esc.
#pragma once

#include <string>

#include "viewer/screen/events.h"

namespace kez {

// Runs the start-up reading of the archive named in the start options and then the loop;
// returns when the user quits, with the archive closed and the screen given back.
void MainLoop();

// The start-up reading: opens the archive, takes the screen over, reads every member and
// draws the panel (or lets the user quit or read another archive).
void StartupReading();

// One event, as the loop dispatches it; false when it was (2, 10), the end of the loop.
bool DispatchEvent(const Event& event);

// The mask shared by Select, Unselect and Invert ("*.*" at first).
extern std::string g_selection_mask;

}  // namespace kez
