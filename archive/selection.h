// Selecting members by a mask: Select, Unselect and Invert (Gray +, Gray -, Gray *) of the
// main loop. The marks are the Selected bytes of the store's records; the running totals
// (count and original bytes of the selected members) belong to the panel and are passed in.
//
// How the viewer uses it: keep one mask for the run (kInitialSelectionMask at start), and
// on Gray + call RunSelectionByMask(MaskCommand::kSelect, &mask, dialogs, count, &totals
// fields); then DrawPanel and DrawSelectionTotals, whatever it returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/user_dialogs.h"

namespace kez {

enum class MaskCommand : uint8_t { kSelect, kUnselect, kInvert };

inline constexpr std::string_view kInitialSelectionMask = "*.*";
inline constexpr int kSelectionMaskWidth = 12;

// "Select", "Unselect", "Invert": the title of the command's editor and of its box.
std::string_view MaskCommandTitle(MaskCommand command);
// "Select the files", "Unselect the files", "Invert the files".
std::string_view MaskCommandPrompt(MaskCommand command);

struct MaskOutcome {
  uint16_t matched = 0;  // members whose short name matches the mask
  uint16_t changed = 0;  // of them, those whose Selected byte changed
};

// For members 0 to count - 1 whose short name matches the mask (the 8.3 name match): Select
// sets Selected, Unselect clears it, Invert flips it. Each change adds or takes away one
// member and its original size in *selection_count and *selection_bytes.
MaskOutcome ApplySelectionMask(MaskCommand command, std::string_view mask, uint16_t count,
                               uint16_t* selection_count, uint32_t* selection_bytes);

// The whole command: the editor at row 5 on *mask (12 wide; Esc changes nothing and keeps
// what was typed), the marks changed as above, and when no member matched, the box
// "Could not find a match:" with the mask in double quotes. Returns what was done (nothing
// after Esc). The caller redraws the panel and the selection totals afterwards.
MaskOutcome RunSelectionByMask(MaskCommand command, std::string* mask, UserDialogs& dialogs,
                               uint16_t count, uint16_t* selection_count,
                               uint32_t* selection_bytes);

// Counts the selected members among 0 to count - 1 and their original bytes, as after the
// marks were copied back from an operation.
void CountSelection(uint16_t count, uint16_t* selection_count, uint32_t* selection_bytes);

}  // namespace kez
