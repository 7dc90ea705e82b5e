// A fresh host directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kez::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a name inside the directory.
  std::string Host(std::string_view name) const;
  // Writes a file (creating parent directories) and returns its host path.
  std::string Write(std::string_view name, std::span<const uint8_t> bytes) const;
  std::string Write(std::string_view name, std::string_view text) const;
  // Reads a file back; empty when it does not exist.
  std::vector<uint8_t> Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Names of everything below the directory, sorted, relative, "/" between components.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

}  // namespace kez::testing
