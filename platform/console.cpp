#include "platform/console_internal.h"

namespace platform::internal {

// The vectors come first: setting up the keyboard and the screen may already raise them.
void StartConsole(const Settings& settings) {
  StartInterrupts();
  if (settings.test) {
    StartTestConsole(settings);
  } else {
    StartHostConsole(settings);
  }
}

}  // namespace platform::internal
