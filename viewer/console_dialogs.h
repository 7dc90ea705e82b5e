// The dialogs and the panel of KEZVIEW while it has no screen of its own: every error and
// question ends the program as a start-up error, progress shows nothing, and the panel is
// the archive's totals lines printed on standard output.
#pragma once

#include <string>

#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"

namespace kez {

class ConsoleDialogs : public ConsoleProgressDialogs {
 public:
  // Without a screen nothing can be asked: the box's first line becomes the message of a
  // start-up error.
  int MessageBox(int row, std::string_view title, TextLines lines,
                 TextLines buttons, int esc_button,
                 int focus) override;
  int LineEditor(int row, std::string_view title, TextLines lines,
                 int width, std::string* buffer, bool masked) override;
  void OutOfMemoryBox() override;
  int WriteErrorBox() override;
  [[noreturn]] void FatalErrorBox() override;
  [[noreturn]] void StartupFatal(std::string_view message) override;
  [[noreturn]] void Abort() override;
};

// Keeps what the reader prepares for the panel; Redraw prints the archive lines.
class ConsolePanel : public ReaderPanel {
 public:
  void ReadingStarts(std::string_view title) override;
  void ReadingDone(const ArchiveLines& lines) override;
  void Redraw() override;

  const std::string& title() const { return title_; }
  const ArchiveLines& lines() const { return lines_; }

 private:
  std::string title_;
  ArchiveLines lines_;
};

}  // namespace kez
