// Runs a program and reports the most memory it held: "peak_memory [-m MB] PROGRAM ARG..."
// prints "peak <kilobytes>" on standard error when the program has ended and ends with its
// exit code (128 + the signal when a signal ended it). -m limits the program's address space,
// so that one that would take far more fails soon instead of filling the machine.
//
// The tests measure through this small process because Linux carries a process's peak into
// its child across fork and exec: measured straight from a test, a program would seem to
// hold at least what the test itself held.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int first = 1;
  rlim_t limit = 0;
  if (argc > 2 && std::strcmp(argv[1], "-m") == 0) {
    limit = rlim_t(std::atol(argv[2])) << 20;
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: peak_memory [-m MB] PROGRAM ARG...\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    if (limit) {
      rlimit r{limit, limit};
      setrlimit(RLIMIT_AS, &r);
    }
    execv(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  std::fprintf(stderr, "peak %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
