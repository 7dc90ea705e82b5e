#include "archive/file_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dos_files.h"
#include "platform/ems.h"
#include "platform/real_memory.h"
#include "platform/xms.h"

namespace kez {

FileStore g_file_store;

namespace {

constexpr uint16_t kPhysicalPageStride = 0x4000;
constexpr uint8_t kDeviceReady = 0xFF;
constexpr int kSmallHandleBlocks = kSmallEmsHandles * kSmallHandlePages;  // EMS pages 0..15

// Empties every table and the frame slots, keeping what start-up found out about the
// drivers (presence, driver entry, frame addresses).
void EmptyTables(FileStore* s) {
  s->capacity = 0;
  for (int n = 0; n < kStorePages; ++n) s->page_map[n] = uint16_t(n);
  s->umb_segments.fill(0);
  s->ems_handles.fill(kNoEmsHandle);
  s->conventional.fill(nullptr);
  s->umb_count = 0;
  s->page_count = 0;
  s->umb_allowed = s->xms_present;
  s->ems_allowed = s->ems_present;
  ForgetFrameMappings();
}

int EmsHandlesHeld(const FileStore& s) {
  return int(std::count_if(s.ems_handles.begin(), s.ems_handles.end(),
                           [](uint16_t h) { return h != kNoEmsHandle; }));
}

int ConventionalBlocksHeld(const FileStore& s) {
  return int(std::count_if(s.conventional.begin(), s.conventional.end(),
                           [](const uint8_t* p) { return p != nullptr; }));
}

void AddPages(FileStore* s, uint32_t pages) {
  s->capacity = uint16_t(std::min<uint32_t>(kMaxRecords, s->capacity + pages * kRecordsPerPage));
}

// Adds one more piece of storage, of the best kind still allowed. A kind that fails once
// is not asked again until everything is released.
bool Grow(FileStore* s) {
  if (s->umb_allowed && s->umb_count < kMaxUmbs) {
    uint16_t segment = 0;
    uint16_t largest = 0;
    if (xms::RequestUmb(kUmbParagraphs, &segment, &largest) == xms::kOk) {
      s->umb_segments[s->umb_count] = segment;
      s->umb_count++;
      s->page_count++;
      AddPages(s, 1);
      return true;
    }
    s->umb_allowed = false;
  }
  int handles = EmsHandlesHeld(*s);
  if (s->ems_allowed && handles < kMaxEmsHandles) {
    uint16_t pages = handles < kSmallEmsHandles ? kSmallHandlePages : kLargeHandlePages;
    uint16_t handle = 0;
    if (ems::AllocatePages(pages, &handle) == ems::kOk) {
      s->ems_handles[handles] = handle;
      s->page_count = uint16_t(s->page_count + pages);
      AddPages(s, pages);
      return true;
    }
    s->ems_allowed = false;
  }
  int blocks = ConventionalBlocksHeld(*s);
  if (blocks < kMaxConventionalBlocks) {
    uint8_t* block = new (std::nothrow) uint8_t[kStorePageSize];
    if (block != nullptr) {
      s->conventional[blocks] = block;
      AddPages(s, 1);
      return true;
    }
  }
  return false;
}

// Where a storage block lives: a UMB or conventional block directly, or an EMS page of a
// handle, which must be mapped before it can be reached.
struct BlockPlace {
  uint8_t* direct = nullptr;
  uint16_t handle = kNoEmsHandle;
  uint16_t logical_page = 0;
};

bool LocateBlock(const FileStore& s, uint16_t block, BlockPlace* place) {
  if (block < s.umb_count) {
    place->direct = realmem::At(s.umb_segments[block], 0);
    return true;
  }
  if (block < s.page_count) {
    int e = block - s.umb_count;
    int slot = 0;
    if (e < kSmallHandleBlocks) {
      slot = e / kSmallHandlePages;
      place->logical_page = uint16_t(e % kSmallHandlePages);
    } else {
      int e2 = e - kSmallHandleBlocks;
      slot = kSmallEmsHandles + e2 / kLargeHandlePages;
      place->logical_page = uint16_t(e2 % kLargeHandlePages);
    }
    place->handle = s.ems_handles[slot];
    return place->handle != kNoEmsHandle;
  }
  int conventional = block - s.page_count;
  if (conventional >= kMaxConventionalBlocks) return false;
  place->direct = s.conventional[conventional];
  return place->direct != nullptr;
}

// The four-slot cache over the frame: a hit makes the slot the most recently used, a miss
// maps the page into the least recently used slot.
uint8_t* FramePage(FileStore* s, uint16_t handle, uint16_t logical_page) {
  auto& slots = s->frame_slots;
  for (FrameSlot& slot : slots) {
    if (slot.handle != handle || slot.logical_page != logical_page) continue;
    uint8_t f = slot.age;
    if (f != 3) {
      for (FrameSlot& other : slots) {
        if (other.age > f) other.age--;
      }
    }
    slot.age = 3;
    return slot.address;
  }
  int k = 0;
  while (k < kFrameSlots && slots[k].age != 0) ++k;
  if (k == kFrameSlots) return nullptr;  // ages are always a permutation; never happens
  FrameSlot& chosen = slots[k];
  if (ems::MapHandlePage(uint8_t(k), logical_page, handle) != ems::kOk) {
    chosen.handle = kNoEmsHandle;  // what the physical page holds is no longer known
    return nullptr;
  }
  chosen.handle = handle;
  chosen.logical_page = logical_page;
  for (FrameSlot& other : slots) {
    if (&other != &chosen) other.age--;
  }
  chosen.age = 3;
  return chosen.address;
}

// Whether a word holds a zero byte.
template <typename Word>
bool HasZeroByte(Word v) {
  constexpr Word kOnes = Word(~Word(0)) / 0xFF;  // 0x01 in every byte
  return ((v - kOnes) & ~v & (kOnes << 7)) != 0;
}

// Copies n <= 16 bytes in at most four loads and stores (overlapping where n is not a
// word size), unless a NUL is among them: then it returns false.
template <typename Word>
bool CopyWords(char* to, const char* from, size_t n) {
  Word first, last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + n - sizeof last, sizeof last);
  if (HasZeroByte(first) || HasZeroByte(last)) return false;
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + n - sizeof last, &last, sizeof last);
  return true;
}

