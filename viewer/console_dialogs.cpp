/*
 * Answers the dialog calls without a screen: a message with one button is printed and the caller
 * goes on, while the other calls here end the program through the exit paths.
 */
#include "viewer/console_dialogs.h"

#include <cstdio>

#include "viewer/exit_paths.h"

namespace kez {

namespace {

// Joins the lines with line feeds, so "A" and "B" become two printed lines; empty lines at the
// front leave no blank line.
void PrintMessage(TextLines lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  PrintAfterBanner(text);
}

}  // namespace

int ConsoleDialogs::MessageBox(int, std::string_view title, TextLines lines, TextLines buttons,
                               int, int) {
  if (buttons.size() != 1) StartupFatalEnd(lines.empty() ? title : lines.front());
  PrintMessage(lines);
  // 1 is the number of the box's only button.
  return 1;
}

int ConsoleDialogs::LineEditor(int, std::string_view title,
                               TextLines, int, std::string*, bool) {
  StartupFatalEnd(title);
}

void ConsoleDialogs::OutOfMemoryBox() {
  StartupFatalEnd("Not enough memory for selected operation!");
}

int ConsoleDialogs::WriteErrorBox() {
  StartupFatalEnd("Can't write to the output file! Disk is full?");
}

void ConsoleDialogs::FatalErrorBox() {
  std::fputs("Bad melting table, Leaving...\n", stdout);
  AbortEnd();
}

void ConsoleDialogs::StartupFatal(std::string_view message) { StartupFatalEnd(message); }

void ConsoleDialogs::Abort() { AbortEnd(); }

}  // namespace kez
