// A full-screen program in a pseudo-terminal, timed as its user waits on it: from the start
// to the last byte of its first frame, and from each key to the first byte of the answer.
//
//   pty_bench [-n KEYS] [--key BYTES] [--quiet MS] [--size COLUMNSxROWS] -- PROGRAM ARG...
//
// The first frame is over when the program has been quiet for --quiet milliseconds (150 by
// default; its end is the last byte before the pause). Then KEYS keys (30; Down unless
// --key gives other bytes, "\e" for Esc) are sent one at a time, each after the program
// was quiet again. Prints min, median and max in milliseconds. Any program (the viewer,
// Midnight Commander) can be measured the same way, pair by pair.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pty_timing.h"

namespace {

using kez::bench::Now;
using kez::bench::ReadUntilQuiet;

void Report(const char* what, std::vector<double> values) {
  if (values.empty()) {
    std::printf("%-28s no figure\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  double median = values.size() % 2
                      ? values[values.size() / 2]
                      : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  std::printf("%-28s median %8.2f ms  min %8.2f  max %8.2f  (%zu)\n", what, median, values.front(),
              values.back(), values.size());
}

std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'e') {
      out += '\x1b';
      ++p;
    } else if (p[0] == '\\' && p[1] == 'r') {
      out += '\r';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 30;
  std::string key = "\x1b[B";
  double quiet = 150;
  int columns = 80, rows = 25;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-n" && i + 1 < argc) keys = std::atoi(argv[++i]);
    else if (arg == "--key" && i + 1 < argc) key = Unescape(argv[++i]);
    else if (arg == "--quiet" && i + 1 < argc) quiet = std::atof(argv[++i]);
    else if (arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &columns, &rows);
    else {
      std::fprintf(
          stderr,
          "usage: pty_bench [-n KEYS] [--key BYTES] [--quiet MS] [--size CxR] -- PROGRAM ARG...\n");
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "pty_bench: no program given\n");
    return 2;
  }
  winsize size{};
  size.ws_col = uint16_t(columns);
  size.ws_row = uint16_t(rows);
  int master = -1;
  double start = Now();
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    if (!std::getenv("TERM")) setenv("TERM", "xterm-256color", 1);
    execvp(argv[i], argv + i);
    std::perror("exec");
    _exit(127);
  }
  double frame_end = ReadUntilQuiet(master, quiet, 20000, nullptr);
  std::vector<double> to_frame, to_answer;
  if (frame_end >= 0) to_frame.push_back(frame_end - start);
  for (int k = 0; k < keys; ++k) {
    double first = -1;
    double sent = Now();
    if (write(master, key.data(), key.size()) < 0) break;
    ReadUntilQuiet(master, quiet, 5000, &first);
    if (first >= 0) to_answer.push_back(first - sent);
  }
  Report("start to end of first frame", to_frame);
  Report("key to first output", to_answer);
  kill(child, SIGTERM);
  ReadUntilQuiet(master, 100, 2000, nullptr);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  return 0;
}
