#include "outside/kez_archiver/input_files.h"

#include "outside/kez_archiver/safe_files.h"
#include "platform/dos_files.h"
#include "platform/paths.h"

namespace kez::archiver {
namespace {

constexpr uint16_t kFileSearch = dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive;
constexpr uint16_t kDirectorySearch = kFileSearch | dos::kDirectory;

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// path + "\" + name, without doubling a separator after a drive or a root.
std::string Join(const std::string& path, const std::string& name) {
  if (path.empty()) return name;
  char last = path.back();
  return last == '\\' || last == '/' || last == ':' ? path + name : path + "\\" + name;
}

struct Gatherer {
  std::vector<InputFile>* inputs;
  std::string archive_host;  // the archive itself is never taken in

  void Add(const std::string& path, const std::string& stored, const dos::FindData& found) {
    if (auto host = paths::ToHost(path); host && *host == archive_host) return;
    InputFile in;
    in.path = path;
    in.stored_name = stored;
    in.directory = (found.attributes & dos::kDirectory) != 0;
    in.date_time = found.date_time;
    in.attributes = found.attributes;
    in.size = in.directory ? 0 : found.size;
    inputs->push_back(std::move(in));
  }

  // Files matching the pattern in directory (stored behind prefix); returns how many.
  int Files(const std::string& directory, const std::string& prefix, const std::string& pattern) {
    int count = 0;
    dos::FindData found;
    for (dos::Error e = dos::FindFirst(Join(directory, pattern), kFileSearch, &found);
         e == dos::kOk; e = dos::FindNext(&found)) {
      if (found.attributes & (dos::kDirectory | dos::kVolumeLabel)) continue;
      Add(Join(directory, found.name), Join(prefix, found.name), found);
      ++count;
    }
    return count;
  }

  // Every directory below directory: an entry for it, its files matching the pattern, and
  // so on down. A directory gets its entry when the pattern takes everything or something
  // below it matched. Returns the number of entries added.
  int Below(const std::string& directory, const std::string& prefix, const std::string& pattern) {
    std::vector<dos::FindData> subdirectories;
    dos::FindData found;
    for (dos::Error e = dos::FindFirst(Join(directory, "*.*"), kDirectorySearch, &found);
         e == dos::kOk; e = dos::FindNext(&found))
      if ((found.attributes & dos::kDirectory) && found.name != "." && found.name != "..")
        subdirectories.push_back(found);
    bool everything = pattern == "*.*" || pattern == "*";
    int count = 0;
    for (const dos::FindData& d : subdirectories) {
      std::string path = Join(directory, d.name);
      std::string stored = Join(prefix, d.name);
      size_t entry = inputs->size();
      Add(path, stored, d);
      int inside = Files(path, stored, pattern) + Below(path, stored, pattern);
      if (inside == 0 && !everything && inputs->size() > entry) {
        inputs->erase(inputs->begin() + long(entry));
        continue;
      }
      count += 1 + inside;
    }
    return count;
  }
};

}  // namespace

std::string NamePart(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool GatherInputs(const Options& options, std::vector<InputFile>* inputs, std::string* error) {
  Gatherer g{inputs, paths::ToHost(options.archive).value_or("")};
  for (const std::string& arg : options.files) {
    std::string directory = DirectoryPart(arg);
    std::string pattern = NamePart(arg);
    // A directory named without a wildcard: FindFirst finds the directory itself.
    dos::FindData self;
    bool is_directory = !HasWildcard(arg) && !pattern.empty() &&
                        dos::FindFirst(arg, kDirectorySearch, &self) == dos::kOk &&
                        (self.attributes & dos::kDirectory);
    int count = 0;
    if (is_directory) {
      if (!options.recurse) {
        *error = arg + " is a directory (add it with /r)";
        return false;
      }
      std::string stored = pattern == "." || pattern == ".." ? std::string() : pattern;
      if (!stored.empty()) g.Add(arg, stored, self), ++count;
      count += g.Files(arg, stored, "*.*") + g.Below(arg, stored, "*.*");
    } else {
      if (pattern.empty()) pattern = "*.*";
      count = g.Files(directory, "", pattern);
      if (options.recurse) count += g.Below(directory, "", pattern);
    }
    if (count == 0) {
      *error = arg + ": no such file";
      return false;
    }
  }
  return true;
}

}  // namespace kez::archiver
