// The built-in help of F1: a text of 162 lines in the text window, with a second button
// that asks for the printed manual.
#pragma once

#include <string>

namespace kez {

inline constexpr int kHelpLines = 162;

// The help text: lines separated by CR, an LF around every highlighted part. The modules'
// sizes are this build's.
std::string HelpText();

// Shows the help; true when the window was closed with "Manual".
bool ShowHelp();

}  // namespace kez
