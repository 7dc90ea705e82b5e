#include "outside/kez_archiver/safe_files.h"

#include <cstdio>
#include <random>

namespace kez::archiver {
namespace {

// A name beside final_path that nothing uses yet (not reserved: the exclusive create must
// still fail when it has appeared meanwhile).
std::string FreshName(const std::string& final_path, const char* extension) {
  static std::mt19937 random{std::random_device{}()};
  char name[16];
  std::snprintf(name, sizeof name, "~KEZ%04X.%s", unsigned(random() & 0xFFFF), extension);
  return DirectoryPart(final_path) + name;
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool PathExists(const std::string& path) {
  uint16_t attributes;
  return dos::GetFileAttributes(path, &attributes) == dos::kOk;
}

bool CreateTempBeside(const std::string& final_path, std::string* temp_path, dos::Handle* handle) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = FreshName(final_path, "TMP");
    dos::Error e = dos::CreateNewFile(candidate, 0, handle);
    if (e == dos::kOk) {
      *temp_path = candidate;
      return true;
    }
    if (e != dos::kFileExists && e != dos::kAccessDenied) return false;
  }
  return false;
}

bool ReplaceWithTemp(const std::string& temp_path, const std::string& final_path) {
  // One step of the host: there is no moment without either the old or the new file, so
  // that a signal or a crash in between loses neither.
  return dos::RenameReplacing(temp_path, final_path) == dos::kOk;
}

}  // namespace kez::archiver
