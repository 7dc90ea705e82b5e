#include "platform/mouse.h"

#include <algorithm>
#include <cstring>

#include "platform/console_internal.h"

namespace mouse {
namespace {

struct Counted {
  uint16_t count = 0;
  uint16_t x = 0;
  uint16_t y = 0;
};

// The driver's whole state, as a DOS mouse driver keeps it.
struct MouseDriver {
  bool present = false;
  int show_count = -1;  // the pointer shows while this is 0
  int x = 0;            // pixels
  int y = 0;
  uint16_t buttons = 0;
  int min_x = 0, max_x = 639;
  int min_y = 0, max_y = 199;
  // The usual default text pointer: the character stays, the colours are inverted.
  uint16_t screen_mask = 0x77FF;
  uint16_t cursor_mask = 0x7700;
  Counted presses[2];
  Counted releases[2];
  // Buttons pressed outside the range (right of or below the screen the program uses): the
  // press is not the program's, so neither the button nor its release reach it.
  uint16_t held_back = 0;
  // The cell the pointer is drawn on and what was there before.
  bool drawn = false;
  int drawn_offset = 0;
  uint16_t saved_cell = 0;
};

MouseDriver g_mouse;

uint16_t CellAt(int offset) {
  uint8_t* cells = platform::internal::ActivePageCells();
  return uint16_t(cells[offset] | cells[offset + 1] << 8);
}

void SetCellAt(int offset, uint16_t cell) {
  uint8_t* cells = platform::internal::ActivePageCells();
  cells[offset] = uint8_t(cell);
  cells[offset + 1] = uint8_t(cell >> 8);
}

// Byte offset of the pointer's cell, two bytes a cell: x 320, y 96 on 80 columns is column 40, row
// 12, so (12 * 80 + 40) * 2 = 2000. The clamps keep it on the screen even when the vertical range
// reaches below the last row.
int PointerOffset() {
  int columns = platform::internal::ScreenColumns();
  int rows = platform::internal::ScreenRows();
  int column = std::clamp(g_mouse.x / 8, 0, columns - 1);
  int row = std::clamp(g_mouse.y / 8, 0, rows - 1);
  return (row * columns + column) * 2;
}

void Undraw() {
  if (!g_mouse.drawn) return;
  g_mouse.drawn = false;
  int columns = platform::internal::ScreenColumns();
  int rows = platform::internal::ScreenRows();
  if (g_mouse.drawn_offset < columns * rows * 2)
    SetCellAt(g_mouse.drawn_offset, g_mouse.saved_cell);
}

void Draw() {
  if (!g_mouse.present || g_mouse.show_count != 0 || g_mouse.drawn) return;
  int offset = PointerOffset();
  uint16_t cell = CellAt(offset);
  g_mouse.saved_cell = cell;
  g_mouse.drawn_offset = offset;
  g_mouse.drawn = true;
  // With the default masks, cell 0x0741 becomes 0x0741 ^ 0x7700 = 0x7041: same character, colours
  // swapped.
  SetCellAt(offset, uint16_t((cell & g_mouse.screen_mask) ^ g_mouse.cursor_mask));
}

void Redraw() {
  Undraw();
  Draw();
}

void WholeScreenRange() {
  g_mouse.min_x = 0;
  g_mouse.max_x = platform::internal::ScreenColumns() * 8 - 1;
  g_mouse.min_y = 0;
  g_mouse.max_y = platform::internal::ScreenRows() * 8 - 1;
}

void ClampPosition() {
  g_mouse.x = std::clamp(g_mouse.x, g_mouse.min_x, g_mouse.max_x);
  g_mouse.y = std::clamp(g_mouse.y, g_mouse.min_y, g_mouse.max_y);
}

// Only the count is cleared, so a second call without a new event returns 0 with the last
// position. The buttons are those held now, not at the event.
ButtonData Take(Counted* counted) {
  ButtonData data;
  data.buttons = g_mouse.buttons;
  data.count = counted->count;
  data.x = counted->x;
  data.y = counted->y;
  counted->count = 0;
  return data;
}

}  // namespace

bool Reset(uint16_t* buttons) {
  platform::internal::Current();
  Undraw();
  if (!g_mouse.present) {
    if (buttons) *buttons = 0;
    return false;
  }
  uint16_t down = g_mouse.buttons;
  bool present = g_mouse.present;
  // The held buttons survive the reset, so letting go of one later still counts as a release.
  // Undraw has to come before this, since the saved cell is lost here.
  g_mouse = MouseDriver();
  g_mouse.present = present;
  g_mouse.buttons = down;
  WholeScreenRange();
  // The pointer starts in the middle of the screen, on a cell's corner.
  g_mouse.x = (g_mouse.max_x + 1) / 2 / 8 * 8;
  g_mouse.y = (g_mouse.max_y + 1) / 2 / 8 * 8;
  if (buttons) *buttons = 2;
  return true;
}

void ShowPointer() {
  if (!g_mouse.present || g_mouse.show_count == 0) return;
  ++g_mouse.show_count;
  Draw();
}

void HidePointer() {
  if (!g_mouse.present) return;
  Undraw();
  --g_mouse.show_count;
}

Status GetState() {
  Status status;
  if (!g_mouse.present) return status;
  status.buttons = g_mouse.buttons;
  status.x = uint16_t(g_mouse.x);
  status.y = uint16_t(g_mouse.y);
  return status;
}

ButtonData PressData(uint16_t button) {
  if (!g_mouse.present || button > 1) return ButtonData{g_mouse.buttons, 0, 0, 0};
  return Take(&g_mouse.presses[button]);
}

ButtonData ReleaseData(uint16_t button) {
  if (!g_mouse.present || button > 1) return ButtonData{g_mouse.buttons, 0, 0, 0};
  return Take(&g_mouse.releases[button]);
}

void SetVerticalRange(uint16_t minimum, uint16_t maximum) {
  if (!g_mouse.present) return;
  if (minimum > maximum) std::swap(minimum, maximum);
  g_mouse.min_y = minimum;
  g_mouse.max_y = maximum;
  ClampPosition();
  Redraw();
}

void SetTextPointer(uint16_t screen_mask, uint16_t cursor_mask) {
  if (!g_mouse.present) return;
  g_mouse.screen_mask = screen_mask;
  g_mouse.cursor_mask = cursor_mask;
  Redraw();
}

}  // namespace mouse

