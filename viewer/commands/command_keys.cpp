/*
 * Binds the key table's argument-free functions to commands that take their dialogs and panel as
 * parameters. The adapter class turns the commands' panel calls into calls on the screen panel and
 * updates of g_panel, so the commands reach the screen only through the interfaces handed to them.
 * One adapter object without state of its own serves every key; cursor and selection totals live
 * in g_panel.
 */
#include "viewer/commands/command_keys.h"

#include "archive/sort.h"
#include "viewer/commands/delete.h"
#include "viewer/commands/make_sfx.h"
#include "viewer/commands/melt.h"
#include "viewer/commands/rename.h"
#include "viewer/commands/test.h"
#include "viewer/ui/module_chooser.h"
#include "viewer/ui/panel.h"
#include "viewer/ui/screen_dialogs.h"

namespace kez {
namespace {

class ScreenCommandPanel final : public CommandPanel {
 public:
  void ReadingStarts(std::string_view title) override {
    // Cleared before the panel hears of the new archive, so a password typed for the previous one
    // is not used on its members.
    ForgetPassword();
    TheScreenPanel().ReadingStarts(title);
  }
  void ReadingDone(const ArchiveLines& lines) override { TheScreenPanel().ReadingDone(lines); }
  void Redraw() override { TheScreenPanel().Redraw(); }
  void BatchBegins() override { BeginPacedDrawing(); }
  void BatchEnds() override { EndPacedDrawing(); }
  uint16_t CursorIndex() const override { return g_panel.cursor; }
  void Unselected(uint32_t original_size) override {
    if (g_panel.selection_count > 0) --g_panel.selection_count;
    // Both totals stop at zero instead of wrapping: 500 selected bytes less a member of 800 gives
    // 0.
    g_panel.selection_bytes =
        g_panel.selection_bytes >= original_size ? g_panel.selection_bytes - original_size : 0;
  }
  void DrawSelectionTotals() override { kez::DrawSelectionTotals(); }
};

}  // namespace

CommandPanel& TheCommandPanel() {
  static ScreenCommandPanel panel;
  return panel;
}

void MeltKey() { MeltCommand(false, TheScreenDialogs(), TheCommandPanel()); }
void MeltWithPathsKey() { MeltCommand(true, TheScreenDialogs(), TheCommandPanel()); }
void TestKey() { TestCommand(TheScreenDialogs(), TheCommandPanel()); }
void RenameKey() { RenameCommand(TheScreenDialogs(), TheCommandPanel()); }
void DeleteKey() { DeleteCommand(TheScreenDialogs(), TheCommandPanel()); }
void ForgetPasswordKey() { ForgetPassword(); }

void SfxKey() {
  ScreenDialogs& dialogs = TheScreenDialogs();
  // The choice of order is left alone by this sort, so the last call can bring the list back to it
  // once the SFX work is over.
  Sort(kOrderArchive, dialogs);
  MakeRemoveSfx(dialogs, TheCommandPanel(), ChooseSfxModule);
  SortByCurrentOrder(dialogs);
}

}  // namespace kez
