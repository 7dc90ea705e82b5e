// Sorting the member records where they lie in the file list store. Each 230-record page is
// quicksorted in place; the pages are then merged, two runs at a time, through only two
// 16 KB work pages, the output written into the pages used up and the pages put in their
// new order through the store's page map. Records with equal keys come out in the order a
// polyphase merge of the pages gives them. The same sort restores archive order
// (order 9) before the operations that rewrite the archive.
//
// How the viewer uses it:
//   - at start-up: g_sort.initial_order = the /s option (1 to 9, default 1);
//   - after every reading of an archive: SortByInitialOrder(dialogs);
//   - the sort dialog: OrderLabel(1..9) for its lines; it sets g_sort.current_order as the
//     highlight moves, restores the remembered order on Esc, and on Enter calls
//     Sort(g_sort.current_order, dialogs);
//   - around delete, rename and the SFX operations: Sort(kOrderArchive, dialogs) before,
//     SortByCurrentOrder(dialogs) after;
//   - g_sort.clear_line_cache: set once by the panel; Sort calls it after every sort, as
//     every cached member line may now belong to another member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "archive/file_store.h"
#include "archive/user_dialogs.h"

namespace kez {

// The nine orders; the number is also the value of the /s option.
inline constexpr uint8_t kOrderNameAscending = 1;
inline constexpr uint8_t kOrderNameDescending = 2;
inline constexpr uint8_t kOrderExtensionAscending = 3;
inline constexpr uint8_t kOrderExtensionDescending = 4;
inline constexpr uint8_t kOrderLengthAscending = 5;
inline constexpr uint8_t kOrderLengthDescending = 6;
inline constexpr uint8_t kOrderTimeAscending = 7;
inline constexpr uint8_t kOrderTimeDescending = 8;
inline constexpr uint8_t kOrderArchive = 9;  // index ascending: the order of the archive
inline constexpr int kOrderCount = 9;
inline constexpr uint8_t kDefaultOrder = kOrderNameAscending;

// The sort dialog's line for an order (1 to 9): the first eight are 18 characters with the
// byte 1Ah (shown as a right arrow) between the ends of the range, the ninth is
// "Original order". An order outside 1 to 9 gives an empty label.
std::string_view OrderLabel(uint8_t order);

// Where the last sort of more than one page found its two work pages.
enum class SortWorkMemory : uint8_t { kNone, kEms, kConventional };

struct SortState {
  // The order last chosen (1 to 9); the sort dialog changes it as its highlight moves.
  uint8_t current_order = kDefaultOrder;
  // The order of the command line; every reading of an archive returns to it.
  uint8_t initial_order = kDefaultOrder;
  // Clears the panel's line cache to zero bytes; empty while there is no panel.
  std::function<void()> clear_line_cache;
  // Gets the 32,768 bytes of conventional work memory when EMS cannot give the two work
  // pages; nullptr means operator new. Returning nullptr means there is no such memory.
  std::unique_ptr<uint8_t[]> (*allocate_conventional)(size_t bytes) = nullptr;
  // Set by every sort; kNone for one page or less, and when the work memory was refused.
  SortWorkMemory last_work_memory = SortWorkMemory::kNone;
  // Passes of the polyphase merge whose order of equal records the last sort gave (0 for
  // one page or less); the records themselves move in log2 of the pages passes.
  uint16_t last_merge_passes = 0;
};

extern SortState g_sort;

// Index of the sort's end record, which no member has (the store holds at most 65,535
// records, numbered 0 to 65,534).
inline constexpr uint16_t kEndRecordIndex = 0xFFFF;

// Positive when a comes before b in the order, negative when after, 0 when equal. Names
// compare as unsigned bytes without case folding, a shorter name before a longer one with
// the same start; the extension is the part of the short name from its first "." on (none:
// empty, before every other); sizes and DOS date-and-time compare as unsigned 32-bit
// numbers, indexes as unsigned 16-bit numbers. Orders 3 to 8 break ties by the name, in the
// same direction as their key. A record of index kEndRecordIndex comes after every other
// record whatever its keys, so that a member whose keys equal the end record's can never be
// merged behind it. An order outside 1 to 9 is taken as order 1.
int Compare(const FileEntry& a, const FileEntry& b, uint8_t order);

// Sorts records 0 to count - 1 of the store by the order; no dialog, no line cache. Returns
// false, with records and page map as they were, when more than one page is to be sorted
// and neither two EMS pages nor 32,768 bytes of conventional memory can be had. Afterwards
// the store's frame slots are empty, so the next record access maps its page again. A
// count above the store's capacity is cut to the capacity.
bool SortRecords(uint16_t count, uint8_t order);

// Sorts the members of the archive read last (g_archive.member_count) by the order. On
// failure shows "Not enough memory to sort files." in an error box and returns false. In
// both cases the panel's line cache is cleared afterwards. Does not change current_order.
bool Sort(uint8_t order, UserDialogs& dialogs);

// Makes the initial order the current order again and sorts by it: what every reading of an
// archive ends with, so that an order chosen for the previous archive is not kept.
bool SortByInitialOrder(UserDialogs& dialogs);

// Sorts by the current order, as after an operation that needed archive order.
bool SortByCurrentOrder(UserDialogs& dialogs);

}  // namespace kez
