// PCXVIEW.EXE: shows a PCX picture in the terminal in 24-bit colour half blocks until a key
// leaves (Esc, F10, Enter, space or q). "PCXVIEW file.PCX".
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "outside/pcxview/half_blocks.h"
#include "outside/pcxview/pcx_picture.h"
#include "outside/wpview/document.h"
#include "platform/console_text.h"
#include "platform/exit_cleanup.h"
#include "platform/machine.h"
#include "platform/standard_options.h"

namespace {

constexpr char kTakeScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The terminal as it was, put back however the program ends.
struct TerminalState {
  bool raw = false;
  termios saved{};
};
TerminalState g_terminal;

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// Async-signal-safe: a signal or crash may call it.
void GiveTerminalBack() {
  if (!g_terminal.raw) return;
  WriteAll(kGiveBack, sizeof kGiveBack - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.saved);
  g_terminal.raw = false;
}

bool TakeTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
      tcgetattr(STDIN_FILENO, &g_terminal.saved) != 0) {
    return false;
  }
  termios raw = g_terminal.saved;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  platform::AddSignalRestorer(GiveTerminalBack);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  g_terminal.raw = true;
  WriteAll(kTakeScreen, sizeof kTakeScreen - 1);
  return true;
}

void Draw(const kez::pcxview::Picture& picture, const std::string& title) {
  winsize size{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  const int columns = size.ws_col ? size.ws_col : 80, rows = size.ws_row ? size.ws_row : 25;
  std::string out = "\x1b[0m\x1b[2J";
  out += kez::pcxview::RenderHalfBlocks(picture, columns, rows - 1);
  // The name is the file's, in the code page: it reaches the terminal as UTF-8 with every
  // control byte shown as its glyph, so a name cannot drive the terminal.
  const int width = picture.file_width ? picture.file_width : picture.width;
  const int height = picture.file_height ? picture.file_height : picture.height;
  const std::string facts = "  " + std::to_string(width) + " x " + std::to_string(height) +
                            (picture.damaged ? "  (damaged)" : "") + "  Esc to leave";
  std::string name = title;
  const int room = std::max(0, columns - 1 - int(facts.size()));
  if (int(name.size()) > room) name = name.substr(name.size() - size_t(room));
  const std::string shown = " " + console_text::Name(name) + facts;
  const int shown_columns = 1 + int(name.size()) + int(facts.size());
  std::string status = shown + std::string(size_t(std::max(0, columns - shown_columns)), ' ');
  out += "\x1b[" + std::to_string(rows) + ";1H\x1b[30;46m" + status + "\x1b[0m";
  WriteAll(out.data(), out.size());
}

// Waits for a key that leaves; redraws when the terminal changes its size.
void WaitToLeave(const kez::pcxview::Picture& picture, const std::string& title) {
  winsize shown{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &shown);
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 200);
    winsize now{};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &now);
    if (now.ws_col != shown.ws_col || now.ws_row != shown.ws_row) {
      shown = now;
      Draw(picture, title);
    }
    if (ready <= 0) continue;
    char keys[64];
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0) return;
    const std::string typed(keys, size_t(n));
    // A lone Esc, F10 (in its VT and xterm forms), Enter, space or q.
    if (typed == "\x1b" || typed == "\x1b[21~" || typed == "\x1bOY" || typed == "\r" ||
        typed == " " || typed == "q" || typed == "Q") {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  if (platform::AnswerStandardOption(argc, argv, "Usage: PCXVIEW file.PCX\n",
                                     "PCXVIEW 1.1 (stand-in of the KEZ tools)\n"))
    return 0;
  kez::wpview::Document file;
  if (!kez::wpview::LoadArgumentFile("PCXVIEW", "PCXVIEW file.PCX", &file)) return 1;
  kez::pcxview::Picture picture;
  std::string error;
  if (!kez::pcxview::DecodePcx(file.bytes, &picture, &error)) {
    std::fprintf(stderr, "PCXVIEW: %s: %s\n", console_text::Name(file.title).c_str(),
                 error.c_str());
    return 1;
  }
  if (!TakeTerminal()) {
    std::fputs("PCXVIEW needs a terminal\n", stderr);
    return 1;
  }
  Draw(picture, file.title);
  WaitToLeave(picture, file.title);
  GiveTerminalBack();
  return 0;
}
