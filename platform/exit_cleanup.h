// What must happen however the program ends: files that are only half made are removed and
// the terminal is given back, also when a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) or a
// crash ends the program. The table lives in fixed storage so that the signal handler
// needs no memory.
#pragma once

#include <sys/types.h>
#include <termios.h>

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

// A program that this one runs in a process group of its own (the layer's program
// execution) is ended with it: a signal that ends this program first sends SIGHUP to that
// group, waits up to a second for the program and kills what is left, then takes the
// terminal back (when it was handed to the group) in the modes it had before.
// terminal_fd: the terminal handed over, or -1.
void SetRunningChild(pid_t pid, int terminal_fd, const termios* modes);
void ClearRunningChild();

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
