// The list dialogs ("Sort viewed files by", "Choose an EXKEZ SFX module"): a box of lines,
// one of them highlighted across the box's inside. Up and Down move the highlight and wrap
// around at the ends, PgUp and Home go to the first line, PgDn and End to the last, a press
// or drag of the mouse in the list makes that line the highlighted one; Enter, a double
// click or a right click in the list choose it, Esc (and F10) leave the dialog.
#pragma once

#include <functional>
#include <string_view>

#include "archive/user_dialogs.h"

namespace kez {

// Shows the list with its top edge at row and the lines on the rows from row + 2 on, the
// line first (1 to the line count) highlighted, and waits. moved, when given, hears of
// every line the highlight comes to. Returns the chosen line, or 0 when the dialog was
// left. The box stays on the screen; the list limits of the mouse hold only while the
// dialog runs, and what was typed ahead is dropped on both ends.
int RunListDialog(int row, std::string_view title, TextLines lines, int first,
                  const std::function<void(int)>& moved = {});

}  // namespace kez
