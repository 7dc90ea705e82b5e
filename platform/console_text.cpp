#include "platform/console_text.h"

#include <cstdint>

#include "platform/code_pages.h"
#include "platform/paths.h"
#include "platform/screen_glyphs.h"

namespace console_text {
namespace {

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

// A control byte as the screen font draws it; NUL, a blank cell there, gets a visible sign,
// so that it cannot hide in a name.
void AppendGlyph(uint8_t b, std::string* out) {
  codepage::AppendUtf8(b == 0 ? U'\u2400' : platform::ScreenGlyph(b, 437), out);
}

// Converts oem; keep_lines keeps line ends and tabs as they print.
std::string Convert(std::string_view oem, bool keep_lines) {
  std::string out;
  out.reserve(oem.size() + oem.size() / 4);
  size_t run = 0;  // start of the bytes not yet converted, none of them a control byte
  auto flush = [&](size_t end) {
    if (end > run) out += *paths::CodePageToUtf8(oem.substr(run, end - run));
  };
  for (size_t i = 0; i < oem.size(); ++i) {
    const uint8_t b = uint8_t(oem[i]);
    if (!IsControl(b)) continue;
    flush(i);
    run = i + 1;
    if (keep_lines && (b == '\n' || b == '\t')) {
      out += char(b);
    } else if (keep_lines && b == '\r' && i + 1 < oem.size() && oem[i + 1] == '\n') {
      out += '\n';
      run = ++i + 1;
    } else {
      AppendGlyph(b, &out);
    }
  }
  flush(oem.size());
  return out;
}

}  // namespace

std::string Name(std::string_view oem) { return Convert(oem, false); }

std::string HostName(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    char32_t c = 0;
    if (!paths::DecodeUtf8(utf8, &i, &c)) {
      out += "\uFFFD";
      ++i;
    } else if (c < 0x80 && IsControl(uint8_t(c))) {
      AppendGlyph(uint8_t(c), &out);
    } else if (c >= 0x80 && c < 0xA0) {
      out += "\uFFFD";
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

std::string Text(std::string_view oem) { return Convert(oem, true); }

}  // namespace console_text
