/*
 * Prints the program's texts outside the screen and brings the program to its end. The printing
 * functions return to their caller, while the ending functions release the file store and flush
 * stdout. NormalEnd hands its exit code back; the other ends leave through std::exit and do not
 * return. A start-up error goes through both halves: the screen is closed first, then the message
 * is printed behind the banner.
 */
#include "viewer/exit_paths.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_reader.h"
#include "archive/file_store.h"
#include "platform/dos_files.h"
#include "viewer/screen/screen.h"

namespace kez {

namespace {

// Through the DOS standard output, which shows the code page's characters as the terminal
// expects them: an archive name in a message may hold any of them.
void Print(std::string_view text) {
  constexpr dos::Handle kStandardOutput = 1;
  // The write below bypasses stdio's buffer, so text still waiting there has to go out first or it
  // would appear after this one.
  std::fflush(stdout);
  size_t written = 0;
  dos::WriteFile(kStandardOutput, text.data(), text.size(), &written);
}

constexpr std::string_view kUsage =
    "Usage:\n"
    "KEZVIEW [/vX] [/dY] [/sZ] [/cC] [/m] [/Wfilename] [/3] [/8] archive[.kez]\n"
    "where X is the letter of drive to use for temporary files for viewing,\n"
    "      Y is the letter to use for temporary files during deleting and renaming\n"
    "      'filename' is name of the NC viewer which is default for non-KEZ files\n"
    "      /8 is the compatibility switch for older graphics cards (see manual)\n"
    "      /m you get more free memory at the expense of scrolling speed\n"
    "      /3 is a switch for disabling 80386 features, if KEZVIEW is not able\n"
    "                                           to detect an earlier processor\n"
    "      /c sets color mode (NC 4.0 scheme). C is a letter of 1, 2, m or l:\n"
    "         1 - Color 1 mode,  2 - Color 2 mode,  m - B&W mode,  l - Laptop mode\n"
    "if /s (initial file order) is used, Z is a number from 1 to 9:\n"
    "   1 - sorted by Names, ascending        2 - sorted by Names, descending\n"
    "   3 - sorted by Extensions, ascending   4 - sorted by Extensions, descending\n"
    "   5 - sorted by Sizes, ascending        6 - sorted by Sizes, descending\n"
    "   7 - sorted by Dates, ascending        8 - sorted by Dates, descending\n"
    "                              9 - unsorted";

void PrintBanner() {
  Print("\n");
  Print(kBanner);
  Print("\n");
}

}  // namespace

void PrintUsage(const HostShell& shell) {
  PrintBanner();
  if (shell.kind != kNoShell) {
    char line[64];
    // With version 4 the line takes 35 characters including its newline; snprintf would cut a
    // longer one at the buffer's end.
    std::snprintf(line, sizeof line, "Running under %s Commander %u.0\n",
                  shell.kind == kVolkovCommander4 ? "Volkov" : "Norton", ShellVersion(shell.kind));
    Print(line);
  }
  Print(kUsage);
  std::fflush(stdout);
}

int NormalEnd() {
  ScreenClose();
  FileStoreReleaseAll();
  std::fflush(stdout);
  return kExitNormal;
}

void PrintVersion() {
  Print(kBanner);
  Print("\n");
  std::fflush(stdout);
}

void PrintAfterBanner(std::string_view message) {
  PrintBanner();
  Print(message);
  Print("\n");
  std::fflush(stdout);
}

void StartupFatalEnd(std::string_view message) {
  ScreenClose();
  FileStoreReleaseAll();
  PrintAfterBanner(message);
  std::exit(kExitFatal);
}

// Leaves ScreenClose and the banner out, and writes to standard error, so the message stays
// visible when standard output is redirected.
void UnusableTerminalEnd(std::string_view message) {
  constexpr dos::Handle kStandardError = 2;
  FileStoreReleaseAll();
  std::fflush(stdout);
  // Joined beforehand so that message and newline go out in one write.
  const std::string line = std::string(message) + "\n";
  size_t written = 0;
  dos::WriteFile(kStandardError, line.data(), line.size(), &written);
  std::exit(kExitFatal);
}

void AbortEnd() {
  // What a view has made (its file, its directory) goes in the view's own exit hook.
  FileStoreReleaseAll();
  CloseArchive();
  ScreenClose();
  std::fflush(stdout);
  // std::exit runs the registered exit handlers, which the view's clean-up depends on; std::_Exit
  // or std::abort would skip them.
  std::exit(kExitAbort);
}

// Local objects of the callers are not destroyed here, so nothing may rely on their destructors.
void EndWith(int code) {
  ScreenClose();
  FileStoreReleaseAll();
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace kez
