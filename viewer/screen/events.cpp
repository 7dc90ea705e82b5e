/*
 * Turns the mouse and keyboard state, sampled at each timer tick, into events that the program
 * takes from a ring queue. A tick compares the mouse driver's state with the one kept in g_mouse
 * and passes a gesture to the installed handlers, or else passes them one key. PollEvent and
 * WaitEvent are the taking side, and both call the redraw callback after a screen change.
 * ResetMouseState runs before the tick handler is installed, so that the first tick has a state to
 * compare with.
 */
#include "viewer/screen/events.h"

#include "platform/bios_data.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/real_memory.h"
#include "viewer/screen/screen.h"

namespace kez {

EventQueue g_event_queue;
MouseState g_mouse;

namespace {

void (*g_screen_redraw)() = nullptr;

InputHandlers g_input;

void RunGesture(Gesture gesture, int column, int row) {
  if (g_input.gesture) g_input.gesture(gesture, column, row);
}

// Both buttons down: whatever the first button was doing stops.
void BothButtons(bool left_came_second) {
  if (g_input.both_buttons) g_input.both_buttons(left_came_second);
  g_mouse.both_buttons = true;
  SetPointer(Pointer::kBothButtons);
}

void ButtonChange(int button, bool down) {
  const mouse::ButtonData data = down ? mouse::PressData(uint16_t(button))
                                      : mouse::ReleaseData(uint16_t(button));
  // The driver counts 8 units to a text cell, so x = 79 is column 9. The place is the one the
  // driver kept for the press or release, which may differ from where the pointer is now.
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
  // Until both buttons are up no gesture is sent, not even a release; returning false lets keys
  // through meanwhile.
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
  // XOR leaves the bits that differ: 1 before and 3 now give 2, so the right button came second
  // and BothButtons(false) runs.
  const uint16_t changed = status.buttons ^ m.buttons;
  const uint16_t before = m.buttons;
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

bool ShiftHeld() { return (bios::ShiftFlags() & (bios::kLeftShift | bios::kRightShift)) != 0; }

uint32_t TickCount() {
  return uint32_t(realmem::PeekWord(bios::kDataSegment, bios::kTickCount)) |
         uint32_t(realmem::PeekWord(bios::kDataSegment, bios::kTickCount + 2)) << 16;
}

void SetInputHandlers(const InputHandlers& handlers) { g_input = handlers; }

void PushEvent(uint8_t type, uint16_t value) {
  EventQueue& q = g_event_queue;
  q.slots[q.write] = Event{type, value};
  q.write = uint8_t((q.write + 1) % kQueueSlots);
  // Equal indexes mean an empty queue, so a push that makes them equal must move read on. With
  // read 0 and write 15, write wraps to 0 and read becomes 1, which gives up slot 0.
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

bool PollEvent(Event* event) {
  dos::ServiceInterrupts();
  if (FollowScreenChange() && g_screen_redraw) g_screen_redraw();
  return PopEvent(event);
}

Event WaitEvent() {
  Event event;
  // The queue is tried first, so an event already waiting is returned without giving up a time
  // slice.
  while (!PopEvent(&event)) {
    dos::ReleaseTimeSlice();
    if (FollowScreenChange() && g_screen_redraw) g_screen_redraw();
  }
  return event;
}

void SetScreenRedraw(void (*redraw)()) { g_screen_redraw = redraw; }

void ResetMouseState(bool present) {
  g_mouse = MouseState{};
  g_mouse.present = present;
  if (present) {
    // Starting from the buttons as they are keeps one already held from being reported as a new
    // press.
    const mouse::Status status = mouse::GetState();
    g_mouse.buttons = status.buttons;
    g_mouse.column = status.x / 8;
    g_mouse.row = status.y / 8;
  }
  if (g_input.reset) g_input.reset();
}

void SetPointer(Pointer shape) {
  if (!g_mouse.present || g_mouse.pointer == shape) return;
  g_mouse.pointer = shape;
  switch (shape) {
    case Pointer::kNormal: mouse::SetTextPointer(0xFFFF, 0x7700); break;
    case Pointer::kPressed: mouse::SetTextPointer(0xFF00, 0x77FB); break;
    case Pointer::kBothButtons: mouse::SetTextPointer(0xFF00, 0x7778); break;
    case Pointer::kScrollUp: mouse::SetTextPointer(0xFF00, 0x7718); break;
    case Pointer::kScrollDown: mouse::SetTextPointer(0xFF00, 0x7719); break;
  }
}

void TranslateKey(uint16_t key) {
  if (g_input.key) g_input.key(key);
}

void TimerTickHandler(dos::InterruptRegisters&) {
  if (g_mouse.present && MouseTick()) return;
  uint16_t key = 0;
  // One key at most is taken per tick; the others stay in the BIOS buffer.
  if (bios::KeyAvailable(&key)) TranslateKey(bios::ReadKey());
}

void KeyboardHandler(dos::InterruptRegisters& regs) {
  // The previous handler goes first because it updates the shift flags read next.
  if (g_screen.old_keyboard) g_screen.old_keyboard(regs);
  const bool shift = ShiftHeld();
  if (shift != g_screen.shift_shown) {
    g_screen.shift_shown = shift;
    DrawKeyBar();
  }
}

void CtrlBreakHandler(dos::InterruptRegisters&) { FlushEvents(); }

// AL = 0 tells DOS to ignore the error; AH is kept.
void CriticalErrorHandler(dos::InterruptRegisters& regs) { regs.ax = uint16_t(regs.ax & 0xFF00); }

}  // namespace kez
