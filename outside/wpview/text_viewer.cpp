#include "outside/wpview/text_viewer.h"

#include <algorithm>
#include <cstdio>

#include "platform/bios_data.h"
#include "platform/bios_keys.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/real_memory.h"
#include "platform/video.h"

namespace kez::wpview {
namespace {

constexpr uint8_t kStatusColour = 0x30;   // black on cyan
constexpr uint8_t kTextColour = 0x1B;     // bright cyan on blue
constexpr uint8_t kMatchColour = 0x30;
constexpr uint8_t kKeyNumberColour = 0x07;
constexpr uint8_t kKeyLabelColour = 0x30;
constexpr size_t kHexBytesPerRow = 16;
constexpr int kMinColumns = 80;
constexpr int kMinRows = 25;
// Larger texts start unwrapped: their wrapped rows would cost memory of their own size.
constexpr size_t kMaxWrappedBytes = size_t(64) << 20;
constexpr size_t kMaxWrappedRows = size_t(1) << 20;

// The viewer tells its keys by scan code (the keypad's cursor keys come with E0h or 0 as
// their character): the scan codes of the key words of platform/bios_keys.h.
constexpr uint8_t Sc(uint16_t key) { return bios::key::ScanCode(key); }
enum Scan : uint8_t {
  kEsc = Sc(bios::key::kEsc), kBackspace = Sc(bios::key::kBackspace),
  kEnter = Sc(bios::key::kEnter), kF2 = Sc(bios::key::F(2)), kF4 = Sc(bios::key::F(4)),
  kF7 = Sc(bios::key::F(7)), kF10 = Sc(bios::key::F(10)), kHome = Sc(bios::key::kHome),
  kUp = Sc(bios::key::kUp), kPageUp = Sc(bios::key::kPgUp), kLeft = Sc(bios::key::kLeft),
  kRight = Sc(bios::key::kRight), kEnd = Sc(bios::key::kEnd), kDown = Sc(bios::key::kDown),
  kPageDown = Sc(bios::key::kPgDn), kShiftF7 = Sc(bios::key::ShiftF(7)),
  kCtrlLeft = Sc(bios::key::kCtrlLeft), kCtrlRight = Sc(bios::key::kCtrlRight),
  kCtrlEnd = Sc(bios::key::kCtrlEnd), kCtrlHome = Sc(bios::key::kCtrlHome),
};

struct Screen {
  uint16_t segment = bios::kColourVideoSegment;
  uint16_t page_start = 0;
  int columns = 0;
  int rows = 0;
};

// A screen row of the text view: a line, from a column on.
struct TextRow {
  size_t line = 0;
  size_t start = 0;
};

// The viewer's state: what is shown, where, and what the user looks for.
struct ViewState {
  const Document* document = nullptr;
  Screen screen;
  bool hex = false;
  bool wrap = false;             // long lines go on in the next rows
  // Valid for one screen width only; BuildWrapped must run again before use once that changes.
  std::vector<TextRow> wrapped;  // the rows behind the fixed lines while wrapping
  size_t top = 0;      // first scrolling row on the screen: a row of text, or of 16 bytes
  size_t left = 0;     // first column of the text shown (unwrapped)
  std::string search;  // the text last searched for, in the code page
  bool have_match = false;
  size_t match_line = 0, match_column = 0;  // text view
  size_t match_offset = 0;                  // hex view
  bool prompting = false;
  std::string input;    // the search text being typed
  std::string message;  // shown on the status line until the next key
  bool done = false;
};

ViewState g_view;

void NoTick(dos::InterruptRegisters&) {}

// Accepts the 80-column text modes 2 and 3 and the monochrome mode 7, whose video memory is in
// another segment. The BIOS keeps the last row's number, so 24 means 25 rows.
bool ReadScreen(Screen* screen) {
  const uint8_t mode = realmem::PeekByte(bios::kDataSegment, bios::kVideoMode);
  screen->columns = realmem::PeekWord(bios::kDataSegment, bios::kColumns);
  screen->rows = realmem::PeekByte(bios::kDataSegment, bios::kRowsMinusOne) + 1;
  screen->page_start = realmem::PeekWord(bios::kDataSegment, bios::kPageStart);
  screen->segment = mode == 7 ? bios::kMonoVideoSegment : bios::kColourVideoSegment;
  return (mode == 2 || mode == 3 || mode == 7) && screen->columns >= kMinColumns &&
         screen->rows >= kMinRows;
}

// Clips to the screen, which DrawStatus relies on when a long message starts at a negative column.
// A cell is a character byte and an attribute byte, so with 80 columns row 1, column 2 is (80 + 2)
// * 2 = 164 bytes behind the page start.
void PutCell(int column, int row, uint8_t character, uint8_t attribute) {
  const Screen& s = g_view.screen;
  if (column < 0 || column >= s.columns || row < 0 || row >= s.rows) return;
  uint8_t* cell = realmem::At(s.segment, uint16_t(s.page_start + (row * s.columns + column) * 2));
  cell[0] = character;
  cell[1] = attribute;
}

// Writes text from a column on; returns the column behind it.
int PutText(int column, int row, std::string_view text, uint8_t attribute) {
  for (char c : text) PutCell(column++, row, uint8_t(c), attribute);
  return column;
}

void FillRow(int row, uint8_t attribute) {
  for (int column = 0; column < g_view.screen.columns; ++column)
    PutCell(column, row, ' ', attribute);
}

// Lines of the text view that stay at the top while the rest scrolls.
size_t Fixed() {
  const Document& d = *g_view.document;
  return g_view.hex
             ? 0
             : std::min(d.fixed_lines, std::min(d.LineCount(), size_t(g_view.screen.rows - 3)));
}

// Rows that scroll: the screen but the status line, the key bar and the fixed lines.
int PageRows() { return g_view.screen.rows - 2 - int(Fixed()); }

// Wrapping is for running text; a table keeps its columns. The wrapped rows take memory of
// their own (16 bytes each), so a text of very many lines is shown unwrapped.
bool CanWrap() {
  const Document& d = *g_view.document;
  return d.fixed_lines == 0 && d.bytes.size() <= kMaxWrappedBytes &&
         d.LineCount() + d.bytes.size() / size_t(std::max(1, g_view.screen.columns)) <=
             kMaxWrappedRows;
}

void BuildWrapped() {
  ViewState& v = g_view;
  v.wrapped.clear();
  const size_t width = size_t(v.screen.columns);
  for (size_t line = Fixed(); line < v.document->LineCount(); ++line) {
    const size_t length = v.document->Line(line).size();
    for (size_t start = 0; start == 0 || start < length; start += width)
      v.wrapped.push_back({line, start});
  }
}

bool Wrapping() { return g_view.wrap && !g_view.hex; }

// What scrolls: rows of 16 bytes, or the rows of text behind the fixed lines. v.top counts
// in it.
size_t RowCount() {
  const Document& d = *g_view.document;
  if (g_view.hex)
    return std::max<size_t>(1, (d.bytes.size() + kHexBytesPerRow - 1) / kHexBytesPerRow);
  if (Wrapping()) return std::max<size_t>(1, g_view.wrapped.size());
  return std::max<size_t>(1, d.LineCount() - Fixed());
}

TextRow RowAt(size_t index) {
  if (Wrapping())
    return index < g_view.wrapped.size() ? g_view.wrapped[index]
                                         : TextRow{g_view.document->LineCount(), 0};
  return {Fixed() + index, g_view.left};
}

// The scrolling row that shows a column of a line.
size_t RowOfLine(size_t line, size_t column) {
  // A fixed line has no scrolling row and gives 0.
  if (!Wrapping()) return line - std::min(line, Fixed());
  const std::vector<TextRow>& rows = g_view.wrapped;
  auto after = std::upper_bound(rows.begin(), rows.end(), TextRow{line, column},
                                [](const TextRow& a, const TextRow& b) {
                                  return a.line != b.line ? a.line < b.line : a.start < b.start;
                                });
  return after == rows.begin() ? 0 : size_t(after - rows.begin()) - 1;
}

size_t LastTop() {
  const size_t rows = RowCount(), page = size_t(PageRows());
  // The top that puts the last row at the bottom of the page: 100 rows and a page of 23 give 77.
  // Text that fits the page cannot scroll.
  return rows > page ? rows - page : 0;
}

void DrawStatus() {
  const ViewState& v = g_view;
  FillRow(0, kStatusColour);
  if (v.prompting) {
    int end = PutText(1, 0, "Search for: ", kStatusColour);
    const int room = v.screen.columns - end - 1;
    std::string_view shown = v.input;
    if (int(shown.size()) > room) shown = shown.substr(shown.size() - size_t(room));
    end = PutText(end, 0, shown, kStatusColour);
    bios::SetCursor(0, 0, uint8_t(end));
    return;
  }
  bios::SetCursor(0, uint8_t(v.screen.rows), 0);  // off the screen: hidden
  std::string title = v.document->title + (v.document->utf8 ? " (UTF-8)" : "");
  char where[64];
  const size_t rows = RowCount();
  const size_t bottom = std::min(rows, v.top + size_t(PageRows()));
  const unsigned percent = unsigned(rows ? bottom * 100 / rows : 100);
  if (v.hex) {
    std::snprintf(where, sizeof where, "Offset %08zX of %08zX %4u%%", v.top * kHexBytesPerRow,
                  v.document->bytes.size(), percent);
  } else {
    const size_t lines = v.document->LineCount() - Fixed();
    const size_t line = std::min(RowAt(v.top).line - Fixed(), lines ? lines - 1 : 0) + 1;
    if (Wrapping()) {
      std::snprintf(where, sizeof where, "Line %zu of %zu %4u%%", line, lines, percent);
    } else {
      std::snprintf(where, sizeof where, "Line %zu of %zu  Col %zu %4u%%", line, lines, v.left + 1,
                    percent);
    }
  }
  const std::string right = v.message.empty() ? std::string(where) : v.message;
  const int right_at = v.screen.columns - 1 - int(right.size());
  const int room = std::max(0, right_at - 2);
  if (int(title.size()) > room) title = title.substr(title.size() - size_t(room));
  PutText(1, 0, title, kStatusColour);
  PutText(right_at, 0, right, kStatusColour);
}

void DrawTextRows() {
  const ViewState& v = g_view;
  const Document& d = *v.document;
  const int fixed = int(Fixed());
  for (int r = 0; r < fixed + PageRows(); ++r) {
    const int row = r + 1;
    FillRow(row, kTextColour);
    const TextRow text = r < fixed ? TextRow{size_t(r), v.left} : RowAt(v.top + size_t(r - fixed));
    const size_t index = text.line;
    if (index >= d.LineCount()) continue;
    const std::string line = d.Line(index);
    for (int c = 0; c < v.screen.columns; ++c) {
      const size_t at = text.start + size_t(c);
      if (at >= line.size()) break;
      const bool in_match = v.have_match && index == v.match_line && at >= v.match_column &&
                            at < v.match_column + v.search.size();
      PutCell(c, row, uint8_t(line[at]), in_match ? kMatchColour : kTextColour);
    }
  }
}

void DrawHexRows() {
  const ViewState& v = g_view;
  const std::vector<uint8_t>& bytes = v.document->bytes;
  for (int r = 0; r < PageRows(); ++r) {
    const int row = r + 1;
    FillRow(row, kTextColour);
    const size_t offset = (v.top + size_t(r)) * kHexBytesPerRow;
    if (offset >= bytes.size()) continue;
    char text[24];
    std::snprintf(text, sizeof text, "%08zX:", offset);
    PutText(0, row, text, kTextColour);
    for (size_t i = 0; i < kHexBytesPerRow && offset + i < bytes.size(); ++i) {
      const bool in_match = v.have_match && offset + i >= v.match_offset &&
                            offset + i < v.match_offset + v.search.size();
      const uint8_t colour = in_match ? kMatchColour : kTextColour;
      std::snprintf(text, sizeof text, "%02X", bytes[offset + i]);
      PutText(10 + int(i) * 3 + (i >= 8 ? 1 : 0), row, text, colour);
      PutCell(60 + int(i), row, bytes[offset + i], colour);
    }
  }
}

void DrawKeyBar() {
  const int row = g_view.screen.rows - 1;
  FillRow(row, kKeyLabelColour);
  const char* wrap = g_view.hex || !CanWrap() ? "" : g_view.wrap ? "Unwrap" : "Wrap";
  const char* labels[10] = {"", wrap, "",    g_view.hex ? "Text" : "Hex", "", "", "Search",
                            "", "",   "Quit"};
  int column = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string number = std::to_string(i + 1);
    column = PutText(column, row, number, kKeyNumberColour);
    std::string label = labels[i];
    label.resize(6, ' ');
    column = PutText(column, row, label, kKeyLabelColour);
    if (i < 9) column = PutText(column, row, " ", kKeyNumberColour);
  }
}

void Draw() {
  DrawStatus();
  if (g_view.hex) {
    DrawHexRows();
  } else {
    DrawTextRows();
  }
  DrawKeyBar();
}

// ---- Search ----

bool SameFolded(uint8_t a, uint8_t b) {
  return paths::UpperCase(char(a)) == paths::UpperCase(char(b));
}

// First place at or after from where the text stands, without regard to case.
size_t Find(std::string_view haystack, std::string_view needle, size_t from) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && SameFolded(uint8_t(haystack[i + k]), uint8_t(needle[k]))) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

