// Runs a built program in a directory, as a user at a shell would, and collects its exit
// code and output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kez::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The built program of that name in the bin folder that KEZ_BIN names.
inline std::string BuiltProgram(const std::string& name) {
  const char* bin = std::getenv("KEZ_BIN");
  return std::string(bin ? bin : "KEZ_BIN-not-set") + "/" + name;
}

// Runs program with args in directory; env adds or replaces environment variables; input
// is given on the standard input.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory,
                             const std::map<std::string, std::string>& env = {},
                             const std::string& input = "") {
  char out_name[] = "/tmp/kez-run-out-XXXXXX";
  char err_name[] = "/tmp/kez-run-err-XXXXXX";
  char in_name[] = "/tmp/kez-run-in-XXXXXX";
  int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name), in_fd = mkstemp(in_name);
  if (write(in_fd, input.data(), input.size()) != ssize_t(input.size())) return {};
  lseek(in_fd, 0, SEEK_SET);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (chdir(directory.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(out_fd);
  close(err_fd);
  close(in_fd);
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWhole(out_name);
  run.err = ReadWhole(err_name);
  unlink(out_name);
  unlink(err_name);
  unlink(in_name);
  return run;
}

}  // namespace kez::testing
