// The questions, errors and progress of archive access and decoding, answered with the
// viewer's own boxes, and the panel that follows every archive read.
#pragma once

#include <string>

#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"
#include "viewer/ui/dialogs.h"

namespace kez {

class ScreenDialogs : public UserDialogs {
 public:
  using UserDialogs::LineEditor;
  using UserDialogs::MessageBox;
  using UserDialogs::ProgressBox;

  int MessageBox(int row, std::string_view title, TextLines lines, TextLines buttons,
                 int esc_button, int focus) override;
  int LineEditor(int row, std::string_view title, TextLines lines, int width,
                 std::string* buffer, bool masked) override;
  int PathEditor(int row, std::string_view title, TextLines lines, int width,
                 std::string* buffer) override;
  void ProgressBox(int row, std::string_view title, TextLines lines, uint32_t total,
                   uint32_t done) override;
  void ProgressUpdate(uint32_t total, uint32_t done) override;
  void ProgressClose() override;
  bool CancelRequested() override;
  int CancelCheck(std::string_view title, std::string_view line) override;
  void OutOfMemoryBox() override;
  int WriteErrorBox() override;
  [[noreturn]] void FatalErrorBox() override;
  [[noreturn]] void StartupFatal(std::string_view message) override;
  [[noreturn]] void Abort() override;

 private:
  ProgressGeometry progress_;
  bool progress_open_ = false;
};

// The one instance the viewer's code shares once the screen is up.
ScreenDialogs& TheScreenDialogs();

// Drawing paced to what the terminal shows, for a batch over many members (melt, test): a
// progress box closed and opened again at the same place within one timer tick stays on the
// screen, the panel redraws meant to remove it wait for the next tick, and the progress bar
// is drawn once a tick. Every other box, and the end of pacing, draws what waits first.
void BeginPacedDrawing();
void EndPacedDrawing();

class ScreenPanel : public ReaderPanel {
 public:
  void ReadingStarts(std::string_view title) override;
  void ReadingDone(const ArchiveLines& lines) override;
  void Redraw() override;
};

ScreenPanel& TheScreenPanel();

}  // namespace kez
