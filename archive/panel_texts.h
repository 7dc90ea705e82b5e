// Texts of the file panel that archive access prepares when it has read an archive: the
// window title, the archive lines under the member list, the compression ratio and date
// format shared with the member lines, and the size rule of the line cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_state.h"

namespace kez {

// compressed * 1000 / original, rounded, as the panel shows it ("%u.%03u" of r / 1000 and
// r % 1000); 0 when original is 0.
uint32_t CompressionRatio(uint32_t compressed, uint32_t original);
// "%u.%03u" of a ratio.
std::string FormatRatio(uint32_t ratio);
// "%02u-%02u-%02u %02u:%02u:%02u": year modulo 100, month, day, hour, minute, seconds.
std::string FormatDosDateTime(uint32_t dos_date_time);

// "KEZ View " and the archive name, the name shortened to drive, "\...\" and file name
// when it has 20 characters or more; at most 80 characters.
std::string BuildWindowTitle(std::string_view archive_name);

// Bytes of the panel's line cache for this many members (81 per member, rounded up to an
// even size), or 0 when the cache would not fit in one 65,500-byte block.
size_t LineCacheSize(uint16_t member_count);

// The three strings of the panel's archive lines.
struct ArchiveLines {
  std::string totals;     // count, total original and compressed size, ratio
  std::string date_time;  // the archive's date and time
  std::string flags;      // "*" backup, "V" multi-volume
};
ArchiveLines BuildArchiveLines(const ArchiveState& archive);

}  // namespace kez