bool CopyWithoutNul(char* to, const char* from, size_t n) {
  if (n >= 8) return CopyWords<uint64_t>(to, from, n);
  if (n >= 4) return CopyWords<uint32_t>(to, from, n);
  for (size_t i = 0; i < n; ++i) {
    if (from[i] == '\0') return false;
    to[i] = from[i];
  }
  return true;
}

}  // namespace

void SetShortName(FileEntry* entry, std::string_view name) {
  char* field = entry->short_name;
  // The usual name (the reader stores one per member) fits and holds no NUL: a few word
  // copies straight into the record.
  if (name.size() <= kShortNameLength) {
    std::memset(field, 0, sizeof entry->short_name);
    if (CopyWithoutNul(field, name.data(), name.size())) return;
  }
  name = name.substr(0, name.find('\0'));
  char shortened[sizeof entry->short_name] = {};
  const size_t dot = name.rfind('.');
  const size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot;
  if (name.size() <= kShortNameLength) {
    name.copy(shortened, name.size());
  } else if (extension >= 2 && extension <= 4) {
    const size_t stem = kShortNameLength - extension;
    name.copy(shortened, stem);
    name.substr(dot).copy(shortened + stem, extension);
  } else {
    name.copy(shortened, kShortNameLength);
  }
  std::memcpy(field, shortened, sizeof shortened);
}

