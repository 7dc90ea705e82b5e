// A small terminal for tests: takes what a program writes to its terminal (text as UTF-8,
// cursor movement, erasing, SGR colours, the DEC private modes, the keypad mode and the
// kitty keyboard protocol's stack) and keeps the screen as a grid of cells that a test can
// search and read back. It answers the questions a full-screen program asks (device
// attributes, cursor position, the kitty protocol's flags when it is told to speak it).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kez::testing {

class TerminalScreen {
 public:
  struct Cell {
    char32_t character = U' ';
    int foreground = -1;  // -1 the default colour, 0-15 the 16 colours, or kRgb | 0xRRGGBB
    int background = -1;
    bool bold = false;     // SGR 1
    bool reverse = false;  // SGR 7 (the colours above are swapped already)
  };
  static constexpr int kRgb = 0x1000000;

  TerminalScreen(int columns, int rows, bool speaks_kitty_protocol = false);

  void Feed(std::string_view bytes);
  // What the terminal would have sent back since the last call.
  std::string TakeAnswers();
  void Resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const Cell& At(int column, int row) const;
  // The characters of a row as UTF-8.
  std::string Row(int row) const;
  // Where a text first appears (row by row); false when it does not.
  bool Find(std::string_view text, int* column = nullptr, int* row = nullptr) const;
  std::string Dump() const;

  // The state of a DEC private mode (CSI ? n h / l); false when never set.
  bool Mode(int number) const;
  bool alternate_screen() const { return alternate_; }
  bool application_keypad() const { return application_keypad_; }
  bool cursor_visible() const { return Mode(25) || !hidden_ever_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  // Entries on the kitty protocol's stack of the main screen and of the alternate one.
  int kitty_depth_main() const { return kitty_depth_[0]; }
  int kitty_depth_alternate() const { return kitty_depth_[1]; }

 private:
  void Put(char32_t c);
  void Control(char c);
  void Escape(char c);
  void Csi(char prefix, const std::string& parameters, char final);
  void Sgr(const std::vector<int>& p);
  void Clear(int from_row, int from_column, int to_row, int to_column);
  void ScrollUp();
  std::vector<Cell>& Grid() { return alternate_ ? alternate_grid_ : main_grid_; }
  const std::vector<Cell>& Grid() const { return alternate_ ? alternate_grid_ : main_grid_; }

  enum class State { kGround, kEscape, kCsi, kString, kStringEscape };
  int columns_;
  int rows_;
  bool speaks_kitty_;
  std::vector<Cell> main_grid_;
  std::vector<Cell> alternate_grid_;
  bool alternate_ = false;
  int row_ = 0, column_ = 0;
  int saved_row_ = 0, saved_column_ = 0;
  bool wrap_pending_ = false;
  int foreground_ = -1, background_ = -1;
  bool reverse_ = false;
  bool bold_ = false;
  std::map<int, bool> modes_;
  bool hidden_ever_ = false;
  bool application_keypad_ = false;
  int kitty_depth_[2] = {0, 0};
  State state_ = State::kGround;
  std::string sequence_;
  std::string utf8_;
  std::string answers_;
};

}  // namespace kez::testing
