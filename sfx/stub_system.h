// The few system services the stub needs. On x86-64 Linux they are made as system calls of
// the stub's own, and the stub is linked without the C library: that saves the dynamic
// loader's tables and the library's start-up code, a third of the stub, in every
// self-extracting archive. Elsewhere they come from the C library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stub_system {

long Read(int fd, void* buffer, size_t n);
long Write(int fd, const void* buffer, size_t n);
bool IsTerminal(int fd);
int Open(const char* path, int flags, int mode);
int Close(int fd);
long Seek(int fd, long offset);  // from the start of the file
int Unlink(const char* path);
int ChangeMode(int fd, int mode);
int MemoryFile(const char* name);  // an anonymous file in memory, closed on exec
int Pid();
uint32_t Random();  // from the kernel's random source
int Fork();
// Waits for the child; its exit code, or 128 + the signal that ended it; -1 on failure.
int Wait(int pid);
// Runs the program from an open file or a path; returns only on failure.
void ExecuteFile(int fd, char** argv, char** envp);
void Execute(const char* path, char** argv, char** envp);
// Ctrl-C and Ctrl-\ ignored while a child runs (true) or back to their default (false).
void IgnoreInterrupts(bool ignore);
[[noreturn]] void Exit(int code);

// The flags of Open used by the stub.
inline constexpr int kReadOnly = 0;
inline constexpr int kCreateExclusive =
    01 | 0100 | 0200 | 0400000 | 02000000;  // O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC

}  // namespace stub_system

// The stub's own entry, called with the command line and the environment.
int StubMain(int argc, char** argv, char** envp);
