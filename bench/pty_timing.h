// Timing a full-screen program in a pseudo-terminal: the clock, the answers a terminal gives
// to the questions a program asks as it starts, and reading until the program is quiet.
#pragma once

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace kez::bench {

inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// A terminal answers the questions a program asks as it starts: the cursor position and the
// device attributes (xterm's answers), so that a program that waits for them is not held up.
inline void Answer(int master, const char* data, size_t size) {
  std::string seen(data, size);
  if (seen.find("\x1b[c") != std::string::npos || seen.find("\x1b[0c") != std::string::npos) {
    const char reply[] = "\x1b[?62;22c";
    if (write(master, reply, sizeof reply - 1) < 0) return;
  }
  if (seen.find("\x1b[6n") != std::string::npos) {
    const char reply[] = "\x1b[1;1R";
    if (write(master, reply, sizeof reply - 1) < 0) return;
  }
}

// Reads until the program has been quiet for quiet_ms; returns the time of the last byte
// (or of the first, when first is set and a byte came), -1 when nothing came at all.
inline double ReadUntilQuiet(int master, double quiet_ms, double limit_ms, double* first) {
  double last = -1;
  double until = Now() + limit_ms;
  char buffer[65536];
  for (;;) {
    double now = Now();
    double wait = last < 0 ? until - now : std::min(until - now, last + quiet_ms - now);
    if (wait <= 0) break;
    pollfd fd{master, POLLIN, 0};
    int ready = poll(&fd, 1, int(wait) + 1);
    if (ready <= 0) {
      if (last >= 0 && Now() >= last + quiet_ms) break;
      continue;
    }
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    double at = Now();
    if (first && *first < 0) *first = at;
    last = at;
    Answer(master, buffer, size_t(n));
  }
  return last;
}

}  // namespace kez::bench
