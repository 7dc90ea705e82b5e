#include "viewer/console_dialogs.h"

#include <cstdio>

#include "viewer/exit_paths.h"

namespace kez {

int ConsoleDialogs::MessageBox(int, std::string_view title,
                               TextLines lines,
                               TextLines, int, int) {
  StartupFatalEnd(lines.size() > 0 ? *lines.begin() : title);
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

void ConsolePanel::ReadingStarts(std::string_view title) { title_ = title; }

void ConsolePanel::ReadingDone(const ArchiveLines& lines) {
  // A panel that lists members sorts them here by the initial order of the command line and
  // allocates its line cache; the printed totals do not depend on either.
  lines_ = lines;
}

void ConsolePanel::Redraw() {
  std::printf("%s\n%s\n%s\n", lines_.totals.c_str(), lines_.date_time.c_str(),
              lines_.flags.c_str());
  std::fflush(stdout);
}

}  // namespace kez
