// The simulated expanded memory manager. Logical pages live in host memory, one buffer per
// handle, made only when the handle is allocated. The page frame is real: four 16 KB
// physical pages inside the memory image, filled by copying, so whatever a program keeps
// pointing into the frame changes under it when that physical page is mapped again.
#include "platform/ems.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/drivers_setup.h"
#include "platform/real_memory.h"
#include "platform/zeroed_bytes.h"

namespace ems {
namespace {

constexpr int kPhysicalPages = 4;
// Handle 0 belongs to the operating system and is never handed out.
constexpr size_t kHandleCount = 255;
constexpr uint32_t kMaxRegionLength = 0x100000;
constexpr uint16_t kNoPage = 0xFFFF;

struct HandleRecord {
  bool used = false;
  uint16_t pages = 0;
  platform::ZeroedBytes bytes;  // pages * kPageSize
};

// What each physical page of the frame holds now (handle 0: nothing).
struct FrameSlot {
  uint16_t handle = 0;
  uint16_t logical_page = kNoPage;
};

// The driver: its size, the handles and the frame.
struct EmsState {
  bool present = false;
  uint16_t total_pages = 0;
  uint16_t free_pages = 0;
  std::vector<HandleRecord> handles;
  std::array<FrameSlot, kPhysicalPages> frame;
};

EmsState& State() {
  static EmsState state;
  return state;
}

uint8_t* FramePage(int physical_page) {
  return realmem::At(realmem::kEmsFrameSegment, uint16_t(physical_page * kPageSize));
}

uint8_t* LogicalPage(uint16_t handle, uint16_t logical_page) {
  return State().handles[handle].bytes.data() + size_t(logical_page) * kPageSize;
}

bool ValidHandle(uint16_t handle) {
  const EmsState& s = State();
  return handle != 0 && handle < s.handles.size() && s.handles[handle].used;
}

// Writes what a program left in a physical page back to the logical page it shows.
void SavePhysicalPage(int p) {
  const FrameSlot& slot = State().frame[p];
  if (slot.handle == 0) return;
  std::memcpy(LogicalPage(slot.handle, slot.logical_page), FramePage(p), kPageSize);
}

// Copies the logical page a physical page shows into it again.
void LoadPhysicalPage(int p) {
  const FrameSlot& slot = State().frame[p];
  if (slot.handle == 0) return;
  std::memcpy(FramePage(p), LogicalPage(slot.handle, slot.logical_page), kPageSize);
}

void FlushFrame() {
  for (int p = 0; p < kPhysicalPages; ++p) SavePhysicalPage(p);
}

// After a move changed expanded memory, the frame shows the new contents.
void ReloadFrame() {
  for (int p = 0; p < kPhysicalPages; ++p) LoadPhysicalPage(p);
}

// Resolves one side of a move to host bytes, checking that the whole region fits.
Status RegionBytes(uint8_t type, uint16_t handle, uint16_t offset, uint16_t segment_or_page,
                   uint32_t length, uint8_t** bytes) {
  if (type == 0) {
    uint32_t linear = realmem::Linear(segment_or_page, offset);
    if (linear + length > kMaxRegionLength) return kAddressWrap;
    *bytes = realmem::At(0, 0) + linear;
    return kOk;
  }
  if (type != 1) return kUndefinedMemoryType;
  if (!ValidHandle(handle)) return kInvalidHandle;
  const HandleRecord& record = State().handles[handle];
  if (segment_or_page >= record.pages) return kLogicalPageOutOfRange;
  if (offset >= kPageSize) return kOffsetOutsidePage;
  size_t start = size_t(segment_or_page) * kPageSize + offset;
  if (start + length > record.bytes.size()) return kRegionExceedsHandle;
  *bytes = LogicalPage(handle, segment_or_page) + offset;
  return kOk;
}

}  // namespace

void Configure(int kb) {
  EmsState& s = State();
  s = EmsState();
  s.present = kb > 0;
  int pages = kb > 0 ? kb / 16 : 0;
  s.total_pages = uint16_t(pages > 0xFFFF ? 0xFFFF : pages);
  s.free_pages = s.total_pages;
  s.handles.resize(kHandleCount);
  std::memset(FramePage(0), 0, size_t(kPhysicalPages) * kPageSize);
}

bool DriverPresent() { return State().present; }

Status GetStatus() { return State().present ? kOk : kSoftwareFault; }

Status GetPageFrame(uint16_t* segment) {
  if (!State().present) return kSoftwareFault;
  *segment = realmem::kEmsFrameSegment;
  return kOk;
}

Status GetPageCounts(uint16_t* free_pages, uint16_t* total_pages) {
  const EmsState& s = State();
  if (!s.present) return kSoftwareFault;
  *free_pages = s.free_pages;
  *total_pages = s.total_pages;
  return kOk;
}

Status AllocatePages(uint16_t pages, uint16_t* handle) {
  EmsState& s = State();
  if (!s.present) return kSoftwareFault;
  if (pages == 0) return kZeroPages;
  if (pages > s.total_pages) return kNoPagesLeft;
  if (pages > s.free_pages) return kNotEnoughPages;
  for (uint16_t h = 1; h < s.handles.size(); ++h) {
    HandleRecord& record = s.handles[h];
    if (record.used) continue;
    if (!record.bytes.Assign(size_t(pages) * kPageSize)) return kNotEnoughPages;
    record.used = true;
    record.pages = pages;
    s.free_pages = uint16_t(s.free_pages - pages);
    *handle = h;
    return kOk;
  }
  return kNoHandlesLeft;
}

Status MapHandlePage(uint8_t physical_page, uint16_t logical_page, uint16_t handle) {
  EmsState& s = State();
  if (!s.present) return kSoftwareFault;
  if (!ValidHandle(handle)) return kInvalidHandle;
  if (physical_page >= kPhysicalPages) return kPhysicalPageOutOfRange;
  if (logical_page >= s.handles[handle].pages) return kLogicalPageOutOfRange;
  FrameSlot& slot = s.frame[physical_page];
  if (slot.handle == handle && slot.logical_page == logical_page) return kOk;
  SavePhysicalPage(physical_page);
  // A page already shown in another physical page is fetched from there, so the new copy
  // is current. Real hardware would alias the two; here they are copies, so the old one
  // stops showing the page: written back later, it would undo what was written through
  // the new one.
  for (int p = 0; p < kPhysicalPages; ++p) {
    FrameSlot& other = s.frame[p];
    bool same_page = other.handle == handle && other.logical_page == logical_page;
    if (p != physical_page && same_page) {
      SavePhysicalPage(p);
      other = FrameSlot();
    }
  }
  slot.handle = handle;
  slot.logical_page = logical_page;
  LoadPhysicalPage(physical_page);
  return kOk;
}

Status DeallocatePages(uint16_t handle) {
  EmsState& s = State();
  if (!s.present) return kSoftwareFault;
  if (!ValidHandle(handle)) return kInvalidHandle;
  // The frame keeps its bytes, but they no longer belong to any page.
  for (FrameSlot& slot : s.frame) {
    if (slot.handle == handle) slot = FrameSlot();
  }
  HandleRecord& record = s.handles[handle];
  s.free_pages = uint16_t(s.free_pages + record.pages);
  record = HandleRecord();
  return kOk;
}

Status GetVersion(uint8_t* version) {
  if (!State().present) return kSoftwareFault;
  *version = 0x40;
  return kOk;
}

Status MoveMemory(const MoveRegion& region) {
  if (!State().present) return kSoftwareFault;
  if (region.length > kMaxRegionLength) return kRegionTooLong;
  uint8_t* source = nullptr;
  uint8_t* dest = nullptr;
  Status status = RegionBytes(region.source_type, region.source_handle, region.source_offset,
                              region.source_segment_or_page, region.length, &source);
  if (status != kOk) return status;
  status = RegionBytes(region.dest_type, region.dest_handle, region.dest_offset,
                       region.dest_segment_or_page, region.length, &dest);
  if (status != kOk) return status;
  // Expanded memory that is mapped into the frame is the same memory as the frame, so the
  // move sees and leaves both alike.
  FlushFrame();
  std::memmove(dest, source, region.length);
  if (region.dest_type == 0) {
    FlushFrame();  // the destination may be the frame itself
  } else {
    ReloadFrame();
  }
  return kOk;
}

}  // namespace ems
