/*
 * Gives a test a private directory under the system's temporary path: the constructor creates it,
 * the destructor deletes it, and the calls in between resolve names against path_. Files are
 * opened in binary mode both ways, so the bytes written are the bytes read back.
 */
#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kez::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "kez-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the pattern must be writable; afterwards it
  // holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overloads report failures instead of throwing, which a destructor must not do.
  std::error_code ec;
  // Read-only files and folders must not keep the directory alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ScratchDir::Host(std::string_view name) const {
  return (fs::path(path_) / std::string(name)).string();
}

std::string ScratchDir::Write(std::string_view name, std::span<const uint8_t> bytes) const {
  const fs::path p = fs::path(path_) / std::string(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p.string();
}

std::string ScratchDir::Write(std::string_view name, std::string_view text) const {
  return Write(name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                              text.size()));
}

std::vector<uint8_t> ScratchDir::Read(std::string_view name) const {
  // A missing file leaves the stream failed, so the iterator starts at its end and the vector
  // stays empty.
  std::ifstream in(fs::path(path_) / std::string(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool ScratchDir::Exists(std::string_view name) const {
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(fs::path(path_) / std::string(name), ec));
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    names.push_back(fs::relative(it->path(), path_).generic_string());
  // Directory iteration has no specified order; sorting lets a test compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kez::testing
