// The full-screen viewer of a document: the text view (scrolling by line and page, left and
// right, Home and End), the hex view (F4 switches), search (F7, Shift-F7 for the next one),
// Esc or F10 to leave; and the keys of a pager: q to quit, Space and b to page, / to search
// and n for the next match, g and G for the start and the end. It draws into video memory, takes
// keys from the BIOS keyboard and waits through the layer, so that it runs in the terminal as on a
// DOS screen.
#pragma once

#include "outside/wpview/document.h"

namespace kez::wpview {

// Shows the document until the user leaves. Returns 0, or 1 when the screen is no text
// screen of at least 80 x 25 (nothing is shown then).
int RunViewer(const Document& document);

}  // namespace kez::wpview
