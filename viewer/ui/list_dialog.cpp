/*
 * Runs a list box from its first drawing to the choice. RunListDialog keeps the highlighted line
 * in a local state, and DrawList paints the whole box from it again after each move, which also
 * wipes the old highlight. The mouse's list area and the redraw hook are set after the first
 * drawing and withdrawn before the return.
 */
#include "viewer/ui/list_dialog.h"

#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/box_input.h"
#include "viewer/ui/dialogs.h"

namespace kez {
namespace {

// The box's inside: the frame and a blank on either side leave it 8 columns narrower.
constexpr int kInsideMargin = 4;

struct ListDialogState {
  int row = 0;
  std::string_view title;
  TextLines lines;
  int active = 1;
};

void DrawList(const ListDialogState& s) {
  g_screen.list_style = true;
  OpenBoxWithoutButtons(s.row, s.title, s.lines);
  g_screen.list_style = false;
  PutAttributes(Attr(kRoleListHighlight), g_dialog.left + kInsideMargin, s.row + 1 + s.active,
                g_dialog.width - 2 * kInsideMargin);
}

}  // namespace

int RunListDialog(int row, std::string_view title, TextLines lines, int first,
                  const std::function<void(int)>& moved) {
  const int count = int(lines.size());
  if (count == 0) return 0;
  ListDialogState s{row, title, lines, first < 1 || first > count ? 1 : first};
  FlushEvents();
  DrawList(s);
  const int first_row = row + 2;
  SetListArea(g_dialog.left + kInsideMargin, g_dialog.left + g_dialog.width - kInsideMargin - 1,
              first_row, first_row + count - 1);
  // The hook refers to the local s, so it must be cleared before this function returns.
  SetBoxRedraw([&s] { DrawList(s); });
  auto highlight = [&](int line) {
    if (line < 1) line = count;
    // Of 9 lines, Down on the last asks for 10 and arrives at 1.
    if (line > count) line = 1;
    s.active = line;
    if (moved) moved(line);
    DrawList(s);
  };
  int chosen = 0;
  for (;;) {
    const Event e = WaitEvent();
    if (e.type == kEventListRow) {
      highlight(e.value - first_row + 1);
    } else if (e.type == kEventNavigate) {
      if (e.value == kNavUp) highlight(s.active - 1);
      else if (e.value == kNavDown) highlight(s.active + 1);
      else if (e.value == kNavPgUp || e.value == kNavHome) highlight(1);
      else if (e.value == kNavPgDn || e.value == kNavEnd) highlight(count);
      else if (e.value == kNavEnter) {
        chosen = s.active;
        break;
      } else if (e.value == kNavLeave) {
        break;
      }
    }
  }
  ClearListArea();
  SetBoxRedraw(nullptr);
  // F10 leaves the dialog like Esc; what it queued after must not end the viewer.
  FlushEvents();
  return chosen;
}

}  // namespace kez
