// Turns text-mode video memory into what a terminal needs to show it: only the cells that
// differ from what was sent before, in runs, code page bytes as UTF-8, attributes as the 16
// CGA colours (the terminal's 16 ANSI colours, or 24-bit values when asked for).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct RenderOptions {
  bool true_colour = false;  // 24-bit SGR colours with the CGA's own values
  int codepage = 437;        // the screen font
  // False: the user asked for no colours. Cells of black, grey and white only are shown as
  // the terminal's normal, bold and reverse text, with no colour sent.
  bool colour_wanted = true;
  // False: the terminal shows no colours. Every cell is such text: reverse where its
  // background is the lighter, bold where its foreground is bright.
  bool colour_shown = true;
};

class TerminalRenderer {
 public:
  explicit TerminalRenderer(RenderOptions options = {});

  // The terminal's contents are unknown (taken anew, resized, resumed): the next frame
  // clears it and writes every cell.
  void Invalidate();

  // Appends to out what makes the terminal show columns x rows cells (a character byte and
  // an attribute byte each, row after row) at its top left, and the hardware cursor at
  // (cursor_row, cursor_column) when that lies on the screen (hidden otherwise).
  void Frame(const uint8_t* cells, int columns, int rows, int cursor_row, int cursor_column,
             std::string* out);

 private:
  void MoveTo(int row, int column, std::string* out);
  void SetAttribute(uint8_t attribute, std::string* out);
  bool ShownPlain(uint8_t attribute) const;

  RenderOptions options_;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<uint32_t> sent_;  // per cell what the terminal shows; kUnknown after a clear
  int row_ = -1;                // where the terminal's cursor is; -1 unknown
  int column_ = -1;
  int attribute_ = -1;          // the attribute in force; -1 unknown
  bool plain_in_force_ = false;  // it is shown as plain text (no colours, maybe bold, reverse)
  bool cursor_shown_ = false;
  bool cursor_known_ = false;
};

}  // namespace platform
