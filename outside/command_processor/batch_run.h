// Running batch files and single command lines.
#pragma once

#include <string>
#include <string_view>

namespace kez::command {

// What a run keeps from line to line.
struct BatchState {
  bool echo = true;    // lines are shown before they run until "echo off"
  int exit_code = 0;   // of the last program run; 1 after a command that could not run
};

// Runs one line: "echo", "del"/"erase" with an optional last word ">NUL", or a program
// with its arguments. A program named without a path is looked for along PATH only, never
// in the current directory first; one that others could have changed is not run.
void RunLine(std::string_view line, BatchState* state);

// Runs the lines of a batch file (DOS path); false when it cannot be read or when others
// could have written it.
bool RunBatchFile(std::string_view path, BatchState* state);

}  // namespace kez::command
