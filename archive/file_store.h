// The file list store: one FileEntry per archive member, 230 to a 16 KB page, the pages in
// upper memory blocks first, then in expanded memory, then in conventional memory. Records
// are reached by index; a page map between page numbers and storage blocks lets the sort
// reorder whole pages without copying them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace kez {

// What the store keeps of one member. The layout is fixed and byte-exact; the fields are
// plain little-endian integers, so callers fill and read them straight through the pointer
// the store hands out. The record has no constructor: a new record holds whatever its page
// held before, so the reader sets every field.
#pragma pack(push, 1)
struct FileEntry {
  uint16_t basic_header_size;
  uint32_t header_crc;
  uint8_t first_header_size;
  uint8_t archiver_version;
  uint8_t minimum_version;
  uint8_t host_os;
  uint8_t flags;
  uint16_t method;     // header byte widened
  uint16_t file_type;  // header byte widened
  uint32_t date_time;  // DOS packed form
  uint32_t compressed_size;
  uint32_t original_size;
  uint32_t file_crc;
  uint16_t file_spec_position;
  uint16_t attributes;
  uint16_t host_data;
  char short_name[13];         // NUL-terminated, at most 12 characters; see SetShortName
  uint32_t name_position;      // file position of the full name
  uint8_t selected;            // 1 while selected in the panel
  uint8_t working_mark;        // copy of selected while an operation walks the selection
  uint32_t data_position;      // file position of the compressed data
  uint32_t comment_position;   // file position of the member comment
  uint32_t header_position;    // file position of the header record's id bytes
  uint16_t index;              // number in archive order, from 0
  uint8_t password_modifier;
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little,
              "FileEntry fields are stored in host order and must be little-endian");
static_assert(std::is_trivially_copyable_v<FileEntry> && std::is_standard_layout_v<FileEntry>);
static_assert(sizeof(FileEntry) == 71);
static_assert(offsetof(FileEntry, basic_header_size) == 0);
static_assert(offsetof(FileEntry, header_crc) == 2);
static_assert(offsetof(FileEntry, first_header_size) == 6);
static_assert(offsetof(FileEntry, archiver_version) == 7);
static_assert(offsetof(FileEntry, minimum_version) == 8);
static_assert(offsetof(FileEntry, host_os) == 9);
static_assert(offsetof(FileEntry, flags) == 10);
static_assert(offsetof(FileEntry, method) == 11);
static_assert(offsetof(FileEntry, file_type) == 13);
static_assert(offsetof(FileEntry, date_time) == 15);
static_assert(offsetof(FileEntry, compressed_size) == 19);
static_assert(offsetof(FileEntry, original_size) == 23);
static_assert(offsetof(FileEntry, file_crc) == 27);
static_assert(offsetof(FileEntry, file_spec_position) == 31);
static_assert(offsetof(FileEntry, attributes) == 33);
static_assert(offsetof(FileEntry, host_data) == 35);
static_assert(offsetof(FileEntry, short_name) == 37);
static_assert(offsetof(FileEntry, name_position) == 50);
static_assert(offsetof(FileEntry, selected) == 54);
static_assert(offsetof(FileEntry, working_mark) == 55);
static_assert(offsetof(FileEntry, data_position) == 56);
static_assert(offsetof(FileEntry, comment_position) == 60);
static_assert(offsetof(FileEntry, header_position) == 64);
static_assert(offsetof(FileEntry, index) == 68);
static_assert(offsetof(FileEntry, password_modifier) == 70);

inline constexpr size_t kShortNameLength = 12;

// Stores a name in the short-name field, NUL-terminated, and clears the rest of the field.
// A name of more than 12 characters (possible from other hosts) keeps its last extension
// when that is a dot and one to three characters, and loses characters just before it:
// "LONGFILENAME.TXT" becomes "LONGFILE.TXT"; otherwise the first 12 characters stay. The
// name ends at its first NUL. Nothing outside the field is written.
void SetShortName(FileEntry* entry, std::string_view name);

