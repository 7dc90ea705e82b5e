#include "outside/kez_archiver/input_files.h"

#include <sys/stat.h>

#include <cctype>
#include <unordered_map>

#include "outside/kez_archiver/safe_files.h"
#include "platform/console_text.h"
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
  std::vector<std::string>* left_out;
  std::string archive_host;  // the archive itself is never taken in
  int archive_matched = 0;   // how often a name or pattern took the archive itself

  // Adds the file; false when it is the archive itself, which is passed over as the user
  // meant it to be (it cannot hold itself).
  bool Add(const std::string& path, const std::string& stored, const dos::FindData& found) {
    if (auto host = paths::ToHost(path); host && *host == archive_host) {
      ++archive_matched;
      return false;
    }
    InputFile in;
    in.path = path;
    in.stored_name = stored;
    in.directory = (found.attributes & dos::kDirectory) != 0;
    in.date_time = found.date_time;
    in.attributes = found.attributes;
    in.size = in.directory ? 0 : found.size;
    in.full_size = in.directory ? 0 : found.full_size;
    inputs->push_back(std::move(in));
    return true;
  }

  // The names the search passed over because the code page has no form for them.
  void PassedOver(const std::string& directory, const dos::FindData& found) {
    const std::string where = console_text::Name(Join(directory, ""));
    for (const std::string& host : found.passed_over) {
      left_out->push_back(where + console_text::HostName(host) +
                          ": the name has no form in the code page, left out");
    }
  }

  // Files matching the pattern in directory (stored behind prefix); returns how many.
  int Files(const std::string& directory, const std::string& prefix, const std::string& pattern) {
    int count = 0;
    dos::FindData found;
    dos::Error e = dos::FindFirst(Join(directory, pattern), kFileSearch, &found);
    for (; e == dos::kOk; e = dos::FindNext(&found)) {
      if (found.attributes & (dos::kDirectory | dos::kVolumeLabel)) continue;
      if (Add(Join(directory, found.name), Join(prefix, found.name), found)) ++count;
    }
    PassedOver(directory, found);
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
    // Files were named by Files(); a directory without a name in the code page is named
    // here, with everything below it.
    for (const std::string& host : found.passed_over) {
      struct stat st;
      std::optional<std::string> where = paths::ToHost(Join(directory, "."));
      if (where && stat((*where + "/" + host).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        left_out->push_back(console_text::Name(Join(directory, "")) +
                            console_text::HostName(host) +
                            ": a directory whose name has no form in the code page, left out "
                            "with everything in it");
    }
    bool everything = pattern == "*.*" || pattern == "*";
    int count = 0;
    for (const dos::FindData& d : subdirectories) {
      std::string path = Join(directory, d.name);
      std::string stored = Join(prefix, d.name);
      size_t entry = inputs->size();
      if (!Add(path, stored, d)) continue;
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

// A word "!LIST" names a list file: one name or pattern a line (CR LF or LF line ends, as
// the viewer's list report writes them), each taken as if it stood on the command line.
bool ExpandLists(const std::vector<std::string>& words, std::vector<std::string>* out,
                 std::string* error) {
  for (const std::string& word : words) {
    if (word.size() < 2 || word[0] != '!') {
      out->push_back(word);
      continue;
    }
    const std::string list = word.substr(1);
    dos::Handle h = dos::kNoHandle;
    if (dos::OpenFile(list, dos::Access::kRead, &h) != dos::kOk) {
      *error = list + ": cannot open the list file";
      return false;
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    dos::Error e;
    while ((e = dos::ReadFile(h, buffer, sizeof buffer, &got)) == dos::kOk && got > 0)
      text.append(buffer, got);
    dos::CloseFile(h);
    if (e != dos::kOk) {
      *error = list + ": cannot read the list file";
      return false;
    }
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) out->push_back(line);
      start = end + 1;
    }
  }
  return true;
}

}  // namespace

std::string NamePart(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void DropReplacedInputs(std::vector<InputFile>* inputs) {
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < inputs->size(); ++i) last[NameKey((*inputs)[i].stored_name)] = i;
  size_t kept = 0;
  for (size_t i = 0; i < inputs->size(); ++i) {
    if (last[NameKey((*inputs)[i].stored_name)] != i) continue;
    if (kept != i) (*inputs)[kept] = std::move((*inputs)[i]);
    ++kept;
  }
  inputs->resize(kept);
}

bool GatherInputs(const Options& options, std::vector<InputFile>* inputs,
                  std::vector<std::string>* left_out, std::string* error) {
  Gatherer g{inputs, left_out, paths::ToHost(options.archive).value_or("")};
  std::vector<std::string> words;
  if (!ExpandLists(options.files, &words, error)) return false;
  for (const std::string& arg : words) {
    std::string directory = DirectoryPart(arg);
    std::string pattern = NamePart(arg);
    const size_t left_before = left_out->size();
    const int archive_before = g.archive_matched;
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
      if (!stored.empty() && g.Add(arg, stored, self)) ++count;
      count += g.Files(arg, stored, "*.*") + g.Below(arg, stored, "*.*");
    } else {
      if (pattern.empty()) pattern = "*.*";
      count = g.Files(directory, "", pattern);
      if (options.recurse) count += g.Below(directory, "", pattern);
    }
    if (count == 0 && left_out->size() == left_before && g.archive_matched == archive_before) {
      *error = arg + ": no such file";
      return false;
    }
  }
  return true;
}

}  // namespace kez::archiver
