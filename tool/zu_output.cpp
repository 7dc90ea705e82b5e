// ZU's member files, written through the layer's confined service: resolved beneath the
// destination without following a planted link, matched without regard to case, created
// under an exclusive temporary name and renamed into place when complete.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/confined_paths.h"
#include "platform/dos_files.h"
#include "platform/paths.h"
#include "sfx/dos_time.h"
#include "sfx/module_output.h"

namespace sfx {

// The destination stays open for the whole run, and the directory of the last member is
// remembered: members of one directory follow each other in an archive, and each of them
// would otherwise open the destination and walk and make its directories again.
// CreateOutput still resolves every name beneath the destination, link-safe, each time.
struct OutputState {
  confined::Destination destination;
  bool destination_open = false;
  std::string destination_for;  // the destination argument it was opened for
  std::string made;             // the directories the last member's resolving made
  confined::OutputFile file;
  bool file_open = false;
  std::string relative;
};

namespace {

OutputState g_state;

int FromConfined(confined::Result r) {
  switch (r) {
    case confined::kOk: return kOutputReady;
    case confined::kLinkInTheWay:
    case confined::kNameNotHostable: return kOutputUnsafe;
    case confined::kFileInTheWay:
    case confined::kDirectoryInTheWay: return kOutputInTheWay;
    default: return kOutputDirFailed;
  }
}

// The host entry for a DOS path, or nothing when it does not exist.
bool Lookup(const std::string& dos_path, struct stat* st) {
  std::optional<std::string> host = paths::ToHost(dos_path);
  return host && lstat(host->c_str(), st) == 0;
}

}  // namespace

int ResolveOutput(OutputTarget& target, const char* destination, const char* relative,
                  DirectoryQuestion ask, bool directory) {
  OutputState& s = g_state;
  target.state = &s;
  target.exists = false;
  bool dropped = false;
  s.relative = confined::RelativeName(relative, &dropped);
  // A name that would climb out or start at a root is refused, not cut into another name.
  if (dropped || s.relative.empty()) return kOutputUnsafe;
  if (!s.destination_open || s.destination_for != destination) {
    if (s.destination_open) confined::CloseDestination(&s.destination);
    s.destination_open = false;
    s.made.clear();
    std::string dos_destination = *destination ? paths::TranslateArgument(destination) : "";
    if (confined::OpenDestination(dos_destination, true, &s.destination) != confined::kOk)
      return kOutputDirFailed;
    s.destination_open = true;
    s.destination_for = destination;
  }
  const std::string& base = s.destination.dos_path;
  if (directory) s.relative += '\\';  // every component is a directory
  size_t last = s.relative.rfind('\\');
  if (last != std::string::npos) {
    for (size_t at = s.relative.find('\\'); ask && at != std::string::npos && at <= last;
         at = s.relative.find('\\', at + 1)) {
      struct stat st;
      if (Lookup(base + s.relative.substr(0, at), &st)) continue;
      std::string shown = std::string(destination) + s.relative.substr(0, at + 1);
      if (!ask(shown.c_str())) return kOutputDirRefused;
    }
    std::string directories = s.relative.substr(0, last);
    if (directory || directories != s.made) {
      s.made.clear();
      int made = FromConfined(confined::MakeDirectories(s.destination, directories));
      if (made != kOutputReady || directory) return made;
      s.made = std::move(directories);
    }
  }
  struct stat st;
  if (Lookup(base + s.relative, &st)) {
    if (S_ISDIR(st.st_mode)) return kOutputInTheWay;
    target.exists = true;
    target.existing_time = DosTime(st.st_mtime);
  }
  return kOutputReady;
}

bool CreateOutput(OutputTarget& target) {
  OutputState& s = *target.state;
  if (confined::CreateOutput(s.destination, s.relative, true, &s.file) != confined::kOk)
    return false;
  s.file_open = true;
  target.written = 0;
  return true;
}

bool WriteOutput(OutputTarget& target, const uint8_t* data, size_t n) {
  size_t written = 0;
  bool ok =
      dos::WriteFile(target.state->file.handle, data, n, &written) == dos::kOk && written == n;
  target.written += written;
  return ok;
}

bool CommitOutput(OutputTarget& target, uint32_t dos_time, uint16_t attributes) {
  OutputState& s = *target.state;
  s.file_open = false;
  return confined::CommitOutput(&s.file, dos_time, attributes) == confined::kOk;
}

void DiscardOutput(OutputTarget& target) {
  if (!target.state || !target.state->file_open) return;
  confined::AbandonOutput(&target.state->file);
  target.state->file_open = false;
}

// The destination is kept for the next member (the run's end closes it with the process).
void ReleaseTarget(OutputTarget&) {}

void DiscardAllOutputs() {
  if (!g_state.file_open) return;
  confined::AbandonOutput(&g_state.file);
  g_state.file_open = false;
}

}  // namespace sfx
