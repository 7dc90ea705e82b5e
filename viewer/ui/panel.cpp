#include "viewer/ui/panel.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "archive/archive_state.h"
#include "platform/ascii_case.h"
#include "viewer/screen/screen.h"
#include "viewer/ui/panel_input.h"

namespace kez {

PanelState g_panel;

namespace {

// The member line's columns, as file-manager panels keep theirs: each column's header cell
// (its title placed in the column's width), its width and its format. One blank stands
// before each column after the first (the one before "Original" holds the hidden mark); a
// wide screen gives its extra columns to the name, and the others move along.
struct PanelColumn {
  std::string_view header;
  int width;
  std::string_view format;
};

enum ColumnIndex {
  kNameColumn, kOriginalColumn, kCompressedColumn, kRatioColumn, kDateTimeColumn, kCrcColumn,
  kAttributesColumn, kFlagsColumn, kColumnCount
};

constexpr PanelColumn kColumns[kColumnCount] = {
    {"  Filename  ", 12, "%-12s"},
    {" Original ", 10, "%10" PRIu32},
    {"Compressed", 10, "%10" PRIu32},
    {"Ratio", 5, "%u.%03u"},
    {"DateTime modified", 17, "%s"},
    {"CRC-32  ", 8, "%08" PRIX32},
    {"Attr", 4, "%4s"},
    {"BTPMGVX", 7, "%c%c%c%u%c%c%c"},
};

// Where a column starts on an 80-column line.
constexpr int ColumnStart(int column) {
  int start = 0;
  for (int k = 0; k < column; ++k) start += kColumns[k].width + 1;
  return start;
}

constexpr bool HeadersFit() {
  for (const PanelColumn& c : kColumns)
    if (int(c.header.size()) != c.width) return false;
  return true;
}
static_assert(HeadersFit());
static_assert(ColumnStart(kFlagsColumn) + kColumns[kFlagsColumn].width == kLineLength);

// The line's format: the columns' formats with a blank between them.
constexpr size_t LineFormatSize() {
  size_t size = kColumnCount;  // the blanks and the closing NUL
  for (const PanelColumn& c : kColumns) size += c.format.size();
  return size;
}

constexpr std::array<char, LineFormatSize()> kLineFormat = [] {
  std::array<char, LineFormatSize()> format{};
  size_t at = 0;
  for (int k = 0; k < kColumnCount; ++k) {
    if (k > 0) format[at++] = ' ';
    for (char c : kColumns[k].format) format[at++] = c;
  }
  return format;
}();

constexpr int kMarkColumn = kColumns[kNameColumn].width;  // the name's width on 80 columns
constexpr uint8_t kHiddenMark = 0xB0;           // light shade
constexpr uint8_t kLaptopHiddenSelected = 0xDB;  // full block
constexpr uint8_t kLaptopSelected = 0xDE;        // right half block
constexpr uint8_t kSeparator = 0xC4;
constexpr uint16_t kHiddenOrSystem = 0x06;
// A name longer than its column is cut with a mark where text is missing: the end of a
// file name, the start of a path (its file name then stays in view).
constexpr char kCutEnd = char(0xAF);    // »
constexpr char kCutStart = char(0xAE);  // «

// The columns a wide screen has beyond 80: all of them go to the name column, and the
// columns right of it move along.
int Extra() { return std::max(0, ScreenColumns() - kLineLength); }
int NameWidth() { return kMarkColumn + Extra(); }

// The 80-column line (the short name, from the cache): 80 columns showing names.
bool ClassicLine() { return Extra() == 0 && !g_panel.full_paths; }

// The name column of a wide screen (or of full paths): the file-name part of the stored
// name in full, or the whole stored path.
std::string NameColumn(const FileEntry& e) {
  const int width = NameWidth();
  std::string name(StoredName(e.index));
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!g_panel.full_paths) {
    const size_t at = name.find_last_of("\\:");
    if (at != std::string::npos) name.erase(0, at + 1);
  }
  if (name.empty()) name.assign(e.short_name, strnlen(e.short_name, kShortNameLength));
  if (int(name.size()) > width) {
    name = g_panel.full_paths ? kCutStart + name.substr(name.size() - size_t(width - 1))
                              : name.substr(0, size_t(width - 1)) + kCutEnd;
  }
  name.resize(size_t(width), ' ');
  return name;
}

// The line of a wide screen: the name column, then the 80-column line from its mark column on.
std::string WideMemberLine(const FileEntry& e) {
  std::string line = NameColumn(e) + FormatMemberLine(e).substr(kMarkColumn);
  if (e.attributes & kHiddenOrSystem) line[0] = char(line[0] & ~0x20);
  return line;
}

// Gives a copy, all zero when the index has no record, so drawing needs no null check.
FileEntry Entry(uint16_t index) {
  FileEntry copy;
  const FileEntry* e = RecordAddress(index);
  if (e) std::memcpy(&copy, e, sizeof copy);
  else std::memset(&copy, 0, sizeof copy);
  return copy;
}

// The line of a member from the cache, formatted into its slot first when the slot is
// empty; without a cache into one shared buffer.
const char* LineOf(uint16_t index, const FileEntry& entry) {
  static char shared[kCacheSlot];
  char* slot = shared;
  if (size_t(index + 1) * kCacheSlot <= g_panel.cache.size()) {
    slot = g_panel.cache.data() + size_t(index) * kCacheSlot;
    if (slot[0] != 0) return slot;
  }
  const std::string line = FormatMemberLine(entry);
  std::memcpy(slot, line.data(), kLineLength);
  slot[kLineLength] = 0;
  return slot;
}

// Must run once per real change of a mark; SetSelected sees to that by comparing first.
void ChangeSelection(const FileEntry& entry, bool selected) {
  if (selected) {
    ++g_panel.selection_count;
    g_panel.selection_bytes += entry.original_size;
  } else {
    --g_panel.selection_count;
    g_panel.selection_bytes -= entry.original_size;
  }
}

int RowOf(uint16_t index) { return kFirstMemberRow + int(index) - int(g_panel.first); }

bool CursorOnLastRow() { return g_panel.cursor == g_panel.first + PanelRows() - 1; }

// Moves the cursor one member down or up, scrolling by one at the panel's edge; false
// when it stands on the last or the first member already.
bool StepDown() {
  PanelState& p = g_panel;
  if (p.cursor + 1 >= MemberCount()) return false;
  if (CursorOnLastRow()) {
    // The cursor moves before the drawing because DrawPanel highlights whatever member p.cursor
    // names.
    ++p.cursor;
    DrawPanel(p.first + 1);
  } else {
    DrawMemberLine(p.cursor, RowOf(p.cursor), false);
    ++p.cursor;
    RedrawCursorLine();
  }
  return true;
}

bool StepUp() {
  PanelState& p = g_panel;
  if (p.cursor == 0) return false;
  if (p.cursor == p.first) {
    --p.cursor;
    DrawPanel(p.first - 1);
  } else {
    DrawMemberLine(p.cursor, RowOf(p.cursor), false);
    --p.cursor;
    RedrawCursorLine();
  }
  return true;
}

bool StartsWith(uint16_t index, char letter) {
  const FileEntry* e = RecordAddress(index);
  return e && ascii::Upper(e->short_name[0]) == letter;
}

}  // namespace

