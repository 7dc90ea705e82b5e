// l and v: the members of the archive and of the volumes that follow it, in three forms: the
// table for people, the stored names alone (/b), and v's fixed columns for programs that
// read the list (a file manager, a script).
#include <cstdio>
#include <string>
#include <vector>

#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/commands.h"
#include "outside/kez_archiver/member_names.h"
#include "platform/console_text.h"

namespace kez::archiver {
namespace {

// Unpacks the DOS form, date in the high word and time in the low, with seconds stored halved:
// 0x58A163C5 prints 2024-05-01 12:30:10.
void PrintDate(uint32_t dos) {
  std::printf("%04u-%02u-%02u %02u:%02u:%02u", 1980 + (dos >> 25), (dos >> 21) & 15,
              (dos >> 16) & 31, (dos >> 11) & 31, (dos >> 5) & 63, (dos & 31) * 2);
}

// A stored name as the host shows paths: "/" between its parts.
std::string SlashName(const std::string& stored) {
  std::string shown = console_text::Name(stored);
  for (char& c : shown)
    if (c == '\\') c = '/';
  return shown;
}

void PrintTableLine(const HeaderFields& f, const std::string& name) {
  unsigned ratio =
      f.original_size ? unsigned(uint64_t(f.compressed_size) * 1000 / f.original_size) : 0;
  std::printf("%10u %9u %u.%03u ", f.original_size, f.compressed_size, ratio / 1000, ratio % 1000);
  PrintDate(f.date_time);
  const char* type = FileTypeName(f.file_type);
  std::printf(" %6u %-6s %c%c%c%c  %08X %s\n", f.method, type ? type : "?",
              (f.flags & kFlagGarbled) ? 'G' : '-', (f.flags & kFlagExtFile) ? '<' : '-',
              (f.flags & kFlagVolume) ? '>' : '-', (f.flags & kFlagBackup) ? 'B' : '-',
              f.file_crc, console_text::Name(name).c_str());
}

// v: the columns the usage text and the man page document; a comment follows on lines that
// begin with four blanks, so that a reader tells them from member lines (which begin with a
// digit).
void PrintVerboseLine(const StoredHeader& m) {
  const HeaderFields& f = m.fields;
  PrintDate(f.date_time);
  static const char kTypes[] = "BT?DV";
  char attributes[5] = "---W";
  if (f.attributes & 0x20) attributes[0] = 'A';
  if (f.attributes & 0x04) attributes[1] = 'S';
  if (f.attributes & 0x02) attributes[2] = 'H';
  if (f.attributes & 0x01) attributes[3] = 'R';
  std::printf(" %c %s %10u %10u %u %08X %c%c%c %s\n",
              f.file_type < 5 ? kTypes[f.file_type] : '?', attributes, f.original_size,
              f.compressed_size, f.method % 10, f.file_crc, (f.flags & kFlagGarbled) ? 'G' : '-',
              (f.flags & kFlagExtFile) ? '<' : '-', (f.flags & kFlagVolume) ? '>' : '-',
              SlashName(m.name).c_str());
  if (m.comment.empty()) return;
  std::string text = console_text::Text(m.comment);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::printf("    %s\n", line.c_str());
    at = end + 1;
  }
}

}  // namespace

int ListCommand(const Options& options, ConsoleDialogs&) {
  Volume volume;
  std::string next = options.archive;
  uint64_t total_original = 0, total_packed = 0;
  unsigned count = 0;
  NamedMembers named(options.files);
  bool table = !options.bare && !options.verbose;
  while (!next.empty()) {
    std::string error;
    if (!OpenVolume(next, &volume, &error)) {
      Complain(error);
      return kExitError;
    }
    const StoredHeader& main = volume.archive.main;
    if (table) {
      std::printf("Archive %s%s\n", console_text::Name(volume.name).c_str(),
                  (main.fields.flags & kFlagVolume) ? " (volume of a set)" : "");
      if (!main.comment.empty()) std::printf("%s\n", console_text::Text(main.comment).c_str());
      std::printf(
          "  Original    Packed Ratio Date       Time     Method Type   Flags CRC-32   Name\n");
    }
    for (const StoredHeader& m : volume.archive.members) {
      if (!named.Select(m.name)) continue;
      const HeaderFields& f = m.fields;
      if (options.bare) {
        // A part continued from the last volume names the same member again.
        if (!(f.flags & kFlagExtFile)) std::printf("%s\n", SlashName(m.name).c_str());
      } else if (options.verbose) {
        PrintVerboseLine(m);
      } else {
        PrintTableLine(f, m.name);
      }
      total_original += f.original_size;
      total_packed += f.compressed_size;
      ++count;
    }
    next = FollowingVolume(volume);
    CloseVolume(&volume);
  }
  if (table) {
    std::printf("%10llu %9llu       %u member record(s)\n", (unsigned long long)total_original,
                (unsigned long long)total_packed, count);
    std::printf(
        "Flags: G garbled, < continued from the previous volume, > continues on the next\n");
  }
  const std::vector<std::string> unmatched = named.Unmatched();
  for (const std::string& name : unmatched) Complain(name + ": no such member");
  return unmatched.empty() ? kExitDone : kExitError;
}

}  // namespace kez::archiver
