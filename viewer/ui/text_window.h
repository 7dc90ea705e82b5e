// The scrollable text window of the comments and the help: a text of lines separated by CR
// in a box of 15 rows of 60 columns, with marks where a line goes on beyond the shown
// columns, a scroll bar in each direction that needs one, keys, and drag scrolling with the
// mouse. An LF inside a line switches between the normal and the highlighted colour.
#pragma once

#include <string>
#include <string_view>

#include "archive/user_dialogs.h"

namespace kez {

inline constexpr int kTextWindowRows = 15;
inline constexpr int kTextWindowColumns = 60;
// Where the text starts on an 80-column screen; the mouse's drag area is these rows and
// columns, with the column of the right mark.
inline constexpr int kTextWindowTop = 4;
inline constexpr int kTextWindowLeft = 10;

// Shows the text (up to its first NUL, if any) and returns the number of the button that
// closed the window, counted from 1. The window only reads the text.
int TextWindow(std::string_view title, TextLines buttons, std::string_view text);

// Turns CR LF, LF CR, a lone LF and a lone CR each into one CR, up to the first NUL (where
// the text ends); two CRs in a row stay two line breaks.
std::string NormaliseLineEnds(std::string_view text);

}  // namespace kez
