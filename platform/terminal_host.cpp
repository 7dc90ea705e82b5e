#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/console_internal.h"

namespace platform::internal {
namespace {

constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

struct HostConsole {
  double start = 0;
  long ticks_run = 0;
};

HostConsole g_host;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

void StartHostConsole(const Settings&) {
  g_host = HostConsole();
  g_host.start = Now();
  winsize size{};
  bool terminal = isatty(0) && isatty(1) && ioctl(1, TIOCGWINSZ, &size) == 0;
  if (terminal && size.ws_col >= 80 && size.ws_row >= 25) {
    StartVideo(3, 80, size.ws_row, 0x3D4);
  } else {
    StartVideo(1, 40, 25, 0x3D4);
  }
  StartKeyboard();
  StartMouse(false);
}

void HostConsoleService(bool wait) {
  long due = long((Now() - g_host.start) * kTicksPerSecond);
  if (wait && due <= g_host.ticks_run) {
    double next = g_host.start + double(g_host.ticks_run + 1) / kTicksPerSecond;
    int ms = int((next - Now()) * 1000) + 1;
    if (ms > 0) poll(nullptr, 0, ms);
    due = long((Now() - g_host.start) * kTicksPerSecond);
  }
  while (g_host.ticks_run < due) {
    ++g_host.ticks_run;
    RunTick();
  }
}

void HostTimerVectorChanged(bool) {}

}  // namespace platform::internal