void ShowLineOf(size_t line, size_t column) {
  ViewState& v = g_view;
  const size_t row = RowOfLine(line, column);
  if (row < v.top || row >= v.top + size_t(PageRows())) v.top = std::min(row, LastTop());
  if (Wrapping()) return;
  const size_t width = size_t(v.screen.columns);
  if (column < v.left || column + v.search.size() > v.left + width) {
    // Puts the end of the match at mid-screen: 5 characters at column 100 with width 80 give left
    // = 105 - 40 = 65, so they stand at columns 35 to 39. A match that fits from column 0 moves
    // left back to 0.
    v.left = column + v.search.size() > width ? column + v.search.size() - width / 2 : 0;
  }
}

void SearchNext() {
  ViewState& v = g_view;
  if (v.search.empty()) return;
  const Document& d = *v.document;
  if (v.hex) {
    const std::string_view bytes(reinterpret_cast<const char*>(d.bytes.data()), d.bytes.size());
    const size_t from = v.have_match ? v.match_offset + 1 : v.top * kHexBytesPerRow;
    const size_t at = Find(bytes, v.search, from);
    if (at == std::string_view::npos) {
      v.message = "Not found: " + v.search;
      return;
    }
    v.have_match = true;
    v.match_offset = at;
    const size_t row = at / kHexBytesPerRow;
    if (row < v.top || row >= v.top + size_t(PageRows())) v.top = std::min(row, LastTop());
    return;
  }
  size_t line = v.have_match ? v.match_line : RowAt(v.top).line;
  size_t from = v.have_match ? v.match_column + 1 : 0;
  for (; line < d.LineCount(); ++line, from = 0) {
    const size_t at = Find(d.Line(line), v.search, from);
    if (at == std::string_view::npos) continue;
    v.have_match = true;
    v.match_line = line;
    v.match_column = at;
    ShowLineOf(line, at);
    return;
  }
  v.message = "Not found: " + v.search;
}

