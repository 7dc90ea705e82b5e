// The expanded memory driver (EMS 3.2 functions, and the 4.0 move), simulated. Its
// presence and size come from the machine settings. Mapping copies a logical page into one
// of the four physical pages of the frame (and the page that was there back out), so a
// caller that keeps an address past the next mapping sees another page, as on DOS.
#pragma once

#include <cstdint>

namespace ems {

inline constexpr uint16_t kPageSize = 16384;
// Status codes in AH; 0 is success.
enum Status : uint8_t {
  kOk = 0x00,
  kSoftwareFault = 0x80,
  kInvalidHandle = 0x83,
  kNoHandlesLeft = 0x85,
  kNoPagesLeft = 0x87,
  kNotEnoughPages = 0x88,
  kZeroPages = 0x89,
  kLogicalPageOutOfRange = 0x8A,
  kPhysicalPageOutOfRange = 0x8B,
  // EMS 4.0 move.
  kRegionExceedsHandle = 0x93,
  kOffsetOutsidePage = 0x95,
  kRegionTooLong = 0x96,
  kUndefinedMemoryType = 0x98,
  kAddressWrap = 0xA2,
};

// True when the device "EMMXXXX0" exists (what DOS open and IOCTL see).
bool DriverPresent();
// 40h get status.
Status GetStatus();
// 41h get the page frame segment.
Status GetPageFrame(uint16_t* segment);
// 42h unallocated and total pages.
Status GetPageCounts(uint16_t* free_pages, uint16_t* total_pages);
// 43h allocate pages for a new handle.
Status AllocatePages(uint16_t pages, uint16_t* handle);
// 44h map a logical page of a handle into physical page 0 to 3 of the frame.
Status MapHandlePage(uint8_t physical_page, uint16_t logical_page, uint16_t handle);
// 45h give the handle's pages back.
Status DeallocatePages(uint16_t handle);
// 46h driver version in BCD (0x40 for 4.0).
Status GetVersion(uint8_t* version);

// 5700h move memory region (EMS 4.0): between conventional memory (handle 0,
// segment:offset) and expanded memory (handle, logical page:offset within it).
struct MoveRegion {
  uint32_t length = 0;
  uint8_t source_type = 0;  // 0 conventional, 1 expanded
  uint16_t source_handle = 0;
  uint16_t source_offset = 0;
  uint16_t source_segment_or_page = 0;
  uint8_t dest_type = 0;
  uint16_t dest_handle = 0;
  uint16_t dest_offset = 0;
  uint16_t dest_segment_or_page = 0;
};
Status MoveMemory(const MoveRegion& region);

}  // namespace ems
