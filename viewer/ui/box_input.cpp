/*
 * Turns keys and mouse gestures over an open box into events on the viewer's queue, mostly leaving
 * the wait loops in dialogs.cpp to act on them. A press is remembered in g_box_mouse, a move can
 * cancel or extend it, and the release queues the outcome. kEventDialogEnd closes a box: for a
 * button box it carries the button number, counted from 1, for the line editor 0 to accept and 1
 * to give up. Positions are compared with what g_dialog recorded when the box was drawn, so a box
 * must be drawn before its gestures are handled.
 */
#include "viewer/ui/box_input.h"

#include "platform/bios_keys.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/text_window.h"

namespace kez {

BoxMouse g_box_mouse;

namespace {

namespace key = bios::key;

// The limit itself still counts: a second press 19 ticks after the first is a double click, one
// after 20 starts a new click.
constexpr uint32_t kDoubleClickTicks = 19;

// All four edges belong to the list.
bool InList(int column, int row) {
  const BoxMouse& m = g_box_mouse;
  return column >= m.list_left && column <= m.list_right && row >= m.list_top &&
         row <= m.list_bottom;
}

// With a list on rows 5 to 15, row 3 becomes 5 and row 20 becomes 15, so a drag past an end keeps
// selecting the end row.
int ClampListRow(int row) {
  const BoxMouse& m = g_box_mouse;
  return row < m.list_top ? m.list_top : row > m.list_bottom ? m.list_bottom : row;
}

void ListLeftPress(int column, int row) {
  BoxMouse& m = g_box_mouse;
  if (!InList(column, row)) return;
  const uint32_t now = TickCount();
  // The unsigned difference stays right when the tick count wraps: a click at FFFFFFFAh and a
  // press at 5 are 11 ticks apart. Only the row has to match, not the column.
  if (m.double_pending && row == m.click_row && now - m.click_tick <= kDoubleClickTicks) {
    m.double_pending = false;
    // The second press only marks the double click; Enter is queued by ListLeftRelease.
    m.double_seen = true;
    SetPointer(Pointer::kPressed);
    return;
  }
  // The event carries the screen row, not an index into the list.
  PushEvent(kEventListRow, uint16_t(row));
  m.list_drag = true;
  m.double_pending = true;
  m.click_tick = now;
  m.click_row = row;
}

// Needs no position: a double click completes wherever the button comes up.
void ListLeftRelease() {
  BoxMouse& m = g_box_mouse;
  m.list_drag = false;
  if (m.double_seen) {
    m.double_seen = false;
    SetPointer(Pointer::kNormal);
    PushEvent(kEventNavigate, kNavEnter);
  }
}

void ListMove(int column, int row) {
  BoxMouse& m = g_box_mouse;
  // Passing over another row between two presses breaks the double click, even when the pointer
  // returns in time.
  if (row != m.click_row) m.double_pending = false;
  // The button state is tested beside list_drag, so a flag left set cannot select rows while the
  // left button is up. Rows are clamped, but a move outside the list's columns selects nothing.
  if (m.list_drag && (g_mouse.buttons & 1) && column >= m.list_left && column <= m.list_right)
    PushEvent(kEventListRow, uint16_t(ClampListRow(row)));
}

// Selects the row at once; the release then queues Enter without looking at the position again.
void ListRightPress(int column, int row) {
  if (!InList(column, row)) return;
  g_box_mouse.list_right_button = true;
  SetPointer(Pointer::kPressed);
  PushEvent(kEventListRow, uint16_t(row));
}

void ListRightRelease() {
  if (!g_box_mouse.list_right_button) return;
  g_box_mouse.list_right_button = false;
  SetPointer(Pointer::kNormal);
  PushEvent(kEventNavigate, kNavEnter);
}

// The text area of a text window, and the zone of a cell in it: which third of the
// columns and of the rows.
bool InTextArea(int column, int row) {
  return column >= kTextWindowLeft && column <= kTextWindowLeft + kTextWindowColumns &&
         row >= kTextWindowTop && row < kTextWindowTop + kTextWindowRows;
}

// For column 40, row 16 the parts are 3 and 2, giving zone 5. Each pair of parts has its own
// number from 0 to 8.
int TextZone(int column, int row) {
  const int column_part = column < 30 ? 0 : column <= 51 ? 3 : 6;
  const int row_part = row <= 8 ? 0 : row <= 14 ? 1 : 2;
  return column_part + row_part;
}

void BoxLeftPress(int column, int row) {
  BoxMouse& m = g_box_mouse;
  // The text area is tested first, so a press there is never also taken as a button press.
  if (m.text_window_scrolls && InTextArea(column, row)) {
    m.text_press = true;
    // The zone is stored before the key event is queued, so whoever handles the event finds it
    // current.
    m.text_zone = TextZone(column, row);
    PushEvent(kEventKey, kKeyTextPress);
    return;
  }
  // ButtonAt returns 0 for no button, which is why buttons count from 1. A press inside the box
  // but off the buttons leaves no mark.
  if (const int button = ButtonAt(column, row)) {
    SetPointer(Pointer::kPressed);
    m.pressed_button = button;
  } else if (!InsideBox(column, row)) {
    m.pressed_outside = true;
  }
}

void BoxLeftRelease() {
  BoxMouse& m = g_box_mouse;
  if (m.text_press) {
    m.text_press = false;
    PushEvent(kEventKey, kKeyTextRelease);
  }
  // A button still recorded here is one the pointer has not been seen to leave, since BoxMove
  // forgets it otherwise.
  if (m.pressed_button != 0) {
    const int button = m.pressed_button;
    m.pressed_button = 0;
    FocusButton(button);
    SetPointer(Pointer::kNormal);
    PushEvent(kEventDialogEnd, uint16_t(button));
  } else if (m.pressed_outside) {
    m.pressed_outside = false;
    PushEvent(kEventDialogEnd, uint16_t(g_dialog.esc_button));
  }
}

void BoxMove(int column, int row) {
  BoxMouse& m = g_box_mouse;
  if (m.text_press) {
    if (InTextArea(column, row)) {
      m.text_zone = TextZone(column, row);
    } else {
      // Leaving the text area ends the scrolling just as a release would. Coming back does not
      // resume it; that takes a new press.
      m.text_press = false;
      PushEvent(kEventKey, kKeyTextRelease);
    }
  }
  // Once dropped, the button is not armed again by moving back onto it.
  if (m.pressed_button != 0 && ButtonAt(column, row) != m.pressed_button) {
    SetPointer(Pointer::kNormal);
    m.pressed_button = 0;
  }
  if (m.pressed_outside && InsideBox(column, row)) m.pressed_outside = false;
}

bool OnEditorText(int column, int row) {
  const DialogState& d = g_dialog;
  // The right end is inclusive so that the place after the last character can be hit: with the
  // field at column 20 and 5 characters shown, columns 20 to 25 count.
  return row == d.button_row && column >= d.field_column &&
         column <= d.field_column + d.editor_length;
}

// Only a press outside is recorded; inside, the text position is sent on a move or the release.
void EditorLeftPress(int column, int row) {
  if (!InsideBox(column, row)) g_box_mouse.pressed_outside = true;
}

void EditorLeftRelease(int column, int row) {
  BoxMouse& m = g_box_mouse;
  if (m.pressed_outside) {
    m.pressed_outside = false;
    PushEvent(kEventDialogEnd, 1);
  } else if (OnEditorText(column, row)) {
    // The value is an offset from the start of the visible field, 0 for its first cell.
    PushEvent(kEventPaint, uint16_t(column - g_dialog.field_column));
  }
}

void EditorMove(int column, int row) {
  BoxMouse& m = g_box_mouse;
  if (!(g_mouse.buttons & 1)) return;
  // The move that returns to the box only cancels the outside press; positions are sent from the
  // next move on.
  if (m.pressed_outside && InsideBox(column, row)) m.pressed_outside = false;
  else if (!m.pressed_outside && OnEditorText(column, row))
    PushEvent(kEventPaint, uint16_t(column - g_dialog.field_column));
}

}  // namespace

void BoxKey(uint16_t k) {
  DialogState& d = g_dialog;
  switch (k) {
    case key::kRight:
      PushEvent(kEventKey, kKeyRight);
      // While a button box is open d.mode is its button count, so the focus wraps: with 2 buttons
      // Right goes from 2 to 1 and Left from 1 to 2. The key is queued as well, for a window that
      // wants it.
      FocusButton(d.focused >= d.mode ? 1 : d.focused + 1);
      return;
    case key::kLeft:
      PushEvent(kEventKey, kKeyLeft);
      FocusButton(d.focused <= 1 ? d.mode : d.focused - 1);
      return;
    case key::kUp: PushEvent(kEventKey, kKeyBoxUp); return;
    case key::kDown: PushEvent(kEventKey, kKeyBoxDown); return;
    case key::kPgUp: PushEvent(kEventKey, kKeyBoxPgUp); return;
    case key::kPgDn: PushEvent(kEventKey, kKeyBoxPgDn); return;
    case key::kHome: PushEvent(kEventKey, kKeyBoxHome); return;
    case key::kEnd: PushEvent(kEventKey, kKeyBoxEnd); return;
    default: break;
  }
  // Enter and Esc by their characters, whatever scan code came with them.
  const uint8_t character = key::Character(k);
  if (character == key::Character(key::kEnter)) {
    PushEvent(kEventDialogEnd, uint16_t(d.focused));
  } else if (character == key::Character(key::kEsc)) {
    // The focus moves first, so the screen shows the button that Esc chose.
    FocusButton(d.esc_button);
    PushEvent(kEventDialogEnd, uint16_t(d.esc_button));
  }
}

// Editing keys are matched by their full code before the character tests, because Backspace would
// otherwise be judged as a character below 20h.
void EditorKey(uint16_t k) {
  switch (k) {
    case key::kLeft: PushEvent(kEventKey, kKeyLeft); return;
    case key::kRight: PushEvent(kEventKey, kKeyRight); return;
    case key::kBackspace: PushEvent(kEventKey, kKeyBackspace); return;
    case key::kDel: PushEvent(kEventKey, kKeyDel); return;
    case key::kHome: PushEvent(kEventKey, kKeyHome); return;
    case key::kEnd: PushEvent(kEventKey, kKeyEnd); return;
    case key::kCtrlLeft: PushEvent(kEventKey, kKeyCtrlLeft); return;
    case key::kCtrlRight: PushEvent(kEventKey, kKeyCtrlRight); return;
    default: break;
  }
  const uint8_t character = key::Character(k);
  // Tested before the text cases, so characters 27 and 13 end the editor even with scan code 0 and
  // never reach the text.
  if (character == key::Character(key::kEsc)) PushEvent(kEventDialogEnd, 1);
  else if (character == key::Character(key::kEnter)) PushEvent(kEventDialogEnd, 0);
  else if (character >= 0x20) PushEvent(kEventCharacter, character);
  // A character of scan code 0 below 20h is one typed with Alt on the keypad, or one the
  // layer holds for a host name (a letter the code page has no form for): text too.
  else if (character != 0 && key::ScanCode(k) == 0) PushEvent(kEventCharacter, character);
}

void BoxGesture(Gesture gesture, int column, int row) {
  switch (gesture) {
    case Gesture::kLeftPress: BoxLeftPress(column, row); break;
    case Gesture::kLeftRelease: BoxLeftRelease(); break;
    case Gesture::kRightPress: SetPointer(Pointer::kPressed); break;
    case Gesture::kRightRelease:
      SetPointer(Pointer::kNormal);
      // A right click accepts the focused button wherever the pointer is.
      PushEvent(kEventDialogEnd, uint16_t(g_dialog.focused));
      break;
    case Gesture::kMove: BoxMove(column, row); break;
  }
}

void EditorGesture(Gesture gesture, int column, int row) {
  switch (gesture) {
    case Gesture::kLeftPress: EditorLeftPress(column, row); break;
    case Gesture::kLeftRelease: EditorLeftRelease(column, row); break;
    // A right click accepts the text, as Enter does.
    case Gesture::kRightRelease: PushEvent(kEventDialogEnd, 0); break;
    case Gesture::kMove: EditorMove(column, row); break;
    default: break;
  }
}

void ListGesture(Gesture gesture, int column, int row) {
  switch (gesture) {
    case Gesture::kLeftPress: ListLeftPress(column, row); break;
    case Gesture::kLeftRelease: ListLeftRelease(); break;
    case Gesture::kRightPress: ListRightPress(column, row); break;
    case Gesture::kRightRelease: ListRightRelease(); break;
    case Gesture::kMove: ListMove(column, row); break;
  }
}

// Without this the left release would queue a kEventDialogEnd of its own beside the one from the
// right button. text_press is kept, so a text press still gets its release event.
void BoxLeftCancelled() {
  g_box_mouse.pressed_button = 0;
  g_box_mouse.pressed_outside = false;
}

// Also clears the list area and the text window's scroll flag, so SetListArea and
// SetTextWindowScrolls must come after it.
void ResetBoxInput() { g_box_mouse = BoxMouse{}; }

void SetListArea(int left, int right, int top, int bottom) {
  BoxMouse& m = g_box_mouse;
  m.list_active = true;
  m.list_left = left;
  m.list_right = right;
  m.list_top = top;
  m.list_bottom = bottom;
  // Clears marks from an earlier list, so an old click cannot pair with the first press in this
  // one.
  m.list_drag = m.list_right_button = m.double_pending = m.double_seen = false;
}

// The bounds keep their old values; list_active says whether they mean anything.
void ClearListArea() {
  BoxMouse& m = g_box_mouse;
  m.list_active = false;
  m.list_drag = m.list_right_button = false;
  m.double_pending = m.double_seen = false;
}

void SetTextWindowScrolls(bool scrolls) {
  g_box_mouse.text_window_scrolls = scrolls;
  // A press in progress is dropped without queueing kKeyTextRelease.
  g_box_mouse.text_press = false;
}

}  // namespace kez
