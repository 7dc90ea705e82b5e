#include "viewer/ui/order.h"

#include <string_view>

#include "archive/sort.h"
#include "viewer/ui/list_dialog.h"
#include "viewer/ui/panel.h"

namespace kez {

// Each highlight move writes g_sort.current_order at once, so leaving must put the remembered
// order back; Sort runs only on a choice.
void SortDialog(UserDialogs& dialogs) {
  const uint8_t remembered = g_sort.current_order;
  std::string_view lines[kOrderCount];
  // Orders count from 1, so the dialog's line number is the order itself.
  for (int i = 0; i < kOrderCount; ++i) lines[i] = OrderLabel(uint8_t(i + 1));
  const int chosen = RunListDialog(5, "Sort viewed files by", lines, g_sort.current_order,
                                   [](int order) { g_sort.current_order = uint8_t(order); });
  if (chosen != 0) Sort(g_sort.current_order, dialogs);
  else g_sort.current_order = remembered;
  g_panel.cursor = 0;
  g_panel.first = 0;
}

}  // namespace kez
