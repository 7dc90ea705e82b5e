#include "sfx/stub_system.h"

#if defined(__x86_64__) && defined(__linux__)

namespace stub_system {
namespace {

// The kernel takes the fourth argument in r10 because syscall itself overwrites rcx and r11. The
// memory clobber keeps buffer contents in step around the call. Failures come back as a negative
// errno, such as -17 for EEXIST.
long Call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long r;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  __asm__ volatile("syscall"
                   : "=a"(r)
                   : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return r;
}

// Laid out as the kernel's rt_sigaction expects, not as the C library's struct; the 8 passed with
// it is the size of mask.
struct SignalAction {
  long handler;
  unsigned long flags;
  long restorer;
  unsigned long mask;
};

}  // namespace

long Read(int fd, void* buffer, size_t n) { return Call(0, fd, long(buffer), long(n)); }
long Write(int fd, const void* buffer, size_t n) { return Call(1, fd, long(buffer), long(n)); }
bool IsTerminal(int fd) {
  long modes[8];  // struct termios, 60 bytes
  return Call(16, fd, 0x5401 /* TCGETS */, long(modes)) == 0;
}
int Open(const char* path, int flags, int mode) { return int(Call(2, long(path), flags, mode)); }
int Close(int fd) { return int(Call(3, fd)); }
long Seek(int fd, long offset) { return Call(8, fd, offset, 0); }
int Unlink(const char* path) { return int(Call(87, long(path))); }
int ChangeMode(int fd, int mode) { return int(Call(91, fd, mode)); }
int MemoryFile(const char* name) { return int(Call(319, long(name), 1 /* MFD_CLOEXEC */)); }
int Pid() { return int(Call(39)); }
uint32_t Random() {
  uint32_t value = 0;
  Call(318 /* getrandom */, long(&value), sizeof value, 0);
  return value;
}
int Fork() { return int(Call(57)); }

int Wait(int pid) {
  int status = 0;
  long r;
  while ((r = Call(61, pid, long(&status), 0, 0)) == -4 /* EINTR */) {
  }
  // A normal exit keeps its code in the second byte: status 0x0300 gives 3. Death by signal 9
  // gives 137.
  if (r < 0) return -1;
  if ((status & 0x7F) == 0) return (status >> 8) & 0xFF;
  return 128 + (status & 0x7F);
}

// Returns only when the exec failed, so the caller can fall back.
void ExecuteFile(int fd, char** argv, char** envp) {
  Call(322, fd, long(""), long(argv), long(envp), 0x1000 /* AT_EMPTY_PATH */);
}
void Execute(const char* path, char** argv, char** envp) {
  Call(59, long(path), long(argv), long(envp));
}

void IgnoreInterrupts(bool ignore) {
  // Handler 1 ignores, 0 restores the default. An ignored signal stays ignored across fork and
  // exec, so the child must restore it first.
  SignalAction action = {ignore ? 1 : 0, 0, 0, 0};
  Call(13, 2 /* SIGINT */, long(&action), 0, 8);
  Call(13, 3 /* SIGQUIT */, long(&action), 0, 8);
}

void Exit(int code) {
  for (;;) Call(231, code);
}

}  // namespace stub_system

// What the compiler may call for copies and clearing, without a C library to provide it.
extern "C" void* memcpy(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  while (n--) *t++ = *f++;
  return to;
}
extern "C" void* memset(void* to, int value, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  while (n--) *t++ = static_cast<unsigned char>(value);
  return to;
}
extern "C" void* memmove(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  // With the target higher, copying from the end saves overlapping source bytes before they are
  // overwritten.
  if (t < f) {
    while (n--) *t++ = *f++;
  } else {
    while (n--) t[n] = f[n];
  }
  return to;
}
extern "C" void __cxa_pure_virtual() { stub_system::Exit(127); }
void operator delete(void*, size_t) noexcept {}
void operator delete(void*) noexcept {}

// The entry: the kernel leaves the argument count, the arguments and the environment on
// the stack.
extern "C" [[noreturn]] void StubEntry(long* stack) {
  // With argc 2, argv is stack + 1 and envp stack + 4, past argv's null.
  int argc = int(stack[0]);
  char** argv = reinterpret_cast<char**>(stack + 1);
  stub_system::Exit(StubMain(argc, argv, argv + argc + 1));
}
// The stack pointer is saved as the argument before it is aligned to 16 bytes, since aligning may
// move it off argc.
__asm__(".globl _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call StubEntry\n"
        "  hlt\n");

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace stub_system {

long Read(int fd, void* buffer, size_t n) { return read(fd, buffer, n); }
long Write(int fd, const void* buffer, size_t n) { return write(fd, buffer, n); }
bool IsTerminal(int fd) { return isatty(fd) == 1; }
int Open(const char* path, int flags, int mode) { return open(path, flags, mode); }
int Close(int fd) { return close(fd); }
long Seek(int fd, long offset) { return lseek(fd, offset, SEEK_SET); }
int Unlink(const char* path) { return unlink(path); }
int ChangeMode(int fd, int mode) { return fchmod(fd, mode_t(mode)); }
int MemoryFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }
int Pid() { return getpid(); }
uint32_t Random() {
  uint32_t value = 0;
  if (getentropy(&value, sizeof value) != 0) value = uint32_t(getpid()) * 2654435761u;
  return value;
}
int Fork() { return fork(); }
int Wait(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
void ExecuteFile(int fd, char** argv, char** envp) { fexecve(fd, argv, envp); }
void Execute(const char* path, char** argv, char** envp) { execve(path, argv, envp); }
void IgnoreInterrupts(bool ignore) {
  signal(SIGINT, ignore ? SIG_IGN : SIG_DFL);
  signal(SIGQUIT, ignore ? SIG_IGN : SIG_DFL);
}
void Exit(int code) { _exit(code); }

}  // namespace stub_system

extern char** environ;
int main(int argc, char** argv) { return StubMain(argc, argv, environ); }

#endif
