// The archiver's four commands. Each returns the program's exit code: 0 done, 2 an error
// (already named on the console).
#pragma once

#include "outside/kez_archiver/command_line.h"
#include "outside/kez_archiver/console_dialogs.h"

namespace kez::archiver {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitError = 2;

int AddCommand(Options& options, ConsoleDialogs& dialogs);
int ListCommand(const Options& options, ConsoleDialogs& dialogs);
int DeleteCommand(const Options& options, ConsoleDialogs& dialogs);
// t and x.
int TestOrExtractCommand(Options& options, ConsoleDialogs& dialogs);

// With /g but no password given: reads it from the standard input (without echo on a
// terminal). False when none was given or it is longer than 20 characters. With confirm
// (garbling), a terminal is asked a second time and the two must match.
bool AskPassword(Options& options, bool confirm = false);

}  // namespace kez::archiver
