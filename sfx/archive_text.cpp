// Names, comments and the progress mark of the modules: code page bytes as UTF-8 through
// the page's table, control bytes shown as the glyphs DOS shows for them. (ZU prints them through
// the layer's console text service instead, tool/zu_archive_text.cpp; the layer would make a module
// too large.)
#include <stdio.h>
#include <stdlib.h>

#include "platform/code_pages.h"
#include "sfx/module_console.h"

namespace sfx {
namespace {

// The page of KEZ_CODEPAGE (437 when unset); 0 for a value that names no page known here.
int PageNumber() {
  static int number = -1;
  if (number < 0) {
    const char* setting = getenv("KEZ_CODEPAGE");
    number = setting && *setting ? atoi(setting) : 437;
    if (!codepage::UpperHalf(number)) number = 0;
  }
  return number;
}

const char32_t* Page() {
  static const char32_t* page = nullptr;
  if (!page) page = codepage::UpperHalf(PageNumber() ? PageNumber() : 437);
  return page;
}

// The glyphs DOS shows for the control bytes 00h to 1Fh (the same in every OEM page); 00h
// shows as the symbol for NUL, 7Fh as the house.
constexpr char16_t kControlGlyphs[32] = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kDeleteGlyph = 0x2302;

// Writes the UTF-8 form of code page byte c to out, a control byte as its glyph; returns
// the count.
int Encode(unsigned char c, char* out) {
  char32_t u = c < 0x20 ? kControlGlyphs[c] : c == 0x7F ? kDeleteGlyph : c;
  if (c >= 0x80) u = Page()[c - 0x80];
  if (u < 0x80) {
    out[0] = char(u);
    return 1;
  }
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

void PrintArchiveText(const char* text, bool comment, FILE* to) {
  char piece[4];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (comment && (c == '\n' || c == '\t')) {
      fputc(c, to);
    } else if (comment && c == '\r' && p[1] == '\n') {
      // A comment's CR LF ends the line as LF alone does on the host.
    } else {
      fwrite(piece, 1, size_t(Encode(c, piece)), to);
    }
  }
}

void PrintHostText(const char* text, FILE* to) {
  char piece[4];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p >= 0x80) {
      fputc(*p, to);  // UTF-8 as the host wrote it
    } else {
      fwrite(piece, 1, size_t(Encode(*p, piece)), to);
    }
  }
}

void PrintProgressMark() {
  char piece[4];
  fwrite(piece, 1, size_t(Encode(0xAF, piece)), stdout);
  fflush(stdout);
}

void ToUtf8(const char* text, char* out, size_t out_size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (n + 4 > out_size) break;
    n += size_t(Encode(*p, out + n));
  }
  out[n] = 0;
}

bool CodePageKnown() { return PageNumber() != 0; }

bool ToCodePage(const char* utf8, char* out, size_t out_size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    char32_t c = *p;
    int extra = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0) return false;
    if (extra) c &= 0x3F >> extra;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[k] & 0x3F);
    }
    p += extra + 1;
    int byte = c < 0x80 ? int(c) : codepage::ByteOf(PageNumber() ? PageNumber() : 437, c);
    if (byte < 0 || n + 1 >= out_size) return false;
    out[n++] = char(byte);
  }
  out[n] = 0;
  return true;
}

}  // namespace sfx
