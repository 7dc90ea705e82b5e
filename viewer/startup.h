// KEZVIEW's entry: options, host shell and processor, the archive name, and the hand-over to
// the reading of the archive; and the default viewer for files that are not archives.
#pragma once

#include <string>

namespace kez {

// The FLAGS test: false on an 8086/8088 (bits 12 to 15 cannot be cleared) and on an 80286
// (they cannot be set), true on an 80386 or later. FLAGS is restored.
bool ProcessorIs80386();

// Runs the default viewer in place of KEZVIEW on a file that is no archive; ends the program
// with its exit code, or with exit code 1 when it cannot be run.
[[noreturn]] void RunDefaultViewer(const std::string& viewer, const std::string& archive_name);

// Runs the viewer on platform::Arguments(); returns the exit code (or ends the program
// through one of the exit paths).
int RunViewer();

}  // namespace kez
