/*
 * Prints a table of the header records of an archive and of the volumes that follow it, without
 * decoding any data. Each pass opens a volume, prints its rows, adds to the running totals and
 * asks for the next name before closing. A volume that can't be opened ends the listing with an
 * error and no totals line.
 */
#include <cstdio>

#include "archive/format.h"
#include "outside/kez_archiver/archive_scan.h"
#include "outside/kez_archiver/commands.h"
#include "platform/console_text.h"

namespace kez::archiver {
namespace {

// Unpacks the DOS form, date in the high word and time in the low, with seconds stored halved:
// 0x58A163C5 prints 2024-05-01 12:30:10.
void PrintDate(uint32_t dos) {
  std::printf("%04u-%02u-%02u %02u:%02u:%02u", 1980 + (dos >> 25), (dos >> 21) & 15,
              (dos >> 16) & 31, (dos >> 11) & 31, (dos >> 5) & 63, (dos & 31) * 2);
}

}  // namespace

int ListCommand(const Options& options, ConsoleDialogs&) {
  Volume volume;
  std::string next = options.archive;
  uint64_t total_original = 0, total_packed = 0;
  unsigned count = 0;
  while (!next.empty()) {
    std::string error;
    if (!OpenVolume(next, &volume, &error)) {
      Complain(error);
      return kExitError;
    }
    const StoredHeader& main = volume.archive.main;
    std::printf("Archive %s%s\n", console_text::Name(volume.name).c_str(),
                (main.fields.flags & kFlagVolume) ? " (volume of a set)" : "");
    if (!main.comment.empty()) std::printf("%s\n", console_text::Text(main.comment).c_str());
    std::printf(
        "  Original    Packed Ratio Date       Time     Method Type   Flags CRC-32   Name\n");
    for (const StoredHeader& m : volume.archive.members) {
      const HeaderFields& f = m.fields;
      // Thousandths, rounded down: 500 bytes from 2000 give 250, printed as 0.250. The product
      // needs 64 bits, as a packed size above 4294967 would overflow 32; an empty member shows
      // 0.000.
      unsigned ratio =
          f.original_size ? unsigned(uint64_t(f.compressed_size) * 1000 / f.original_size) : 0;
      std::printf("%10u %9u %u.%03u ", f.original_size, f.compressed_size, ratio / 1000,
                  ratio % 1000);
      PrintDate(f.date_time);
      const char* type = FileTypeName(f.file_type);
      std::printf(" %6u %-6s %c%c%c%c  %08X %s\n", f.method, type ? type : "?",
                  (f.flags & kFlagGarbled) ? 'G' : '-', (f.flags & kFlagExtFile) ? '<' : '-',
                  (f.flags & kFlagVolume) ? '>' : '-', (f.flags & kFlagBackup) ? 'B' : '-',
                  f.file_crc, console_text::Name(m.name).c_str());
      total_original += f.original_size;
      total_packed += f.compressed_size;
      // Counts records, so a member split over three volumes adds three.
      ++count;
    }
    next = FollowingVolume(volume);
    CloseVolume(&volume);
  }
  std::printf("%10llu %9llu       %u member record(s)\n", (unsigned long long)total_original,
              (unsigned long long)total_packed, count);
  std::printf("Flags: G garbled, < continued from the previous volume, > continues on the next\n");
  return kExitDone;
}

}  // namespace kez::archiver
