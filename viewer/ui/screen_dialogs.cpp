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

}  // namespace

int ScreenDialogs::MessageBox(int row, std::string_view title, TextLines lines,
                              TextLines buttons, int esc_button, int focus) {
  return kez::MessageBox(row, title, lines, buttons, esc_button, focus);
}

int ScreenDialogs::LineEditor(int row, std::string_view title, TextLines lines, int width,
                              std::string* buffer, bool masked) {
  return kez::LineEditor(row, title, lines, width, buffer, masked);
}

int ScreenDialogs::PathEditor(int row, std::string_view title, TextLines lines, int width,
                              std::string* buffer) {
  return kez::LineEditor(row, title, lines, width, buffer, false, kMaxTypedPath);
}

void ScreenDialogs::ProgressBox(int row, std::string_view title, TextLines lines,
                                uint32_t total, uint32_t done) {
  progress_ = kez::ProgressBox(row, title, lines, total, done);
  progress_open_ = true;
}

void ScreenDialogs::ProgressUpdate(uint32_t total, uint32_t done) {
  if (progress_open_) kez::ProgressUpdate(total, done, progress_);
}

void ScreenDialogs::ProgressClose() {
  if (!progress_open_) return;
  progress_open_ = false;
  CloseOpenBox();
  DrawPanel(g_panel.first);
}

bool ScreenDialogs::CancelRequested() {
  Event event;
  return PollEvent(&event) && event.type == kEventDialogEnd;
}

int ScreenDialogs::CancelCheck(std::string_view title, std::string_view line) {
  const int answer = kez::CancelCheck(title, line);
  if (answer != 0) progress_open_ = false;
  return answer;
}

void ScreenDialogs::OutOfMemoryBox() { kez::OutOfMemoryBox(); }

int ScreenDialogs::WriteErrorBox() { return kez::WriteErrorBox(); }

void ScreenDialogs::FatalErrorBox() {
  DrawPanel(g_panel.first);
  static constexpr std::string_view kLines[] = {"Bad melting table, Leaving..."};
  static constexpr std::string_view kButtons[] = {"  OK"};
  kez::MessageBox(5, "Fatal Error", kLines, kButtons, 1, 1);
  AbortEnd();
}

void ScreenDialogs::StartupFatal(std::string_view message) { StartupFatalEnd(message); }

void ScreenDialogs::Abort() { AbortEnd(); }

ScreenDialogs& TheScreenDialogs() {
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
  ResetPanel(lines, g_start_options.line_cache);
}

void ScreenPanel::Redraw() { RedrawScreen(); }

ScreenPanel& TheScreenPanel() {
  static ScreenPanel panel;
  return panel;
}

}  // namespace kez
