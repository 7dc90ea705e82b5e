// Names, comments and the progress mark of the modules: code page bytes as UTF-8 through
// the page's table, control bytes shown as the glyphs DOS shows for them. (ZU prints them through the layer's console
// text service instead, tool/zu_archive_text.cpp; the layer would make a module too large.)
#include <stdio.h>
#include <stdlib.h>

#include "platform/code_pages.h"
#include "sfx/module_console.h"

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

void PrintArchiveText(const char* text, bool comment) {
  char piece[4];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (comment && (c == '\n' || c == '\t')) {
      putchar(c);
    } else if (comment && c == '\r' && p[1] == '\n') {
      // A comment's CR LF ends the line as LF alone does on the host.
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

void ToUtf8(const char* text, char* out, size_t out_size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (n + 4 > out_size) break;
    n += size_t(Encode(*p, out + n));
  }
  out[n] = 0;
}

}  // namespace sfx
