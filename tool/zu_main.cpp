// ZU: extracts, lists and tests KEZ archives like the self-extracting modules, and makes or
// removes self-extracting archives with the modules packed at the end of its own file.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/layout.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/standard_options.h"
#include "sfx/image_facts.h"
#include "sfx/module_console.h"
#include "sfx/module_run.h"
#include "sfx/small_crc.h"
#include "sfx/stub_handover.h"
#include "sfx_module_values.h"
#include "tool/sfx_commands.h"
#include "tool/zu_help.h"

namespace zu {
namespace {

using sfx::Print;

constexpr int kExitNotFound = 6;
// The archive's first header is looked for this far into the file.
constexpr uint32_t kHeaderSearchLength = 26624;

struct ZuOptions {
  uint16_t flags = 0;
  SfxCommand sfx;
  const char* password = "";
  const char* archive = nullptr;
  const char* destination = "";
  std::vector<char*> patterns;
};


// The routine file of -ss: a host path as it stands ("/home/ann/SETUP.SFX"), any other
// name as a DOS path ("H:\\SETUP.SFX", "SETUP.SFX") through the layer's drives.
const char* RoutinePath(const char* name) {
  static std::string host;
  if (name[0] == '/') return name;
  std::optional<std::string> mapped = paths::ToHost(name);
  host = mapped ? *mapped : name;
  return host.c_str();
}

// Returns false for a word that is no command or switch.
bool ParseArguments(int argc, char** argv, ZuOptions& o) {
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    size_t n = strlen(word);
    if ((word[0] == '/' || word[0] == '-') && !sfx::IsHostPath(word)) {
      char letter = char(toupper(static_cast<unsigned char>(word[1])));
      if (letter == 'S') {
        static const char kModules[] = "0WTPDS";
        const char* m =
            word[2] ? strchr(kModules, toupper(static_cast<unsigned char>(word[2]))) : nullptr;
        if (!m) return false;
        o.sfx.module = int(m - kModules);
        if (o.sfx.module == 5) o.sfx.routine = RoutinePath(word + 3);
        o.flags |= sfx::kFlagSfx;
        continue;
      }
      int flags = sfx::SwitchFlags(letter, sfx::kZu);
      if (flags < 0) return false;
      o.flags = uint16_t(o.flags | flags);
      if (letter == 'G') o.password = word + 2;
    } else if (!o.archive) {
      o.archive = word;
    } else if (n > 0 && (word[n - 1] == ':' || word[n - 1] == '\\' || word[n - 1] == '/')) {
      o.destination = word;
    } else {
      o.patterns.push_back(word);
    }
  }
  o.sfx.yes = o.flags & sfx::kFlagYes;
  return true;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The files an archive specification names: the name itself, with ".KEZ" when it has no
// extension, or every file of its directory that matches its wildcards (hidden files too).
std::vector<std::string> ArchiveNames(const char* spec) {
  std::string name = spec;
  size_t cut = name.find_last_of("/\\:");
  std::string dir = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  std::string part = name.substr(dir.size());
  // A folder written the DOS way ("C:\\ARC\\", "D:") goes through the layer's drives.
  if (dir.find_first_of("\\:") != std::string::npos && dir[0] != '/') {
    std::optional<std::string> host = paths::ToHost(dir);
    if (host) dir = *host + (host->back() == '/' ? "" : "/");
  }
  if (part.find('.') == std::string::npos) part += ".KEZ";
  if (!HasWildcard(part)) return {dir + part};
  std::vector<std::string> found;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!sfx::NameMatches(part.c_str(), e->d_name)) continue;
    struct stat st;
    std::string path = dir + e->d_name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

using kez::Get16;
using kez::Get32;

// The offset of the first header record in the file's first bytes, or -1.
long FindFirstHeader(int fd) {
  static uint8_t scan[kHeaderSearchLength + 2608];
  ssize_t n = pread(fd, scan, sizeof scan, 0);
  if (n <= 0) return -1;
  size_t length = size_t(n);
  for (size_t i = 0; i + 3 < length && i < kHeaderSearchLength; ++i) {
    if (scan[i] != kez::kHeaderIdLow || scan[i + 1] != kez::kHeaderIdHigh) continue;
    size_t size = Get16(&scan[i + 2]);
    if (size > kez::kMaxBasicHeaderSize || i + 8 + size > length) continue;
    if (~sfx::CrcUpdate(0xFFFFFFFF, &scan[i + 4], size) == Get32(&scan[i + 4 + size]))
      return long(i);
  }
  return -1;
}

const char* Heading(const ZuOptions& o) {
  if (o.flags & sfx::kFlagSfx) return o.sfx.module ? "Making SFX of: " : "Removing SFX from: ";
  if (o.flags & sfx::kFlagList) return "Listing of: ";
  if (o.flags & sfx::kFlagTest) return "Testing archive: ";
  return "Processing archive: ";
}

sfx::SfxRun g_run;

int RunOne(const ZuOptions& o, const OwnFile& own, const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    sfx::PrintError("Error: Archive not found ", name.c_str());
    return kExitNotFound;
  }
  long start = FindFirstHeader(fd);
  if (start < 0) {
    close(fd);
    sfx::PrintError("Error: Not an KEZ archive ", name.c_str());
    return kExitNotFound;
  }
  Print("\n");
  Print(Heading(o));
  sfx::PrintHostText(name.c_str());
  Print("\n");
  lseek(fd, start, SEEK_SET);
  sfx::SfxRun& run = g_run;
  run = sfx::SfxRun();
  run.flags = o.flags;
  run.password = o.password;
  run.destination = o.destination;
  run.patterns = const_cast<char**>(o.patterns.data());
  run.pattern_count = int(o.patterns.size());
  std::vector<char> matched(o.patterns.size());
  if (!matched.empty()) run.pattern_matched = matched.data();
  snprintf(run.volume, sizeof run.volume, "%s", name.c_str());
  sfx::InputStart(run.in, fd);
  int code = (o.flags & sfx::kFlagSfx) ? RunSfxCommand(o.sfx, own, run.in, name.c_str())
                                       : sfx::RunArchive(run);
  close(run.in.fd);
  return code;
}

int Main(int argc, char** argv) {
  // The layer's settings (drives, code page) and its signal cleanup of temporary files. The
  // words of the command line are taken as the host gives them: archive names are host
  // paths here, and a destination is turned into a DOS path by the writer.
  platform::InitHost(argc, argv);
  sfx::BuildCrcTable();
  OwnFile own;
  sfx::StubHandOver handed;
  if (sfx::TakeStubHandOver(&handed)) {
    own.fd = handed.fd;
    own.block_start = handed.archive_offset;
  }
  switch (platform::FindStandardOption(argc, argv)) {
    case platform::StandardOption::kHelp:
      ShowHelp(false);
      return 0;
    case platform::StandardOption::kVersion:
      return 0;  // the banner the stub printed names the program and its version
    case platform::StandardOption::kNone:
      break;
  }
  ZuOptions o;
  if (!ParseArguments(argc, argv, o) || !o.archive) {
    ShowHelp(true);
    return 0;
  }
  sfx::SfxRun patterns;
  patterns.patterns = o.patterns.data();
  patterns.pattern_count = int(o.patterns.size());
  if (int code = sfx::PreparePatterns(patterns)) return code;
  std::vector<std::string> names = ArchiveNames(o.archive);
  if (names.empty()) {
    sfx::PrintError("Error: Archive not found ", o.archive);
    return kExitNotFound;
  }
  // Files left as they were and names that matched nothing are reported at the end; any
  // other error ends the run at once.
  int reported = 0;
  for (const std::string& name : names) {
    int code = RunOne(o, own, name);
    if (code != 0 && code != sfx::kExitLeftAsItWas && code != sfx::kExitNothingMatched) return code;
    if (!reported) reported = code;
  }
  return reported;
}

}  // namespace
}  // namespace zu

int main(int argc, char** argv) {
  int code = zu::Main(argc, argv);
  if (!sfx::OutputWritten() && code == 0) {
    sfx::PrintError("I/O Error", nullptr);
    code = 8;
  }
  return code;
}
