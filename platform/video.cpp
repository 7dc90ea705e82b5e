#include "platform/video.h"

#include <algorithm>
#include <cstring>

#include "platform/bios_data.h"
#include "platform/console_internal.h"
#include "platform/real_memory.h"

namespace bios {
namespace {

using platform::internal::kVideoMemoryBytes;

// The adapter: which text modes it can show. Everything else the BIOS says lives in the
// data area, where the programs read it.
struct VideoState {
  bool monochrome = false;  // an MDA-like adapter: mode 7 only; else modes 2 and 3
};

VideoState g_video;

uint8_t Byte(uint16_t offset) { return realmem::PeekByte(kDataSegment, offset); }
uint16_t Word(uint16_t offset) { return realmem::PeekWord(kDataSegment, offset); }
void SetByte(uint16_t offset, uint8_t value) { realmem::PokeByte(kDataSegment, offset, value); }
void SetWord(uint16_t offset, uint16_t value) { realmem::PokeWord(kDataSegment, offset, value); }

uint16_t Segment() { return Byte(kVideoMode) == 7 ? kMonoVideoSegment : kColourVideoSegment; }

// A page is the screen's cells rounded up to whole 4 KB, as the BIOS keeps pages aligned.
uint16_t PageBytes(int columns, int rows) {
  int bytes = std::max(1, columns * rows * 2);
  return uint16_t(std::min(kVideoMemoryBytes, (bytes + 0xFFF) & ~0xFFF));
}

void WriteGeometry(int columns, int rows) {
  SetWord(kColumns, uint16_t(columns));
  SetByte(kRowsMinusOne, uint8_t(rows - 1));
  uint16_t page_bytes = PageBytes(columns, rows);
  SetWord(kPageSize, page_bytes);
  SetWord(kPageStart, uint16_t(Byte(kActivePage) * page_bytes));
}

// Every cell of video memory blank on light grey, as after a mode set.
void ClearVideoMemory() {
  uint8_t* cells = realmem::At(Segment(), 0);
  for (int i = 0; i < kVideoMemoryBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
}

bool ModeFits(uint8_t mode) {
  return g_video.monochrome ? mode == 7 : (mode == 2 || mode == 3);
}

}  // namespace

void SetVideoMode(uint8_t mode) {
  bool keep_memory = mode & 0x80;
  mode &= 0x7F;
  if (!ModeFits(mode)) return;  // the adapter cannot show it: nothing changes
  SetByte(kVideoMode, mode);
  SetByte(kActivePage, 0);
  for (int page = 0; page < 8; ++page) SetWord(uint16_t(kCursorPositions + 2 * page), 0);
  WriteGeometry(Word(kColumns), Byte(kRowsMinusOne) + 1);
  if (!keep_memory) ClearVideoMemory();
}

void SetCursor(uint8_t page, uint8_t row, uint8_t column) {
  if (page >= 8) return;
  SetWord(uint16_t(kCursorPositions + 2 * page), uint16_t(row << 8 | column));
}

void GetCursor(uint8_t page, uint8_t* row, uint8_t* column) {
  uint16_t position = page < 8 ? Word(uint16_t(kCursorPositions + 2 * page)) : 0;
  *row = uint8_t(position >> 8);
  *column = uint8_t(position);
}

}  // namespace bios

namespace platform::internal {

int MaxScreenRows(int columns) { return kVideoMemoryBytes / (2 * std::max(1, columns)); }

void StartVideo(uint8_t mode, int columns, int rows, uint16_t crt_port) {
  using namespace bios;
  g_video = VideoState();
  g_video.monochrome = crt_port == 0x3B4;
  columns = std::clamp(columns, 1, 255);
  rows = std::clamp(rows, 1, std::min(256, MaxScreenRows(columns)));
  SetByte(kVideoMode, mode);
  SetWord(kCrtPort, crt_port);
  SetByte(kActivePage, 0);
  WriteGeometry(columns, rows);
  ClearVideoMemory();
}

void SetScreenSize(int columns, int rows) {
  using namespace bios;
  columns = std::clamp(columns, 1, 255);
  rows = std::clamp(rows, 1, std::min(256, MaxScreenRows(columns)));
  WriteGeometry(columns, rows);
}

int ScreenColumns() { return bios::Word(bios::kColumns); }
int ScreenRows() { return bios::Byte(bios::kRowsMinusOne) + 1; }

uint8_t* ActivePageCells() { return realmem::At(bios::Segment(), bios::Word(bios::kPageStart)); }

void ActiveCursor(int* row, int* column) {
  uint8_t r = 0;
  uint8_t c = 0;
  bios::GetCursor(bios::Byte(bios::kActivePage), &r, &c);
  *row = r;
  *column = c;
}

}  // namespace platform::internal
