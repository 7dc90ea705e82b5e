// What the host shows the text screen on, beyond what a DOS program learns from the BIOS.
// A DOS program that finds a video mode it cannot use can only say so; on the host the
// reason is known (the terminal is too small, there is no terminal, it cannot move its
// cursor), and a program tells its user what the terminal lacks. The display also says
// whether the user or the terminal asks for no colours (terminal_settings.h).
#pragma once

#include <cstdint>

namespace platform {

enum class DisplayKind : uint8_t {
  kScreen,            // a screen is presented (video memory, or a terminal of 80 x 25 or more)
  kTooSmall,          // a terminal smaller than 80 x 25
  kNoTerminal,        // standard input or output is no terminal
  kCannotMoveCursor,  // the terminal says it cannot move its cursor (TERM=dumb)
};

struct HostDisplay {
  DisplayKind kind = DisplayKind::kScreen;
  int columns = 80;  // the terminal's size as found at the start
  int rows = 25;
  bool colour = true;  // false: draw in a scheme without colours
};

// The display as the console found it when the layer started.
HostDisplay GetHostDisplay();

}  // namespace platform
