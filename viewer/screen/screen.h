// The text screen while the viewer owns it: taking it over and giving it back, writing
// cells straight into video memory, the top line, the key bar and the colour schemes.
// Everything the viewer draws goes through here, always by colour role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/interrupts.h"

namespace kez {

// Colour roles: what a cell is for. The scheme decides the attribute.
enum Role : uint8_t {
  kRoleTopLine = 0,
  kRoleKeyNumber = 1,
  kRoleKeyLabel = 2,
  kRolePanelBackground = 3,
  kRoleBoxBackground = 4,
  kRoleBoxFrame = 5,
  kRoleBoxTitle = 6,
  kRoleBoxText = 7,
  kRoleInput = 8,
  kRoleButton = 9,
  kRoleBoxShadow = 10,
  kRoleLineSelectedAtCursor = 11,
  kRoleLineAtCursor = 12,
  kRoleLineSelected = 13,
  kRoleLine = 14,
  kRolePanelFrame = 15,
  kRoleScrollMark = 16,
  kRoleListBackground = 17,
  kRoleListShadow = 18,
  kRoleListFrame = 19,
  kRoleListTitle = 20,
  kRoleListText = 21,
  kRoleListHighlight = 22,
  kRoleCount = 23,
};

enum Scheme : uint8_t { kColor1 = 0, kColor2 = 1, kBlackWhite = 2, kLaptop = 3 };

struct ScreenState {
  uint8_t mode = 3;
  uint8_t start_mode = 3;
  uint16_t segment = 0xB800;
  uint8_t page = 0;
  uint16_t page_start = 0;
  uint8_t last_row = 24;  // the key bar's row; the panel lies between row 0 and it
  int columns = 80;       // 80, or more in a wide text mode
  // The screen as it was before the viewer took it, and where it was taken from.
  std::unique_ptr<uint8_t[]> saved;
  size_t saved_bytes = 0;
  uint16_t saved_segment = 0xB800;
  uint16_t saved_page_start = 0;
  uint8_t cursor_row = 0;
  uint8_t cursor_column = 0;
  bool mouse_present = false;
  dos::InterruptHandler old_keyboard = nullptr;
  dos::InterruptHandler old_ctrl_break = nullptr;
  dos::InterruptHandler old_timer_tick = nullptr;
  dos::InterruptHandler old_critical_error = nullptr;
  bool shift_shown = false;  // the key bar shows the Shift set
  bool open = false;
  // The list dialogs draw with the box routine while this is set.
  bool list_style = false;
  uint8_t scheme = kColor1;  // ColorScheme
};

extern ScreenState g_screen;

// The attribute of a role in the current scheme. In list style the box roles become the
// list roles.
uint8_t Attr(uint8_t role);

// Takes the screen over; ends the program through the start-up fatal path when the screen
// cannot be used. The scheme comes from the start options.
void ScreenOpen();
// Gives the screen back as it was.
void ScreenClose();

// The screen may be wider than 80 columns (a wide text mode on a wide terminal). Boxes are
// laid out for 80 columns and centred on a wider screen: the drawing functions count columns
// from the box origin, (columns - 80) / 2, unless a WholeWidth is in force, under which they
// count from the screen's left edge (the panel, the top line and the key bar span the whole
// width). Mouse positions on a box are taken through the same origin.
int BoxOrigin();
int ScreenColumns();
class WholeWidth {
 public:
  WholeWidth();
  ~WholeWidth();
  WholeWidth(const WholeWidth&) = delete;
  WholeWidth& operator=(const WholeWidth&) = delete;

 private:
  bool was_;
};

// The key of the key bar (1 to 10) whose slot holds a screen column.
int KeyAtColumn(int column);

// Writes text from (column, row) on, width cells, blanks after its end, one attribute.
void PutText(uint8_t attribute, int column, int row, std::string_view text, int width);
void PutChar(uint8_t attribute, int column, int row, uint8_t character);
// Changes the attribute of cells and leaves their characters (shadows, highlights).
void PutAttributes(uint8_t attribute, int column, int row, int width);
void DrawTopLine(std::string_view text);
void DrawKeyBar();
void ClearPanelArea();
// The hardware cursor: on a cell, or off the screen below the last row.
void PlaceCursor(int column, int row);
void HideCursor();

// The key bar's labels: entries 1 to 10 normal, 11 to 20 with Shift.
std::string_view KeyLabel(int entry);

// The screen's rows follow the terminal after a resize or a resume; true when they changed
// or the terminal needs everything drawn anew (the caller redraws).
bool FollowScreenChange();

}  // namespace kez
