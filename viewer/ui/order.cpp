#include "viewer/ui/order.h"

#include <string_view>

#include "archive/sort.h"
#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/box_input.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/panel.h"

namespace kez {

namespace {

constexpr int kDialogRow = 5;
constexpr int kFirstLineRow = kDialogRow + 2;
// The highlight covers the box's inside.
constexpr int kHighlightLeft = 28;
constexpr int kHighlightRight = 51;

void DrawOrderDialog() {
  std::string_view lines[kOrderCount];
  for (int i = 0; i < kOrderCount; ++i) lines[i] = OrderLabel(uint8_t(i + 1));
  g_screen.list_style = true;
  OpenBoxWithoutButtons(kDialogRow, "Sort viewed files by", lines);
  g_screen.list_style = false;
  PutAttributes(Attr(kRoleListHighlight), kHighlightLeft,
                kFirstLineRow + g_sort.current_order - 1, kHighlightRight - kHighlightLeft + 1);
}

void Highlight(int order) {
  if (order < 1) order = kOrderCount;
  if (order > kOrderCount) order = 1;
  g_sort.current_order = uint8_t(order);
  DrawOrderDialog();
}

}  // namespace

void SortDialog(UserDialogs& dialogs) {
  const uint8_t remembered = g_sort.current_order;
  FlushEvents();
  SetListArea(kHighlightLeft, kHighlightRight, kFirstLineRow, kFirstLineRow + kOrderCount - 1);
  SetBoxRedraw(DrawOrderDialog);
  DrawOrderDialog();
  bool sort = false;
  for (;;) {
    const Event e = WaitEvent();
    if (e.type == kEventListRow) {
      Highlight(e.value - kFirstLineRow + 1);
    } else if (e.type == kEventNavigate) {
      const int order = g_sort.current_order;
      if (e.value == kNavUp) Highlight(order - 1);
      else if (e.value == kNavDown) Highlight(order + 1);
      else if (e.value == kNavPgUp || e.value == kNavHome) Highlight(1);
      else if (e.value == kNavPgDn || e.value == kNavEnd) Highlight(kOrderCount);
      else if (e.value == kNavEnter) {
        sort = true;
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
  if (sort) Sort(g_sort.current_order, dialogs);
  else g_sort.current_order = remembered;
  g_panel.cursor = 0;
  g_panel.first = 0;
}

}  // namespace kez
