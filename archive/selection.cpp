/*
 * Marks the store's members whose short names fit a mask and keeps the caller's count and byte
 * total in step with the marks. RunSelectionByMask gets the mask from the user and passes it to
 * ApplySelectionMask, which adjusts the totals change by change, so they must agree with the marks
 * beforehand. CountSelection instead rebuilds both from the marks alone.
 */
#include "archive/selection.h"

#include <cstring>

#include "archive/file_store.h"
#include "archive/name_pattern.h"

namespace kez {

namespace {

// strnlen stops at the field's end, so a name that fills it without a NUL is still bounded. The
// view points into the record itself.
std::string_view ShortName(const FileEntry& e) {
  return std::string_view(e.short_name, strnlen(e.short_name, sizeof e.short_name));
}

}  // namespace

std::string_view MaskCommandTitle(MaskCommand command) {
  switch (command) {
    case MaskCommand::kSelect: return "Select";
    case MaskCommand::kUnselect: return "Unselect";
    default: return "Invert";
  }
}

std::string_view MaskCommandPrompt(MaskCommand command) {
  switch (command) {
    case MaskCommand::kSelect: return "Select the files";
    case MaskCommand::kUnselect: return "Unselect the files";
    default: return "Invert the files";
  }
}

MaskOutcome ApplySelectionMask(MaskCommand command, std::string_view mask, uint16_t count,
                               uint16_t* selection_count, uint32_t* selection_bytes) {
  MaskOutcome outcome;
  for (uint32_t i = 0; i < count; ++i) {
    FileEntry* e = RecordAddress(uint16_t(i));
    // Changes made before this point stay, and the totals already include them.
    if (e == nullptr) break;
    if (!NameMatch(mask, ShortName(*e))) continue;
    outcome.matched++;
    const bool was = e->selected != 0;
    const bool now = command == MaskCommand::kSelect ? true
                     : command == MaskCommand::kUnselect ? false
                                                         : !was;
    // Skipping here keeps a member from being counted twice: selecting three matches of which one
    // is marked gives matched 3, changed 2.
    if (now == was) continue;
    e->selected = now ? 1 : 0;
    outcome.changed++;
    if (now) {
      *selection_count = uint16_t(*selection_count + 1);
      *selection_bytes += e->original_size;
    } else {
      *selection_count = uint16_t(*selection_count - 1);
      *selection_bytes -= e->original_size;
    }
  }
  return outcome;
}

MaskOutcome RunSelectionByMask(MaskCommand command, std::string* mask, UserDialogs& dialogs,
                               uint16_t count, uint16_t* selection_count,
                               uint32_t* selection_bytes) {
  const std::string_view title = MaskCommandTitle(command);
  if (dialogs.LineEditor(5, title, {MaskCommandPrompt(command)}, kSelectionMaskWidth, mask,
                         false) != 0) {
    return {};
  }
  const MaskOutcome outcome =
      ApplySelectionMask(command, *mask, count, selection_count, selection_bytes);
  // Tests matched, not changed, so selecting files that are already selected brings up no box.
  if (outcome.matched == 0) {
    const std::string quoted = "\"" + *mask + "\"";
    dialogs.MessageBox(5, title, {"Could not find a match:", quoted}, {"  OK"}, 1, 1);
  }
  return outcome;
}

void CountSelection(uint16_t count, uint16_t* selection_count, uint32_t* selection_bytes) {
  *selection_count = 0;
  *selection_bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FileEntry* e = RecordAddress(uint16_t(i));
    if (e == nullptr) break;
    if (e->selected == 0) continue;
    *selection_count = uint16_t(*selection_count + 1);
    *selection_bytes += e->original_size;
  }
}

}  // namespace kez
