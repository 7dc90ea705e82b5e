// BIOS video services (interrupt 10h) and the text screen.
//
// Video memory is real: the memory image (real_memory.h) holds 8 pages of columns x rows
// cells at B800:0000 (B000:0000 in mode 7), the character byte first, the attribute second,
// page start = page x 4096. Programs write it directly. The BIOS data area (bios_data.h)
// says the mode, columns, rows - 1, page and page start in force.
//
// The host back end shows the active page in the terminal: code page 437 cells as UTF-8
// (frames, shades, arrows as the right characters), attributes as the 16 CGA colours, only
// the cells that changed since the last showing, in runs. It shows what is in video memory
// whenever the program services interrupts or waits (interrupts.h). A terminal of at least
// 80 x 25 is presented as mode 3 with its own row count (a wider one shows the 80 columns at
// its left); a smaller one, or standard output that is no terminal, is presented with fewer
// than 80 columns so that the program refuses it.
#pragma once

#include <cstdint>

namespace bios {

inline constexpr uint16_t kColourVideoSegment = 0xB800;
inline constexpr uint16_t kMonoVideoSegment = 0xB000;
inline constexpr uint16_t kVideoPageBytes = 4096;

// 00h set the video mode (2, 3 or 7 on the text modes); the data area follows.
void SetVideoMode(uint8_t mode);
// 02h set the cursor of a page. A row past the last row hides the cursor.
void SetCursor(uint8_t page, uint8_t row, uint8_t column);
// 03h the cursor of a page.
void GetCursor(uint8_t page, uint8_t* row, uint8_t* column);

}  // namespace bios
