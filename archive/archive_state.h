// The archive being viewed: its stream, name, positions and totals. One instance for the
// whole run; it always describes the archive read last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace kez {

struct ArchiveState {
  // Open for binary reading; kNoHandle while a new name is asked for.
  dos::Handle stream = dos::kNoHandle;
  // As normalised from the command line, or as typed in the read-new-archive dialog.
  std::string name;
  // From the directory entry; the 100 % mark of the reading progress.
  uint32_t length = 0;
  // Logical position of the next byte read through the buffered input.
  uint32_t read_position = 0;
  // Position of the main header: the length of any prefix.
  uint32_t start_offset = 0;
  uint16_t main_header_size = 0;
  uint32_t first_member_position = 0;
  uint32_t end_marker_position = 0;
  // The archive comment: file position and length including its NUL.
  uint32_t comment_position = 0;
  uint16_t comment_length = 0;
  // DOS form, from the main header; 0 before an archive is read.
  uint32_t date_time = 0;
  bool backup = false;        // main header flag 0x20
  bool multi_volume = false;  // main header flag 0x04
  // FileEntry records filled.
  uint16_t member_count = 0;
  uint32_t total_original = 0;
  uint32_t total_compressed = 0;
  // Errors are dialogs once the screen is up; before that they end the program.
  bool dialogs_active = false;
  // Every member's stored name, path and all, by archive order (FileEntry::index): member i's
  // runs from name_starts[i] to name_starts[i + 1] in stored_names. The panel of a wide
  // screen shows them whole, where the short name is cut at 12 characters.
  std::string stored_names;
  std::vector<uint32_t> name_starts;
};

// The stored name of the member with that archive-order index (empty when there is none).
std::string_view StoredName(uint16_t index);

extern ArchiveState g_archive;

}  // namespace kez
