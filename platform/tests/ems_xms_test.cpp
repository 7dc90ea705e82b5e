// The simulated EMS and XMS drivers: presence, allocation, mapping through the frame,
// moves, upper memory blocks and extended memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dos_files.h"
#include "platform/ems.h"
#include "platform/machine.h"
#include "platform/real_memory.h"
#include "platform/xms.h"

namespace {

// Each test powers up a fresh simulated machine, calls the driver functions directly and checks
// both the status they return and the bytes that end up in memory. Sizes are in KB, and a size of
// 0 for expanded or extended memory leaves that driver out. Test data starts in conventional
// memory reached through realmem::At, goes into a driver's block by a move or a mapped frame page,
// and is compared after it comes back. StartMachine has to run before any driver call, and calling
// it again within a test replaces the machine.
void StartMachine(int ems_kb, int xms_kb, int umb_kb) {
  platform::TestMachine machine;
  machine.ems_kb = ems_kb;
  machine.xms_kb = xms_kb;
  machine.umb_kb = umb_kb;
  platform::InitTest(machine);
}

// The frame is one 64 KB segment of four 16 KB pages, so pages 0 to 3 give offsets 0 to 0xC000;
// page 4 would wrap to offset 0 in the cast.
uint8_t* Frame(int physical_page) {
  return realmem::At(realmem::kEmsFrameSegment, uint16_t(physical_page * ems::kPageSize));
}

TEST(EmsTest, PresenceFrameAndDevice) {
  StartMachine(1024, 0, 0);
  EXPECT_TRUE(ems::DriverPresent());
  EXPECT_EQ(ems::GetStatus(), ems::kOk);
  uint16_t segment = 0;
  ASSERT_EQ(ems::GetPageFrame(&segment), ems::kOk);
  EXPECT_EQ(segment, realmem::kEmsFrameSegment);
  uint8_t version = 0;
  ASSERT_EQ(ems::GetVersion(&version), ems::kOk);
  // The version is in BCD, so 0x40 means 4.0, the level of the standard that brought in the memory
  // move tested below.
  EXPECT_GE(version, 0x40);
  dos::Handle device = dos::kNoHandle;
  // Programs can detect the driver by opening its device name like a file; an output status of
  // 0xFF then means ready.
  ASSERT_EQ(dos::OpenFile("EMMXXXX0", dos::Access::kRead, &device), dos::kOk);
  uint8_t status = 0;
  EXPECT_EQ(dos::IoctlOutputStatus(device, &status), dos::kOk);
  EXPECT_EQ(status, 0xFF);
  dos::CloseFile(device);

  // Without expanded memory the function calls and the device name must both fail, since a program
  // may use either to detect the driver.
  StartMachine(0, 0, 0);
  EXPECT_FALSE(ems::DriverPresent());
  EXPECT_NE(ems::GetStatus(), ems::kOk);
  EXPECT_NE(ems::GetPageFrame(&segment), ems::kOk);
  uint16_t handle = 0;
  EXPECT_NE(ems::AllocatePages(1, &handle), ems::kOk);
  EXPECT_NE(dos::OpenFile("EMMXXXX0", dos::Access::kRead, &device), dos::kOk);
}

TEST(EmsTest, AllocationCountsAndFailures) {
  StartMachine(160, 0, 0);  // 10 pages
  uint16_t free_pages = 0, total = 0;
  ASSERT_EQ(ems::GetPageCounts(&free_pages, &total), ems::kOk);
  EXPECT_EQ(total, 10);
  EXPECT_EQ(free_pages, 10);

  uint16_t a = 0, b = 0, c = 0;
  EXPECT_EQ(ems::AllocatePages(0, &c), ems::kZeroPages);
  // 11 pages exceed the total of 10, which has a code of its own; the request for 4 further down
  // fits the total but not the 2 pages then free, and gets kNotEnoughPages.
  EXPECT_EQ(ems::AllocatePages(11, &c), ems::kNoPagesLeft);
  ASSERT_EQ(ems::AllocatePages(4, &a), ems::kOk);
  ASSERT_EQ(ems::AllocatePages(4, &b), ems::kOk);
  EXPECT_NE(a, 0);  // handle 0 is the system's
  EXPECT_NE(a, b);
  EXPECT_EQ(ems::AllocatePages(4, &c), ems::kNotEnoughPages);
  ems::GetPageCounts(&free_pages, &total);
  EXPECT_EQ(free_pages, 2);

  // Both page numbers count from 0: the frame has pages 0 to 3 and so has this block of 4, which
  // makes 4 the first bad value for each.
  EXPECT_EQ(ems::MapHandlePage(4, 0, a), ems::kPhysicalPageOutOfRange);
  EXPECT_EQ(ems::MapHandlePage(0, 4, a), ems::kLogicalPageOutOfRange);
  EXPECT_EQ(ems::MapHandlePage(0, 0, 0x77), ems::kInvalidHandle);

  ASSERT_EQ(ems::DeallocatePages(a), ems::kOk);
  // A released handle is dead at once, for a second release as well as for mapping.
  EXPECT_EQ(ems::DeallocatePages(a), ems::kInvalidHandle);
  EXPECT_EQ(ems::MapHandlePage(0, 0, a), ems::kInvalidHandle);
  ASSERT_EQ(ems::DeallocatePages(b), ems::kOk);
  ems::GetPageCounts(&free_pages, &total);
  EXPECT_EQ(free_pages, 10);
}

// Mapping copies pages in and out of the frame: what a program wrote through the frame
// survives in its logical page, and an address kept past a mapping sees the new page.
TEST(EmsTest, MappingCopiesThroughTheFrame) {
  StartMachine(1024, 0, 0);
  uint16_t handle = 0;
  ASSERT_EQ(ems::AllocatePages(3, &handle), ems::kOk);
  for (uint16_t page = 0; page < 3; ++page) {
    // The three logical pages take turns in the same physical page, so each mapping has to save
    // the previous fill before it loads the next page.
    ASSERT_EQ(ems::MapHandlePage(1, page, handle), ems::kOk);
    std::memset(Frame(1), 'a' + page, ems::kPageSize);
  }
  uint8_t* kept = Frame(1) + 100;  // now shows logical page 2
  EXPECT_EQ(*kept, 'c');
  // This stores the 'c' bytes in logical page 2 and brings the 'a' bytes back at the same address;
  // the check of the last byte shows that the whole page was copied.
  ASSERT_EQ(ems::MapHandlePage(1, 0, handle), ems::kOk);
  EXPECT_EQ(*kept, 'a');
  EXPECT_EQ(Frame(1)[ems::kPageSize - 1], 'a');
  // Mapping one physical page leaves the others alone.
  ASSERT_EQ(ems::MapHandlePage(3, 1, handle), ems::kOk);
  EXPECT_EQ(Frame(3)[0], 'b');
  EXPECT_EQ(Frame(1)[0], 'a');
  EXPECT_EQ(Frame(2)[0], 0);
  // A page shown a second time comes with what was written through the first.
  Frame(1)[5] = 'Z';
  // Logical page 0 is now shown in physical pages 1 and 2 at the same time.
  ASSERT_EQ(ems::MapHandlePage(2, 0, handle), ems::kOk);
  EXPECT_EQ(Frame(2)[5], 'Z');
  // What is written through the newer copy stays, whichever physical page is mapped
  // again first.
  Frame(2)[5] = 'Y';
  // Physical page 2 goes first and saves 'Y'; when physical page 1 is remapped next, its older
  // copy with 'Z' must not overwrite that.
  ASSERT_EQ(ems::MapHandlePage(2, 1, handle), ems::kOk);
  ASSERT_EQ(ems::MapHandlePage(1, 2, handle), ems::kOk);
  ASSERT_EQ(ems::MapHandlePage(3, 0, handle), ems::kOk);
  EXPECT_EQ(Frame(3)[5], 'Y');
}

TEST(EmsTest, MoveBetweenConventionalAndExpandedMemory) {
  StartMachine(1024, 0, 0);
  uint16_t handle = 0;
  ASSERT_EQ(ems::AllocatePages(2, &handle), ems::kOk);
  // 20000 bytes are more than one page of 16384, so the move has to cross a page boundary.
  std::vector<uint8_t> pattern(20000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
  std::memcpy(realmem::At(0x2000, 0), pattern.data(), pattern.size());

  // Out to expanded memory, starting inside page 0 and running into page 1.
  ems::MoveRegion out;
  out.length = uint32_t(pattern.size());
  // Type 0 is conventional memory, given by segment and offset; type 1 is expanded memory, given
  // by handle, logical page and offset in that page.
  out.source_type = 0;
  out.source_segment_or_page = 0x2000;
  out.dest_type = 1;
  out.dest_handle = handle;
  out.dest_segment_or_page = 0;
  out.dest_offset = 10000;
  ASSERT_EQ(ems::MoveMemory(out), ems::kOk);

  // Page 1 seen through the frame holds the tail of the pattern.
  ASSERT_EQ(ems::MapHandlePage(0, 1, handle), ems::kOk);
  // Page 0 takes 16384 - 10000 = 6384 bytes, and the other 13616 land at the start of page 1.
  size_t tail = 10000 + pattern.size() - ems::kPageSize;
  EXPECT_EQ(std::memcmp(Frame(0), pattern.data() + pattern.size() - tail, tail), 0);
  // A change made through the frame is what the next move sees.
  Frame(0)[0] ^= 0xFF;
  // Pattern byte 6384 is the one at offset 0 of page 1, so the expected data changes along with
  // the frame.
  pattern[ems::kPageSize - 10000] ^= 0xFF;

  ems::MoveRegion back = out;
  back.source_type = 1;
  back.source_handle = handle;
  back.source_segment_or_page = 0;
  back.source_offset = 10000;
  back.dest_type = 0;
  back.dest_handle = 0;
  // A different target from the source at 0x2000, so that the comparison can't succeed on bytes
  // left there earlier.
  back.dest_segment_or_page = 0x3000;
  back.dest_offset = 0;
  ASSERT_EQ(ems::MoveMemory(back), ems::kOk);
  EXPECT_EQ(std::memcmp(realmem::At(0x3000, 0), pattern.data(), pattern.size()), 0);

  // A move into the mapped page shows in the frame at once.
  ems::MoveRegion in = out;
  in.length = 4;
  in.dest_segment_or_page = 1;
  in.dest_offset = 0;
  std::memcpy(realmem::At(0x2000, 0), "KEZ!", 4);
  ASSERT_EQ(ems::MoveMemory(in), ems::kOk);
  EXPECT_EQ(std::memcmp(Frame(0), "KEZ!", 4), 0);

  ems::MoveRegion too_long = out;
  too_long.dest_offset = 20000;
  // An offset of 20000 lies outside a 16384-byte page; 16000 is a valid offset, but 16000 + 20000
  // = 36000 runs past the 32768 bytes of the two pages.
  EXPECT_EQ(ems::MoveMemory(too_long), ems::kOffsetOutsidePage);
  too_long.dest_offset = 16000;
  EXPECT_EQ(ems::MoveMemory(too_long), ems::kRegionExceedsHandle);
  ems::MoveRegion bad_handle = out;
  bad_handle.dest_handle = 0x55;
  EXPECT_EQ(ems::MoveMemory(bad_handle), ems::kInvalidHandle);
}

TEST(XmsTest, PresenceAndEntry) {
  StartMachine(0, 1024, 64);
  EXPECT_EQ(xms::InstallationCheck(), 0x80);
  EXPECT_NE(xms::DriverEntry(), 0u);
  // Upper memory is requested through the XMS driver, so the 64 KB configured here can't be
  // reached without extended memory.
  StartMachine(0, 0, 64);
  EXPECT_NE(xms::InstallationCheck(), 0x80);
  EXPECT_EQ(xms::DriverEntry(), 0u);
  uint16_t segment = 0, largest = 0;
  EXPECT_EQ(xms::RequestUmb(1024, &segment, &largest), xms::kNotImplemented);
}

TEST(XmsTest, UpperMemoryBlocks) {
  StartMachine(0, 1024, 64);  // room for four blocks of 16 KB
  uint16_t segments[4] = {};
  uint16_t largest = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(xms::RequestUmb(1024, &segments[i], &largest), xms::kOk) << i;
    // Sizes are in paragraphs of 16 bytes: 1024 of them are 0x400 segments, so the blocks lie end
    // to end and the fourth starts 0xC00 above the first.
    EXPECT_EQ(segments[i], realmem::kUmbFirstSegment + 0x400 * i);
  }
  uint16_t segment = 0;
  EXPECT_EQ(xms::RequestUmb(1, &segment, &largest), xms::kNoUmbAvailable);
  EXPECT_EQ(largest, 0);

  ASSERT_EQ(xms::ReleaseUmb(segments[1]), xms::kOk);
  EXPECT_EQ(xms::ReleaseUmb(segments[1]), xms::kInvalidUmbSegment);
  // The only hole is the 1024 paragraphs just released, so 2048 fails and reports that size; the
  // 512 after it are taken from the start of the hole.
  EXPECT_EQ(xms::RequestUmb(2048, &segment, &largest), xms::kSmallerUmbAvailable);
  EXPECT_EQ(largest, 1024);
  ASSERT_EQ(xms::RequestUmb(512, &segment, &largest), xms::kOk);
  EXPECT_EQ(segment, segments[1]);

  // However much upper memory is asked for, blocks stop below the EMS frame.
  StartMachine(1024, 1024, 1024);
  uint32_t total = 0;
  // The loop ends at the first refusal, and the total in paragraphs must then fill the whole range
  // up to the frame.
  while (xms::RequestUmb(1024, &segment, &largest) == xms::kOk) {
    EXPECT_LE(segment + 1024u, realmem::kEmsFrameSegment);
    total += 1024;
  }
  EXPECT_EQ(total, uint32_t(realmem::kEmsFrameSegment - realmem::kUmbFirstSegment));
}

TEST(XmsTest, ExtendedMemoryBlocks) {
  StartMachine(0, 1024, 0);
  uint16_t largest = 0, free_kb = 0;
  ASSERT_EQ(xms::QueryFree(&largest, &free_kb), xms::kOk);
  EXPECT_EQ(free_kb, 1024);
  uint16_t handle = 0, other = 0;
  EXPECT_EQ(xms::AllocateBlock(1025, &handle), xms::kOutOfMemory);
  ASSERT_EQ(xms::AllocateBlock(1000, &handle), xms::kOk);
  xms::QueryFree(&largest, &free_kb);
  // 1024 - 1000 leaves exactly 24 KB, so 25 must fail.
  EXPECT_EQ(free_kb, 24);
  EXPECT_EQ(xms::AllocateBlock(25, &other), xms::kOutOfMemory);

  std::vector<uint8_t> pattern(30000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 13 + 5);
  std::memcpy(realmem::At(0x2000, 0), pattern.data(), pattern.size());
  // The fields are length, source handle and offset, target handle and offset. Handle 0 means
  // conventional memory, with the segment in the high word of the offset: 0x20000000 is 2000:0000.
  xms::MoveBlock out{uint32_t(pattern.size()), 0, 0x20000000u, handle, 5000};
  ASSERT_EQ(xms::MoveExtendedMemory(out), xms::kOk);
  xms::MoveBlock back{uint32_t(pattern.size()), handle, 5000, 0, 0x40000000u};
  ASSERT_EQ(xms::MoveExtendedMemory(back), xms::kOk);
  EXPECT_EQ(std::memcmp(realmem::At(0x4000, 0), pattern.data(), pattern.size()), 0);

  xms::MoveBlock odd = out;
  // XMS moves only even lengths.
  odd.length = 3;
  EXPECT_EQ(xms::MoveExtendedMemory(odd), xms::kInvalidLength);
  xms::MoveBlock past_end = out;
  // The offset itself is inside the 1000 KB block, but only 2 bytes remain there for a move of
  // 30000.
  past_end.dest_offset = 1000 * 1024 - 2;
  EXPECT_EQ(xms::MoveExtendedMemory(past_end), xms::kInvalidDestOffset);
  xms::MoveBlock no_block = back;
  no_block.source_handle = 9;
  EXPECT_EQ(xms::MoveExtendedMemory(no_block), xms::kInvalidSourceHandle);

  ASSERT_EQ(xms::FreeBlock(handle), xms::kOk);
  EXPECT_EQ(xms::FreeBlock(handle), xms::kInvalidHandle);
  xms::QueryFree(&largest, &free_kb);
  EXPECT_EQ(free_kb, 1024);
}

}  // namespace
