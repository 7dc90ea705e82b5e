/*
 * Turns a typed name into the one to open, by text rules alone or, in ArchiveNameToOpen, after a
 * look at the disk.
 */
#include "archive/archive_name.h"

#include "platform/dos_files.h"

namespace kez {

size_t FileNamePartAt(std::string_view path) {
  const size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string NormaliseArchiveName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (!out.empty() && out.back() == '.') {
    out.pop_back();
  } else if (out.find('.', FileNamePartAt(out)) == std::string::npos) {
    out += ".KEZ";
  }
  return out;
}

std::string ArchiveNameToOpen(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (!upper.empty() && upper.back() != '.' &&
      upper.find('.', FileNamePartAt(upper)) == std::string::npos) {
    uint16_t attributes = 0;
    // A directory or volume label of that name does not count as the file.
    if (dos::GetFileAttributes(upper, &attributes) == dos::kOk &&
        !(attributes & (dos::kDirectory | dos::kVolumeLabel)))
      return upper;
  }
  return NormaliseArchiveName(name);
}

}  // namespace kez
