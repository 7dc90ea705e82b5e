// Starting the console, the host's or the test machine's, after the interrupt vectors.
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

namespace platform {

HostDisplay GetHostDisplay() {
  const internal::Settings& settings = internal::Current();
  return settings.test ? internal::TestDisplay(settings) : internal::HostConsoleDisplay();
}

}  // namespace platform
