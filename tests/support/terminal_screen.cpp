/*
 * Turns the byte stream of a program under test into a grid of cells, a cursor, modes and queued
 * answers. Feed runs a state machine byte by byte; its state, unfinished character and unfinished
 * sequence survive between calls, so input may be cut anywhere. Finished characters go to Put, the
 * rest to Control, Escape or Csi, which hands colours on to Sgr. Drawing and erasing work on the
 * grid that Grid() selects, while cursor, colours and saved position are shared by both screens.
 * Replies pile up until TakeAnswers collects them.
 */
#include "tests/support/terminal_screen.h"

#include <algorithm>
#include <cstdlib>

#include "platform/code_pages.h"

namespace kez::testing {
namespace {

// A parameter left out is kept as -1, so that it differs from a written 0: "5;;7" gives {5, -1,
// 7}. An empty text gives {-1}, so the list has at least one entry.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers(1, -1);
  for (char c : text) {
    if (c == ';' || c == ':') {
      numbers.push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& n = numbers.back();
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      // Capping after each digit keeps the next step within an int, at most 1048576 * 10 + 9,
      // however many digits arrive.
      n = std::min(n, 1 << 20);
    }
  }
  return numbers;
}

int Number(const std::vector<int>& p, size_t i, int fallback) {
  return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

}  // namespace

TerminalScreen::TerminalScreen(int columns, int rows, bool speaks_kitty_protocol)
    : columns_(columns),
      rows_(rows),
      speaks_kitty_(speaks_kitty_protocol),
      main_grid_(size_t(columns * rows)),
      alternate_grid_(size_t(columns * rows)) {}

// Keeps the top left part that the old and new sizes share and fills the rest with default cells;
// text is cut off, not wrapped again.
void TerminalScreen::Resize(int columns, int rows) {
  auto resize = [&](std::vector<Cell>& grid) {
    std::vector<Cell> fresh(size_t(columns * rows));
    for (int r = 0; r < std::min(rows, rows_); ++r) {
      for (int c = 0; c < std::min(columns, columns_); ++c) {
        fresh[size_t(r * columns + c)] = grid[size_t(r * columns_ + c)];
      }
    }
    grid.swap(fresh);
  };
  resize(main_grid_);
  resize(alternate_grid_);
  // The old size must stand until both grids are copied, because the lambda reads the source
  // through columns_ and rows_.
  columns_ = columns;
  rows_ = rows;
  row_ = std::min(row_, rows - 1);
  column_ = std::min(column_, columns - 1);
  wrap_pending_ = false;
}

// A position outside the screen gives a blank default cell instead of an invalid access.
const TerminalScreen::Cell& TerminalScreen::At(int column, int row) const {
  static const Cell kOutside;
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return kOutside;
  return Grid()[size_t(row * columns_ + column)];
}

std::string TerminalScreen::Row(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column)
    codepage::AppendUtf8(At(column, row).character, &text);
  return text;
}

// Matches within a single row, so text that wrapped onto the next one is not found. Without a
// match both outputs keep their old values.
bool TerminalScreen::Find(std::string_view text, int* column, int* row) const {
  for (int r = 0; r < rows_; ++r) {
    std::string line = Row(r);
    size_t at = line.find(text);
    if (at == std::string::npos) continue;
    if (row) *row = r;
    if (column) {
      // Count code points before the match.
      int count = 0;
      // Bytes of the form 10xxxxxx continue a character and are not counted: behind two characters
      // of three bytes each, byte offset 6 gives column 2.
      for (size_t i = 0; i < at; ++i) count += (uint8_t(line[i]) & 0xC0) != 0x80;
      *column = count;
    }
    return true;
  }
  return false;
}

std::string TerminalScreen::Dump() const {
  std::string text;
  for (int r = 0; r < rows_; ++r) {
    text += Row(r);
    text += '\n';
  }
  return text;
}

bool TerminalScreen::Mode(int number) const {
  auto it = modes_.find(number);
  return it != modes_.end() && it->second;
}

std::string TerminalScreen::TakeAnswers() {
  std::string answers;
  answers.swap(answers_);
  return answers;
}

