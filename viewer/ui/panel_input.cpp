/*
 * Turns the panel's key words and mouse gestures into events, and carries out the painting and
 * scrolling that drags ask for. PanelKey maps each key straight to events, while the gesture
 * handlers remember in g_panel_mouse what a press began, so that later moves and the release can
 * continue, cancel or finish it. The handlers only queue events and set the pointer; PaintAtRow
 * and AutoScroll are what change the cursor and the marks. A scroll event with value 0 is the stop
 * signal that ends AutoScroll's loop.
 */
#include "viewer/ui/panel_input.h"

#include <algorithm>

#include "platform/bios_keys.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/panel.h"

namespace kez {

namespace {

namespace key = bios::key;

struct PanelMouse {
  int pressed_key = 0;       // key-bar key under a left press: 1 to 10, 0 none, 255 cancelled
  int right_key = 0;         // the same for a right press
  bool left_drag = false;    // left drag in the panel
  int scroll = 0;            // the drag's auto-scroll: 0 none, 1 up, 2 down
  bool right_paint = false;  // right drag in the panel
  // Takes the same values as scroll, but for the right drag.
  int paint_scroll = 0;
  uint8_t paint_mode = 0;    // 0 none, 1 the right-button drag selects, 2 it unselects
};

PanelMouse g_panel_mouse;

// With last_row 24 the panel has 19 member rows, 3 to 21, the separator is row 22 and the key bar
// row 24.
int LastRow() { return g_screen.last_row; }
// The separator row under the member rows (G - 1 with G the row above the key bar).
int SeparatorRow() { return LastRow() - 2; }
int LastMemberRow() { return LastRow() - 3; }
bool Scrollable() { return MemberCount() > PanelRows(); }

bool OnMemberRows(int row) { return row >= kFirstMemberRow && row <= LastMemberRow(); }

// A row of the panel when all members fit: clamped to the rows that hold members.
int ClampedMemberRow(int row) {
  // Needs at least one member, which both callers check. With 5 members the last filled row is 7,
  // so row 15 gives 7 and row 2 gives 3.
  const int last = kFirstMemberRow + int(MemberCount()) - 1;
  if (row < kFirstMemberRow) return kFirstMemberRow;
  return row > last ? last : row;
}

// The auto-scroll of a drag: 1 above the member rows, 2 below, 0 on them.
int ScrollOf(int row) {
  if (row < kFirstMemberRow) return 1;
  if (row > LastMemberRow()) return 2;
  return 0;
}

// Continues a drag at a new row. When the list scrolls, an event goes out on entering a scroll
// zone but is not repeated while the pointer stays there; on the member rows each move sends its
// row.
void DragTo(int row, bool paint) {
  const uint8_t scroll_type = paint ? kEventPaintScroll : kEventScroll;
  const uint8_t row_type = paint ? kEventPaint : kEventRowClick;
  int& scroll = paint ? g_panel_mouse.paint_scroll : g_panel_mouse.scroll;
  if (!Scrollable()) {
    if (MemberCount() > 0) PushEvent(row_type, uint16_t(ClampedMemberRow(row)));
    return;
  }
  const int now = ScrollOf(row);
  if (now != 0) {
    if (now != scroll) PushEvent(scroll_type, uint16_t(now));
  } else {
    // The stop has to go before the row event, because AutoScroll drops whatever it reads until
    // the stop arrives.
    if (scroll != 0) PushEvent(scroll_type, 0);
    PushEvent(row_type, uint16_t(row));
  }
  scroll = now;
}

void LeftPress(int column, int row) {
  PanelMouse& m = g_panel_mouse;
  if (row == LastRow()) {
    SetPointer(Pointer::kPressed);
    m.pressed_key = KeyAtColumn(column);
    return;
  }
  if (row < 2 || row > SeparatorRow() || MemberCount() == 0) return;
  m.left_drag = true;
  if (Scrollable()) {
    m.scroll = 0;
    if (row == 2 || row == SeparatorRow()) {
      // Remembering the direction keeps DragTo from sending the same scroll event again on the
      // next move.
      m.scroll = row == 2 ? 1 : 2;
      PushEvent(kEventScroll, uint16_t(m.scroll));
    } else {
      PushEvent(kEventRowClick, uint16_t(row));
    }
  } else {
    PushEvent(kEventRowClick, uint16_t(ClampedMemberRow(row)));
  }
}

void LeftRelease(int column, int row) {
  PanelMouse& m = g_panel_mouse;
  // A key fires only when the button is released over the key it was pressed on. For 255 there is
  // nothing left to do, since Move has already restored the pointer.
  if (m.pressed_key != 0) {
    const int key = m.pressed_key;
    m.pressed_key = 0;
    if (key != 255) {
      SetPointer(Pointer::kNormal);
      if (row == LastRow() && KeyAtColumn(column) == key)
        PushEvent(ShiftHeld() ? kEventShiftKey : kEventFunctionKey, uint16_t(key));
    }
  }
  if (m.left_drag) {
    m.left_drag = false;
    if (Scrollable()) {
      // Sent even if no scroll is running; AutoScroll returns at once on direction 0.
      PushEvent(kEventScroll, 0);
      m.scroll = 0;
      if (row == 2) SetPointer(Pointer::kScrollUp);
      else if (row == SeparatorRow()) SetPointer(Pointer::kScrollDown);
    }
  }
}

// The paint takes the opposite of the mark of the member where the right press began.
void StartPainting(uint16_t from, int paint_scroll) {
  PanelMouse& m = g_panel_mouse;
  // Decided once per drag, so every member passed gets the same state instead of being toggled.
  m.paint_mode = uint8_t(MemberSelected(from) ? 2 : 1);
  m.right_paint = true;
  m.paint_scroll = paint_scroll;
}

void RightPress(int column, int row) {
  PanelMouse& m = g_panel_mouse;
  if (row == LastRow()) {
    m.right_key = KeyAtColumn(column);
    return;
  }
  const uint16_t count = MemberCount();
  if (count == 0) return;
  if (Scrollable() && (row == 2 || row == SeparatorRow())) {
    // The last visible member: with first 10, 19 rows and 100 members it is 28.
    const int visible_last = std::min<int>(g_panel.first + PanelRows(), count) - 1;
    StartPainting(row == 2 ? g_panel.first : uint16_t(visible_last), row == 2 ? 1 : 2);
    PushEvent(kEventPaintScroll, uint16_t(m.paint_scroll));
    return;
  }
  // Unlike a left press, a right press below the last member is ignored, not clamped to it.
  if (!OnMemberRows(row) || row - kFirstMemberRow + g_panel.first >= count) return;
  StartPainting(uint16_t(g_panel.first + row - kFirstMemberRow), 0);
  PushEvent(kEventPaint, uint16_t(row));
}

void RightRelease(int column, int row) {
  PanelMouse& m = g_panel_mouse;
  if (m.right_key != 0) {
    // A right click on the key bar counts as the shifted key, whether or not Shift is held.
    if (row == LastRow() && KeyAtColumn(column) == m.right_key)
      PushEvent(kEventShiftKey, uint16_t(m.right_key));
    m.right_key = 0;
  }
  if (m.right_paint) {
    if (Scrollable()) PushEvent(kEventPaintScroll, 0);
    StopPainting();
  }
}

void Move(int column, int row) {
  PanelMouse& m = g_panel_mouse;
  if (m.pressed_key != 0 && m.pressed_key != 255 &&
      (row != LastRow() || KeyAtColumn(column) != m.pressed_key)) {
    SetPointer(Pointer::kNormal);
    // 255 rather than 0 marks the press as cancelled, so moving back onto the key does not revive
    // it.
    m.pressed_key = 255;
  }
  if (m.right_key != 0 && (row != LastRow() || KeyAtColumn(column) != m.right_key)) m.right_key = 0;
  if (m.left_drag && (g_mouse.buttons & 1)) {
    DragTo(row, false);
    return;
  }
  if (m.right_paint && (g_mouse.buttons & 2)) {
    DragTo(row, true);
    return;
  }
  if (g_mouse.buttons == 0 && Scrollable()) {
    if (row == 2) SetPointer(Pointer::kScrollUp);
    else if (row == SeparatorRow()) SetPointer(Pointer::kScrollDown);
    else SetPointer(Pointer::kNormal);
  }
}

void PaintCursor() {
  SetSelected(g_panel.cursor, g_panel_mouse.paint_mode == 1);
  RedrawCursorLine();
  DrawSelectionTotals();
}

}  // namespace

void PanelKey(uint16_t k) {
  if (const int n = key::FunctionNumber(k)) {
    if (n == 10) PushEvent(kEventNavigate, kNavLeave);
    PushEvent(kEventFunctionKey, uint16_t(n));
    return;
  }
  if (const int n = key::ShiftFunctionNumber(k)) {
    PushEvent(kEventShiftKey, uint16_t(n));
    return;
  }
  const uint8_t character = key::Character(k);
  // Esc queues the same two events as F10, in the opposite order.
  if (character == key::Character(key::kEsc)) {
    PushEvent(kEventFunctionKey, 10);
    PushEvent(kEventNavigate, kNavLeave);
    return;
  }
  switch (k) {
    case key::kUp: PushEvent(kEventNavigate, kNavUp); return;
    case key::kDown: PushEvent(kEventNavigate, kNavDown); return;
    case key::kPgUp: PushEvent(kEventNavigate, kNavPgUp); return;
    case key::kPgDn: PushEvent(kEventNavigate, kNavPgDn); return;
    case key::kHome: PushEvent(kEventNavigate, kNavHome); return;
    case key::kEnd: PushEvent(kEventNavigate, kNavEnd); return;
    case key::kIns: PushEvent(kEventKey, kKeyIns); return;
    case key::kGrayPlus: PushEvent(kEventKey, kKeyGrayPlus); return;
    case key::kGrayMinus: PushEvent(kEventKey, kKeyGrayMinus); return;
    case key::kGrayStar: PushEvent(kEventKey, kKeyGrayStar); return;
    case key::kEnter: PushEvent(kEventNavigate, kNavEnter); return;
    case key::kAltP: PushEvent(kEventNavigate, kNavAltP); return;
    case key::kCtrlN: PushEvent(kEventNavigate, kNavNameColumn); return;
    default: break;
  }
  // Keys matched in the switch have already returned, so they send no character event as well. The
  // blank, 0x20, is left out.
  if (character >= 0x21 && character <= 0x7E) PushEvent(kEventCharacter, character);
}

void PanelGesture(Gesture gesture, int column, int row) {
  switch (gesture) {
    case Gesture::kLeftPress: LeftPress(column, row); break;
    case Gesture::kLeftRelease: LeftRelease(column, row); break;
    case Gesture::kRightPress: RightPress(column, row); break;
    case Gesture::kRightRelease: RightRelease(column, row); break;
    case Gesture::kMove: Move(column, row); break;
  }
}

void PanelBothButtons(bool left_came_second) {
  PanelMouse& m = g_panel_mouse;
  if (left_came_second) {
    StopPainting();
    PushEvent(kEventPaintScroll, 0);
  } else {
    // Clearing these makes the later left release do nothing: no key fires and no second stop is
    // sent.
    m.left_drag = false;
    m.scroll = 0;
    m.pressed_key = 0;
    PushEvent(kEventScroll, 0);
  }
}

void ResetPanelInput() { g_panel_mouse = PanelMouse{}; }

// Leaves the left drag and the pressed keys alone; ResetPanelInput clears those too.
void StopPainting() {
  g_panel_mouse.right_paint = false;
  g_panel_mouse.paint_scroll = 0;
  g_panel_mouse.paint_mode = 0;
}

void PaintAtRow(int row) {
  const int index = g_panel.first + row - kFirstMemberRow;
  if (index < 0 || index >= MemberCount()) return;
  // The mark is set before the cursor moves, because MoveCursorToRow redraws the line and so shows
  // the new mark.
  SetSelected(uint16_t(index), g_panel_mouse.paint_mode == 1);
  MoveCursorToRow(row);
  DrawSelectionTotals();
}

void AutoScroll(uint8_t type, uint16_t direction) {
  if (MemberCount() <= PanelRows() || direction == 0) return;
  const bool paint = type == kEventPaintScroll;
  const bool up = direction == 1;
  const int edge_row = up ? kFirstMemberRow : kFirstMemberRow + PanelRows() - 1;
  // Putting the cursor on the edge row first makes each following step scroll the panel. The edge
  // member is painted here, those scrolled in by PaintCursor.
  if (paint) PaintAtRow(edge_row);
  else MoveCursorToRow(edge_row);
  for (;;) {
    const bool moved = up ? LineUp() : LineDown();
    if (moved && paint) PaintCursor();
    // At the end of the list there is nothing left to scroll: wait instead of spinning.
    Event event;
    if (moved) {
      if (!PollEvent(&event)) continue;
    } else {
      event = WaitEvent();
    }
    // The only way out of the loop. Any other event read here is discarded.
    if (event.type == type && event.value == 0) return;
  }
}

}  // namespace kez
