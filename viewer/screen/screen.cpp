#include "viewer/screen/screen.h"

#include <algorithm>
#include <array>
#include <string>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/file_store.h"
#include "platform/bios_data.h"
#include "platform/host_display.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/real_memory.h"
#include "platform/video.h"
#include "viewer/exit_paths.h"
#include "viewer/screen/events.h"
#include "viewer/start_options.h"

namespace kez {

ScreenState g_screen;

namespace {

// The classic screen's width: boxes are laid out for it, and a wider screen centres them.
constexpr int kClassicColumns = 80;

// One row per role, one column per scheme: Color 1, Color 2, B&W, Laptop.
constexpr uint8_t kAttributes[kRoleCount][4] = {
    {0x30, 0x3F, 0x70, 0x70},  // top line
    {0x07, 0x0C, 0x07, 0x07},  // key number
    {0x30, 0x71, 0x70, 0x70},  // key label
    {0x1B, 0x1F, 0x07, 0x07},  // panel background
    {0x70, 0x70, 0x07, 0x07},  // box background
    {0x70, 0x70, 0x07, 0x07},  // box frame
    {0x70, 0x70, 0x07, 0x07},  // box title
    {0x70, 0x70, 0x07, 0x07},  // box text
    {0x30, 0x20, 0x70, 0x70},  // input
    {0x70, 0x70, 0x07, 0x07},  // button
    {0x07, 0x07, 0x07, 0x07},  // box shadow
    {0x3E, 0x3E, 0x7F, 0x70},  // line selected at cursor
    {0x30, 0x3F, 0x70, 0x70},  // line at cursor
    {0x1E, 0x1A, 0x0F, 0x0F},  // line selected
    {0x1B, 0x1F, 0x07, 0x07},  // line
    {0x1E, 0x1A, 0x0F, 0x0F},  // panel frame
    {0x7E, 0x7E, 0x0F, 0x0F},  // scroll mark
    {0x5F, 0x2F, 0x70, 0x70},  // list background
    {0x07, 0x07, 0x07, 0x07},  // list shadow
    {0x5F, 0x2F, 0x70, 0x70},  // list frame
    {0x5F, 0x2F, 0x70, 0x70},  // list title
    {0x5F, 0x2F, 0x70, 0x70},  // list text
    {0x0F, 0x0F, 0x07, 0x07},  // list highlight
};

// Entry 0 is a filler, so that the index is the key number itself; Shift adds 10. Empty entries
// are drawn as blank labels.
constexpr std::array<std::string_view, 21> kKeyLabels = {
    "",       "Help",  "Next", "View", "Remark", "Rename", "DBase", "Melt",   "Delete", "Test",
    "Quit",   "Info",  "Prev", "SFX",  "Rem..",  "",       "Report", "Melt..", "",      "Order",
    "",
};

constexpr std::string_view kBadVideoMode = "\nBad Video Mode!\nTry tu use /8 switch\n";
constexpr std::string_view kNoMemory = "\nThere is not Enough Memory!\n";

// While set, drawing counts columns from the screen's left edge, else from the box origin.
bool g_whole_width = false;

uint8_t* Cell(int column, int row) {
  return realmem::At(g_screen.segment,
                     uint16_t(g_screen.page_start + (row * g_screen.columns + column) * 2));
}

bool Visible(int column, int row) {
  return row >= 0 && row <= g_screen.last_row && column >= 0 && column < g_screen.columns;
}

int Origin() { return g_whole_width ? 0 : BoxOrigin(); }

// The mouse driver draws its pointer into video memory: it must be out of the way while a
// cell is written, or it would put the old cell back over the new one.
struct PointerHidden {
  // The destructor shows the pointer again on every way out of the drawing function, which keeps
  // hide and show calls paired.
  PointerHidden() {
    if (g_screen.mouse_present) mouse::HidePointer();
  }
  ~PointerHidden() {
    if (g_screen.mouse_present) mouse::ShowPointer();
  }
};

uint8_t Peek(uint16_t offset) { return realmem::PeekByte(bios::kDataSegment, offset); }
uint16_t PeekWord(uint16_t offset) { return realmem::PeekWord(bios::kDataSegment, offset); }

void ReadPageInForce() {
  g_screen.mode = Peek(bios::kVideoMode);
  g_screen.segment = g_screen.mode == 7 ? bios::kMonoVideoSegment : bios::kColourVideoSegment;
  g_screen.page = Peek(bios::kActivePage);
  g_screen.page_start = PeekWord(bios::kPageStart);
}

// A host terminal that cannot present the screen: the user is told what it needs and what
// was found, rather than sent after an option that does not help here.
void RefuseUnusableTerminal() {
  const platform::HostDisplay display = platform::GetHostDisplay();
  char text[160];
  switch (display.kind) {
    case platform::DisplayKind::kScreen: return;
    case platform::DisplayKind::kTooSmall:
      std::snprintf(text, sizeof text,
                    "KEZVIEW needs a terminal of at least 80 x 25; this one is %d x %d",
                    display.columns, display.rows);
      break;
    case platform::DisplayKind::kNoTerminal:
      std::snprintf(text, sizeof text,
                    "KEZVIEW needs a terminal of at least 80 x 25; its standard input or "
                    "output is not a terminal");
      break;
    case platform::DisplayKind::kCannotMoveCursor:
      std::snprintf(text, sizeof text,
                    "KEZVIEW needs a terminal of at least 80 x 25 that can move its cursor; "
                    "this one (TERM=dumb) cannot");
      break;
  }
  UnusableTerminalEnd(text);
}

// The row count of the screen as the BIOS says it, or 25 lines with /8; 0 when the screen
// cannot hold the viewer. A text mode wider than 80 columns is as good (the panel gives the
// name column the rest).
int UsableLastRow() {
  if (g_start_options.fixed_25_lines) return 24;
  if (PeekWord(bios::kColumns) < kClassicColumns) return 0;
  const int last = Peek(bios::kRowsMinusOne);
  return last >= 24 ? last : 0;
}

// The columns the BIOS says; with /8 they are not checked, and a count below 80 (what an
// old card's BIOS may say in a mode it does not know) stands for 80. Cells lie in rows of
// this width in video memory.
int UsableColumns() {
  const int columns = PeekWord(bios::kColumns);
  return columns >= kClassicColumns ? columns : kClassicColumns;
}

}  // namespace

// The list-style swap comes before the table lookup, so box text in Color 1 turns from 0x70 into
// 0x5F. Roles without a list twin, such as input and button, keep their colours. An unknown role
// falls back to the plain line, and the mask keeps the scheme inside the four columns.
uint8_t Attr(uint8_t role) {
  if (g_screen.list_style) {
    switch (role) {
      case kRoleBoxBackground: role = kRoleListBackground; break;
      case kRoleBoxShadow: role = kRoleListShadow; break;
      case kRoleBoxFrame: role = kRoleListFrame; break;
      case kRoleBoxTitle: role = kRoleListTitle; break;
      case kRoleBoxText: role = kRoleListText; break;
      default: break;
    }
  }
  return kAttributes[role < kRoleCount ? role : uint8_t(kRoleLine)][g_screen.scheme & 3];
}

std::string_view KeyLabel(int entry) {
  return entry >= 1 && entry <= 20 ? kKeyLabels[size_t(entry)] : std::string_view();
}

void ScreenOpen() {
  ScreenState& s = g_screen;
  RefuseUnusableTerminal();
  const uint8_t mode = Peek(bios::kVideoMode);
  if (mode != 2 && mode != 3 && mode != 7) StartupFatalEnd(kBadVideoMode);
  s.mode = mode;
  s.segment = mode == 7 ? bios::kMonoVideoSegment : bios::kColourVideoSegment;
  const int last_row = UsableLastRow();
  if (last_row == 0) StartupFatalEnd(kBadVideoMode);
  s.last_row = uint8_t(last_row);
  s.columns = UsableColumns();
  s.page = Peek(bios::kActivePage);
  s.page_start = PeekWord(bios::kPageStart);

  const size_t bytes = size_t(s.last_row + 1) * size_t(s.columns) * 2;
  s.saved.reset(new (std::nothrow) uint8_t[bytes]);
  if (!s.saved) StartupFatalEnd(kNoMemory);
  s.saved_bytes = bytes;
  std::memcpy(s.saved.get(), realmem::At(s.segment, s.page_start), bytes);
  s.saved_segment = s.segment;
  s.saved_page_start = s.page_start;
  bios::GetCursor(s.page, &s.cursor_row, &s.cursor_column);

  s.start_mode = mode;
  if (mode != 3 && PeekWord(bios::kCrtPort) == 0x3D4) bios::SetVideoMode(3);
  ReadPageInForce();
  HideCursor();
  s.scheme = g_start_options.color_scheme;
  // A user or a terminal that wants no colours gets the scheme without them, unless a /c
  // option asked for one.
  if (!g_start_options.color_scheme_given && !platform::GetHostDisplay().colour)
    s.scheme = kBlackWhite;
  s.shift_shown = (bios::ShiftFlags() & (bios::kLeftShift | bios::kRightShift)) != 0;
  ClearPanelArea();

  s.old_ctrl_break = dos::GetVector(dos::kCtrlBreakInterrupt);
  dos::SetVector(dos::kCtrlBreakInterrupt, CtrlBreakHandler);
  s.old_critical_error = dos::GetVector(dos::kCriticalErrorInterrupt);
  dos::SetVector(dos::kCriticalErrorInterrupt, CriticalErrorHandler);
  s.old_keyboard = dos::GetVector(dos::kKeyboardInterrupt);
  dos::SetVector(dos::kKeyboardInterrupt, KeyboardHandler);
  FlushEvents();

  uint16_t buttons = 0;
  s.mouse_present = mouse::Reset(&buttons);
  ResetMouseState(s.mouse_present);
  if (s.mouse_present) {
    mouse::SetTextPointer(0xFFFF, 0x7700);
    mouse::SetVerticalRange(0, uint16_t(s.last_row * 8 + 7));
    mouse::ShowPointer();
  }
  s.old_timer_tick = dos::GetVector(dos::kTimerTickInterrupt);
  dos::SetVector(dos::kTimerTickInterrupt, TimerTickHandler);

  if (s.mode != 2 && s.mode != 3 && s.scheme <= kColor2) s.scheme = kBlackWhite;
  s.open = true;
}

void ScreenClose() {
  ScreenState& s = g_screen;
  // Makes a second call, or one without a completed ScreenOpen, harmless to the saved state.
  if (!s.open) return;
  ForgetFrameMappings();
  // The tick goes first, so that its handler no longer runs while the rest is taken down.
  dos::SetVector(dos::kTimerTickInterrupt, s.old_timer_tick);
  if (s.mouse_present) mouse::HidePointer();
  dos::SetVector(dos::kKeyboardInterrupt, s.old_keyboard);
  dos::SetVector(dos::kCtrlBreakInterrupt, s.old_ctrl_break);
  dos::SetVector(dos::kCriticalErrorInterrupt, s.old_critical_error);
  // Must precede the cursor and the cells: a mode change would wipe both.
  if (s.mode != s.start_mode) bios::SetVideoMode(s.start_mode);
  ReadPageInForce();
  bios::SetCursor(s.page, s.cursor_row, s.cursor_column);
  std::memcpy(realmem::At(s.saved_segment, s.saved_page_start), s.saved.get(), s.saved_bytes);
  s.saved.reset();
  s.saved_bytes = 0;
  s.open = false;
}

int BoxOrigin() { return std::max(0, (g_screen.columns - kClassicColumns) / 2); }
int ScreenColumns() { return g_screen.columns; }

WholeWidth::WholeWidth() : was_(g_whole_width) { g_whole_width = true; }
WholeWidth::~WholeWidth() { g_whole_width = was_; }

void PutText(uint8_t attribute, int column, int row, std::string_view text, int width) {
  if (row < 0 || row > g_screen.last_row) return;
  column += Origin();
  width = std::min(width, g_screen.columns - column);
  if (width <= 0 || column < 0) return;
  PointerHidden hidden;
  uint8_t* cell = Cell(column, row);
  const size_t n = std::min(text.size(), size_t(width));
  for (size_t i = 0; i < n && text[i] != '\0'; ++i, --width) {
    *cell++ = uint8_t(text[i]);
    *cell++ = attribute;
  }
  for (; width > 0; --width) {
    *cell++ = ' ';
    *cell++ = attribute;
  }
}

void PutChar(uint8_t attribute, int column, int row, uint8_t character) {
  column += Origin();
  if (!Visible(column, row)) return;
  PointerHidden hidden;
  uint8_t* cell = Cell(column, row);
  cell[0] = character;
  cell[1] = attribute;
}

void PutAttributes(uint8_t attribute, int column, int row, int width) {
  column += Origin();
  if (row < 0 || row > g_screen.last_row || column < 0) return;
  width = std::min(width, g_screen.columns - column);
  if (width <= 0) return;
  PointerHidden hidden;
  uint8_t* cell = Cell(column, row);
  for (int i = 0; i < width; ++i) cell[i * 2 + 1] = attribute;
}

void DrawTopLine(std::string_view text) {
  WholeWidth whole;
  PutText(Attr(kRoleTopLine), 0, 0, text, g_screen.columns);
}

int KeySlotStart(int key) { return (key - 1) * g_screen.columns / 10; }

int KeyAtColumn(int column) {
  for (int key = 10; key >= 1; --key)
    if (column >= KeySlotStart(key)) return key;
  return 1;
}

// Ten slots of a tenth of the width each: the key's number, its label, and a blank in the
// numbers' colour before the next number (on 80 columns exactly the classic layout).
void DrawKeyBar() {
  WholeWidth whole;
  const int row = g_screen.last_row;
  const int base = g_screen.shift_shown ? 10 : 0;
  const uint8_t number = Attr(kRoleKeyNumber);
  const uint8_t label = Attr(kRoleKeyLabel);
  for (int k = 1; k <= 10; ++k) {
    const int start = KeySlotStart(k);
    const int end = k == 10 ? g_screen.columns : KeySlotStart(k + 1) - 1;
    const std::string digits = std::to_string(k);
    PutText(number, start, row, digits, int(digits.size()));
    const int label_at = start + int(digits.size());
    PutText(label, label_at, row, KeyLabel(base + k), end - label_at);
    if (k < 10) PutChar(number, end, row, ' ');
  }
}

void ClearPanelArea() {
  WholeWidth whole;
  const uint8_t attribute = Attr(kRolePanelBackground);
  for (int row = 1; row < g_screen.last_row; ++row)
    PutText(attribute, 0, row, "", g_screen.columns);
}

void PlaceCursor(int column, int row) {
  bios::SetCursor(g_screen.page, uint8_t(row), uint8_t(column + Origin()));
}

// The parking row depends on last_row, so the cursor must be hidden again whenever the row count
// changes.
void HideCursor() { bios::SetCursor(g_screen.page, uint8_t(g_screen.last_row + 1), 0); }

bool FollowScreenChange() {
  if (!dos::TakeScreenChange()) return false;
  const int last_row = UsableLastRow();
  // Below 80 x 25 the layer shows its own notice and delivers nothing; the screen keeps
  // its rows until the terminal is large enough again.
  if (last_row != 0) {
    g_screen.columns = UsableColumns();
    if (last_row != g_screen.last_row) {
      g_screen.last_row = uint8_t(last_row);
      if (g_screen.mouse_present) mouse::SetVerticalRange(0, uint16_t(last_row * 8 + 7));
    }
  }
  ReadPageInForce();
  HideCursor();
  return true;
}

}  // namespace kez
