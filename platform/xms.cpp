// The simulated extended memory driver. Upper memory blocks are real parts of the memory
// image, handed out first fit from the start of upper memory; they stop below the EMS page
// frame whatever size is asked for. Extended memory blocks live in host memory, made only
// when a block is allocated.
#include "platform/xms.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/drivers_setup.h"
#include "platform/real_memory.h"
#include "platform/zeroed_bytes.h"

namespace xms {
namespace {

// Where the driver's entry point would be; only its being nonzero matters to callers.
constexpr uint32_t kEntryPoint = 0xF000E000;
constexpr size_t kHandleCount = 32;
constexpr uint32_t kUmbAreaParagraphs = realmem::kEmsFrameSegment - realmem::kUmbFirstSegment;

struct BlockRecord {
  bool used = false;
  platform::ZeroedBytes bytes;
};

// The driver: sizes, the UMBs given out (segment -> paragraphs) and the handles.
struct XmsState {
  bool present = false;
  uint32_t total_kb = 0;
  uint32_t used_kb = 0;
  uint32_t umb_paragraphs = 0;
  std::map<uint16_t, uint16_t> umbs;
  std::vector<BlockRecord> blocks;  // index = handle; 0 is never handed out
};

XmsState& State() {
  static XmsState state;
  return state;
}

uint16_t Clamp16(uint32_t value) { return uint16_t(std::min<uint32_t>(value, 0xFFFF)); }

bool ValidHandle(uint16_t handle) {
  const XmsState& s = State();
  return handle != 0 && handle < s.blocks.size() && s.blocks[handle].used;
}

// Resolves one side of a move; handle 0 is real-mode memory addressed as segment:offset.
bool MoveBytes(uint16_t handle, uint32_t offset, uint32_t length, uint8_t** bytes,
               bool* handle_ok) {
  *handle_ok = true;
  if (handle == 0) {
    uint32_t linear = realmem::Linear(uint16_t(offset >> 16), uint16_t(offset));
    if (uint64_t(linear) + length > realmem::kSize) return false;
    *bytes = realmem::At(0, 0) + linear;
    return true;
  }
  if (!ValidHandle(handle)) {
    *handle_ok = false;
    return false;
  }
  const platform::ZeroedBytes& block = State().blocks[handle].bytes;
  if (uint64_t(offset) + length > block.size()) return false;
  *bytes = block.data() + offset;
  return true;
}

}  // namespace

void Configure(int xms_kb, int umb_kb) {
  XmsState& s = State();
  s = XmsState();
  s.present = xms_kb > 0;
  s.total_kb = s.present ? uint32_t(xms_kb) : 0;
  uint32_t umb_paragraphs = s.present && umb_kb > 0 ? uint32_t(umb_kb) * 64 : 0;
  s.umb_paragraphs = std::min(umb_paragraphs, kUmbAreaParagraphs);
  s.blocks.resize(kHandleCount);
}

uint8_t InstallationCheck() { return State().present ? 0x80 : 0x00; }

uint32_t DriverEntry() { return State().present ? kEntryPoint : 0; }

Error RequestUmb(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_paragraphs) {
  XmsState& s = State();
  if (!s.present) return kNotImplemented;
  // Walk the gaps between the blocks given out, in address order.
  uint32_t start = realmem::kUmbFirstSegment;
  uint32_t end = realmem::kUmbFirstSegment + s.umb_paragraphs;
  uint32_t largest = 0;
  auto it = s.umbs.begin();
  while (start < end) {
    uint32_t gap_end = it == s.umbs.end() ? end : it->first;
    uint32_t gap = gap_end - start;
    if (paragraphs > 0 && gap >= paragraphs) {
      s.umbs[uint16_t(start)] = paragraphs;
      *segment = uint16_t(start);
      return kOk;
    }
    largest = std::max(largest, gap);
    if (it == s.umbs.end()) break;
    start = uint32_t(it->first) + it->second;
    ++it;
  }
  *largest_paragraphs = Clamp16(largest);
  return largest > 0 ? kSmallerUmbAvailable : kNoUmbAvailable;
}

Error ReleaseUmb(uint16_t segment) {
  XmsState& s = State();
  if (!s.present) return kNotImplemented;
  if (s.umbs.erase(segment) == 0) return kInvalidUmbSegment;
  return kOk;
}

Error QueryFree(uint16_t* largest_kb, uint16_t* total_kb) {
  const XmsState& s = State();
  if (!s.present) return kNotImplemented;
  // Host memory does not fragment, so the largest block is all that is free.
  uint32_t free_kb = s.total_kb - s.used_kb;
  *largest_kb = Clamp16(free_kb);
  *total_kb = Clamp16(free_kb);
  return free_kb == 0 ? kOutOfMemory : kOk;
}

Error AllocateBlock(uint16_t kb, uint16_t* handle) {
  XmsState& s = State();
  if (!s.present) return kNotImplemented;
  if (kb > s.total_kb - s.used_kb) return kOutOfMemory;
  for (uint16_t h = 1; h < s.blocks.size(); ++h) {
    BlockRecord& block = s.blocks[h];
    if (block.used) continue;
    if (!block.bytes.Assign(size_t(kb) * 1024)) return kOutOfMemory;
    block.used = true;
    s.used_kb += kb;
    *handle = h;
    return kOk;
  }
  return kNoHandles;
}

Error FreeBlock(uint16_t handle) {
  XmsState& s = State();
  if (!s.present) return kNotImplemented;
  if (!ValidHandle(handle)) return kInvalidHandle;
  BlockRecord& block = s.blocks[handle];
  s.used_kb -= uint32_t(block.bytes.size() / 1024);
  block = BlockRecord();
  return kOk;
}

Error MoveExtendedMemory(const MoveBlock& move) {
  if (!State().present) return kNotImplemented;
  if (move.length % 2 != 0) return kInvalidLength;
  uint8_t* source = nullptr;
  uint8_t* dest = nullptr;
  bool handle_ok = true;
  if (!MoveBytes(move.source_handle, move.source_offset, move.length, &source, &handle_ok)) {
    return handle_ok ? kInvalidSourceOffset : kInvalidSourceHandle;
  }
  if (!MoveBytes(move.dest_handle, move.dest_offset, move.length, &dest, &handle_ok)) {
    return handle_ok ? kInvalidDestOffset : kInvalidDestHandle;
  }
  std::memmove(dest, source, move.length);
  return kOk;
}

}  // namespace xms
