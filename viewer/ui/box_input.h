// The keys and mouse of the boxes over the panel: a box with buttons (Left and Right move
// the focus, a click chooses a button, a click outside the box is Esc), the line editor,
// the list of a list dialog (drag, double click, right click) and the text area of a text
// window (a press scrolls by the zone it is in).
#pragma once

#include <cstdint>

#include "viewer/screen/events.h"

namespace kez {

struct BoxMouse {
  int pressed_button = 0;  // dialog button under a left press
  bool pressed_outside = false;
  // The list dialog's list: its columns and rows, and the double click.
  bool list_active = false;
  int list_left = 0, list_right = 0, list_top = 0, list_bottom = 0;
  bool list_drag = false;
  bool list_right_button = false;
  bool double_pending = false;
  bool double_seen = false;
  uint32_t click_tick = 0;
  int click_row = 0;
  // A text window whose text can scroll: a left press in its text area scrolls by zone.
  bool text_window_scrolls = false;
  bool text_press = false;
  int text_zone = 0;  // column part 0, 3 or 6 plus row part 0, 1 or 2
};

extern BoxMouse g_box_mouse;

void BoxKey(uint16_t key);
void EditorKey(uint16_t key);
void BoxGesture(Gesture gesture, int column, int row);
void EditorGesture(Gesture gesture, int column, int row);
void ListGesture(Gesture gesture, int column, int row);
// Both buttons down with the left one first: its press on a button or outside is forgotten.
void BoxLeftCancelled();
void ResetBoxInput();

// The list dialogs name their list's area while they run.
void SetListArea(int left, int right, int top, int bottom);
void ClearListArea();
// The text windows (comments, help) say whether their text can scroll.
void SetTextWindowScrolls(bool scrolls);

}  // namespace kez
