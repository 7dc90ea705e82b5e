#include "sfx/module_console.h"

#include <stdio.h>
#include <termios.h>
#include <unistd.h>


namespace sfx {

void Print(const char* text) { fputs(text, stdout); }

bool AskYesNo(bool end_line) {
  fputs("[Y/N] ", stdout);
  fflush(stdout);
  termios saved;
  bool terminal = isatty(0) && tcgetattr(0, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
  }
  char answer = 'N';
  unsigned char c;
  while (read(0, &c, 1) == 1) {
    if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
      answer = char(c & ~0x20);
      break;
    }
  }
  if (terminal) tcsetattr(0, TCSANOW, &saved);
  putchar(answer);
  if (end_line) putchar('\n');
  return answer == 'Y';
}

void PrintError(const char* first, const char* second) {
  fputs("\n\a", stdout);
  fputs(first, stdout);
  if (second) PrintArchiveText(second, false);
  putchar('\n');
}

}  // namespace sfx
