#include "viewer/ui/widget_input.h"

#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/box_input.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/panel_input.h"

namespace kez {

namespace {

void Key(uint16_t key) {
  const int mode = g_dialog.mode;
  if (mode == kModeLineEditor) EditorKey(key);
  else if (mode != kModeNone) BoxKey(key);
  else PanelKey(key);
}

// Boxes lie in the columns of an 80-column screen, centred on a wider one: their gestures
// take the column through the same origin as their drawing.
void MouseGesture(Gesture gesture, int column, int row) {
  const int mode = g_dialog.mode;
  const int box_column = column - BoxOrigin();
  if (mode == kModeLineEditor) EditorGesture(gesture, box_column, row);
  else if (mode != kModeNone) BoxGesture(gesture, box_column, row);
  else if (g_box_mouse.list_active) ListGesture(gesture, box_column, row);
  else PanelGesture(gesture, column, row);
}

// Whatever the first button was doing stops, on whichever widget it began.
void BothButtons(bool left_came_second) {
  PanelBothButtons(left_came_second);
  if (!left_came_second) BoxLeftCancelled();
}

void Reset() {
  ResetPanelInput();
  ResetBoxInput();
}

}  // namespace

void UseWidgetInput() {
  InputHandlers handlers;
  handlers.key = Key;
  handlers.gesture = MouseGesture;
  handlers.both_buttons = BothButtons;
  handlers.reset = Reset;
  SetInputHandlers(handlers);
  Reset();
}

}  // namespace kez
