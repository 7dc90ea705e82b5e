// The dialogs of KEZVIEW before it takes the screen over: every error and question ends
// the program as a start-up error, and progress shows nothing.
#pragma once

#include <string>

#include "archive/user_dialogs.h"

namespace kez {

class ConsoleDialogs : public ConsoleProgressDialogs {
 public:
  // Without a screen nothing can be asked: a box with one button is only a message, printed
  // after the banner (the caller goes on, usually to the abort path); any other box's first
  // line becomes the message of a start-up error.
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


}  // namespace kez