void TerminalScreen::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    switch (state_) {
      case State::kGround:
        if (b == 0x1B) {
          // An escape drops a character whose bytes have not all arrived.
          utf8_.clear();
          state_ = State::kEscape;
          sequence_.clear();
        } else if (b < 0x20 || b == 0x7F) {
          Control(ch);
        } else if (b < 0x80) {
          utf8_.clear();
          Put(b);
        } else {
          utf8_.push_back(ch);
          uint8_t lead = uint8_t(utf8_[0]);
          // The lead byte fixes the length, and 0x7F >> length strips its marker bits. E2 94 80
          // has length 3 and mask 0x0F, which gives 2 << 12 | 0x14 << 6 | 0 = U+2500. A stray
          // continuation byte has length 1 and becomes U+FFFD.
          size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
          if (utf8_.size() >= length) {
            char32_t c = length == 1 ? 0xFFFD : char32_t(lead & (0x7F >> length));
            for (size_t i = 1; i < length; ++i) c = c << 6 | (uint8_t(utf8_[i]) & 0x3F);
            utf8_.clear();
            Put(c);
          }
        }
        break;
      case State::kEscape:
        if (ch == '[') {
          state_ = State::kCsi;
        } else if (ch == ']' || ch == 'P' || ch == '_' || ch == '^') {
          state_ = State::kString;
        } else {
          state_ = State::kGround;
          Escape(ch);
        }
        break;
      case State::kCsi:
        // A byte from 0x40 to 0x7E ends the sequence. "?25h" reaches Csi as prefix '?', parameters
        // "25" and final 'h'.
        if (b >= 0x40 && b <= 0x7E) {
          char prefix = 0;
          std::string parameters = sequence_;
          if (!parameters.empty() && std::string_view("<=>?").find(parameters[0]) !=
                                         std::string_view::npos) {
            prefix = parameters[0];
            parameters.erase(0, 1);
          }
          state_ = State::kGround;
          Csi(prefix, parameters, ch);
        } else if (b == 0x1B) {
          state_ = State::kEscape;
          sequence_.clear();
        } else {
          sequence_.push_back(ch);
        }
        break;
      case State::kString:
        // The contents of a string are swallowed unseen. BEL ends it, and so does ESC with a
        // backslash; ESC with another byte goes back into the string.
        if (b == 0x07) state_ = State::kGround;
        if (b == 0x1B) state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        state_ = ch == '\\' ? State::kGround : State::kString;
        break;
    }
  }
}

// A character in the last column leaves the cursor there and only sets wrap_pending_; the next
// character does the wrap. Filling the bottom row to its end therefore does not scroll yet.
void TerminalScreen::Put(char32_t c) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    if (row_ == rows_ - 1) {
      ScrollUp();
    } else {
      ++row_;
    }
  }
  Cell& cell = Grid()[size_t(row_ * columns_ + column_)];
  cell.character = c;
  // When both colours are the default -1 the swap changes nothing, and cell.reverse alone shows
  // the reversal.
  cell.foreground = reverse_ ? background_ : foreground_;
  cell.background = reverse_ ? foreground_ : background_;
  cell.bold = bold_;
  cell.reverse = reverse_;
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

// Erasing the first columns_ cells moves the other rows up, and resize appends a blank row in
// default colours, whatever background is in force.
void TerminalScreen::ScrollUp() {
  std::vector<Cell>& grid = Grid();
  grid.erase(grid.begin(), grid.begin() + columns_);
  grid.resize(size_t(columns_ * rows_));
}

void TerminalScreen::Control(char c) {
  switch (c) {
    case '\r': column_ = 0; wrap_pending_ = false; break;
    case '\n':
      wrap_pending_ = false;
      if (row_ == rows_ - 1) {
        ScrollUp();
      } else {
        ++row_;
      }
      break;
    case '\b': if (column_ > 0) --column_; wrap_pending_ = false; break;
    // Stops lie every 8 columns: column 3 goes to 8 and column 8 to 16, but not past the last
    // column.
    case '\t': column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8); break;
    default: break;
  }
}

void TerminalScreen::Escape(char c) {
  switch (c) {
    case '=': application_keypad_ = true; break;
    case '>': application_keypad_ = false; break;
    case '7': saved_row_ = row_; saved_column_ = column_; break;
    case '8': row_ = saved_row_; column_ = saved_column_; wrap_pending_ = false; break;
    // A reset builds a new screen, so modes, both grids, kitty stacks and answers not yet taken
    // are lost; the size and the kitty choice stay.
    case 'c': *this = TerminalScreen(columns_, rows_, speaks_kitty_); break;
    default: break;
  }
}

// Both ends are inclusive, and rows between them are cleared in full: (1, 5) to (3, 2) takes row 1
// from column 5, all of row 2, and row 3 through column 2.
void TerminalScreen::Clear(int from_row, int from_column, int to_row, int to_column) {
  for (int r = from_row; r <= to_row; ++r) {
    for (int c = (r == from_row ? from_column : 0); c <= (r == to_row ? to_column : columns_ - 1);
         ++c) {
      Cell& cell = Grid()[size_t(r * columns_ + c)];
      cell = Cell();
      cell.background = background_;  // erasing uses the background in force
    }
  }
}

