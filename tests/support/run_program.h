// Runs a built program as a child process and collects what it printed and its exit code.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kez::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not end normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs the program at the host path with the arguments (without the program name), in the
// given working directory, with the current environment minus the variables named in
// unset and plus the "NAME=value" strings in add. The program reads input on its standard
// input, which is no terminal (empty input: as with </dev/null).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, const std::vector<std::string>& unset = {},
                      const std::vector<std::string>& add = {}, const std::string& input = "");

// Starts the program as RunProgram does (its output thrown away, no input), polls until
// ready(its process id) holds, then sends the signal and returns how the program ended as waitpid
// reports it. With group set the program leads a process group of its own and the signal goes to
// the whole group, as Ctrl-C on a terminal reaches a shell's job. -1 when ready() did not
// hold within ten seconds or the program ended first (it is killed then).
int SignalWhenReady(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, const std::vector<std::string>& add,
                    const std::function<bool(pid_t)>& ready, int number, bool group = false);

// Bytes the process has written so far by any means (files, pipes), 0 when unknown: a
// program whose output has no name yet shows its progress here.
uint64_t BytesWritten(pid_t pid);

// The host path of a built program: $KEZ_BIN/name (as CTest sets it), else the bin folder of the
// build.
std::string BuiltProgram(const std::string& name);

}  // namespace kez::testing
