// Which file-manager shell started the viewer, found by walking DOS's memory control
// blocks for the programs loaded before it, and where that shell's program lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kez {

enum HostKind : uint16_t {
  kNoShell = 0,
  kNortonCommander3 = 3,
  kNortonCommander4 = 4,
  kVolkovCommander4 = 132,  // apart from every Norton Commander version
};

inline constexpr size_t kMaxShellPathLength = 81;

struct HostShell {
  uint16_t kind = kNoShell;
  // The shell's program as DOS recorded it when the shell was started; empty without one.
  std::string program_path;
  // Just behind the last "\" or ":" of the path: where the shell's own programs and
  // configuration files are named.
  size_t directory_end = 0;
};

extern HostShell g_host_shell;

// Walks the memory control block chain; the last matching program in the chain (the one
// loaded most recently) wins.
HostShell DetectHostShell();

// The shell's version for "Running under ...": 3 or 4.
unsigned ShellVersion(uint16_t kind);

}  // namespace kez