// Six rows hold no members: the top line, the header and a blank row above them, and the
// separator, the archive totals and the key bar below.
int PanelRows() { return g_screen.last_row - 5; }
uint16_t MemberCount() { return g_archive.member_count; }

std::string FormatMemberLine(const FileEntry& e) {
  static constexpr char kTypes[] = "BT?DV";
  char name[kShortNameLength + 1];
  std::memcpy(name, e.short_name, kShortNameLength);
  name[kShortNameLength] = 0;
  const uint32_t ratio = CompressionRatio(e.compressed_size, e.original_size);
  const char attributes[5] = {(e.attributes & 0x20) ? 'A' : '-', (e.attributes & 0x04) ? 'S' : '-',
                              (e.attributes & 0x02) ? 'H' : '-', (e.attributes & 0x01) ? 'R' : 'W',
                              0};
  char text[160];
  std::snprintf(
      text, sizeof text, kLineFormat.data(), name, e.original_size, e.compressed_size,
      unsigned(uint16_t(ratio / 1000)), unsigned(uint16_t(ratio % 1000)),
      FormatDosDateTime(e.date_time).c_str(), e.file_crc, attributes, (e.flags & 0x20) ? '*' : ' ',
      kTypes[e.file_type % 5], e.file_spec_position > 0 ? '+' : ' ', unsigned(e.method % 5),
      (e.flags & 0x01) ? 'G' : ' ', (e.flags & 0x04) ? 'V' : ' ', (e.flags & 0x08) ? 'X' : ' ');
  std::string line(text);
  line.resize(kLineLength, ' ');
  if (e.attributes & kHiddenOrSystem) {
    line[0] = char(line[0] & ~0x20);
    line[kMarkColumn] = char(kHiddenMark);
  }
  return line;
}