void FileStoreInitialise() {
  FileStore& s = g_file_store;
  // Conventional blocks are ours alone; UMBs and EMS handles of an earlier run belong to
  // drivers that have been set up afresh since.
  for (uint8_t*& block : s.conventional) delete[] block;
  s = FileStore();

  dos::Handle device = dos::kNoHandle;
  if (dos::OpenFile("EMMXXXX0", dos::Access::kRead, &device) == dos::kOk) {
    uint8_t status = 0;
    bool ready = dos::IoctlOutputStatus(device, &status) == dos::kOk && status == kDeviceReady;
    dos::CloseFile(device);
    uint16_t frame = 0;
    if (ready && ems::GetStatus() == ems::kOk && ems::GetPageFrame(&frame) == ems::kOk) {
      s.ems_present = true;
      for (int k = 0; k < kFrameSlots; ++k) {
        s.frame_slots[k].address = realmem::At(frame, uint16_t(k * kPhysicalPageStride));
      }
    }
  }
  if (xms::InstallationCheck() == 0x80) {
    s.xms_present = true;
    s.xms_driver_entry = xms::DriverEntry();
  }
  EmptyTables(&s);
}

FileEntry* RecordAddress(uint16_t index) {
  FileStore& s = g_file_store;
  // Records are created in index order, so this grows by one piece at most; an index
  // further out still gets all the storage below it rather than a record nobody made room
  // for. kNoRecord is never below the capacity, which saturates at that value.
  while (index >= s.capacity) {
    if (index == kNoRecord || !Grow(&s)) return nullptr;
  }
  const uint16_t block = s.page_map[index / kRecordsPerPage];
  const size_t offset = size_t(index % kRecordsPerPage) * sizeof(FileEntry);
  if (block != s.recent_block) {
    BlockPlace place;
    if (!LocateBlock(s, block, &place)) return nullptr;
    uint8_t* base = place.direct;
    if (base == nullptr) base = FramePage(&s, place.handle, place.logical_page);
    if (base == nullptr) return nullptr;
    s.recent_block = block;
    s.recent_base = base;
  }
  return reinterpret_cast<FileEntry*>(s.recent_base + offset);
}

void FileStoreReleaseAll() {
  FileStore& s = g_file_store;
  for (uint16_t handle : s.ems_handles) {
    if (handle != kNoEmsHandle) ems::DeallocatePages(handle);
  }
  for (uint8_t* block : s.conventional) delete[] block;
  for (int b = 0; b < s.umb_count; ++b) xms::ReleaseUmb(s.umb_segments[b]);
  EmptyTables(&s);
}

void ForgetFrameMappings() {
  g_file_store.recent_block = kNoBlock;
  g_file_store.recent_base = nullptr;
  for (int k = 0; k < kFrameSlots; ++k) {
    FrameSlot& slot = g_file_store.frame_slots[k];
    slot.handle = kNoEmsHandle;
    slot.logical_page = 0;
    slot.age = uint8_t(k);
  }
}

uint8_t* MapWorkPage(uint16_t page, int slot) {
  FileStore& s = g_file_store;
  if (page >= kStorePages || slot < 0 || slot > 1) return nullptr;
  BlockPlace place;
  if (!LocateBlock(s, s.page_map[page], &place)) return nullptr;
  if (place.direct != nullptr) return place.direct;
  FrameSlot& frame_slot = s.frame_slots[slot];
  frame_slot.handle = kNoEmsHandle;
  // A slot that holds the same page would hand out a copy that no longer follows what the
  // sort writes through the work slot.
  for (FrameSlot& other : s.frame_slots) {
    if (other.handle == place.handle && other.logical_page == place.logical_page)
      other.handle = kNoEmsHandle;
  }
  s.recent_block = kNoBlock;
  s.recent_base = nullptr;
  if (ems::MapHandlePage(uint8_t(slot), place.logical_page, place.handle) != ems::kOk) {
    return nullptr;
  }
  return frame_slot.address;
}

}  // namespace kez
