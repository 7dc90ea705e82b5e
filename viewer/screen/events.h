// Input events: the sixteen-slot queue, and the interrupt handlers that fill it. The timer
// tick is the only producer: it reads the mouse driver and, when the mouse has nothing new,
// one key, and hands what it finds to the input handlers of what is on the screen (ui/ names
// them: the panel, a box with buttons, a line editor, a list dialog), which push the events.
// The program only takes events.
#pragma once

#include <cstdint>

#include "platform/interrupts.h"

namespace kez {

enum EventType : uint8_t {
  kEventNone = 0,
  kEventCharacter = 1,     // a printable key
  kEventFunctionKey = 2,   // F1 to F10, Esc (10), a left click on the key bar
  kEventScroll = 3,        // left-button auto-scroll: 1 up, 2 down, 0 stop
  kEventRowClick = 4,      // left click or drag on a member row
  kEventKey = 5,           // selection and editing keys (KeyValue)
  kEventShiftKey = 6,      // Shift+F1 to Shift+F10, a right click on the key bar
  kEventDialogEnd = 7,     // the button chosen; in the line editor 0 Enter, 1 Esc
  kEventNavigate = 8,      // NavigateValue
  kEventPaint = 9,         // right-button paint on a row; a click into the editor's field
  kEventPaintScroll = 10,  // right-button auto-scroll with painting: 1 up, 2 down, 0 stop
  kEventListRow = 11,      // press or drag inside a list dialog's list
};

// Values of kEventKey.
enum KeyValue : uint16_t {
  kKeyIns = 0, kKeyGrayPlus = 1, kKeyGrayMinus = 2, kKeyGrayStar = 3,
  kKeyLeft = 5, kKeyRight = 6, kKeyBackspace = 7, kKeyDel = 8, kKeyHome = 9, kKeyEnd = 10,
  kKeyCtrlLeft = 11, kKeyCtrlRight = 12,
  kKeyBoxUp = 13, kKeyBoxDown = 14, kKeyBoxPgUp = 15, kKeyBoxPgDn = 16, kKeyBoxHome = 17,
  kKeyBoxEnd = 18,
  kKeyTextPress = 22, kKeyTextRelease = 23,  // the text window's text area
};

// Values of kEventNavigate.
enum NavigateValue : uint16_t {
  kNavUp = 1, kNavDown = 2, kNavPgUp = 3, kNavPgDn = 4, kNavHome = 5, kNavEnd = 6,
  kNavEnter = 7, kNavLeave = 8, kNavAltP = 10,
  kNavNameColumn = 11,  // Ctrl+N: the name column between file names and stored paths
};

struct Event {
  uint8_t type = kEventNone;
  uint16_t value = 0;
};

inline constexpr int kQueueSlots = 16;

struct EventQueue {
  Event slots[kQueueSlots];
  uint8_t write = 0;
  uint8_t read = 0;
};

extern EventQueue g_event_queue;

// The queue drops its oldest event when a push fills it, so it holds at most 15.
void PushEvent(uint8_t type, uint16_t value);
bool PopEvent(Event* event);
void FlushEvents();

// Runs the ticks that are due, then takes an event if there is one (never waits).
bool PollEvent(Event* event);
// Waits until an event arrives, giving the processor up in between; redraws the screen
// when the terminal changed size or came back from a suspend.
Event WaitEvent();

// What redraws the whole screen after a resize or a resume: the main loop sets it.
void SetScreenRedraw(void (*redraw)());

// Pointer shapes of the mouse driver's software text pointer.
enum class Pointer : uint8_t { kNormal, kPressed, kBothButtons, kScrollUp, kScrollDown };

// The mouse as the last tick saw it.
struct MouseState {
  bool present = false;
  uint16_t buttons = 0;  // bit 0 left, bit 1 right
  int column = 0;
  int row = 0;
  bool both_buttons = false;  // both went down: nothing happens until both are up again
  Pointer pointer = Pointer::kNormal;
};

extern MouseState g_mouse;

void ResetMouseState(bool present);
void SetPointer(Pointer shape);

// A Shift key is held (the shift byte of the BIOS data area).
bool ShiftHeld();
// The BIOS tick count, 18.2 a second.
uint32_t TickCount();

// What the mouse did in one tick: a button went down or up, or the pointer moved to another
// cell (column, row).
enum class Gesture : uint8_t { kLeftPress, kLeftRelease, kRightPress, kRightRelease, kMove };

// Where the input goes: the widgets on the screen turn keys and gestures into events. A
// handler left empty drops what it would have had.
struct InputHandlers {
  void (*key)(uint16_t key) = nullptr;
  void (*gesture)(Gesture gesture, int column, int row) = nullptr;
  // Both buttons are down now; the one named came second. What the first began stops.
  void (*both_buttons)(bool left_came_second) = nullptr;
  // The screen was taken over afresh: gestures under way are forgotten.
  void (*reset)() = nullptr;
};

void SetInputHandlers(const InputHandlers& handlers);

// Turns one BIOS key word into events for what is on the screen.
void TranslateKey(uint16_t key);

// The handlers ScreenOpen installs.
void TimerTickHandler(dos::InterruptRegisters& regs);
void KeyboardHandler(dos::InterruptRegisters& regs);
void CtrlBreakHandler(dos::InterruptRegisters& regs);
void CriticalErrorHandler(dos::InterruptRegisters& regs);

}  // namespace kez