bool MemberSelected(uint16_t index) {
  const FileEntry* e = RecordAddress(index);
  return e && e->selected != 0;
}

bool SetSelected(uint16_t index, bool selected) {
  FileEntry* e = RecordAddress(index);
  // Setting a mark that already stands changes nothing, so dragging over a member twice counts it
  // once.
  if (!e || (e->selected != 0) == selected) return false;
  e->selected = selected ? 1 : 0;
  ChangeSelection(*e, selected);
  return true;
}

void DrawMemberLine(uint16_t index, int row, bool is_cursor) {
  WholeWidth whole;
  const FileEntry entry = Entry(index);
  const bool selected = entry.selected != 0;
  const uint8_t role = selected ? (is_cursor ? kRoleLineSelectedAtCursor : kRoleLineSelected)
                                : (is_cursor ? kRoleLineAtCursor : kRoleLine);
  const uint8_t attribute = Attr(role);
  if (ClassicLine()) {
    const char* line = LineOf(index, entry);
    PutText(attribute, 0, row, std::string_view(line, kLineLength), kLineLength);
  } else {
    PutText(attribute, 0, row, WideMemberLine(entry), ScreenColumns());
  }
  if (g_screen.scheme == kLaptop && selected)
    PutChar(attribute, NameWidth(), row,
            (entry.attributes & kHiddenOrSystem) ? kLaptopHiddenSelected : kLaptopSelected);
}

void DrawPanel(int first) {
  WholeWidth whole;
  PanelState& p = g_panel;
  const int count = MemberCount();
  const int rows = PanelRows();
  // The cursor stays on the panel, also when a smaller terminal took rows away.
  if (p.cursor >= first + rows) first = p.cursor - rows + 1;
  if (p.cursor < first) first = p.cursor;
  first = std::clamp(first, 0, std::max(0, count - rows));
  p.first = uint16_t(first);
  const uint8_t frame = Attr(kRolePanelFrame);
  const uint8_t background = Attr(kRolePanelBackground);
  const int extra = Extra(), width = ScreenColumns();
  std::string header(kColumns[kNameColumn].header);
  header.append(size_t(extra), ' ');
  for (int k = kNameColumn + 1; k < kColumnCount; ++k) {
    header += ' ';
    header += kColumns[k].header;
  }
  PutText(frame, 0, 1, header, width);
  PutText(background, 0, 2, "", width);
  for (int i = 0; i < rows; ++i) {
    const int index = first + i;
    if (index < count) DrawMemberLine(uint16_t(index), kFirstMemberRow + i, index == p.cursor);
    else PutText(background, 0, kFirstMemberRow + i, "", width);
  }
  std::string separator(size_t(width), static_cast<char>(kSeparator));
  for (int k = kNameColumn + 1; k < kColumnCount; ++k)
    separator[size_t(ColumnStart(k) - 1 + extra)] = ' ';
  PutText(frame, 0, rows + 3, separator, width);
  // The totals' figures stand under their columns: the name column's part takes the extra.
  std::string totals = p.lines.totals.substr(0, kMarkColumn);
  totals.resize(size_t(NameWidth()), ' ');
  if (p.lines.totals.size() > size_t(kMarkColumn)) totals += p.lines.totals.substr(kMarkColumn);
  // The date of the newest member stands under its column, the flags right of it.
  const int date_start = ColumnStart(kDateTimeColumn) + extra;
  const int date_end = date_start + kColumns[kDateTimeColumn].width;
  PutText(frame, 0, rows + 4, totals, date_start);
  PutText(frame, date_start, rows + 4, p.lines.date_time, kColumns[kDateTimeColumn].width);
  PutText(frame, date_end, rows + 4, p.lines.flags, width - date_end);
  const int shown = first + rows;
  const unsigned percent = count < shown ? 100u : unsigned(uint32_t(shown) * 100 / uint32_t(count));
  char text[8];
  std::snprintf(text, sizeof text, "%3u%%", percent);
  PutText(Attr(kRoleTopLine), 75 + extra, 0, text, 4);
}

// The top line's fields keep their places from the right edge on a wide screen.
void DrawSelectionTotals() {
  WholeWidth whole;
  char text[40];
  std::snprintf(text, sizeof text, "%10" PRIu32 " B in %5u files", g_panel.selection_bytes,
                unsigned(g_panel.selection_count));
  PutText(Attr(kRoleTopLine), 47 + Extra(), 0, text, 27);
}

