// Runs a program in a pseudo-terminal of a given size, as a user's terminal would: the test
// sends it bytes (keys, mouse reports), reads what it draws into a TerminalScreen, resizes
// the terminal, sends signals, and checks at the end that the program gave the terminal
// back in its modes as they were.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/terminal_screen.h"

namespace kez::testing {

// What an xterm sends for the keys and mouse actions the programs know.
namespace terminal_keys {
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kRight = "\x1b[C";
inline constexpr const char* kLeft = "\x1b[D";
inline constexpr const char* kHome = "\x1b[H";
inline constexpr const char* kEnd = "\x1b[F";
inline constexpr const char* kPageUp = "\x1b[5~";
inline constexpr const char* kPageDown = "\x1b[6~";
inline constexpr const char* kInsert = "\x1b[2~";
inline constexpr const char* kDelete = "\x1b[3~";
inline constexpr const char* kEnter = "\r";
inline constexpr const char* kEsc = "\x1b";  // taken as Esc after a short wait
inline constexpr const char* kBackspace = "\x7f";
inline constexpr const char* kGrayPlus = "\x1bOk";  // the keypad in application mode
inline constexpr const char* kGrayMinus = "\x1bOm";
inline constexpr const char* kGrayStar = "\x1bOj";
inline constexpr const char* kAltP = "\x1bp";
inline constexpr const char* kCtrlC = "\x03";
inline constexpr const char* kCtrlZ = "\x1a";
// F1 to F10, with Shift when shifted.
std::string Function(int number, bool shifted = false);
// An SGR mouse report at a cell (from 0): button 0 left, 2 right; press, release, or a move
// with the button held (motion; button 3: a move with none held).
std::string MousePress(int column, int row, int button);
std::string MouseRelease(int column, int row, int button);
std::string MouseMove(int column, int row, int button = 3);
}  // namespace terminal_keys

struct PtyOptions {
  int columns = 80;
  int rows = 25;
  std::string directory = ".";
  std::vector<std::string> add;    // "NAME=value" added to the environment (TERM is
                                   // xterm-256color unless given here)
  std::vector<std::string> unset;  // names taken out of it
  bool kitty_protocol = false;     // the terminal answers the kitty keyboard protocol
};

class PtySession {
 public:
  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program (host path) with its arguments; false when it could not be started.
  bool Start(const std::string& program_path, const std::vector<std::string>& arguments,
             const PtyOptions& options = {});

  void Send(std::string_view bytes);
  // Reads what the program writes for up to timeout_ms or until the condition holds on the
  // screen; returns whether it held.
  bool WaitFor(const std::function<bool(const TerminalScreen&)>& condition, int timeout_ms);
  bool WaitForText(std::string_view text, int timeout_ms = 5000);
  // Reads for that long, whatever comes.
  void Pump(int milliseconds);
  // The terminal gets a new size (the program gets SIGWINCH).
  void Resize(int columns, int rows);
  void Signal(int number);
  // Waits for the program to end, reading its output: the exit code, 128 + the signal when a
  // signal ended it, or -1 when it did not end in time (it is killed then).
  int Wait(int timeout_ms = 5000);
  // Whether the program is stopped (by SIGTSTP), within the time given.
  bool WaitStopped(int timeout_ms = 2000);
  void Continue();
  // Processor time the program has used so far, in clock ticks (-1 when unknown).
  long CpuTicks() const;

  const TerminalScreen& screen() const { return screen_; }
  // Every byte the program wrote.
  const std::string& output() const { return output_; }
  // Empty when the terminal is as it was before the program started: line modes, the main
  // screen, the cursor shown, no mouse reporting, the keypad and keyboard protocol normal.
  // Otherwise what differs.
  std::string ModeProblems() const;
  // The program's process (its parent stands in for the shell).
  pid_t pid() const { return program_; }

 private:
  bool ReadSome(int timeout_ms);

  int master_ = -1;
  pid_t pid_ = -1;      // the stand-in shell: session leader, ends as the program ends
  pid_t program_ = -1;
  bool ended_ = false;
  int status_ = 0;
  termios start_modes_{};
  TerminalScreen screen_{80, 25};
  std::string output_;
};

}  // namespace kez::testing
