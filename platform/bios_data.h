// Places in the BIOS data area (segment 0040h) that the programs read directly, as they do
// on DOS. The layer keeps every one of them current in the real memory image.
#pragma once

#include <cstdint>

namespace bios {

inline constexpr uint16_t kDataSegment = 0x0040;

inline constexpr uint16_t kEquipmentWord = 0x0010;  // word, see GetEquipmentWord
inline constexpr uint16_t kShiftFlags = 0x0017;     // byte: bit 0 right Shift, bit 1 left
                                                    // Shift, bit 2 Ctrl, bit 3 Alt
inline constexpr uint16_t kKeyBufferHead = 0x001A;  // word: offset of the next key to take
inline constexpr uint16_t kKeyBufferTail = 0x001C;  // word: offset where the next key goes
inline constexpr uint16_t kKeyBufferStart = 0x001E; // 16 words of keys (15 usable)
inline constexpr uint16_t kKeyBufferEnd = 0x003E;
inline constexpr uint16_t kVideoMode = 0x0049;      // byte: 3 on a usable colour terminal
inline constexpr uint16_t kColumns = 0x004A;        // word: columns of the text screen
inline constexpr uint16_t kPageSize = 0x004C;       // word: bytes of one video page
inline constexpr uint16_t kPageStart = 0x004E;      // word: offset of the active page
inline constexpr uint16_t kCursorPositions = 0x0050;  // 8 words: column low, row high
inline constexpr uint16_t kActivePage = 0x0062;     // byte
inline constexpr uint16_t kCrtPort = 0x0063;        // word: 03D4h colour, 03B4h monochrome
inline constexpr uint16_t kTickCount = 0x006C;      // dword: ticks since midnight, 18.2/s
inline constexpr uint16_t kRowsMinusOne = 0x0084;   // byte: last row index (24 on 25 lines)

// Keyboard shift byte bits.
inline constexpr uint8_t kRightShift = 0x01;
inline constexpr uint8_t kLeftShift = 0x02;
inline constexpr uint8_t kCtrl = 0x04;
inline constexpr uint8_t kAlt = 0x08;

}  // namespace bios
