#include "sfx/module_console.h"

#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/code_pages.h"

namespace sfx {
namespace {

const char32_t* Page() {
  static const char32_t* page = nullptr;
  if (!page) {
    const char* setting = getenv("KEZ_CODEPAGE");
    if (setting) page = codepage::UpperHalf(atoi(setting));
    if (!page) page = codepage::UpperHalf(437);
  }
  return page;
}

// Writes the UTF-8 form of code page byte c to out; returns the count.
int Encode(unsigned char c, char* out) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  char32_t u = Page()[c - 0x80];
  if (u < 0x800) {
    out[0] = char(0xC0 | (u >> 6));
    out[1] = char(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = char(0xE0 | (u >> 12));
  out[1] = char(0x80 | ((u >> 6) & 0x3F));
  out[2] = char(0x80 | (u & 0x3F));
  return 3;
}

}  // namespace

void Print(const char* text) { fputs(text, stdout); }

void PrintArchiveText(const char* text, bool comment) {
  char piece[4];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (comment && (c == '\n' || c == '\t')) {
      putchar(c);
    } else if (comment && c == '\r') {
      // Line ends of DOS comments are CR LF; the LF alone ends the line on the host.
    } else if (c < 0x20 || c == 0x7F) {
      putchar('^');
      putchar(c == 0x7F ? '?' : c + 0x40);
    } else {
      fwrite(piece, 1, size_t(Encode(c, piece)), stdout);
    }
  }
}

void PrintProgressMark() {
  char piece[4];
  fwrite(piece, 1, size_t(Encode(0xAF, piece)), stdout);
  fflush(stdout);
}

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

void ToUtf8(const char* text, char* out, size_t out_size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (n + 4 > out_size) break;
    n += size_t(Encode(*p, out + n));
  }
  out[n] = 0;
}

}  // namespace sfx