void PromptKey(uint16_t key) {
  ViewState& v = g_view;
  const uint8_t scan = uint8_t(key >> 8), character = uint8_t(key);
  if (scan == kEsc && character == 0x1B) {
    v.prompting = false;
  } else if (scan == kEnter && character == '\r') {
    v.prompting = false;
    // Enter on an empty input closes the prompt and keeps the old search text for Shift-F7.
    // Otherwise the match is dropped, so the search begins at the top of the screen even for the
    // same text.
    if (!v.input.empty()) {
      v.search = v.input;
      v.have_match = false;
      SearchNext();
    }
  } else if (scan == kBackspace && character == 0x08) {
    if (!v.input.empty()) v.input.pop_back();
  } else if (character >= 0x20 && character != 0xE0) {
    v.input.push_back(char(character));
  }
}

// ---- Keys ----

void Scroll(long rows) {
  ViewState& v = g_view;
  const long top = std::clamp<long>(long(v.top) + rows, 0, long(LastTop()));
  v.top = size_t(top);
}

// The keys of a pager, for users who come from less and more: q quits, Space and b page,
// / searches and n finds the next match, g and G go to the start and the end. They stand for
// the scan code of the viewer's own key.
uint8_t PagerKey(uint8_t character) {
  switch (character) {
    case 'q': case 'Q': return kF10;
    case ' ': return kPageDown;
    case 'b': return kPageUp;
    case '/': return kF7;
    case 'n': return kShiftF7;
    case 'g': return kHome;
    case 'G': return kEnd;
    default: return 0;
  }
}

