#include "viewer/ui/screen_dialogs.h"

#include "archive/archive_state.h"
#include "viewer/exit_paths.h"
#include "viewer/screen/events.h"
#include "viewer/screen/screen.h"
#include "viewer/start_options.h"
#include "archive/sort.h"
#include "viewer/ui/panel.h"

namespace kez {

namespace {

// A typed path may be as long as the host allows; the field shows its end.
constexpr size_t kMaxTypedPath = 4095;

// A batch over tens of thousands of one-byte members opened and closed a box and drew the
// panel three times per member, far more often than the terminal shows a frame (once a
// tick): 2.7 s of drawing where the work took 0.08 s (many_members_bench).
struct Pacing {
  bool active = false;
  bool box_standing = false;   // a closed progress box left on the screen
  bool panel_waiting = false;  // a redraw of the screen waits for the next tick
  int row = 0;                 // the standing box
  std::string title;
  size_t line_count = 0;
  uint32_t box_tick = 0;       // when the box was drawn
  uint32_t update_tick = 0;    // when the bar was drawn
  bool updated = false;
};

Pacing g_pacing;

uint32_t Tick() { return TickCount(); }

// Draws what waits: the standing box goes, the screen is drawn anew.
void DrawWaiting() {
  Pacing& p = g_pacing;
  if (p.box_standing) CloseOpenBox();
  if (p.box_standing || p.panel_waiting) RedrawScreen();
  p.box_standing = p.panel_waiting = false;
}

}  // namespace

void BeginPacedDrawing() {
  g_pacing = Pacing();
  g_pacing.active = true;
}

void EndPacedDrawing() {
  DrawWaiting();
  g_pacing.active = false;
}

int ScreenDialogs::MessageBox(int row, std::string_view title, TextLines lines,
                              TextLines buttons, int esc_button, int focus) {
  DrawWaiting();
  return kez::MessageBox(row, title, lines, buttons, esc_button, focus);
}

int ScreenDialogs::LineEditor(int row, std::string_view title, TextLines lines, int width,
                              std::string* buffer, bool masked) {
  DrawWaiting();
  return kez::LineEditor(row, title, lines, width, buffer, masked);
}

int ScreenDialogs::PathEditor(int row, std::string_view title, TextLines lines, int width,
                              std::string* buffer) {
  DrawWaiting();
  return kez::LineEditor(row, title, lines, width, buffer, false, kMaxTypedPath);
}

void ScreenDialogs::ProgressBox(int row, std::string_view title, TextLines lines,
                                uint32_t total, uint32_t done) {
  Pacing& p = g_pacing;
  const uint32_t now = Tick();
  if (p.box_standing && now == p.box_tick && row == p.row && title == p.title &&
      lines.size() == p.line_count) {
    p.box_standing = false;  // the same box stands there: open again as it is
    progress_open_ = true;
    return;
  }
  DrawWaiting();
  progress_ = kez::ProgressBox(row, title, lines, total, done);
  progress_open_ = true;
  if (p.active) {
    p.row = row;
    p.title = std::string(title);
    p.line_count = lines.size();
    p.box_tick = p.update_tick = now;
    p.updated = true;
  }
}

void ScreenDialogs::ProgressUpdate(uint32_t total, uint32_t done) {
  if (!progress_open_) return;
  Pacing& p = g_pacing;
  if (p.active) {
    const uint32_t now = Tick();
    if (p.updated && now == p.update_tick) return;
    p.update_tick = now;
    p.updated = true;
  }
  kez::ProgressUpdate(total, done, progress_);
}

void ScreenDialogs::ProgressClose() {
  if (!progress_open_) return;
  progress_open_ = false;
  Pacing& p = g_pacing;
  if (p.active && Tick() == p.box_tick) {
    p.box_standing = p.panel_waiting = true;
    return;
  }
  CloseOpenBox();
  DrawPanel(g_panel.first);
}

bool ScreenPanelRedrawWaits() {
  Pacing& p = g_pacing;
  if (!p.active || !p.box_standing || Tick() != p.box_tick) return false;
  p.panel_waiting = true;
  return true;
}

bool ScreenDialogs::CancelRequested() {
  Event event;
  return PollEvent(&event) && event.type == kEventDialogEnd;
}

int ScreenDialogs::CancelCheck(std::string_view title, std::string_view line) {
  if (g_pacing.box_standing) DrawWaiting();
  const int answer = kez::CancelCheck(title, line);
  if (answer != 0) progress_open_ = false;
  return answer;
}

void ScreenDialogs::OutOfMemoryBox() {
  DrawWaiting();
  kez::OutOfMemoryBox();
}

int ScreenDialogs::WriteErrorBox() {
  DrawWaiting();
  return kez::WriteErrorBox();
}

void ScreenDialogs::FatalErrorBox() {
  DrawWaiting();
  DrawPanel(g_panel.first);
  static constexpr std::string_view kLines[] = {"Bad melting table, Leaving..."};
  static constexpr std::string_view kButtons[] = {"  OK"};
  kez::MessageBox(5, "Fatal Error", kLines, kButtons, 1, 1);
  AbortEnd();
}

void ScreenDialogs::StartupFatal(std::string_view message) { StartupFatalEnd(message); }

void ScreenDialogs::Abort() { AbortEnd(); }

ScreenDialogs& TheScreenDialogs() {
  // Built on the first call and shared by all callers, so they see the same progress state.
  static ScreenDialogs dialogs;
  return dialogs;
}

void ScreenPanel::ReadingStarts(std::string_view title) {
  g_panel.cache.clear();
  g_panel.title = title;
  DrawTopLine(g_panel.title);
}

void ScreenPanel::ReadingDone(const ArchiveLines& lines) {
  ResetPanel(lines, false);
  DrawTopLine(g_panel.title);
  DrawFreshSelectionLine();
  SortByInitialOrder(TheScreenDialogs());
  // Second reset, now after the sort and with the start option's cache setting; the first passed
  // false.
  ResetPanel(lines, g_start_options.line_cache);
}

void ScreenPanel::Redraw() {
  if (!ScreenPanelRedrawWaits()) RedrawScreen();
}

ScreenPanel& TheScreenPanel() {
  static ScreenPanel panel;
  return panel;
}

}  // namespace kez
