// The file panel: one line per archive member, the header, the archive totals, the
// selection totals in the top line; the cursor, the first visible member, the selection
// and its totals, the line cache, and the moves the main loop and the mouse ask for. The
// panel's keys and mouse are in panel_input.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/file_store.h"
#include "archive/panel_texts.h"

namespace kez {

inline constexpr int kLineLength = 80;
inline constexpr int kCacheSlot = 81;
inline constexpr int kFirstMemberRow = 3;

struct PanelState {
  uint16_t first = 0;
  uint16_t cursor = 0;
  uint16_t selection_count = 0;
  uint32_t selection_bytes = 0;
  std::string title;
  ArchiveLines lines;
  // One 81-byte slot per member; a slot whose first byte is 0 is empty.
  std::vector<char> cache;  // empty without the line cache
  // The name column shows the whole stored path instead of the file name (Ctrl+N). On a
  // screen wider than 80 columns the name column has every extra column and shows the
  // stored name in full; on 80 columns it shows the short name as the 80-column line does.
  bool full_paths = false;
};

extern PanelState g_panel;

// Member rows on the screen (19 on 25 lines).
int PanelRows();
uint16_t MemberCount();

// The member line, exactly 80 characters (cut when a ratio of 10.000 or more widens it).
std::string FormatMemberLine(const FileEntry& entry);
bool MemberSelected(uint16_t index);

void DrawPanel(int first);
void DrawMemberLine(uint16_t index, int row, bool is_cursor);
void DrawSelectionTotals();
// Switches the name column between the file name and the stored path, and redraws.
void ToggleFullPaths();
// The selection line as it stands right after an archive was read.
void DrawFreshSelectionLine();
void MoveCursorToRow(int row);
// One member down or up, scrolling at the panel's edge; false when the cursor stood on the
// last or the first member already.
bool LineDown();
bool LineUp();
void RedrawCursorLine();
void ToggleAtCursor();
void PageUp();
void PageDown();
void GoFirst();
void GoLast();
void JumpToLetter(char letter);
// Sets or clears a member's mark and keeps the totals; returns true when it changed.
bool SetSelected(uint16_t index, bool selected);

// The whole screen: top line, selection totals, key bar and panel.
void RedrawScreen();

// After a sort the lines of the cache no longer belong to their slots.
void ClearLineCache();
// After reading: selection cleared, cursor and first on member 0, the cache allocated.
void ResetPanel(const ArchiveLines& lines, bool with_cache);

}  // namespace kez
