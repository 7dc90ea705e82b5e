// Which widget takes the keys and the mouse: the line editor or a box while one is open,
// else the list of a list dialog while one runs, else the panel.
#pragma once

namespace kez {

// Hands the event input to the widgets and forgets any gesture under way.
void UseWidgetInput();

}  // namespace kez
