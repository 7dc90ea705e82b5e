#include "outside/kez_archiver/safe_files.h"

#include <cstdio>
#include <random>

namespace kez::archiver {
namespace {

// A name beside final_path that nothing uses yet (not reserved: create or rename onto it
// must still fail when it has appeared meanwhile).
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
  if (!PathExists(final_path)) return dos::RenameFile(temp_path, final_path) == dos::kOk;
  std::string aside;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) return false;
    aside = FreshName(final_path, "OLD");
    if (!PathExists(aside) && dos::RenameFile(final_path, aside) == dos::kOk) break;
  }
  if (dos::RenameFile(temp_path, final_path) != dos::kOk) {
    dos::RenameFile(aside, final_path);
    return false;
  }
  uint16_t attributes = 0;
  // A read-only old file may be replaced, as the user asked for it; its copy aside goes.
  if (dos::GetFileAttributes(aside, &attributes) == dos::kOk && (attributes & dos::kReadOnly))
    dos::SetFileAttributes(aside, attributes & ~dos::kReadOnly);
  dos::DeleteFile(aside);
  return true;
}

}  // namespace kez::archiver
