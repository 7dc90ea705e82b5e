#include "sfx/stub_system.h"

#include "sfx/small_syscall.h"

#if KEZ_SMALL_SYSCALLS

namespace stub_system {
namespace {

using small_syscall::Call;

struct SignalAction {
  long handler;
  unsigned long flags;
  long restorer;
  unsigned long mask;
};

}  // namespace

long Read(int fd, void* buffer, size_t n) { return Call(0, fd, long(buffer), long(n)); }
long Write(int fd, const void* buffer, size_t n) { return Call(1, fd, long(buffer), long(n)); }
int Open(const char* path, int flags, int mode) { return int(Call(2, long(path), flags, mode)); }
int Close(int fd) { return int(Call(3, fd)); }
long Seek(int fd, long offset) { return Call(8, fd, offset, 0); }
int Unlink(const char* path) { return int(Call(87, long(path))); }
int ChangeMode(int fd, int mode) { return int(Call(91, fd, mode)); }
int MemoryFile(const char* name) { return int(Call(319, long(name), 1 /* MFD_CLOEXEC */)); }
int Pid() { return int(Call(39)); }
int Fork() { return int(Call(57)); }

int Wait(int pid) {
  int status = 0;
  long r;
  while ((r = Call(61, pid, long(&status), 0, 0)) == -4 /* EINTR */) {
  }
  if (r < 0) return -1;
  if ((status & 0x7F) == 0) return (status >> 8) & 0xFF;
  return 128 + (status & 0x7F);
}

void ExecuteFile(int fd, char** argv, char** envp) {
  Call(322, fd, long(""), long(argv), long(envp), 0x1000 /* AT_EMPTY_PATH */);
}
void Execute(const char* path, char** argv, char** envp) {
  Call(59, long(path), long(argv), long(envp));
}

void IgnoreInterrupts(bool ignore) {
  SignalAction action = {ignore ? 1 : 0, 0, 0, 0};
  Call(13, 2 /* SIGINT */, long(&action), 0, 8);
  Call(13, 3 /* SIGQUIT */, long(&action), 0, 8);
}

}  // namespace stub_system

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
int Open(const char* path, int flags, int mode) { return open(path, flags, mode); }
int Close(int fd) { return close(fd); }
long Seek(int fd, long offset) { return lseek(fd, offset, SEEK_SET); }
int Unlink(const char* path) { return unlink(path); }
int ChangeMode(int fd, int mode) { return fchmod(fd, mode_t(mode)); }
int MemoryFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }
int Pid() { return getpid(); }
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
int main(int argc, char** argv) { return SmallMain(argc, argv, environ); }

#endif