void DrawFreshSelectionLine() {
  WholeWidth whole;
  PutText(Attr(kRoleTopLine), 38 + Extra(), 0, "Selected", 8);
  PutText(Attr(kRoleTopLine), 56 + Extra(), 0, "0 B in     0 files", 18);
}

void ToggleFullPaths() {
  g_panel.full_paths = !g_panel.full_paths;
  DrawPanel(g_panel.first);
}

void RedrawScreen() {
  WholeWidth whole;
  DrawTopLine(g_panel.title);
  PutText(Attr(kRoleTopLine), 38 + Extra(), 0, "Selected", 8);
  DrawSelectionTotals();
  DrawKeyBar();
  DrawPanel(g_panel.first);
}

void MoveCursorToRow(int row) {
  PanelState& p = g_panel;
  const int index = p.first + row - kFirstMemberRow;
  if (index < 0 || index >= MemberCount()) return;
  if (p.cursor >= p.first && p.cursor < p.first + PanelRows())
    DrawMemberLine(p.cursor, RowOf(p.cursor), false);
  p.cursor = uint16_t(index);
  RedrawCursorLine();
}

void RedrawCursorLine() { DrawMemberLine(g_panel.cursor, RowOf(g_panel.cursor), true); }

bool LineDown() { return StepDown(); }
bool LineUp() { return StepUp(); }

void ToggleAtCursor() {
  PanelState& p = g_panel;
  if (MemberCount() == 0) return;
  SetSelected(p.cursor, !MemberSelected(p.cursor));
  // Moving down repaints the marked line on the way; on the last member there is no move, so it is
  // repainted in place.
  if (p.cursor + 1 >= MemberCount()) RedrawCursorLine();
  else LineDown();
}

void PageUp() {
  PanelState& p = g_panel;
  const int count = MemberCount(), rows = PanelRows();
  if (count <= rows) {
    MoveCursorToRow(kFirstMemberRow);
  } else if (p.first > rows - 1) {
    p.cursor = p.first;
    DrawPanel(p.first - (rows - 1));
  } else if (p.first == 0) {
    MoveCursorToRow(kFirstMemberRow);
  } else {
    if (p.cursor >= rows - 1) p.cursor = uint16_t(rows - 1);
    DrawPanel(0);
  }
}

void PageDown() {
  PanelState& p = g_panel;
  const int count = MemberCount(), rows = PanelRows();
  if (count <= rows) {
    MoveCursorToRow(count + 2);
    return;
  }
  const int m = count - rows;
  if (p.first == m) {
    MoveCursorToRow(rows + 2);
  } else if (count >= 2 * rows - 1 && p.first < m - rows + 1) {
    p.cursor = uint16_t(p.first + rows - 1);
    DrawPanel(p.cursor);
  } else {
    if (p.cursor < m) p.cursor = uint16_t(m);
    DrawPanel(m);
  }
}

void GoFirst() {
  g_panel.cursor = 0;
  DrawPanel(0);
}

void GoLast() {
  const int count = MemberCount(), rows = PanelRows();
  if (count == 0) return;
  g_panel.cursor = uint16_t(count - 1);
  DrawPanel(count < rows ? 0 : count - rows);
}

void JumpToLetter(char letter) {
  PanelState& p = g_panel;
  const int count = MemberCount(), rows = PanelRows();
  letter = ascii::Upper(letter);
  int found = -1;
  for (int i = p.cursor + 1; i < count && found < 0; ++i)
    if (StartsWith(uint16_t(i), letter)) found = i;
  for (int i = 0; i < p.cursor && found < 0; ++i)
    if (StartsWith(uint16_t(i), letter)) found = i;
  if (found < 0) return;
  if (found >= p.first && found < p.first + rows) {
    MoveCursorToRow(found - p.first + kFirstMemberRow);
  } else if (found >= p.first + rows) {
    p.cursor = uint16_t(found);
    DrawPanel(found + 7 < count ? found - rows + 7 : std::max(0, count - rows));
  } else {
    p.cursor = uint16_t(found);
    DrawPanel(found);
  }
}

void ClearLineCache() {
  std::fill(g_panel.cache.begin(), g_panel.cache.end(), 0);
}

void ResetPanel(const ArchiveLines& lines, bool with_cache) {
  PanelState& p = g_panel;
  p.first = 0;
  p.cursor = 0;
  p.selection_count = 0;
  p.selection_bytes = 0;
  StopPainting();
  p.lines = lines;
  p.cache.clear();
  const size_t size = with_cache ? LineCacheSize(MemberCount()) : 0;
  if (size > 0) p.cache.assign(size, 0);
}

}  // namespace kez
