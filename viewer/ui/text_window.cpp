#include "viewer/ui/text_window.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/box_input.h"
#include "viewer/ui/dialogs.h"

namespace kez {
namespace {

constexpr char kCr = 13, kLf = 10;
constexpr int kBoxRow = 2;
constexpr int kBoxLines = 16;  // 15 rows of text and the separator
constexpr int kTextRow = kTextWindowTop;
// Columns as they are on an 80-column screen, where the box starts at column 5; X() moves
// them with the box wherever it stands.
constexpr int kBoxLeft = 5;
constexpr int kTextColumn = kTextWindowLeft;
constexpr int kLeftMarkColumn = kTextColumn - 1;
constexpr int kRightMarkColumn = kTextColumn + kTextWindowColumns;
constexpr int kSeparatorRow = kTextRow + kTextWindowRows;
constexpr int kFrameLeft = 8, kFrameRight = 71;
constexpr int kBarColumn = kFrameRight;  // the vertical bar stands in the right frame
constexpr int kBarTop = 5, kBarBottom = 17;
constexpr int kBarLeft = 11, kBarRight = 68;
constexpr uint8_t kLeftMark = 0xAE, kRightMark = 0xAF;
constexpr uint8_t kSeparatorLeft = 204, kSeparatorMiddle = 205, kSeparatorRight = 185;
constexpr uint8_t kArrowUp = 24, kArrowDown = 25, kArrowRight = 26, kArrowLeft = 27;
constexpr uint8_t kTrack = 176, kThumb = 178;
// The title shares the top frame with its corners and blanks; cut longer, it would widen the
// box and move the text away from the columns that the mouse gestures know.
constexpr size_t kLongestTitle = 58;

int X(int column) { return column + g_dialog.left - kBoxLeft; }

struct Window {
  std::vector<std::string_view> lines;  // without their CRs
  int longest = 0;                      // W: columns of the longest line
  int v = 0;                            // first shown line
  int h = 0;                            // first shown column
  int LastV() const { return std::max(0, int(lines.size()) - kTextWindowRows); }
  int LastH() const { return std::max(0, longest - kTextWindowColumns); }
  bool ScrollsDown() const { return int(lines.size()) > kTextWindowRows; }
  bool ScrollsRight() const { return longest > kTextWindowColumns; }
};

// Columns a line takes: every byte but the colour switches.
int Columns(std::string_view line) {
  return int(line.size() - size_t(std::count(line.begin(), line.end(), kLf)));
}

void DrawLine(const Window& w, int row, std::string_view line) {
  const uint8_t normal = Attr(kRoleBoxText), highlighted = Attr(kRoleInput);
  bool high = false;
  size_t at = 0;
  // The columns scrolled off to the left; their colour switches still count.
  for (int skipped = 0; at < line.size() && skipped < w.h; ++at) {
    if (line[at] == kLf) high = !high;
    else ++skipped;
  }
  int column = 0;
  for (; at < line.size() && column < kTextWindowColumns; ++at) {
    if (line[at] == kLf) {
      high = !high;
      continue;
    }
    PutChar(high ? highlighted : normal, X(kTextColumn + column), row, uint8_t(line[at]));
    ++column;
  }
  PutText(normal, X(kTextColumn + column), row, "", kTextWindowColumns - column);
  while (at < line.size() && line[at] == kLf) ++at;
  PutChar(normal, X(kRightMarkColumn), row, at < line.size() ? kRightMark : ' ');
}

void DrawText(const Window& w) {
  const uint8_t normal = Attr(kRoleBoxText), frame = Attr(kRoleBoxFrame);
  for (int i = 0; i < kTextWindowRows; ++i) {
    const int row = kTextRow + i;
    const size_t index = size_t(w.v + i);
    if (index < w.lines.size()) {
      PutChar(normal, X(kLeftMarkColumn), row, w.h > 0 ? kLeftMark : ' ');
      DrawLine(w, row, w.lines[index]);
    } else {
      PutText(normal, X(kLeftMarkColumn), row, "", kTextWindowColumns + 2);
    }
  }
  if (w.ScrollsDown()) {
    const int thumb =
        std::min(w.v * (kBarBottom - kBarTop - 1) / w.LastV() + kBarTop + 1, kBarBottom - 1);
    for (int row = kBarTop + 1; row < kBarBottom; ++row)
      PutChar(frame, X(kBarColumn), row, row == thumb ? kThumb : kTrack);
  }
  if (w.ScrollsRight()) {
    const int thumb =
        std::min(w.h * (kBarRight - kBarLeft - 1) / w.LastH() + kBarLeft + 1, kBarRight - 1);
    for (int column = kBarLeft + 1; column < kBarRight; ++column)
      PutChar(frame, X(column), kSeparatorRow, column == thumb ? kThumb : kTrack);
  }
}

void DrawFrameParts(const Window& w) {
  const uint8_t frame = Attr(kRoleBoxFrame);
  PutChar(frame, X(kFrameLeft), kSeparatorRow, kSeparatorLeft);
  for (int column = kFrameLeft + 1; column < kFrameRight; ++column)
    PutChar(frame, X(column), kSeparatorRow, kSeparatorMiddle);
  PutChar(frame, X(kFrameRight), kSeparatorRow, kSeparatorRight);
  if (w.ScrollsDown()) {
    PutChar(frame, X(kBarColumn), kBarTop, kArrowUp);
    PutChar(frame, X(kBarColumn), kBarBottom, kArrowDown);
  }
  if (w.ScrollsRight()) {
    PutChar(frame, X(kBarLeft), kSeparatorRow, kArrowLeft);
    PutChar(frame, X(kBarRight), kSeparatorRow, kArrowRight);
  }
}

Window Layout(std::string_view text) {
  Window w;
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(kCr, start);
    w.lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    w.longest = std::max(w.longest, Columns(w.lines.back()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return w;
}

// One key of the window; true when the text moved.
bool Key(Window& w, uint16_t value) {
  const Window before = w;
  if (w.ScrollsRight()) {
    if (value == kKeyRight && w.h < w.LastH()) ++w.h;
    if (value == kKeyLeft && w.h > 0) --w.h;
  }
  if (w.ScrollsDown()) {
    switch (value) {
      case kKeyBoxUp:
        if (w.v > 0) --w.v;
        break;
      case kKeyBoxDown:
        if (w.v < w.LastV()) ++w.v;
        break;
      case kKeyBoxPgUp: w.v = w.v < kTextWindowRows ? 0 : w.v - (kTextWindowRows - 1); break;
      case kKeyBoxPgDn: w.v = std::min(w.v + kTextWindowRows - 1, w.LastV()); break;
      case kKeyBoxHome:
        w.v = 0;
        w.h = 0;
        break;
      case kKeyBoxEnd:
        w.v = w.LastV();
        w.h = 0;
        break;
      default: break;
    }
  }
  return w.v != before.v || w.h != before.h;
}

// One step of drag scrolling in the zone the pointer is in: the column part (0 left, 3
// middle, 6 right) and the row part (0 up, 1 middle, 2 down).
bool DragStep(Window& w, int zone) {
  const Window before = w;
  const int row_part = zone % 3, column_part = zone / 3;
  if (row_part == 0 && w.v > 0) --w.v;
  if (row_part == 2 && w.v < w.LastV()) ++w.v;
  if (column_part == 0 && w.h > 0) --w.h;
  if (column_part == 2 && w.h < w.LastH()) ++w.h;
  return w.v != before.v || w.h != before.h;
}

// Scrolls by the pointer's zone, a step per timer tick, until the button is released or a
// button of the box is chosen; returns that button, or 0 after a release.
int DragScroll(Window& w) {
  for (;;) {
    if (DragStep(w, g_box_mouse.text_zone)) DrawText(w);
    dos::ReleaseTimeSlice();
    Event event;
    while (PopEvent(&event)) {
      if (event.type == kEventDialogEnd) return event.value;
      if (event.type == kEventKey && event.value == kKeyTextRelease) return 0;
    }
  }
}

}  // namespace

std::string NormaliseLineEnds(std::string_view text) {
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != kCr && c != kLf) {
      out += c;
      continue;
    }
    out += kCr;
    const char pair = c == kCr ? kLf : kCr;
    if (i + 1 < text.size() && text[i + 1] == pair) ++i;
  }
  return out;
}

int TextWindow(std::string_view title, TextLines buttons, std::string_view text) {
  Window w = Layout(text);
  title = title.substr(0, std::min(title.size(), kLongestTitle));
  const std::string blank(kTextWindowColumns, ' ');
  const std::vector<std::string_view> lines(kBoxLines, blank);
  // Esc, like a click outside the box, answers with the first button: it closes the window
  // and does nothing more.
  OpenBoxWith(kBoxRow, title, lines, buttons, 1, 1, [&w] {
    DrawFrameParts(w);
    DrawText(w);
  });
  FlushEvents();
  SetTextWindowScrolls(w.ScrollsDown() || w.ScrollsRight());
  int chosen = 0;
  while (chosen == 0) {
    const Event event = WaitEvent();
    if (event.type == kEventDialogEnd) chosen = event.value;
    else if (event.type == kEventKey && event.value == kKeyTextPress) chosen = DragScroll(w);
    else if (event.type == kEventKey && Key(w, event.value)) DrawText(w);
  }
  SetTextWindowScrolls(false);
  CloseOpenBox();
  return chosen;
}

}  // namespace kez