void TerminalScreen::Csi(char prefix, const std::string& parameters, char final) {
  std::vector<int> p = Numbers(parameters);
  int first = Number(p, 0, 0);
  if (prefix == '?') {
    if (final == 'h' || final == 'l') {
      bool on = final == 'h';
      for (int mode : p) {
        if (mode < 0) continue;
        // Acting only on a change keeps a repeated switch from overwriting the saved cursor. The
        // Clear has to follow alternate_ = true, or it would wipe the main grid.
        if (mode == 1049 && on != alternate_) {
          if (on) {
            saved_row_ = row_;
            saved_column_ = column_;
            alternate_ = true;
            Clear(0, 0, rows_ - 1, columns_ - 1);
          } else {
            alternate_ = false;
            row_ = saved_row_;
            column_ = saved_column_;
          }
          kitty_depth_[1] = on ? 0 : kitty_depth_[1];
        }
        if (mode == 25 && !on) hidden_ever_ = true;
        modes_[mode] = on;
      }
    } else if (final == 'u' && speaks_kitty_) {
      answers_ += "\x1b[?" + std::to_string(kitty_depth_[alternate_] > 0 ? 15 : 0) + "u";
    }
    return;
  }
  if (prefix == '>' && final == 'u') {
    if (speaks_kitty_) ++kitty_depth_[alternate_];
    return;
  }
  if (prefix == '<' && final == 'u') {
    // A missing count pops one entry, and popping more than was pushed stops at 0.
    if (speaks_kitty_)
      kitty_depth_[alternate_] = std::max(0, kitty_depth_[alternate_] - Number(p, 0, 1));
    return;
  }
  if (prefix) return;
  // Of the sequences without a prefix only a colour change keeps a pending wrap. After the others
  // the next character lands at the cursor, not on a new row.
  wrap_pending_ = wrap_pending_ && final == 'm';
  switch (final) {
    case 'H':
    case 'f':
      // Positions arrive counted from 1 and are kept from 0; values beyond the screen are clamped
      // to its edge.
      row_ = std::clamp(Number(p, 0, 1), 1, rows_) - 1;
      column_ = std::clamp(Number(p, 1, 1), 1, columns_) - 1;
      break;
    case 'A': row_ = std::max(0, row_ - std::max(1, first)); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + std::max(1, first)); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + std::max(1, first)); break;
    case 'D': column_ = std::max(0, column_ - std::max(1, first)); break;
    case 'G': column_ = std::clamp(Number(p, 0, 1), 1, columns_) - 1; break;
    case 'd': row_ = std::clamp(Number(p, 0, 1), 1, rows_) - 1; break;
    case 'J':
      if (first == 2 || first == 3) Clear(0, 0, rows_ - 1, columns_ - 1);
      if (first == 0) Clear(row_, column_, rows_ - 1, columns_ - 1);
      if (first == 1) Clear(0, 0, row_, column_);
      break;
    case 'K':
      if (first == 0) Clear(row_, column_, row_, columns_ - 1);
      if (first == 1) Clear(row_, 0, row_, column_);
      if (first == 2) Clear(row_, 0, row_, columns_ - 1);
      break;
    case 'X':
      // The end is inclusive, hence the - 1: a count of 3 at column 5 clears columns 5 to 7.
      Clear(row_, column_, row_, std::min(columns_ - 1, column_ + std::max(1, first) - 1));
      break;
    case 'm': Sgr(p); break;
    case 'c': answers_ += "\x1b[?62;22c"; break;
    case 'n':
      if (first == 6) {
        answers_ += "\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1) + "R";
      }
      break;
    default: break;
  }
}

// Parameters apply from left to right, and a missing one counts as 0, so a bare CSI m resets
// everything.
void TerminalScreen::Sgr(const std::vector<int>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    int n = p[i] < 0 ? 0 : p[i];
    if (n == 0) {
      foreground_ = background_ = -1;
      reverse_ = false;
      bold_ = false;
    } else if (n == 1) {
      bold_ = true;
    } else if (n == 22) {
      bold_ = false;
    } else if (n == 7) {
      reverse_ = true;
    } else if (n == 27) {
      reverse_ = false;
    } else if (n >= 30 && n <= 37) {
      foreground_ = n - 30;
    } else if (n >= 90 && n <= 97) {
      foreground_ = n - 90 + 8;
    } else if (n >= 40 && n <= 47) {
      background_ = n - 40;
    } else if (n >= 100 && n <= 107) {
      background_ = n - 100 + 8;
    } else if (n == 39) {
      foreground_ = -1;
    } else if (n == 49) {
      background_ = -1;
    } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
      // The operands are skipped along with the colour, or the last 1 of 38;5;1 would also switch
      // on bold. 38;2;255;128;0 gives kRgb | 0xFF8000 = 0x1FF8000.
      int* target = n == 38 ? &foreground_ : &background_;
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        *target = p[i + 2];
        i += 2;
      } else if (p[i + 1] == 2 && i + 4 < p.size()) {
        *target = kRgb | (p[i + 2] & 0xFF) << 16 | (p[i + 3] & 0xFF) << 8 | (p[i + 4] & 0xFF);
        i += 4;
      }
    }
  }
}

}  // namespace kez::testing
