// The extended memory driver (XMS 2.0), simulated: upper memory blocks inside the image of
// the first megabyte, and extended memory blocks. Presence and sizes come from the settings.
#pragma once

#include <cstdint>

namespace xms {

// Error codes in BL.
enum Error : uint8_t {
  kOk = 0x00,
  kNotImplemented = 0x80,
  kOutOfMemory = 0xA0,
  kNoHandles = 0xA1,
  kInvalidHandle = 0xA2,
  kInvalidSourceHandle = 0xA3,
  kInvalidSourceOffset = 0xA4,
  kInvalidDestHandle = 0xA5,
  kInvalidDestOffset = 0xA6,
  kInvalidLength = 0xA7,
  kSmallerUmbAvailable = 0xB0,
  kNoUmbAvailable = 0xB1,
  kInvalidUmbSegment = 0xB2,
};

// Multiplex 4300h installation check: 0x80 when the driver is installed.
uint8_t InstallationCheck();
// Multiplex 4310h: the driver entry point (a far address; 0 when there is no driver).
uint32_t DriverEntry();

// 10h request an upper memory block of the given size in paragraphs.
// On failure *largest_paragraphs tells the largest block available.
Error RequestUmb(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_paragraphs);
// 11h release an upper memory block.
Error ReleaseUmb(uint16_t segment);

// 08h free extended memory in KB; 09h allocate, 0Ah free, 0Bh move.
Error QueryFree(uint16_t* largest_kb, uint16_t* total_kb);
Error AllocateBlock(uint16_t kb, uint16_t* handle);
Error FreeBlock(uint16_t handle);
struct MoveBlock {
  uint32_t length = 0;
  uint16_t source_handle = 0;  // 0: source_offset is a real-mode seg:off (segment << 16 | offset)
  uint32_t source_offset = 0;
  uint16_t dest_handle = 0;
  uint32_t dest_offset = 0;
};
Error MoveExtendedMemory(const MoveBlock& move);

}  // namespace xms
