/*
 * Writes the modules' texts to standard output and their failures to standard error, and reads
 * one-key answers. Failures flush standard output first, so that the two streams keep their order
 * on a shared terminal. AskYesNo changes the terminal mode only while it waits, and puts the saved
 * mode back before it raises a signal and before it returns.
 */
#include "sfx/module_console.h"

#include <signal.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

namespace sfx {

void Print(const char* text) { fputs(text, stdout); }

bool OutputIsTerminal() {
  static int terminal = -1;
  if (terminal < 0) terminal = isatty(1);
  return terminal == 1;
}

bool AskYesNo(bool end_line, bool at_end) {
  fputs("[Y/N] ", stdout);
  fflush(stdout);
  termios saved, raw;
  bool terminal = isatty(0) && tcgetattr(0, &saved) == 0;
  if (terminal) {
    raw = saved;
    // Without ISIG Ctrl-C arrives as a key: the terminal is put back before it interrupts.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
  }
  // This preset stands when the read loop ends by end of input or a read error.
  char answer = at_end ? 'Y' : 'N';
  unsigned char c;
  while (read(0, &c, 1) == 1) {
    if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
      // Clearing bit 0x20 gives the upper-case letter: 'y' (0x79) becomes 'Y' (0x59).
      answer = char(c & ~0x20);
      break;
    }
    if (terminal && (c == saved.c_cc[VINTR] || c == saved.c_cc[VQUIT])) {
      tcsetattr(0, TCSANOW, &saved);
      putchar('\n');
      fflush(stdout);
      raise(c == saved.c_cc[VINTR] ? SIGINT : SIGQUIT);
      tcsetattr(0, TCSANOW, &raw);  // the signal was ignored: go on asking
    }
  }
  if (terminal) tcsetattr(0, TCSANOW, &saved);
  putchar(answer);
  if (end_line) putchar('\n');
  return answer == 'Y';
}

void PrintFailure(const char* text) {
  fflush(stdout);
  static int bell = -1;
  if (bell < 0) bell = isatty(2);
  for (const char* p = text; *p; ++p)
    if (*p != '\a' || bell) fputc(*p, stderr);
  fflush(stderr);
}

bool OutputWritten() { return fflush(stdout) == 0 && !ferror(stdout); }

void PrintError(const char* first, const char* second) {
  PrintFailure("\n\a");
  PrintFailure(first);
  if (second) PrintHostText(second, stderr);
  PrintFailure("\n");
}

}  // namespace sfx