void ViewKey(uint16_t key) {
  ViewState& v = g_view;
  const uint8_t character = uint8_t(key);
  // Keys with a character are those of the typewriter keys; the others are told by scan code.
  const uint8_t scan =
      character == 0 || character == 0xE0 ? uint8_t(key >> 8) : PagerKey(character);
  const long page = PageRows();
  if (character == 0x1B || scan == kF10) {
    v.done = true;
    return;
  }
  switch (scan) {
    case kUp: Scroll(-1); break;
    case kDown: Scroll(1); break;
    case kPageUp: Scroll(-page); break;
    case kPageDown: Scroll(page); break;
    case kHome: case kCtrlHome: v.top = 0; v.left = 0; break;
    case kEnd: case kCtrlEnd: v.top = LastTop(); break;
    case kLeft: if (v.left > 0) --v.left; break;
    case kRight: if (!v.hex && !v.wrap) ++v.left; break;
    case kCtrlLeft: v.left = v.left > 20 ? v.left - 20 : 0; break;
    case kCtrlRight: if (!v.hex && !v.wrap) v.left += 20; break;
    case kF2:
      if (!v.hex && CanWrap()) {
        const size_t line = RowAt(v.top).line;
        v.wrap = !v.wrap;
        v.left = 0;
        if (v.wrap) BuildWrapped();
        v.top = std::min(RowOfLine(line, 0), LastTop());
      }
      break;
    case kF4: {
      // The same place of the file stays at the top.
      const Document& d = *v.document;
      if (!v.hex) {
        const size_t line = RowAt(v.top).line;
        v.top = line < d.LineCount() ? d.lines->Start(line) / kHexBytesPerRow : 0;
        v.hex = true;
      } else {
        const size_t line = d.lines ? d.lines->LineOf(v.top * kHexBytesPerRow) : 0;
        v.hex = false;
        v.top = RowOfLine(line, 0);
      }
      v.left = 0;
      v.have_match = false;
      v.top = std::min(v.top, LastTop());
      break;
    }
    case kF7:
      v.prompting = true;
      v.input = v.search;
      break;
    case kShiftF7: SearchNext(); break;
    default: break;
  }
}

