// The questions, errors and progress displays that archive access and the decoding engine
// show. The viewer answers them with boxes on its screen; the command-line programs answer
// them on the console. Code in archive/ only ever reaches the user through this interface.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kez {

// The lines or buttons of a box: a list made at run time as well as a written-out one.
using TextLines = std::span<const std::string_view>;

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A box at the given row with a title, text lines and buttons; returns the chosen button
  // counted from 1. esc_button is what Esc chooses (0 = the last), focus the button focused
  // first.
  virtual int MessageBox(int row, std::string_view title, TextLines lines, TextLines buttons,
                         int esc_button, int focus) = 0;
  int MessageBox(int row, std::string_view title, std::initializer_list<std::string_view> lines,
                 std::initializer_list<std::string_view> buttons, int esc_button, int focus) {
    return MessageBox(row, title, TextLines(lines.begin(), lines.size()),
                      TextLines(buttons.begin(), buttons.size()), esc_button, focus);
  }

  // A box at the given row with a title, text lines and a one-line input field of width
  // characters on *buffer (the proposed text on entry, the result on return; it is kept at
  // most width characters). masked shows every character as "*". Returns 0 for Enter, 1 for
  // Esc.
  virtual int LineEditor(int row, std::string_view title, TextLines lines, int width,
                         std::string* buffer, bool masked) = 0;
  int LineEditor(int row, std::string_view title, std::initializer_list<std::string_view> lines,
                 int width, std::string* buffer, bool masked) {
    return LineEditor(row, title, TextLines(lines.begin(), lines.size()), width, buffer, masked);
  }

  // The same for a path: the field is width cells, but the path is kept whole however long
  // it is (the field shows its end). Without a field that scrolls, the plain editor serves.
  virtual int PathEditor(int row, std::string_view title, TextLines lines, int width,
                         std::string* buffer) {
    return LineEditor(row, title, lines, width, buffer, false);
  }
  int PathEditor(int row, std::string_view title, std::initializer_list<std::string_view> lines,
                 int width, std::string* buffer) {
    return PathEditor(row, title, TextLines(lines.begin(), lines.size()), width, buffer);
  }

  // A progress display with a "Cancel" button; it does not wait.
  virtual void ProgressBox(int row, std::string_view title, TextLines lines, uint32_t total,
                           uint32_t done) = 0;
  void ProgressBox(int row, std::string_view title, std::initializer_list<std::string_view> lines,
                   uint32_t total, uint32_t done) {
    ProgressBox(row, title, TextLines(lines.begin(), lines.size()), total, done);
  }
  virtual void ProgressUpdate(uint32_t total, uint32_t done) = 0;
  // Ends the progress display (the viewer redraws its panel over it).
  virtual void ProgressClose() = 0;

  // Takes one input event without waiting: true when it was the progress box's "Cancel".
  virtual bool CancelRequested() = 0;
  // Between pieces of long work: 0 nothing pending, 1 continue (the caller opens its
  // progress display again), 2 cancel.
  virtual int CancelCheck(std::string_view title, std::string_view line) = 0;

  // "Not enough memory for selected operation!".
  virtual void OutOfMemoryBox() = 0;
  // "Can't write to the output file! Disk is full?": 1 skip this file, 2 cancel.
  virtual int WriteErrorBox() = 0;
  // "Bad melting table, Leaving..." and then the abort path; does not return.
  [[noreturn]] virtual void FatalErrorBox() = 0;
  // A fatal error before the screen is taken over: the message is printed after the
  // program's banner and the program ends with exit code 1; does not return.
  [[noreturn]] virtual void StartupFatal(std::string_view message) = 0;
  // The abort path (the user chose " Quit"); does not return.
  [[noreturn]] virtual void Abort() = 0;
};

// The base of the programs that run without a screen: progress shows nothing, and as there
// is no cancel key nothing is ever cancelled.
class ConsoleProgressDialogs : public UserDialogs {
 public:
  using UserDialogs::ProgressBox;
  void ProgressBox(int, std::string_view, TextLines, uint32_t, uint32_t) override {}
  void ProgressUpdate(uint32_t, uint32_t) override {}
  void ProgressClose() override {}
  bool CancelRequested() override { return false; }
  int CancelCheck(std::string_view, std::string_view) override { return 0; }
};

}  // namespace kez
