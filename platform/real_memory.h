// The first megabyte as a real-mode program sees it: conventional memory with the memory
// control block chain, the upper memory area with the UMBs and the EMS page frame, and the
// BIOS data area. Segment:offset addresses reach it exactly as on DOS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace realmem {

inline constexpr size_t kSize = 0x110000;  // 1 MB plus the high memory area

// Pointer to seg:off inside the image.
uint8_t* At(uint16_t segment, uint16_t offset);
inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (uint32_t(segment) << 4) + offset;
}
uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Fixed places in the image.
inline constexpr uint16_t kListOfListsSegment = 0x0070;  // DOS data, where 52h points
inline constexpr uint16_t kFirstMcbSegment = 0x0100;     // where the chain begins
inline constexpr uint16_t kUmbFirstSegment = 0xC000;     // UMBs are handed out from here
inline constexpr uint16_t kEmsFrameSegment = 0xE000;     // the four-page EMS frame

}  // namespace realmem
