// KEZ.EXE's password question: asked on the terminal without echo, the terminal restored
// however the program ends.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "outside/kez_archiver/commands.h"
#include "platform/exit_cleanup.h"

namespace kez::archiver {
namespace {

// The terminal as it was before echo was turned off, for a signal that ends the program
// while the password is typed.
termios g_saved_terminal{};
volatile sig_atomic_t g_echo_off = 0;

void GiveEchoBack() {
  if (g_echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

}  // namespace

// One line from standard input; on a terminal after the prompt and without echo.
static std::string ReadPasswordLine(const char* prompt) {
  bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    tcgetattr(STDIN_FILENO, &saved);
    g_saved_terminal = saved;
    static bool restorer_added = false;
    if (!restorer_added) platform::AddSignalRestorer(GiveEchoBack);
    restorer_added = true;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    g_echo_off = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    g_echo_off = 0;
    std::fprintf(stderr, "\n");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool AskPassword(Options& options, bool confirm) {
  std::string line = ReadPasswordLine("Password: ");
  if (line.empty() || line.size() > 20) {
    Complain(line.empty() ? "no password given" : "a password has at most 20 characters");
    return false;
  }
  // Typed unseen, a slip would garble the files with a password nobody knows: on a
  // terminal it is typed twice. A script's single line stands as it is.
  if (confirm && isatty(STDIN_FILENO) && ReadPasswordLine("Password again: ") != line) {
    Complain("the two passwords differ; nothing was done");
    return false;
  }
  options.password = line;
  return true;
}

}  // namespace kez::archiver
