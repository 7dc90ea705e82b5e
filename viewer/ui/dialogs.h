// The boxes drawn over the panel: message boxes with buttons, the line editor, the progress
// box and the open box that leaves the waiting to its caller, with the shared boxes built on
// them. A box never removes itself: after it the caller redraws the panel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/user_dialogs.h"

namespace kez {

inline constexpr int kModeNone = 0;
inline constexpr int kModeLineEditor = 255;

struct DialogState {
  int mode = kModeNone;  // 0 none, 1 to 254 a box with that many buttons, 255 line editor
  int focused = 0;       // 1 to the button count
  int esc_button = 0;    // what Esc, a click outside and the progress box's cancel choose
  int width = 0;
  int left = 0;
  int top = 0;
  int button_column = 0;
  int button_row = 0;
  std::vector<std::string> buttons;
  // The line editor: where its field starts and how much text it shows (for mouse clicks).
  int field_column = 0;
  int editor_length = 0;
};

extern DialogState g_dialog;

// Inside the box: within its columns, from its top row to two rows below its button row.
bool InsideBox(int column, int row);
// The button (1 to count) whose cells hold the column on the button row, or 0.
int ButtonAt(int column, int row);

int MessageBox(int row, std::string_view title, TextLines lines, TextLines buttons,
               int esc_button, int focus);
// Draws and focuses like MessageBox, sets the mode and returns at once; the caller takes
// events until one of type 7, then calls CloseOpenBox.
void OpenBox(int row, std::string_view title, TextLines lines, TextLines buttons,
             int esc_button, int focus);
void CloseOpenBox();
// OpenBox with what the caller draws into the box, both drawn again whenever the screen is
// drawn anew.
void OpenBoxWith(int row, std::string_view title, TextLines lines, TextLines buttons,
                 int esc_button, int focus, std::function<void()> contents);
void FocusButton(int i);

// 0 Enter, 1 Esc. The field is width cells; the text may hold up to max_length characters
// (at least width): a longer text shows its end and scrolls with the insertion position.
int LineEditor(int row, std::string_view title, TextLines lines, int width, std::string* buffer,
               bool masked, size_t max_length = 0);

struct ProgressGeometry {
  int bar_width = 0;
  int bar_column = 0;
  int bar_row = 0;
};
ProgressGeometry ProgressBox(int row, std::string_view title, TextLines lines, uint32_t total,
                             uint32_t done);
void ProgressUpdate(uint32_t total, uint32_t done, const ProgressGeometry& geometry);
// 0 nothing pending, 1 continue, 2 cancel.
int CancelCheck(std::string_view title, std::string_view line);
void OutOfMemoryBox();
// 1 skip this file, 2 cancel.
int WriteErrorBox();

// Draws a box of lines only, with no buttons and no mode: the list dialogs draw this way
// and take their events themselves.
void OpenBoxWithoutButtons(int row, std::string_view title, TextLines lines);
// What redraws the box now shown (a list dialog's own drawing); nullptr when none.
void SetBoxRedraw(std::function<void()> redraw);

// Redraws the box on the screen now (after the terminal changed size or came back).
void RedrawActiveBox();

}  // namespace kez
