// What must happen however the program ends: files that are only half made are removed and
// the terminal is given back, also when a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) or a
// crash ends the program. The table lives in fixed storage so that the signal handler
// needs no memory.
#pragma once

#include <string_view>

namespace platform {

// Registers a file (DOS path) that is removed if the program ends by a signal before the
// file is forgotten. Returns a token for ForgetTemporaryFile, or -1 when the table is full
// or the path has no host form (the file is then simply not guarded).
int RegisterTemporaryFile(std::string_view dos_path);
// The same for a file named by its host name within a directory held open (dir_fd stays
// open while the file is registered; AT_FDCWD: the working directory), so that a file deep
// below the host's path limit or reached only through descriptors is removed as well.
int RegisterTemporaryFileAt(int dir_fd, std::string_view host_name);
// A directory (DOS path) that a signal removes, after the registered files, when it is empty
// by then. Forgotten with ForgetTemporaryFile.
int RegisterTemporaryDirectory(std::string_view dos_path);
// The file is complete (or already removed): a signal leaves it alone from now on.
void ForgetTemporaryFile(int token);

// A restorer runs first when a signal or a crash ends the program, before the files are
// removed; it must be async-signal-safe (write, tcsetattr). At most eight.
void AddSignalRestorer(void (*restore)());

// What SIGINT does. Console programs end on it (removing what is registered, then ending
// with the signal's usual status); a program that reads Ctrl-C as a key from a raw terminal
// never sees it; while another program runs in the foreground, SIGINT is ignored as a shell
// does, and the child gets it from the terminal.
enum class InterruptPolicy { kEnd, kIgnore };
void SetInterruptPolicy(InterruptPolicy policy);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). InitHost calls it; calling it again does
// nothing.
void InstallSignalCleanup();

}  // namespace platform
