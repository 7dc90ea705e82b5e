// The panel's keys and mouse: the key words that move, select and run commands, the key
// bar under the mouse, the left-button drag that moves the cursor and scrolls at the panel's
// edges, and right-button painting (a right drag selects or unselects every member it
// passes, scrolling at the edges).
#pragma once

#include <cstdint>

#include "viewer/screen/events.h"

namespace kez {

void PanelKey(uint16_t key);
void PanelGesture(Gesture gesture, int column, int row);
// Both buttons down: the drag or the painting of the first one stops.
void PanelBothButtons(bool left_came_second);
void ResetPanelInput();

// Paints the member on a row with what the right press chose (select or unselect) and
// moves the cursor there.
void PaintAtRow(int row);
// Scrolls line by line while the mouse holds the pointer above or below the member rows,
// until the stop event of the same type arrives (kEventScroll or kEventPaintScroll). With
// painting the members scrolled over take the paint.
void AutoScroll(uint8_t type, uint16_t direction);
// Painting ends (another archive was read).
void StopPainting();

}  // namespace kez
