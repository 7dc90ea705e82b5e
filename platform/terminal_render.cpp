#include "platform/terminal_render.h"

#include <cstdio>

#include "platform/code_pages.h"
#include "platform/screen_glyphs.h"

namespace platform {
namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFF;
// Unchanged cells between two changed ones are sent again rather than jumped over when
// that costs no more than a cursor move.
constexpr int kBridgedCells = 3;

// The CGA colour numbers (blue 1, green 2, cyan 3, red 4 ...) in the ANSI order (red 1,
// green 2, yellow 3, blue 4 ...).
constexpr int kAnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The CGA's own colours: brown is not dark yellow.
constexpr uint8_t kCgaRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

void AppendNumber(int value, std::string* out) {
  char text[12];
  int length = std::snprintf(text, sizeof text, "%d", value);
  out->append(text, size_t(length));
}

// One colour as SGR parameters: foreground (background false) or background. The
// background's bit 3 is the blink bit, shown as a bright background as terminals do.
void AppendColour(int colour, bool background, bool true_colour, std::string* out) {
  if (true_colour) {
    out->append(background ? "48;2;" : "38;2;");
    AppendNumber(kCgaRgb[colour][0], out);
    out->push_back(';');
    AppendNumber(kCgaRgb[colour][1], out);
    out->push_back(';');
    AppendNumber(kCgaRgb[colour][2], out);
    return;
  }
  int base = background ? (colour & 8 ? 100 : 40) : (colour & 8 ? 90 : 30);
  AppendNumber(base + kAnsiOfCga[colour & 7], out);
}

// Grey levels of the CGA colours (as a monochrome monitor shows them), for telling which of a
// cell's two colours is the lighter.
int Lightness(int colour) {
  const uint8_t* rgb = kCgaRgb[colour];
  return 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];
}

bool IsGrey(int colour) { return colour == 0 || colour == 7 || colour == 8 || colour == 15; }

}  // namespace

TerminalRenderer::TerminalRenderer(RenderOptions options) : options_(options) {}

void TerminalRenderer::Invalidate() {
  columns_ = 0;
  rows_ = 0;
  sent_.clear();
  cursor_known_ = false;
}

void TerminalRenderer::MoveTo(int row, int column, std::string* out) {
  if (row == row_ && column == column_) return;
  out->append("\x1b[");
  AppendNumber(row + 1, out);
  if (column > 0) {
    out->push_back(';');
    AppendNumber(column + 1, out);
  }
  out->push_back('H');
  row_ = row;
  column_ = column;
}

bool TerminalRenderer::ShownPlain(uint8_t attribute) const {
  if (!options_.colour_shown) return true;
  return !options_.colour_wanted && IsGrey(attribute & 0x0F) && IsGrey(attribute >> 4);
}

void TerminalRenderer::SetAttribute(uint8_t attribute, std::string* out) {
  if (attribute == attribute_) return;
  int foreground = attribute & 0x0F;
  int background = attribute >> 4;
  if (ShownPlain(attribute)) {
    // The blink bit (background bit 3) is no colour of its own here.
    const bool reverse =
        (background & 7) != 0 && Lightness(background & 7) >= Lightness(foreground & 7);
    const bool bold = (foreground & 8) && foreground != 8;
    out->append("\x1b[0");
    if (bold) out->append(";1");
    if (reverse) out->append(";7");
    out->push_back('m');
    attribute_ = attribute;
    plain_in_force_ = true;
    return;
  }
  bool unknown = attribute_ < 0 || plain_in_force_;
  plain_in_force_ = false;
  bool new_foreground = unknown || (attribute_ & 0x0F) != foreground;
  bool new_background = unknown || (attribute_ >> 4) != background;
  out->append(unknown ? "\x1b[0;" : "\x1b[");
  if (new_foreground) AppendColour(foreground, false, options_.true_colour, out);
  if (new_foreground && new_background) out->push_back(';');
  if (new_background) AppendColour(background, true, options_.true_colour, out);
  out->push_back('m');
  attribute_ = attribute;
}

void TerminalRenderer::Frame(const uint8_t* cells, int columns, int rows, int cursor_row,
                             int cursor_column, std::string* out) {
  if (columns != columns_ || rows != rows_ || sent_.empty()) {
    columns_ = columns;
    rows_ = rows;
    sent_.assign(size_t(columns) * size_t(rows), kUnknown);
    out->append("\x1b[0m\x1b[2J");
    attribute_ = -1;
    row_ = -1;
    column_ = -1;
  }
  auto cell = [&](int row, int column) {
    size_t i = size_t(row) * size_t(columns) + size_t(column);
    return uint32_t(cells[2 * i] | cells[2 * i + 1] << 8);
  };
  auto changed = [&](int row, int column) {
    return sent_[size_t(row) * size_t(columns) + size_t(column)] != cell(row, column);
  };
  for (int row = 0; row < rows; ++row) {
    int column = 0;
    while (column < columns) {
      if (!changed(row, column)) {
        ++column;
        continue;
      }
      int last = column;
      for (int next = column + 1; next < columns && next - last <= kBridgedCells + 1; ++next) {
        if (changed(row, next)) last = next;
      }
      MoveTo(row, column, out);
      for (int c = column; c <= last; ++c) {
        uint32_t value = cell(row, c);
        SetAttribute(uint8_t(value >> 8), out);
        codepage::AppendUtf8(ScreenGlyph(uint8_t(value), options_.codepage), out);
        sent_[size_t(row) * size_t(columns) + size_t(c)] = value;
      }
      column_ = last + 1;
      // Past the last column the terminal's cursor waits to wrap: its place is not known.
      if (column_ >= columns) row_ = column_ = -1;
      column = last + 1;
    }
  }
  bool cursor_on_screen =
      cursor_row >= 0 && cursor_row < rows && cursor_column >= 0 && cursor_column < columns;
  if (cursor_on_screen) {
    MoveTo(cursor_row, cursor_column, out);
    if (!cursor_shown_ || !cursor_known_) out->append("\x1b[?25h");
    cursor_shown_ = true;
  } else if (cursor_shown_ || !cursor_known_) {
    out->append("\x1b[?25l");
    cursor_shown_ = false;
  }
  cursor_known_ = true;
}

}  // namespace platform
