/*
 * Draws the framed boxes over the panel and runs the dialogs in them. Drawing records the box's
 * place and buttons in g_dialog, which the mouse and key code reads to find what was hit.
 * MessageBox and LineEditor wait for kEventDialogEnd themselves, while OpenBox, OpenBoxWith and
 * ProgressBox return with the box still up and leave the events to the caller. g_box_redraw holds
 * what repaints the current box, so it is replaced with each new dialog and cleared when one ends.
 * Closing a box does not restore the screen under it.
 */
#include "viewer/ui/dialogs.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/edit_buffer.h"
#include "viewer/ui/panel.h"

namespace kez {

// mode is the button count while a button box is open, kModeLineEditor in the line editor and
// kModeNone after either has ended.
DialogState g_dialog;

namespace {

constexpr int kScreenColumns = 80;
constexpr int kMaxCentredLine = 70;
constexpr uint8_t kFrameTopLeft = 0xC9, kFrameTopRight = 0xBB, kFrameBottomLeft = 0xC8,
                  kFrameBottomRight = 0xBC, kFrameHorizontal = 0xCD, kFrameVertical = 0xBA;
constexpr uint8_t kFullBlock = 0xDB, kLightShade = 0xB0;

// What draws the box on the screen now, for a redraw after a resize or a resume.
std::function<void()> g_box_redraw;
// The progress bar's state as drawn last.
uint32_t g_progress_total = 0;
uint32_t g_progress_done = 0;
// How much of the bar drawn last is full; -1 when the box has just been drawn without it.
int g_progress_fill = -1;

// Across, a box is 3 margin columns, a frame column, width - 8 inside, a frame column and 3 margin
// columns. Down, it is a blank row, the title frame, the text lines, the button row, the bottom
// frame and a blank row.
struct BoxGeometry {
  int width = 0;
  int left = 0;
  int top = 0;
  int button_row = 0;
};

// The widest need wins, up to the screen width. For the title "Error", a line of 41 characters and
// one button the needs are 17, 51 and 16, so the box is 51 wide.
int BoxWidth(std::string_view title, TextLines lines, int button_count) {
  int width = int(title.size()) + 12;
  for (std::string_view line : lines) width = std::max(width, int(line.size()) + 10);
  width = std::max(width, 7 * button_count + 9);
  return std::min(width, kScreenColumns);
}

// A row of the box: the margin blanks, the frame characters at both ends, the inside.
void FrameRow(const BoxGeometry& g, int row, uint8_t left_char, uint8_t right_char) {
  const uint8_t margin = Attr(kRoleBoxBackground), frame = Attr(kRoleBoxFrame);
  PutText(margin, g.left, row, "", 3);
  PutChar(frame, g.left + 3, row, left_char);
  PutChar(frame, g.left + g.width - 4, row, right_char);
  PutText(margin, g.left + g.width - 3, row, "", 3);
}

void DrawShadow(const BoxGeometry& g, int last_line_row) {
  // The shadow's width at the right is whatever fits: a centred box of 77 columns leaves 2 free,
  // one of 78 or 79 leaves 1, and one of 80 none.
  const int s = g.width <= 77 ? 2 : g.width <= 79 ? 1 : 0;
  const uint8_t shadow = Attr(kRoleBoxShadow);
  const int bottom_margin = last_line_row;
  if (s > 0)
    for (int row = g.top + 1; row <= bottom_margin; ++row)
      PutAttributes(shadow, g.left + g.width, row, s);
  // The row under the box keeps the key bar free of shadow.
  const int below = bottom_margin + 1;
  if (below <= g_screen.last_row - 1) PutAttributes(shadow, g.left + 1, below, g.width - 1 + s);
}

// Draws everything but the buttons and publishes the geometry in g_dialog, on which InsideBox,
// ButtonAt and DrawButton rely. button_width_count only affects the width.
BoxGeometry DrawBox(int top, std::string_view title, TextLines lines, int button_width_count) {
  BoxGeometry g;
  g.width = BoxWidth(title, lines, button_width_count);
  g.left = (kScreenColumns - g.width) / 2;
  g.top = top;
  const int w = g.width;
  const int n = int(lines.size());
  const uint8_t margin = Attr(kRoleBoxBackground), frame = Attr(kRoleBoxFrame),
                title_attr = Attr(kRoleBoxTitle), text = Attr(kRoleBoxText);
  PutText(margin, g.left, top, "", w);

  // Top frame with the title.
  const int title_length = std::min<int>(int(title.size()), std::max(0, w - 10));
  // The different constants give the odd column to the right side. For width 51 and a title of 5,
  // both sides are 18, and 18 + 1 + 5 + 1 + 18 fills the 43 inside columns.
  const int before = std::max(0, (w - title_length - 10) / 2);
  const int after = std::max(0, (w - title_length - 9) / 2);
  FrameRow(g, top + 1, kFrameTopLeft, kFrameTopRight);
  int column = g.left + 4;
  for (int i = 0; i < before; ++i) PutChar(frame, column++, top + 1, kFrameHorizontal);
  PutText(title_attr, column, top + 1, "", 1);
  PutText(title_attr, column + 1, top + 1, title.substr(0, size_t(title_length)), title_length);
  PutText(title_attr, column + 1 + title_length, top + 1, "", 1);
  column += title_length + 2;
  for (int i = 0; i < after; ++i) PutChar(frame, column++, top + 1, kFrameHorizontal);

  const int inside = w - 8;
  for (int i = 0; i < n; ++i) {
    const int row = top + 2 + i;
    FrameRow(g, row, kFrameVertical, kFrameVertical);
    // The cap affects only the centring: in a box of 80, with 72 columns inside, a line of 70 or
    // more characters starts one column in. A line of 41 in a box of 51 also gets a pad of 1.
    const int length = std::min<int>(int(lines[size_t(i)].size()), kMaxCentredLine);
    const int pad = std::max(0, (inside - length) / 2);
    PutText(text, g.left + 4, row, "", pad);
    PutText(text, g.left + 4 + pad, row, lines[size_t(i)], inside - pad);
  }
  g.button_row = top + 2 + n;
  FrameRow(g, g.button_row, kFrameVertical, kFrameVertical);
  PutText(text, g.left + 4, g.button_row, "", inside);
  const int bottom = g.button_row + 1;
  FrameRow(g, bottom, kFrameBottomLeft, kFrameBottomRight);
  for (int i = 0; i < inside; ++i) PutChar(frame, g.left + 4 + i, bottom, kFrameHorizontal);
  PutText(margin, g.left, bottom + 1, "", w);
  // The blank row under the frame belongs to the box, so the shadow starts below that row.
  DrawShadow(g, bottom + 1);

  DialogState& d = g_dialog;
  d.width = g.width;
  d.left = g.left;
  d.top = g.top;
  d.button_row = g.button_row;
  return g;
}

void DrawButton(int i, bool focused) {
  const DialogState& d = g_dialog;
  // Numbers outside 1 to the button count are ignored, which lets FocusButton take 0 for no
  // button.
  if (i < 1 || i > int(d.buttons.size())) return;
  const int column = d.button_column + 7 * (i - 1);
  PutText(Attr(focused ? kRoleInput : kRoleButton), column, d.button_row,
          d.buttons[size_t(i - 1)], 6);
  // Each button takes 7 columns, 6 of text and this gap, which keeps the plain colour even when
  // the button is focused.
  PutText(Attr(kRoleButton), column + 6, d.button_row, "", 1);
}

// Draws a box with its buttons, focused on one.
void DrawButtonBox(int row, std::string_view title, TextLines lines, TextLines buttons,
                   int focus) {
  DialogState& d = g_dialog;
  const BoxGeometry g = DrawBox(row, title, lines, int(buttons.size()));
  d.buttons.assign(buttons.begin(), buttons.end());
  d.button_column = g.left + (g.width - 7 * int(buttons.size())) / 2;
  for (int i = 1; i <= int(buttons.size()); ++i) DrawButton(i, false);
  // Cleared so that FocusButton does not repaint a button number left over from an earlier box.
  d.focused = 0;
  FocusButton(focus);
}

// Copies of the box's texts that outlive the caller's views.
struct BoxTexts {
  std::string title;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
  // These views point into the strings above, so they must be rebuilt whenever a string is added,
  // and a copy of the struct would still point into the original. Redraw functions therefore share
  // one object.
  std::vector<std::string_view> line_views;
  std::vector<std::string_view> button_views;

