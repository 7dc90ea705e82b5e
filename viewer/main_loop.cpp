#include "viewer/main_loop.h"

#include <string_view>

#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "archive/selection.h"
#include "archive/sort.h"
#include "viewer/commands/command_keys.h"
#include "viewer/commands/comments.h"
#include "viewer/commands/file_info.h"
#include "viewer/commands/manual.h"
#include "viewer/commands/reports.h"
#include "viewer/commands/view.h"
#include "viewer/console_dialogs.h"
#include "viewer/exit_paths.h"
#include "viewer/screen/screen.h"
#include "viewer/start_options.h"
#include "viewer/startup.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/order.h"
#include "viewer/ui/panel.h"
#include "viewer/ui/panel_input.h"
#include "viewer/ui/screen_dialogs.h"
#include "viewer/ui/widget_input.h"

namespace kez {

std::string g_selection_mask(kInitialSelectionMask);

namespace {

// The name buffer of the read-new-archive dialog.
std::string g_name_buffer;

void RedrawEverything() {
  RedrawScreen();
  RedrawActiveBox();
}

// The panel every reading of an archive goes through: the operations' panel, which forgets
// the remembered password whenever another archive or volume is read.
ReaderPanel& ReadingPanel() { return TheCommandPanel(); }

}  // namespace

// The archive and its main header are read before the screen is taken over, so that a file
// that is no archive goes to the default viewer or ends with a message; from the member
// headers on every error is a box.
void StartupReading() {
  g_sort.initial_order = g_start_options.initial_order;
  g_sort.current_order = g_start_options.initial_order;
  g_sort.clear_line_cache = ClearLineCache;
  ConsoleDialogs console;
  g_archive.name = g_start_options.archive_name;
  if (!StartupOpen(console)) {
    if (g_start_options.default_viewer_given)
      RunDefaultViewer(g_start_options.default_viewer, g_archive.name);
    StartupFatalEnd("File is not an archive");
  }
  UseWidgetInput();
  ScreenOpen();
  g_archive.dialogs_active = true;
  SetScreenRedraw(RedrawEverything);
  g_panel = PanelState{};
  DrawKeyBar();
  StartupReadMembers(TheScreenDialogs(), ReadingPanel(), g_name_buffer);
}

namespace {

// --- selection by mask -------------------------------------------------------------------

void SelectByMask(MaskCommand command) {
  RunSelectionByMask(command, &g_selection_mask, TheScreenDialogs(), MemberCount(),
                     &g_panel.selection_count, &g_panel.selection_bytes);
  DrawPanel(g_panel.first);
  DrawSelectionTotals();
}

// --- volumes -------------------------------------------------------------------------------

// The next or previous volume's name is proposed in the read-new-archive dialog; Esc there
// reopens the archive being viewed. Any name the host can hold is stepped.
void StepVolume(bool next) {
  g_name_buffer = next ? NextVolumeName(g_archive.name) : PreviousVolumeName(g_archive.name);
  ReadNewArchive(TheScreenDialogs(), ReadingPanel(), g_name_buffer, true);
}

void NextVolume() { StepVolume(true); }
void PreviousVolume() { StepVolume(false); }

void OrderCommand() {
  SortDialog(TheScreenDialogs());
  DrawPanel(g_panel.first);
}

// --- the dispatch table ------------------------------------------------------------------

using Command = void (*)();

struct KeyCommand {
  Command run;
  bool redraw_panel;  // DrawPanel afterwards
};

// F1 to F10. An entry of nullptr is a command that this build does not have yet; its key
// does nothing.
constexpr KeyCommand kFunctionKeys[10] = {
    {HelpKey, true},        // F1 Help: the help window, and the manual when asked
    {NextVolume, false},    // F2 Next
    {ViewKey, true},        // F3 View: the cursor member, then DrawPanel
    {ArchiveCommentKey, true},  // F4 Remark: the archive comment window
    {RenameKey, false},     // F5 Rename (it redraws the panel itself)
    {DatabaseKey, true},    // F6 DBase: the database report
    {MeltKey, false},       // F7 Melt: without stored paths
    {DeleteKey, false},     // F8 Delete (it redraws the panel and its totals itself)
    {TestKey, false},       // F9 Test (it redraws the panel itself)
    {nullptr, false},       // F10 Quit: the loop ends after the event
};

// Shift+F1 to Shift+F10.
constexpr KeyCommand kShiftKeys[10] = {
    {InfoKey, true},        // Shift+F1 Info: the file-information window
    {PreviousVolume, false},  // Shift+F2 Prev
    {SfxKey, true},         // Shift+F3 SFX: archive order, make or remove SFX, current order
    {MemberCommentKey, true},  // Shift+F4 Rem..: the cursor member's comment window
    {nullptr, false},       // Shift+F5: no command
    {ListKey, true},        // Shift+F6 Report: the list report
    {MeltWithPathsKey, false},  // Shift+F7 Melt..: with stored paths
    {nullptr, false},       // Shift+F8: no command
    {OrderCommand, false},  // Shift+F9 Order
    {nullptr, false},       // Shift+F10: no command
};

void RunKey(const KeyCommand (&table)[10], uint16_t key) {
  if (key < 1 || key > 10) return;
  const KeyCommand& command = table[key - 1];
  if (!command.run) return;
  command.run();
  if (command.redraw_panel) DrawPanel(g_panel.first);
}

void SelectionKey(uint16_t value) {
  switch (value) {
    case kKeyIns: ToggleAtCursor(); break;
    case kKeyGrayPlus: SelectByMask(MaskCommand::kSelect); break;
    case kKeyGrayMinus: SelectByMask(MaskCommand::kUnselect); break;
    case kKeyGrayStar: SelectByMask(MaskCommand::kInvert); break;
    default: break;
  }
  DrawSelectionTotals();
}

void Navigate(uint16_t value) {
  switch (value) {
    case kNavUp: LineUp(); break;
    case kNavDown: LineDown(); break;
    case kNavPgUp: PageUp(); break;
    case kNavPgDn: PageDown(); break;
    case kNavHome: GoFirst(); break;
    case kNavEnd: GoLast(); break;
    case kNavAltP: ForgetPasswordKey(); break;
    case kNavNameColumn: ToggleFullPaths(); break;
    // Enter and the event after Esc do nothing here.
    default: break;
  }
}

// The main keyboard's + - * select, unselect and invert as the keypad's do: a laptop or a
// remote terminal has no keypad, and other panels take them so. The letter jump keeps
// letters and digits; only a name that begins with "-" is out of its reach.
bool MainKeyboardSelection(uint16_t character, uint16_t* key) {
  switch (character) {
    case '+': *key = kKeyGrayPlus; return true;
    case '-': *key = kKeyGrayMinus; return true;
    case '*': *key = kKeyGrayStar; return true;
    default: return false;
  }
}

}  // namespace

bool DispatchEvent(const Event& e) {
  if (MemberCount() == 0 && e.type != kEventFunctionKey && e.type != kEventShiftKey)
    return true;
  switch (e.type) {
    case kEventCharacter:
      if (uint16_t key = 0; MainKeyboardSelection(e.value, &key)) SelectionKey(key);
      else JumpToLetter(char(e.value));
      break;
    case kEventFunctionKey:
      if (e.value == 10) return false;
      RunKey(kFunctionKeys, e.value);
      break;
    case kEventScroll:
    case kEventPaintScroll: AutoScroll(e.type, e.value); break;
    case kEventRowClick: MoveCursorToRow(e.value); break;
    case kEventKey: SelectionKey(e.value); break;
    case kEventShiftKey: RunKey(kShiftKeys, e.value); break;
    case kEventNavigate: Navigate(e.value); break;
    case kEventPaint: PaintAtRow(e.value); break;
    default: break;  // dialog events
  }
  return true;
}

void MainLoop() {
  StartupReading();
  while (DispatchEvent(WaitEvent())) {
  }
  CloseArchive();
  SetScreenRedraw(nullptr);
  ScreenClose();
}

}  // namespace kez
