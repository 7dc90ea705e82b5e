/*
 * Computes the numbers and strings the file panel shows for an archive, from the arguments alone.
 * BuildArchiveLines combines the ratio and date functions into three strings; the title and the
 * cache size are worked out separately.
 */
#include "archive/panel_texts.h"

#include <cinttypes>
#include <cstdio>

#include "archive/archive_name.h"

namespace kez {

uint32_t CompressionRatio(uint32_t compressed, uint32_t original) {
  // Scaled by 1000 in three steps of ten without leaving 32 bits: the dividend grows while
  // it can, otherwise the divisor shrinks.
  constexpr int64_t kLargestTimesTen = 0x0CCCCCCC;
  constexpr int64_t kInt32Max = INT32_MAX;
  int64_t dividend = compressed;
  int64_t divisor = original;
  // 500 of 1000 becomes 500,000 / 1000 = 500. For 300,000,000 of 600,000,000 the divisor drops to
  // 600,000 instead, again giving 500.
  for (int i = 0; i < 3; ++i) {
    if (dividend > kLargestTimesTen) divisor /= 10;
    else dividend *= 10;
  }
  if (divisor != 0 && dividend + divisor / 2 > kInt32Max) {
    dividend /= 2;
    divisor /= 2;
  }
  // Also reached when the divisions above shrink a small original to 0.
  if (divisor == 0) return 0;
  return uint32_t((dividend + divisor / 2) / divisor);
}

std::string FormatRatio(uint32_t ratio) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%03u", unsigned(uint16_t(ratio / 1000)),
                unsigned(uint16_t(ratio % 1000)));
  return text;
}

// Reverses PackDosDateTime: 0x586F53CA gives 24-03-15 10:30:20.
std::string FormatDosDateTime(uint32_t t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u-%02u %02u:%02u:%02u",
                unsigned((1980 + (t >> 25)) % 100), unsigned((t >> 21) & 0x0F),
                unsigned((t >> 16) & 0x1F), unsigned((t >> 11) & 0x1F), unsigned((t >> 5) & 0x3F),
                unsigned((t & 0x1F) * 2));
  return text;
}

std::string BuildWindowTitle(std::string_view name) {
  std::string title = "KEZ View ";
  if (name.size() < 20) {
    title += name;
  } else {
    std::string_view path = name;
    // At least 20 characters are present here, so index 1 exists.
    if (name[1] == ':') {
      title += name.substr(0, 2);
      path.remove_prefix(2);
    }
    title += path.starts_with('\\') ? "\\...\\" : "...\\";
    title += name.substr(FileNamePartAt(name));
  }
  if (title.size() > 80) title.resize(80);
  return title;
}

size_t LineCacheSize(uint16_t member_count) {
  const size_t bytes = size_t(81) * member_count;
  // 808 members need 65,448 bytes and fit; 809 give 0.
  if (bytes + 1 > 65500) return 0;
  return (bytes + 1) & ~size_t(1);
}

ArchiveLines BuildArchiveLines(const ArchiveState& a) {
  char text[96];
  const std::string ratio = FormatRatio(CompressionRatio(a.total_compressed, a.total_original));
  // Both formats put 13 characters before the first size, so the columns stay aligned from 10,000
  // members on.
  std::snprintf(text, sizeof text,
                a.member_count < 10000 ? "%4u file(s) %10" PRIu32 " %10" PRIu32 " %s "
                                       : "%5u files  %10" PRIu32 " %10" PRIu32 " %s ",
                unsigned(a.member_count), a.total_original, a.total_compressed, ratio.c_str());
  ArchiveLines lines;
  lines.totals = text;
  lines.date_time = FormatDosDateTime(a.date_time);
  // The buffer can be reused because lines.totals holds its own copy.
  std::snprintf(text, sizeof text, "               %c    %c", a.backup ? '*' : ' ',
                a.multi_volume ? 'V' : ' ');
  lines.flags = text;
  return lines;
}

}  // namespace kez
