// How the host back end shows its screen on the user's terminal, from the environment:
// the conventions a user of a Linux terminal sets (NO_COLOR, COLORTERM, TERM) and the
// layer's own settings (KEZ_COLORS, KEZ_MOUSE, KEZ_WIDTH).
//
// - NO_COLOR set (and not empty) or a TERM without colours (vt100 and its kin, names ending
//   in "-mono" or "-m", dumb): the display asks for no colours. A program then draws in a
//   scheme without them, and the layer shows the cells whose colours are only black, grey
//   and white in the terminal's own normal, bold and reverse text, sending no colour at all.
//   A TERM without colours also makes every other colour such text (it could show none).
// - COLORTERM=truecolor or 24bit, or KEZ_COLORS=24bit: the CGA's own 24-bit colours, the
//   same whatever theme the terminal has. KEZ_COLORS=16 keeps the 16 colours regardless.
// - KEZ_MOUSE=off: no mouse reports are asked for, so the terminal keeps the mouse for its
//   own selection and copy; the programs then find no mouse driver.
// - KEZ_WIDTH=80: the classic 80-column screen on a wider terminal (it sits at the left);
//   otherwise the screen is as wide as the terminal.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

struct TerminalSettings {
  bool colour_wanted = true;   // false: NO_COLOR, or a TERM without colours
  bool colour_shown = true;    // false: the TERM shows no colours at all
  bool true_colour = false;
  bool mouse = true;
  bool classic_width = false;  // KEZ_WIDTH=80
};

// Reads the settings through a lookup of environment variables (nothing when unset).
TerminalSettings ReadTerminalSettings(
    const std::function<std::optional<std::string>(const char*)>& variable);

// The same from the process's environment.
TerminalSettings HostTerminalSettings();

}  // namespace platform
