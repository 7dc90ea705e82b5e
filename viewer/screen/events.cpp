/*
 * Turns mouse and keyboard input into small typed events and queues them for the code that waits.
 * Each timer tick looks at the mouse first and reads a key only when the mouse has nothing new.
 * The dialog mode, then the list area, decides which handler interprets a gesture. PollEvent and
 * WaitEvent let ticks run and take events from the queue, so input advances only inside such
 * calls. The mouse state carries a gesture from its press to its release, across as many ticks as
 * that takes.
 */
#include "viewer/screen/events.h"

#include <algorithm>

#include "platform/bios_data.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/real_memory.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/panel.h"

namespace kez {

// read == write means empty, so at most kQueueSlots - 1 events can wait.
EventQueue g_event_queue;
MouseState g_mouse;

namespace {

// Null while no redraw is set; a screen change is then followed without calling anything.
void (*g_screen_redraw)() = nullptr;

// The BIOS timer ticks about 18.2 times a second, so 19 ticks are a little over one second.
constexpr uint32_t kDoubleClickTicks = 19;

bool ShiftHeld() { return (bios::ShiftFlags() & (bios::kLeftShift | bios::kRightShift)) != 0; }

// The BIOS keeps the count as two words, low word first: 0x1234 followed by 0x0001 gives
// 0x00011234.
uint32_t TickCount() {
  return uint32_t(realmem::PeekWord(bios::kDataSegment, bios::kTickCount)) |
         uint32_t(realmem::PeekWord(bios::kDataSegment, bios::kTickCount + 2)) << 16;
}

// --- keys -----------------------------------------------------------------------------

void PanelKey(uint16_t key) {
  // The BIOS key word has the scan code above the character: 0x4E2B is scan code 0x4E with "+"
  // (0x2B).
  const uint8_t scan = uint8_t(key >> 8);
  const uint8_t character = uint8_t(key);
  // F1 to F10 are scan codes 0x3B to 0x44 with character 0: F3 is 0x3D, and 0x3D - 0x3B + 1 gives
  // 3.
  if (character == 0 && scan >= 0x3B && scan <= 0x44) {
    // F10 and Esc send the same two events in opposite orders: here kNavLeave comes first, for Esc
    // it comes second. DispatchEvent ignores kNavLeave and ends the loop on function key 10.
    if (scan == 0x44) PushEvent(kEventNavigate, kNavLeave);
    PushEvent(kEventFunctionKey, uint16_t(scan - 0x3B + 1));
    return;
  }
  if (character == 0 && scan >= 0x54 && scan <= 0x5D) {
    PushEvent(kEventShiftKey, uint16_t(scan - 0x54 + 1));
    return;
  }
  if (character == 0x1B) {
    PushEvent(kEventFunctionKey, 10);
    PushEvent(kEventNavigate, kNavLeave);
    return;
  }
  // Whole key words are compared, so the gray "+" (0x4E2B) selects by mask while the "+" of the
  // main keys (0x0D2B) falls through to the character event below.
  switch (key) {
    case 0x4800: PushEvent(kEventNavigate, kNavUp); return;
    case 0x5000: PushEvent(kEventNavigate, kNavDown); return;
    case 0x4900: PushEvent(kEventNavigate, kNavPgUp); return;
    case 0x5100: PushEvent(kEventNavigate, kNavPgDn); return;
    case 0x4700: PushEvent(kEventNavigate, kNavHome); return;
    case 0x4F00: PushEvent(kEventNavigate, kNavEnd); return;
    case 0x5200: PushEvent(kEventKey, kKeyIns); return;
    case 0x4E2B: PushEvent(kEventKey, kKeyGrayPlus); return;
    case 0x4A2D: PushEvent(kEventKey, kKeyGrayMinus); return;
    case 0x372A: PushEvent(kEventKey, kKeyGrayStar); return;
    case 0x1C0D: PushEvent(kEventNavigate, kNavEnter); return;
    case 0x1900: PushEvent(kEventNavigate, kNavAltP); return;
    default: break;
  }
  // Space (0x20) and codes above 0x7E send nothing here.
  if (character >= 0x21 && character <= 0x7E) PushEvent(kEventCharacter, character);
}

void BoxKey(uint16_t key) {
  DialogState& d = g_dialog;
  const uint8_t character = uint8_t(key);
  switch (key) {
    case 0x4D00:
      PushEvent(kEventKey, kKeyRight);
      // While a box is open, mode is also its number of buttons, so the focus wraps: with 3
      // buttons Right goes from 3 to 1, and Left from 1 to 3.
      FocusButton(d.focused >= d.mode ? 1 : d.focused + 1);
      return;
    case 0x4B00:
      PushEvent(kEventKey, kKeyLeft);
      FocusButton(d.focused <= 1 ? d.mode : d.focused - 1);
      return;
    case 0x4800: PushEvent(kEventKey, kKeyBoxUp); return;
    case 0x5000: PushEvent(kEventKey, kKeyBoxDown); return;
    case 0x4900: PushEvent(kEventKey, kKeyBoxPgUp); return;
    case 0x5100: PushEvent(kEventKey, kKeyBoxPgDn); return;
    case 0x4700: PushEvent(kEventKey, kKeyBoxHome); return;
    case 0x4F00: PushEvent(kEventKey, kKeyBoxEnd); return;
    default: break;
  }
  if (character == 0x0D) {
    PushEvent(kEventDialogEnd, uint16_t(d.focused));
  } else if (character == 0x1B) {
    // Esc answers with the box's own esc_button, whichever button had the focus before.
    FocusButton(d.esc_button);
    PushEvent(kEventDialogEnd, uint16_t(d.esc_button));
  }
}

void EditorKey(uint16_t key) {
  const uint8_t character = uint8_t(key);
  switch (key) {
    case 0x4B00: PushEvent(kEventKey, kKeyLeft); return;
    case 0x4D00: PushEvent(kEventKey, kKeyRight); return;
    case 0x0E08: PushEvent(kEventKey, kKeyBackspace); return;
    case 0x5300: PushEvent(kEventKey, kKeyDel); return;
    case 0x4700: PushEvent(kEventKey, kKeyHome); return;
    case 0x4F00: PushEvent(kEventKey, kKeyEnd); return;
    case 0x7300: PushEvent(kEventKey, kKeyCtrlLeft); return;
    case 0x7400: PushEvent(kEventKey, kKeyCtrlRight); return;
    default: break;
  }
  // The editor ends with 1 for Esc and 0 for Enter; the mouse gestures use the same two values.
  // Characters from 0x20 up go to the text, those above 0x7E included.
  if (character == 0x1B) PushEvent(kEventDialogEnd, 1);
  else if (character == 0x0D) PushEvent(kEventDialogEnd, 0);
  else if (character >= 0x20) PushEvent(kEventCharacter, character);
}

// --- mouse gestures -------------------------------------------------------------------

int LastRow() { return g_screen.last_row; }
// The separator row under the member rows (G - 1 with G the row above the key bar).
int SeparatorRow() { return LastRow() - 2; }
// With last_row 24 the key bar is row 24, the separator row 22 and the last member row 21.
int LastMemberRow() { return LastRow() - 3; }
bool Scrollable() { return MemberCount() > PanelRows(); }

bool OnMemberRows(int row) { return row >= kFirstMemberRow && row <= LastMemberRow(); }

// A row of the panel when all members fit: clamped to the rows that hold members.
int ClampedMemberRow(int row) {
  // Needs at least one member, which the callers check: with none, last would lie above the first
  // row. With 5 members the rows end at kFirstMemberRow + 4.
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

// Follows a drag of the left button (cursor) or the right one (paint). Scrolling is sent only on a
// change: moving above the rows pushes 1 once, staying there pushes nothing, and coming back
// pushes 0 and then the row. AutoScroll swallows other events until it gets that 0, so a row event
// sent before it would be lost.
void DragTo(int row, bool paint) {
  const uint8_t scroll_type = paint ? kEventPaintScroll : kEventScroll;
  const uint8_t row_type = paint ? kEventPaint : kEventRowClick;
  // A reference, so that the assignment at the end updates the state of the button being dragged.
  int& scroll = paint ? g_mouse.paint_scroll : g_mouse.scroll;
  if (!Scrollable()) {
    if (MemberCount() > 0) PushEvent(row_type, uint16_t(ClampedMemberRow(row)));
    return;
  }
  const int now = ScrollOf(row);
  if (now != 0) {
    if (now != scroll) PushEvent(scroll_type, uint16_t(now));
  } else {
    if (scroll != 0) PushEvent(scroll_type, 0);
    PushEvent(row_type, uint16_t(row));
  }
  scroll = now;
}

void PanelLeftPress(int column, int row) {
  MouseState& m = g_mouse;
  if (row == LastRow()) {
    SetPointer(Pointer::kPressed);
    // Key cells are 8 columns wide: column 17 gives 17 / 8 + 1 = 3. The command is sent only at
    // the release.
    m.pressed_key = column / 8 + 1;
    return;
  }
  if (row < 2 || row > SeparatorRow() || MemberCount() == 0) return;
  m.left_drag = true;
  if (Scrollable()) {
    m.scroll = 0;
    // Row 2 and the separator row act as scroll buttons, 1 for up and 2 for down; the release
    // sends the 0 that stops AutoScroll.
    if (row == 2 || row == SeparatorRow()) {
      m.scroll = row == 2 ? 1 : 2;
      PushEvent(kEventScroll, uint16_t(m.scroll));
    } else {
      PushEvent(kEventRowClick, uint16_t(row));
    }
  } else {
    PushEvent(kEventRowClick, uint16_t(ClampedMemberRow(row)));
  }
}

void PanelLeftRelease(int column, int row) {
  MouseState& m = g_mouse;
  if (m.pressed_key != 0) {
    const int key = m.pressed_key;
    m.pressed_key = 0;
    // 255 marks a press that was cancelled by leaving the key: nothing is sent, and PanelMove has
    // already restored the pointer.
    if (key != 255) {
      SetPointer(Pointer::kNormal);
      // Shift is read at the release, so it counts only if it is still held then.
      if (row == LastRow() && column / 8 + 1 == key)
        PushEvent(ShiftHeld() ? kEventShiftKey : kEventFunctionKey, uint16_t(key));
    }
  }
  if (m.left_drag) {
    m.left_drag = false;
    if (Scrollable()) {
      // Sent even when nothing is scrolling; AutoScroll returns at once on value 0.
      PushEvent(kEventScroll, 0);
      m.scroll = 0;
      if (row == 2) SetPointer(Pointer::kScrollUp);
      else if (row == SeparatorRow()) SetPointer(Pointer::kScrollDown);
    }
  }
}

void PanelRightPress(int column, int row) {
  MouseState& m = g_mouse;
  if (row == LastRow()) {
    // The right button on the key bar stands for the Shift commands, whether or not Shift is held.
    m.right_key = column / 8 + 1;
    return;
  }
  const uint16_t count = MemberCount();
  if (count == 0) return;
  if (Scrollable() && (row == 2 || row == SeparatorRow())) {
    // The last member in view, limited by the end of the list: first 10, 18 rows and 25 members
    // give min(28, 25) - 1 = 24.
    const int visible_last = std::min<int>(g_panel.first + PanelRows(), count) - 1;
    const uint16_t from = row == 2 ? g_panel.first : uint16_t(visible_last);
    // The mark of the member where the drag starts fixes the mode, 2 if it is selected and 1 if
    // not; DragTo leaves it unchanged.
    g_panel.paint_mode = uint8_t(MemberSelected(from) ? 2 : 1);
    m.right_paint = true;
    m.paint_scroll = row == 2 ? 1 : 2;
    PushEvent(kEventPaintScroll, uint16_t(m.paint_scroll));
    return;
  }
  // Rows without a member are refused, which also keeps the index below in range: with 5 members
  // and first 0, row kFirstMemberRow + 5 gives 5 >= 5.
  if (!OnMemberRows(row) || row - kFirstMemberRow + g_panel.first >= count) return;
  g_panel.paint_mode = uint8_t(MemberSelected(uint16_t(g_panel.first + row - kFirstMemberRow)) ? 2 : 1);
  m.right_paint = true;
  m.paint_scroll = 0;
  PushEvent(kEventPaint, uint16_t(row));
}

void PanelRightRelease(int column, int row) {
  MouseState& m = g_mouse;
  if (m.right_key != 0) {
    if (row == LastRow() && column / 8 + 1 == m.right_key)
      PushEvent(kEventShiftKey, uint16_t(m.right_key));
    m.right_key = 0;
  }
  if (m.right_paint) {
    if (Scrollable()) PushEvent(kEventPaintScroll, 0);
    m.right_paint = false;
    m.paint_scroll = 0;
    g_panel.paint_mode = 0;
  }
}

void PanelMove(int column, int row) {
  MouseState& m = g_mouse;
  // Leaving the pressed key cancels it for good; coming back to it does not press it again.
  if (m.pressed_key != 0 && m.pressed_key != 255 &&
      (row != LastRow() || column / 8 + 1 != m.pressed_key)) {
    SetPointer(Pointer::kNormal);
    m.pressed_key = 255;
  }
  if (m.right_key != 0 && (row != LastRow() || column / 8 + 1 != m.right_key)) m.right_key = 0;
  if (m.left_drag && (m.buttons & 1)) {
    DragTo(row, false);
    return;
  }
  if (m.right_paint && (m.buttons & 2)) {
    DragTo(row, true);
    return;
  }
  // With no button held, the pointer's shape shows which rows would scroll.
  if (m.buttons == 0 && Scrollable()) {
    if (row == 2) SetPointer(Pointer::kScrollUp);
    else if (row == SeparatorRow()) SetPointer(Pointer::kScrollDown);
    else SetPointer(Pointer::kNormal);
  }
}

bool InList(int column, int row) {
  const MouseState& m = g_mouse;
  return column >= m.list_left && column <= m.list_right && row >= m.list_top &&
         row <= m.list_bottom;
}

int ClampListRow(int row) {
  const MouseState& m = g_mouse;
  return row < m.list_top ? m.list_top : row > m.list_bottom ? m.list_bottom : row;
}

void ListLeftPress(int column, int row) {
  MouseState& m = g_mouse;
  if (!InList(column, row)) return;
  const uint32_t now = TickCount();
  // A second press on the same row within the time limit is a double click: it only sets
  // double_seen, and Enter follows at the release. The BIOS count starts again at midnight; the
  // unsigned difference then becomes huge, so a pair of clicks across midnight counts as two
  // single ones.
  if (m.double_pending && row == m.click_row && now - m.click_tick <= kDoubleClickTicks) {
    m.double_pending = false;
    m.double_seen = true;
    SetPointer(Pointer::kPressed);
    return;
  }
  PushEvent(kEventListRow, uint16_t(row));
  m.list_drag = true;
  m.double_pending = true;
  m.click_tick = now;
  m.click_row = row;
}

void ListLeftRelease() {
  MouseState& m = g_mouse;
  m.list_drag = false;
  if (m.double_seen) {
    m.double_seen = false;
    SetPointer(Pointer::kNormal);
    PushEvent(kEventNavigate, kNavEnter);
  }
}

void ListMove(int column, int row) {
  MouseState& m = g_mouse;
  // Sideways movement keeps the chance of a double click; a change of row ends it.
  if (row != m.click_row) m.double_pending = false;
  // Rows beyond the list are clamped: with list_bottom 15, dragging to row 20 sends 15. Beside the
  // list nothing is sent.
  if (m.list_drag && (m.buttons & 1) && column >= m.list_left && column <= m.list_right)
    PushEvent(kEventListRow, uint16_t(ClampListRow(row)));
}

void ListRightPress(int column, int row) {
  if (!InList(column, row)) return;
  // Remembers that the press was inside the list; a release after a press elsewhere sends no
  // Enter.
  g_mouse.list_right_button = true;
  SetPointer(Pointer::kPressed);
  PushEvent(kEventListRow, uint16_t(row));
}

void ListRightRelease() {
  if (!g_mouse.list_right_button) return;
  g_mouse.list_right_button = false;
  SetPointer(Pointer::kNormal);
  PushEvent(kEventNavigate, kNavEnter);
}

// The text area of a text window, and the zone of a cell in it: which third of the
// columns and of the rows.
bool InTextArea(int column, int row) {
  return column >= 10 && column <= 70 && row >= 4 && row <= 18;
}

// Numbers the zones 0 to 8, three to a column part: column 40, row 10 gives 3 + 1 = 4, and column
// 60, row 5 gives 6 + 0 = 6.
int TextZone(int column, int row) {
  const int column_part = column < 30 ? 0 : column <= 51 ? 3 : 6;
  const int row_part = row <= 8 ? 0 : row <= 14 ? 1 : 2;
  return column_part + row_part;
}

void BoxLeftPress(int column, int row) {
  MouseState& m = g_mouse;
  if (m.text_window_scrolls && InTextArea(column, row)) {
    m.text_press = true;
    // The zone is kept in the mouse state, not in the event, so BoxMove can change it while the
    // button stays down.
    m.text_zone = TextZone(column, row);
    PushEvent(kEventKey, kKeyTextPress);
    return;
  }
  // A press inside the box but on no button starts nothing.
  if (const int button = ButtonAt(column, row)) {
    SetPointer(Pointer::kPressed);
    m.pressed_button = button;
  } else if (!InsideBox(column, row)) {
    m.pressed_outside = true;
  }
}

void BoxLeftRelease() {
  MouseState& m = g_mouse;
  if (m.text_press) {
    m.text_press = false;
    PushEvent(kEventKey, kKeyTextRelease);
  }
  // Still set only if no tick saw the pointer off the button, since BoxMove clears it on leaving.
  if (m.pressed_button != 0) {
    const int button = m.pressed_button;
    m.pressed_button = 0;
    FocusButton(button);
    SetPointer(Pointer::kNormal);
    PushEvent(kEventDialogEnd, uint16_t(button));
  } else if (m.pressed_outside) {
    m.pressed_outside = false;
    // A press and release outside the box answers as Esc does.
    PushEvent(kEventDialogEnd, uint16_t(g_dialog.esc_button));
  }
}

void BoxMove(int column, int row) {
  MouseState& m = g_mouse;
  if (m.text_press) {
    if (InTextArea(column, row)) {
      m.text_zone = TextZone(column, row);
    } else {
      // Leaving the text area counts as a release; coming back needs a new press.
      m.text_press = false;
      PushEvent(kEventKey, kKeyTextRelease);
    }
  }
  if (m.pressed_button != 0 && ButtonAt(column, row) != m.pressed_button) {
    SetPointer(Pointer::kNormal);
    m.pressed_button = 0;
  }
  if (m.pressed_outside && InsideBox(column, row)) m.pressed_outside = false;
}

// Both ends count: with field_column 20 and editor_length 5, columns 20 to 25 match and give
// positions 0 to 5.
bool OnEditorText(int column, int row) {
  const DialogState& d = g_dialog;
  return row == d.button_row && column >= d.field_column &&
         column <= d.field_column + d.editor_length;
}

void EditorLeftPress(int column, int row) {
  if (!InsideBox(column, row)) g_mouse.pressed_outside = true;
}

void EditorLeftRelease(int column, int row) {
  MouseState& m = g_mouse;
  if (m.pressed_outside) {
    m.pressed_outside = false;
    PushEvent(kEventDialogEnd, 1);
  } else if (OnEditorText(column, row)) {
    // In the editor kEventPaint carries a position in the text; on the panel it carries a row.
    PushEvent(kEventPaint, uint16_t(column - g_dialog.field_column));
  }
}

void EditorMove(int column, int row) {
  MouseState& m = g_mouse;
  if (!(m.buttons & 1)) return;
  // The move that cancels an outside press sends no position; a later one over the text does.
  if (m.pressed_outside && InsideBox(column, row)) m.pressed_outside = false;
  else if (!m.pressed_outside && OnEditorText(column, row))
    PushEvent(kEventPaint, uint16_t(column - g_dialog.field_column));
}

enum class Gesture { kLeftPress, kLeftRelease, kRightPress, kRightRelease, kMove };

// An open dialog comes before the list, and the list before the panel, so a box shown over either
// gets the gestures.
void RunGesture(Gesture g, int column, int row) {
  const int mode = g_dialog.mode;
  if (mode == kModeLineEditor) {
    switch (g) {
      case Gesture::kLeftPress: EditorLeftPress(column, row); break;
      case Gesture::kLeftRelease: EditorLeftRelease(column, row); break;
      case Gesture::kRightRelease: PushEvent(kEventDialogEnd, 0); break;
      case Gesture::kMove: EditorMove(column, row); break;
      default: break;
    }
  } else if (mode != kModeNone) {
    switch (g) {
      case Gesture::kLeftPress: BoxLeftPress(column, row); break;
      case Gesture::kLeftRelease: BoxLeftRelease(); break;
      case Gesture::kRightPress: SetPointer(Pointer::kPressed); break;
      // The right button answers with the focused button, wherever the pointer is.
      case Gesture::kRightRelease:
        SetPointer(Pointer::kNormal);
        PushEvent(kEventDialogEnd, uint16_t(g_dialog.focused));
        break;
      case Gesture::kMove: BoxMove(column, row); break;
    }
  } else if (g_mouse.list_active) {
    switch (g) {
      case Gesture::kLeftPress: ListLeftPress(column, row); break;
      case Gesture::kLeftRelease: ListLeftRelease(); break;
      case Gesture::kRightPress: ListRightPress(column, row); break;
      case Gesture::kRightRelease: ListRightRelease(); break;
      case Gesture::kMove: ListMove(column, row); break;
    }
  } else {
    switch (g) {
      case Gesture::kLeftPress: PanelLeftPress(column, row); break;
      case Gesture::kLeftRelease: PanelLeftRelease(column, row); break;
      case Gesture::kRightPress: PanelRightPress(column, row); break;
      case Gesture::kRightRelease: PanelRightRelease(column, row); break;
      case Gesture::kMove: PanelMove(column, row); break;
    }
  }
}

// Both buttons down: whatever the first button was doing stops.
void BothButtons(bool left_came_second) {
  MouseState& m = g_mouse;
  // The 0 pushed in either branch ends an AutoScroll started by the first button. Without it that
  // loop would go on, because MouseTick runs no gesture for the releases that follow.
  if (left_came_second) {
    m.right_paint = false;
    m.paint_scroll = 0;
    g_panel.paint_mode = 0;
    PushEvent(kEventPaintScroll, 0);
  } else {
    m.left_drag = false;
    m.scroll = 0;
    m.pressed_key = 0;
    m.pressed_button = 0;
    m.pressed_outside = false;
    PushEvent(kEventScroll, 0);
  }
  m.both_buttons = true;
  SetPointer(Pointer::kBothButtons);
}

void ButtonChange(int button, bool down) {
  // Uses the position the mouse driver recorded at the press or release itself, which can differ
  // from where the pointer is by this tick. Dividing by 8 turns it into a text cell: x 79 is
  // column 9.
  const mouse::ButtonData data = down ? mouse::PressData(uint16_t(button))
                                      : mouse::ReleaseData(uint16_t(button));
  const int column = data.x / 8, row = data.y / 8;
  const Gesture g = button == 0 ? (down ? Gesture::kLeftPress : Gesture::kLeftRelease)
                                : (down ? Gesture::kRightPress : Gesture::kRightRelease);
  RunGesture(g, column, row);
}

// True when the mouse had something new (no key is read in that tick).
bool MouseTick() {
  MouseState& m = g_mouse;
  const mouse::Status status = mouse::GetState();
  const int column = status.x / 8, row = status.y / 8;
  // Once both buttons were down, the mouse is ignored until both are up; returning false meanwhile
  // still lets keys be read.
  if (m.both_buttons) {
    if (status.buttons == 0) {
      m.both_buttons = false;
      SetPointer(Pointer::kNormal);
      m.buttons = 0;
      m.column = column;
      m.row = row;
      return true;
    }
    return false;
  }
  if (status.buttons == m.buttons && column == m.column && row == m.row) return false;
  // Set bits mark the buttons that changed: before 2 and now 3 gives 1, the left button joining
  // the right, so BothButtons(true) runs; before 1 and now 3 gives 2 and BothButtons(false).
  const uint16_t changed = status.buttons ^ m.buttons;
  const uint16_t before = m.buttons;
  // Stored before the gesture runs, because the move handlers read it as the current state.
  m.buttons = status.buttons;
  if (changed & 1) {
    if ((status.buttons & 1) && (before & 2)) BothButtons(true);
    else ButtonChange(0, (status.buttons & 1) != 0);
  } else if (changed & 2) {
    if ((status.buttons & 2) && (before & 1)) BothButtons(false);
    else ButtonChange(1, (status.buttons & 2) != 0);
  } else {
    RunGesture(Gesture::kMove, column, row);
  }
  m.column = column;
  m.row = row;
  return true;
}

}  // namespace

void PushEvent(uint8_t type, uint16_t value) {
  EventQueue& q = g_event_queue;
  q.slots[q.write] = Event{type, value};
  q.write = uint8_t((q.write + 1) % kQueueSlots);
  // The queue is full when write catches up with read; moving read on drops the oldest event and
  // keeps the new one.
  if (q.write == q.read) q.read = uint8_t((q.read + 1) % kQueueSlots);
}

bool PopEvent(Event* event) {
  // Events are pushed only while ticks run, and ticks run only inside the layer's calls,
  // so nothing can push while this takes one.
  EventQueue& q = g_event_queue;
  if (q.read == q.write) return false;
  *event = q.slots[q.read];
  q.read = uint8_t((q.read + 1) % kQueueSlots);
  return true;
}

void FlushEvents() { g_event_queue.read = g_event_queue.write; }

// Does not wait for input: lets due interrupts run, then returns false if the queue is still
// empty. AutoScroll relies on this to look for its stop event between lines.
bool PollEvent(Event* event) {
  dos::ServiceInterrupts();
  if (FollowScreenChange() && g_screen_redraw) g_screen_redraw();
  return PopEvent(event);
}

// Takes an event already waiting before giving up any time; the processor is released only while
// the queue is empty.
Event WaitEvent() {
  Event event;
  while (!PopEvent(&event)) {
    dos::ReleaseTimeSlice();
    if (FollowScreenChange() && g_screen_redraw) g_screen_redraw();
  }
  return event;
}

// Null switches the redrawing off, as MainLoop does before it closes the screen.
void SetScreenRedraw(void (*redraw)()) { g_screen_redraw = redraw; }

void ResetMouseState(bool present) {
  g_mouse = MouseState{};
  g_mouse.present = present;
  if (present) {
    // The present state becomes the starting point, so a button already held is not taken for a
    // new press at the first tick.
    const mouse::Status status = mouse::GetState();
    g_mouse.buttons = status.buttons;
    g_mouse.column = status.x / 8;
    g_mouse.row = status.y / 8;
  }
}

void SetPointer(Pointer shape) {
  // Moves ask for a shape again and again, so the driver is called only when it changes.
  if (!g_mouse.present || g_mouse.pointer == shape) return;
  g_mouse.pointer = shape;
  switch (shape) {
    // The first mask is ANDed with the screen cell, attribute above character, and the second is
    // XORed. The normal pointer keeps the character and flips its colours: 0x1F41 becomes 0x6841.
    // The other shapes drop the character with 0xFF00 and put in the low byte of the second mask;
    // 0x18 and 0x19 are the up and down arrows of code page 437.
    case Pointer::kNormal: mouse::SetTextPointer(0xFFFF, 0x7700); break;
    case Pointer::kPressed: mouse::SetTextPointer(0xFF00, 0x77FB); break;
    case Pointer::kBothButtons: mouse::SetTextPointer(0xFF00, 0x7778); break;
    case Pointer::kScrollUp: mouse::SetTextPointer(0xFF00, 0x7718); break;
    case Pointer::kScrollDown: mouse::SetTextPointer(0xFF00, 0x7719); break;
  }
}

void SetListArea(int left, int right, int top, int bottom) {
  MouseState& m = g_mouse;
  m.list_active = true;
  m.list_left = left;
  m.list_right = right;
  m.list_top = top;
  m.list_bottom = bottom;
  // A drag or half a double click begun in an earlier list must not carry over into this one.
  m.list_drag = m.list_right_button = m.double_pending = m.double_seen = false;
}

void ClearListArea() {
  g_mouse.list_active = false;
  g_mouse.list_drag = g_mouse.list_right_button = false;
  g_mouse.double_pending = g_mouse.double_seen = false;
}

void SetTextWindowScrolls(bool scrolls) {
  g_mouse.text_window_scrolls = scrolls;
  // Forgets a press under way in either case, so its release sends no kKeyTextRelease.
  g_mouse.text_press = false;
}

// Has no list branch, unlike RunGesture: with a list shown, keys go through PanelKey and the
// cursor keys arrive as kEventNavigate.
void TranslateKey(uint16_t key) {
  const int mode = g_dialog.mode;
  if (mode == kModeLineEditor) EditorKey(key);
  else if (mode != kModeNone) BoxKey(key);
  else PanelKey(key);
}

void TimerTickHandler(dos::InterruptRegisters&) {
  if (g_mouse.present && MouseTick()) return;
  uint16_t key = 0;
  // KeyAvailable only looks, ReadKey removes the key. A key passed over in a tick with mouse news
  // stays in the BIOS buffer for a later one.
  if (bios::KeyAvailable(&key)) TranslateKey(bios::ReadKey());
}

void KeyboardHandler(dos::InterruptRegisters& regs) {
  // Has to come first: the earlier handler updates the BIOS shift flags that ShiftHeld reads.
  if (g_screen.old_keyboard) g_screen.old_keyboard(regs);
  const bool shift = ShiftHeld();
  // Redraws the key bar only when Shift goes down or up, not for every key.
  if (shift != g_screen.shift_shown) {
    g_screen.shift_shown = shift;
    DrawKeyBar();
  }
}

// Drops the events still waiting and pushes none of its own.
void CtrlBreakHandler(dos::InterruptRegisters&) { FlushEvents(); }

// Clears AL and keeps AH, so 0x0A03 becomes 0x0A00. DOS takes 0 in AL from a critical-error
// handler as "ignore" and goes on without asking the user.
void CriticalErrorHandler(dos::InterruptRegisters& regs) { regs.ax = uint16_t(regs.ax & 0xFF00); }

}  // namespace kez
