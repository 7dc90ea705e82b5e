// One line of a batch file taken apart into words, as this command processor reads it.
//
// It knows only the forms the viewer writes: "@echo off", a program with its arguments, and
// "DEL name >NUL". Words are separated by blanks; a quoted stretch ("...") belongs to its
// word with its blanks, and "" inside it is one quote; "%%" is one "%". Nothing else has a
// meaning: "&", "|", "<" and ">" are characters of a name like any other, so a file's name
// can never turn into a second command or a redirection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kez::command {

struct BatchLine {
  bool quiet = false;               // the line began with "@": it is not echoed
  std::vector<std::string> words;   // empty for a blank line
  std::vector<bool> quoted;         // per word: some of it stood in quotes
};

BatchLine SplitBatchLine(std::string_view line);

// A word compared with a keyword (ECHO, DEL, NUL) without regard to case.
bool SameWord(std::string_view word, std::string_view keyword);

}  // namespace kez::command
