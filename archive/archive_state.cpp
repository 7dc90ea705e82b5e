/*
 * Holds the single archive state and cuts member names out of its joined name string.
 */
#include "archive/archive_state.h"

namespace kez {

ArchiveState g_archive;

std::string_view StoredName(uint16_t index) {
  const ArchiveState& a = g_archive;
  // Member i also needs entry i + 1, its end.
  if (size_t(index) + 1 >= a.name_starts.size()) return {};
  return std::string_view(a.stored_names)
      .substr(a.name_starts[index], a.name_starts[index + 1] - a.name_starts[index]);
}

}  // namespace kez
