// A UserDialogs for tests: records every box, answers from a script, and turns the
// program's ends (start-up error, abort) into exceptions the test can catch.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/user_dialogs.h"

namespace kez::testing {

// Thrown by StartupFatal.
struct StartupFatalError : std::runtime_error {
  explicit StartupFatalError(std::string_view message) : std::runtime_error(std::string(message)) {}
};
// Thrown by Abort and FatalErrorBox.
struct AbortError : std::runtime_error {
  AbortError() : std::runtime_error("abort path") {}
};
// Thrown when a box needs an answer that the script does not hold.
struct UnscriptedBox : std::runtime_error {
  explicit UnscriptedBox(const std::string& what) : std::runtime_error(what) {}
};

struct BoxCall {
  std::string kind;  // "message", "editor", "progress"
  int row = 0;
  std::string title;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
  int esc_button = 0;
  int focus = 0;
  std::string text;  // a line editor's proposed text
  int width = 0;     // a line editor's width
};

struct EditorAnswer {
  int key = 0;       // 0 Enter, 1 Esc
  std::string text;  // the buffer as the user leaves it
};

class RecordingDialogs : public UserDialogs {
 public:
  std::vector<BoxCall> boxes;
  std::deque<int> answers;              // MessageBox choices, in order
  std::deque<EditorAnswer> edits;       // LineEditor results, in order
  std::deque<bool> cancels;             // CancelRequested results; false when empty
  std::function<void(const BoxCall&)> on_box;  // runs before a MessageBox answers
  int progress_updates = 0;
  bool progress_open = false;

  int MessageBox(int row, std::string_view title, TextLines lines,
                 TextLines buttons, int esc_button,
                 int focus) override;
  int LineEditor(int row, std::string_view title, TextLines lines,
                 int width, std::string* buffer, bool masked) override;
  void ProgressBox(int row, std::string_view title, TextLines lines,
                   uint32_t total, uint32_t done) override;
  void ProgressUpdate(uint32_t total, uint32_t done) override;
  void ProgressClose() override;
  bool CancelRequested() override;
  int CancelCheck(std::string_view title, std::string_view line) override;
  void OutOfMemoryBox() override;
  int WriteErrorBox() override;
  [[noreturn]] void FatalErrorBox() override;
  [[noreturn]] void StartupFatal(std::string_view message) override;
  [[noreturn]] void Abort() override;

  // The message boxes' first lines, in order.
  std::vector<std::string> MessageFirstLines() const;
};

}  // namespace kez::testing
