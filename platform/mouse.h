// The mouse driver (interrupt 33h). Positions are in pixels as a text-mode driver reports
// them: column x 8, row x 8. Buttons: bit 0 left, bit 1 right.
//
// The software text pointer is drawn into video memory by the driver as on DOS: the cell
// under the pointer is saved and replaced by (cell AND screen mask) XOR cursor mask while
// the pointer is shown, and put back when it is hidden or moves. Show and hide nest as on
// DOS: the pointer is visible while the show count is 0 (it starts at -1 after a reset).
//
// The host back end reads SGR mouse reports (with motion and both buttons) from the terminal;
// a mouse is present whenever the screen is a terminal. Each change of a button reaches the
// driver in a tick of its own, so a tick handler that compares states sees every press and
// release. A wheel step is an Up or Down key (keyboard.h). A press outside the driver's
// range (in a terminal larger than the screen: right of it or below it) is not delivered,
// nor is that button's release; moves there stay on the range's edge. Shift, Ctrl and Alt
// held with a click (the terminal's report says so) count as held keys in the shift byte.
#pragma once

#include <cstdint>

namespace mouse {

// Function 0: reset. Returns true and the button count when a mouse is present.
bool Reset(uint16_t* buttons);
// Functions 1 and 2: show and hide the pointer.
void ShowPointer();
void HidePointer();

struct Status {
  uint16_t buttons = 0;
  uint16_t x = 0;
  uint16_t y = 0;
};
// Function 3: buttons and position now.
Status GetState();

struct ButtonData {
  uint16_t buttons = 0;  // buttons down now
  uint16_t count = 0;    // presses (or releases) of that button since the last call
  uint16_t x = 0;        // position of the last one
  uint16_t y = 0;
};
// Function 5: presses of a button (0 left, 1 right) since the last call.
ButtonData PressData(uint16_t button);
// Function 6: releases of a button since the last call.
ButtonData ReleaseData(uint16_t button);

// Function 8: vertical range of the pointer, in pixels.
void SetVerticalRange(uint16_t minimum, uint16_t maximum);
// Function 0Ah, software text pointer: screen mask and cursor mask.
void SetTextPointer(uint16_t screen_mask, uint16_t cursor_mask);

}  // namespace mouse