inline constexpr uint16_t kStorePageSize = 16384;
inline constexpr uint16_t kRecordsPerPage = 230;  // 16,330 bytes; the last 54 are unused
inline constexpr uint16_t kMaxRecords = 65535;
inline constexpr uint16_t kNoRecord = 65535;      // never has a record
inline constexpr int kStorePages = 285;           // 285 pages of 230 cover 65,535 records
inline constexpr int kMaxUmbs = 4;
inline constexpr int kMaxEmsHandles = 12;
inline constexpr int kSmallEmsHandles = 4;        // the first four own 4 pages each
inline constexpr uint16_t kSmallHandlePages = 4;
inline constexpr uint16_t kLargeHandlePages = 33;  // the other eight own 33 each
inline constexpr int kMaxConventionalBlocks = 12;
inline constexpr uint16_t kUmbParagraphs = 1024;
inline constexpr uint16_t kNoEmsHandle = 0xFFFF;
inline constexpr int kFrameSlots = 4;
inline constexpr uint16_t kNoBlock = 0xFFFF;      // no storage block has this number

// One physical page of the EMS frame and what the store last mapped into it.
struct FrameSlot {
  uint16_t handle = kNoEmsHandle;  // kNoEmsHandle: nothing the store knows of
  uint16_t logical_page = 0;
  uint8_t age = 0;                 // 3 most recently used ... 0 least; always a permutation
  uint8_t* address = nullptr;      // the physical page in the memory image
};

struct FileStore {
  uint16_t capacity = 0;  // records for which storage exists; saturates at 65,535
  std::array<uint16_t, kStorePages> page_map{};  // page number -> storage block number
  std::array<uint16_t, kMaxUmbs> umb_segments{};             // 0: none
  std::array<uint16_t, kMaxEmsHandles> ems_handles{};        // kNoEmsHandle: none
  std::array<uint8_t*, kMaxConventionalBlocks> conventional{};  // nullptr: none
  uint16_t umb_count = 0;   // UMBs held
  uint16_t page_count = 0;  // UMBs plus EMS pages held
  bool xms_present = false;
  bool ems_present = false;
  bool umb_allowed = false;
  bool ems_allowed = false;
  uint32_t xms_driver_entry = 0;  // far address, segment << 16 | offset
  std::array<FrameSlot, kFrameSlots> frame_slots{};
  // The storage block of the record handed out last and where it lies, so that the next
  // record in the same block needs no lookup. For an EMS page this holds while its frame
  // slot stays the most recently used, so whatever maps or forgets frame pages clears it.
  uint16_t recent_block = kNoBlock;
  uint8_t* recent_base = nullptr;
};

extern FileStore g_file_store;

// Detects the drivers and empties the store: identity page map, capacity 0.
void FileStoreInitialise();

// The record of that index, creating storage when the index reaches the capacity; nullptr
// when there is no storage for it (and always for kNoRecord). The address stays valid only
// until the next call that may map another EMS page: copy what is needed, or finish with
// one record before asking for the next.
FileEntry* RecordAddress(uint16_t index);

// Gives every UMB, EMS handle and conventional block back; the store is empty again and
// may use every kind of memory the drivers offer.
void FileStoreReleaseAll();

// Marks the frame slots empty, so the next access maps its page again. Needed whenever
// someone else may have changed the EMS mapping (another program, the sort).
void ForgetFrameMappings();

// For the sort: maps page `page` (through the page map) into work slot `slot` (0 or 1) and
// returns the whole 16 KB page, or nullptr when the page has no storage. EMS pages go into
// physical page `slot` of the frame; the frame-slot ages are left alone, but the slot is
// marked empty so that a later RecordAddress does not trust what it held.
uint8_t* MapWorkPage(uint16_t page, int slot);

}  // namespace kez