  BoxTexts(std::string_view t, TextLines l, TextLines b)
      : title(t), lines(l.begin(), l.end()), buttons(b.begin(), b.end()) {
    line_views.assign(lines.begin(), lines.end());
    button_views.assign(buttons.begin(), buttons.end());
  }
};

// Brings the number into 1 to count: with 3 buttons, 0 and 3 give 3, 4 gives 1 and -1 gives 2.
// Without buttons the result is 0.
int NormalisedEsc(int esc_button, int count) {
  if (count <= 0) return 0;
  const int esc = esc_button % count;
  return esc <= 0 ? count + esc : esc;
}

void StartButtonBox(int row, std::string_view title, TextLines lines, TextLines buttons,
                    int esc_button, int focus) {
  DialogState& d = g_dialog;
  const int count = int(buttons.size());
  d.esc_button = NormalisedEsc(esc_button, count);
  // The upper bound is at least 1 because std::clamp needs its limits in order, even with no
  // buttons.
  DrawButtonBox(row, title, lines, buttons, std::clamp(focus, 1, std::max(1, count)));
  auto texts = std::make_shared<BoxTexts>(title, lines, buttons);
  // The texts are shared with the function because the caller's views may be gone by the time of a
  // redraw. The focus is read at that moment, so a redraw keeps the button the user has moved to.
  g_box_redraw = [row, texts] {
    const int focused = g_dialog.focused;
    DrawButtonBox(row, texts->title, texts->line_views, texts->button_views, focused);
  };
  d.mode = count;
}

}  // namespace

// The blank margins count as inside, the shadow as outside, so a click on the shadow leaves the
// box.
bool InsideBox(int column, int row) {
  const DialogState& d = g_dialog;
  return column >= d.left && column < d.left + d.width && row >= d.top &&
         row <= d.button_row + 2;
}

int ButtonAt(int column, int row) {
  const DialogState& d = g_dialog;
  // Columns left of the buttons must be refused before the division, since an offset of -3 divided
  // by 7 gives 0 and would pass as button 1.
  if (row != d.button_row || column < d.button_column) return 0;
  const int offset = column - d.button_column;
  const int i = offset / 7 + 1;
  // With the first button at column 30, columns 30 to 35 are button 1, column 36 is the gap and 37
  // starts button 2.
  if (i > int(d.buttons.size()) || offset % 7 == 6) return 0;
  return i;
}

void FocusButton(int i) {
  DialogState& d = g_dialog;
  // A lone button needs no unfocused repaint, as it is drawn again focused just below.
  if (d.focused >= 1 && d.buttons.size() > 1) DrawButton(d.focused, false);
  d.focused = i;
  DrawButton(i, true);
}

int MessageBox(int row, std::string_view title, TextLines lines, TextLines buttons,
               int esc_button, int focus) {
  StartButtonBox(row, title, lines, buttons, esc_button, focus);
  // Events queued before the box appeared are dropped, so an earlier key cannot answer it.
  FlushEvents();
  Event event;
  // Other events are discarded here; moving the focus needs none of them, because BoxKey does it
  // directly.
  do event = WaitEvent();
  while (event.type != kEventDialogEnd);
  g_dialog.mode = kModeNone;
  g_box_redraw = nullptr;
  FlushEvents();
  return event.value;
}

// Returns at once with the box up; CloseOpenBox ends it.
void OpenBox(int row, std::string_view title, TextLines lines, TextLines buttons,
             int esc_button, int focus) {
  StartButtonBox(row, title, lines, buttons, esc_button, focus);
}

void OpenBoxWith(int row, std::string_view title, TextLines lines, TextLines buttons,
                 int esc_button, int focus, std::function<void()> contents) {
  StartButtonBox(row, title, lines, buttons, esc_button, focus);
  // Runs after the box is drawn, which would otherwise blank it. The function is kept for redraws,
  // so what it refers to must live until the box is closed.
  contents();
  auto texts = std::make_shared<BoxTexts>(title, lines, buttons);
  // Replaces the redraw set by StartButtonBox, which knows nothing of the contents.
  g_box_redraw = [row, texts, contents = std::move(contents)] {
    DrawButtonBox(row, texts->title, texts->line_views, texts->button_views, g_dialog.focused);
    contents();
  };
}

void CloseOpenBox() {
  g_dialog.mode = kModeNone;
  g_box_redraw = nullptr;
  FlushEvents();
  g_dialog.focused = 0;
}

int LineEditor(int row, std::string_view title, TextLines lines, int width, std::string* buffer,
               bool masked, size_t max_length) {
  DialogState& d = g_dialog;
  // The length limit is never less than the field's width: a limit of 8 with a width of 20 becomes
  // 20.
  EditBuffer edit(*buffer, size_t(width), std::max(max_length, size_t(width)));
  const auto texts = std::make_shared<BoxTexts>(title, lines, TextLines{});

  auto draw_field = [&] {
    std::string shown(edit.Shown());
    // Masks only the copy that is shown; the edit buffer keeps the real text.
    if (masked) shown.assign(shown.size(), '*');
    // OnEditorText uses this length to decide which clicks fall on the text.
    d.editor_length = int(shown.size());
    PutText(Attr(kRoleInput), d.field_column, d.button_row, shown, width);
    PlaceCursor(d.field_column + int(edit.CursorColumn()), d.button_row);
  };
  auto draw_box = [&] {
    // The button count is made up to get a box wide enough for the field: a width of 30 asks for 5
    // buttons, so at least 44 columns, 36 of them inside.
    const BoxGeometry g = DrawBox(row, texts->title, texts->line_views, width / 7 + 1);
    // The field stands on the button row, so buttons of an earlier box must not be found there.
    d.buttons.clear();
    d.button_column = g.left;
    d.field_column = (kScreenColumns - g.width) / 2 + 5;
    draw_field();
  };
  draw_box();
  // draw_box refers to locals of this function, so g_box_redraw has to be cleared before
  // returning.
  g_box_redraw = draw_box;
  d.mode = kModeLineEditor;
  FlushEvents();

  int result = 0;
  for (;;) {
    const Event event = WaitEvent();
    if (event.type == kEventDialogEnd) {
      result = event.value == 0 ? 0 : 1;
      break;
    }
    if (edit.Take(event)) draw_field();
  }
  d.mode = kModeNone;
  g_box_redraw = nullptr;
  HideCursor();
  FlushEvents();
  d.focused = 0;
  *buffer = edit.text();
  // The buffer has received the edited text by now whatever the result, so a caller that needs the
  // old text after a 1 must keep its own copy.
  return result;
}

ProgressGeometry ProgressBox(int row, std::string_view title, TextLines lines, uint32_t total,
                             uint32_t done) {
  DialogState& d = g_dialog;
  auto texts = std::make_shared<BoxTexts>(title, lines, TextLines{});
  // The bar gets an empty line of its own, just above the button row. Adding it may move the
  // strings, so the views are rebuilt next.
  texts->lines.emplace_back();
  texts->line_views.assign(texts->lines.begin(), texts->lines.end());
  static constexpr std::string_view kCancel[] = {"Cancel"};
  DrawButtonBox(row, title, texts->line_views, kCancel, 1);
  ProgressGeometry geometry;
  // Leaves one blank column between the bar and the frame on each side: a box of 51 has a bar of
  // 41.
  geometry.bar_width = d.width - 10;
  geometry.bar_column = (kScreenColumns - d.width) / 2 + 5;
  geometry.bar_row = d.button_row - 1;
  // With a single button, Enter and Esc both end in button 1; CancelCheck picks up the event.
  d.esc_button = 1;
  d.mode = 1;
  // Drawing the box has wiped the bar. Without this reset ProgressUpdate could find the fill
  // unchanged and leave the line blank.
  g_progress_fill = -1;
  ProgressUpdate(total, done, geometry);
  g_box_redraw = [row, texts, geometry] {
    DrawButtonBox(row, texts->title, texts->line_views, kCancel, 1);
    g_progress_fill = -1;
    ProgressUpdate(g_progress_total, g_progress_done, geometry);
  };
  return geometry;
}

void ProgressUpdate(uint32_t total, uint32_t done, const ProgressGeometry& g) {
  // Stored before the early return below, so a redraw uses the latest numbers even when the bar
  // did not change.
  g_progress_total = total;
  g_progress_done = done;
  const int width = g.bar_width;
  // The product is taken in 64 bits because a done of 200000000 times a width of 41 does not fit
  // in 32. A done of 50 out of 200 fills 10 of 41 columns. A total of 0 shows a full bar, and a
  // done above the total is held at the full width.
  const int full =
      total == 0 ? width : int(std::min<uint64_t>(uint64_t(done) * uint64_t(width) / total,
                                                   uint64_t(width)));
  // Reading a large archive updates the bar once a member: a bar that would look the same
  // is left as it stands.
  if (full == g_progress_fill) return;
  g_progress_fill = full;
  std::string bar(size_t(full), static_cast<char>(kFullBlock));
  bar.append(size_t(width - full), char(kLightShade));
  PutText(Attr(kRoleBoxText), g.bar_column, g.bar_row, bar, width);
}

// Looks at no more than one event per call and does not wait, so a long operation has to call it
// repeatedly. An event of another type is consumed and gives 0. Esc in the question means
// "Contin".
int CancelCheck(std::string_view title, std::string_view line) {
  Event event;
  if (!PollEvent(&event) || event.type != kEventDialogEnd) return 0;
  const std::string_view lines[] = {line};
  static constexpr std::string_view kButtons[] = {"Contin", "Cancel"};
  if (MessageBox(10, title, lines, kButtons, 1, 1) == 2) return 2;
  // Painting the panel covers the progress box too, and MessageBox has cleared its redraw, so
  // after a 1 the caller must call ProgressBox again to show it.
  DrawPanel(g_panel.first);
  return 1;
}

void OutOfMemoryBox() {
  // Paints over whatever box was up, since MessageBox draws only its own area.
  DrawPanel(g_panel.first);
  static constexpr std::string_view kLines[] = {"Not enough memory for selected operation!"};
  static constexpr std::string_view kButtons[] = {"Cancel"};
  MessageBox(5, "Error", kLines, kButtons, 1, 1);
}

int WriteErrorBox() {
  static constexpr std::string_view kLines[] = {"Can't write to the output file! Disk is full?",
                                                "Skip this file or skip all files?"};
  static constexpr std::string_view kButtons[] = {" Skip", "Cancel"};
  // Returns 1 for skip and 2 for cancel. Esc counts as cancel although the focus starts on skip.
  return MessageBox(9, "Error", kLines, kButtons, 2, 1);
}

void OpenBoxWithoutButtons(int row, std::string_view title, TextLines lines) {
  DrawBox(row, title, lines, 0);
  // Otherwise ButtonAt could still find the buttons of an earlier box. Neither mode nor the redraw
  // function is set here.
  g_dialog.buttons.clear();
}

// The function is kept until it is replaced or a dialog ends, and MessageBox clears it too, so a
// window that opens one must set its redraw again afterwards.
void SetBoxRedraw(std::function<void()> redraw) { g_box_redraw = std::move(redraw); }

void RedrawActiveBox() {
  if (g_box_redraw) g_box_redraw();
}

}  // namespace kez