uint16_t WaitForKey() {
  uint16_t key = 0;
  while (!bios::KeyAvailable(&key)) {
    dos::ReleaseTimeSlice();
    if (dos::TakeScreenChange() && ReadScreen(&g_view.screen)) {
      if (g_view.wrap) {
        // The line is taken from the old rows, before they are rebuilt for the new width. In the
        // hex view RowAt and RowOfLine pass the row number through unchanged.
        const size_t line = RowAt(g_view.top).line;
        BuildWrapped();
        g_view.top = RowOfLine(line, 0);
      }
      g_view.top = std::min(g_view.top, LastTop());
      Draw();
    }
  }
  return bios::ReadKey();
}

}  // namespace

int RunViewer(const Document& document) {
  // Each run starts from a fresh state. It keeps only a pointer, so the document must outlive the
  // viewer.
  g_view = ViewState();
  g_view.document = &document;
  g_view.hex = document.binary;
  if (!ReadScreen(&g_view.screen)) {
    std::fputs("WPVIEW needs a text screen of at least 80 x 25\n", stderr);
    return 1;
  }
  // Set for binary files too: F4 does not build rows, so they must exist before it leaves the hex
  // view. The screen has to be read first, as its width shapes them.
  g_view.wrap = CanWrap();
  if (g_view.wrap) BuildWrapped();
  // A handler at the timer vector makes the screen ours until it is put back.
  const dos::InterruptHandler old_tick = dos::GetVector(dos::kTimerTickInterrupt);
  dos::SetVector(dos::kTimerTickInterrupt, NoTick);
  while (!g_view.done) {
    Draw();
    const uint16_t key = WaitForKey();
    // Cleared before the key is handled, so a message that the key sets is still there for the
    // next Draw.
    g_view.message.clear();
    if (g_view.prompting) {
      PromptKey(key);
    } else {
      ViewKey(key);
    }
  }
  // The loop ends only through done, so quitting passes here and puts the old handler back.
  dos::SetVector(dos::kTimerTickInterrupt, old_tick);
  return 0;
}

}  // namespace kez::wpview
