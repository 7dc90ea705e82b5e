// The decoding engine's questions and errors on the console of a command-line program: no
// progress display, no cancel key; a question takes its Esc answer (the safe one) after
// printing itself, so that an archiver run never waits for input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/user_dialogs.h"

namespace kez::archiver {

class ConsoleDialogs final : public ConsoleProgressDialogs {
 public:
  // The member being worked on, named in the messages; garbled: read with the password, so
  // that a wrong password may be what broke it.
  void SetMember(std::string name, bool garbled = false) {
    member_ = std::move(name);
    garbled_ = garbled;
  }
  // Files that the abort path deletes (temporary archives and outputs).
  void AddCleanup(std::string dos_path);
  void RemoveCleanup(const std::string& dos_path);
  // Runs first on the abort path (before the files above are deleted); nullptr: nothing.
  void SetAbortCleanup(std::function<void()> cleanup) { abort_cleanup_ = std::move(cleanup); }

  int MessageBox(int row, std::string_view title, TextLines lines,
                 TextLines buttons, int esc_button,
                 int focus) override;
  // Nobody is there to type: the editor is left as with Esc.
  int LineEditor(int, std::string_view, TextLines, int, std::string*,
                 bool) override {
    return 1;
  }
  void OutOfMemoryBox() override;
  // A failed write ends this member (" Skip"); the next member may still go.
  int WriteErrorBox() override;
  [[noreturn]] void FatalErrorBox() override;
  [[noreturn]] void StartupFatal(std::string_view message) override;
  [[noreturn]] void Abort() override;

 private:
  [[noreturn]] void Exit(int code);
  std::string member_;
  bool garbled_ = false;
  std::vector<std::string> cleanup_;
  std::function<void()> abort_cleanup_;
};

// Prints "KEZ: " and the message on the error stream; names in it show as console_text
// shows them, so that no control byte of a hostile name reaches the terminal.
void Complain(std::string_view message);
// The same for a message already in the console's form (UTF-8, made by console_text).
void ComplainShown(std::string_view shown);

}  // namespace kez::archiver
