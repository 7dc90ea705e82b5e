#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace kez::testing {

namespace {

// An unlinked temporary file, open for reading and writing; -1 on failure.
int AnonymousFile() {
  char name[] = "/tmp/kez-run-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

std::string ReadFromStart(int fd) {
  std::string text;
  // The child wrote through a duplicate of this descriptor and so moved the shared offset to the
  // end.
  if (lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  return text;
}

// The character after the name is read only once the whole name has matched, so the index stays
// within the entry.
bool Unset(const char* entry, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
      return true;
  return false;
}

// The argument and environment vectors of a program to start: the current environment
// minus the names in unset, plus the "NAME=value" strings in add.
struct Command {
  Command(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& unset, const std::vector<std::string>& add) {
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e)
      if (!Unset(*e, unset)) env.push_back(*e);
    env.insert(env.end(), add.begin(), add.end());
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
};

// Starts the command in the directory; -1 when it cannot be started. posix_spawn has no
// portable action for the directory, so the parent's directory is changed around the spawn.
pid_t SpawnIn(const std::string& directory, const Command& command,
              const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes) {
  char old_directory[4096];
  const bool have_old = getcwd(old_directory, sizeof old_directory) != nullptr;
  pid_t pid = -1;
  const bool moved = chdir(directory.c_str()) == 0;
  const int spawned = moved ? posix_spawn(&pid, command.args[0].c_str(), actions, attributes,
                                          command.argv.data(), command.envp.data())
                            : -1;
  if (have_old && chdir(old_directory) != 0) std::abort();
  return spawned == 0 ? pid : -1;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, const std::vector<std::string>& unset,
                      const std::vector<std::string>& add, const std::string& input) {
  ProgramRun run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  // Standard error and input go through files, so that no pipe can fill up and stall.
  const int err_fd = AnonymousFile();
  // Standard input is never the caller's: a program that asks reads the input given, or
  // meets its end at once, as under a script with </dev/null.
  const int in_fd = AnonymousFile();
  if (in_fd >= 0 && (write(in_fd, input.data(), input.size()) != ssize_t(input.size()) ||
                     lseek(in_fd, 0, SEEK_SET) != 0))
    std::abort();

  Command command(program, arguments, unset, add);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  const pid_t pid = SpawnIn(directory, command, &actions, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (pid > 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, size_t(n));
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  close(pipe_fds[0]);
  if (err_fd >= 0) {
    run.err = ReadFromStart(err_fd);
    close(err_fd);
  }
  if (in_fd >= 0) close(in_fd);
  return run;
}

int SignalWhenReady(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, const std::vector<std::string>& add,
                    const std::function<bool(pid_t)>& ready, int number, bool group) {
  Command command(program, arguments, {}, add);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  const pid_t pid = SpawnIn(directory, command, &actions, &attributes);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pid <= 0) return -1;

  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool reached = false;
  while (!(reached = ready(pid))) {
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;  // ended before it was ready
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!reached) {
    kill(group ? -pid : pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  kill(group ? -pid : pid, number);
  waitpid(pid, &status, 0);
  if (group) kill(-pid, SIGKILL);  // whatever of the group outlived the program
  return status;
}

uint64_t BytesWritten(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/io";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char line[128];
  unsigned long long written = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "wchar: %llu", &written) == 1) break;
  std::fclose(f);
  return written;
}

std::string BuiltProgram(const std::string& name) {
  const char* bin = std::getenv("KEZ_BIN");
  // An empty KEZ_BIN counts as unset and falls back to the directory compiled in.
  return std::string(bin && *bin ? bin : KEZ_BIN_DIR) + "/" + name;
}

}  // namespace kez::testing