namespace platform::internal {

void StartMouse(bool present) {
  mouse::g_mouse = mouse::MouseDriver();
  mouse::g_mouse.present = present;
  mouse::WholeScreenRange();
}

void MouseInput(int x, int y, uint16_t buttons) {
  using mouse::g_mouse;
  if (!g_mouse.present) return;
  buttons &= 3;
  const bool outside =
      x < g_mouse.min_x || x > g_mouse.max_x || y < g_mouse.min_y || y > g_mouse.max_y;
  const uint16_t pressed = uint16_t(buttons & ~g_mouse.buttons & ~g_mouse.held_back);
  if (outside) g_mouse.held_back |= pressed;
  g_mouse.held_back &= buttons;  // a button let go is nobody's any more
  buttons = uint16_t(buttons & ~g_mouse.held_back);
  // Moves and releases outside stay on the edge, as a driver keeps its pointer there.
  g_mouse.x = x;
  g_mouse.y = y;
  mouse::ClampPosition();
  for (int button = 0; button < 2; ++button) {
    uint16_t bit = uint16_t(1 << button);
    if ((g_mouse.buttons ^ buttons) & bit) {
      mouse::Counted& counted =
          buttons & bit ? g_mouse.presses[button] : g_mouse.releases[button];
      ++counted.count;
      counted.x = uint16_t(g_mouse.x);
      counted.y = uint16_t(g_mouse.y);
    }
  }
  g_mouse.buttons = buttons;
  if (g_mouse.drawn && g_mouse.drawn_offset != mouse::PointerOffset()) mouse::Redraw();
}

void MouseScreenChanged() {
  mouse::Undraw();
  // A range set by SetVerticalRange is replaced by the full new screen.
  mouse::WholeScreenRange();
  mouse::ClampPosition();
  mouse::Draw();
}

}  // namespace platform::internal
