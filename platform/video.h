// BIOS video services (interrupt 10h) and the text screen.
//
// Video memory is real: the memory image (real_memory.h) holds the 32 KB of text pages at
// B800:0000 (B000:0000 in mode 7), columns x rows cells each, the character byte first, the
// attribute second. A page is the screen rounded up to whole 4 KB (4096 bytes on 25 lines,
// so page start = page x 4096 there; 8192 on 43 or 50 lines); a screen is at most as tall as
// fits in 32 KB (204 rows of 80 columns). The active page is page 0. Programs write video
// memory directly. The BIOS data area (bios_data.h) says the mode, columns, rows - 1, page,
// page size and page start in force. A colour adapter (CRT port 03D4h) shows modes 2 and 3,
// a monochrome one (03B4h) mode 7; a mode the adapter cannot show is not set.
//
// The host back end shows the active page in the terminal: code page 437 cells as UTF-8
// (frames, shades, arrows as the right characters; the font of KEZ_CODEPAGE's page),
// attributes as the 16 CGA colours (the terminal's 16 colours; 24-bit values with the CGA's
// own colours, at about twice the bytes per colour change, where COLORTERM or KEZ_COLORS say
// so; the terminal's plain, bold and reverse text where no colour is wanted: see
// terminal_settings.h), only the cells that changed since the last showing, in runs. It
// shows what is in video memory whenever the program services interrupts or waits
// (interrupts.h). A terminal of at least 80 x 25 is presented as mode 3 with its own row
// count and its own width up to 255 columns (a wide text mode, its page within the 32 KB),
// or with 80 columns at its left under KEZ_WIDTH=80; a smaller one, one that says it cannot
// move its cursor (TERM=dumb), or standard input or output that is no terminal, is presented
// as mode 1 (40 x 25), which a program that needs 80 columns refuses whatever it checks. The
// hardware cursor shows in the terminal while it lies on the screen.
#pragma once

#include <cstdint>

namespace bios {

inline constexpr uint16_t kColourVideoSegment = 0xB800;
inline constexpr uint16_t kMonoVideoSegment = 0xB000;
inline constexpr uint16_t kVideoPageBytes = 4096;

// 00h set the video mode (2, 3 or 7 on the text modes); the data area follows, video memory
// is cleared (unless bit 7 of the mode is set) and every page's cursor goes to 0, 0.
void SetVideoMode(uint8_t mode);
// 02h set the cursor of a page. A row past the last row hides the cursor.
void SetCursor(uint8_t page, uint8_t row, uint8_t column);
// 03h the cursor of a page.
void GetCursor(uint8_t page, uint8_t* row, uint8_t* column);

}  // namespace bios
