// System calls made directly, for the programs of the family that are linked without the C
// library on x86-64 Linux (the stub and Nib): they travel in front of every self-extracting
// archive, and the library's loader tables and start-up code would be a large part of them.
#pragma once

#if defined(__x86_64__) && defined(__linux__)
#define KEZ_SMALL_SYSCALLS 1

namespace small_syscall {

// Returns the kernel's result: a negative errno on failure.
inline long Call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long r;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  __asm__ volatile("syscall"
                   : "=a"(r)
                   : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return r;
}

}  // namespace small_syscall

#endif

// The entry of a program linked without the C library (small_start.cpp calls it with the
// command line and the environment; its result is the exit code).
int SmallMain(int argc, char** argv, char** envp);
// Ends the program at once (small_start.cpp).
[[noreturn]] void SmallExit(int code);
