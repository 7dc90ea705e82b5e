#include "archive/sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "archive/archive_state.h"
#include "platform/ems.h"

namespace kez {

SortState g_sort;

namespace {

constexpr size_t kRecordSize = sizeof(FileEntry);
constexpr size_t kPageRecordBytes = size_t(kRecordsPerPage) * kRecordSize;
constexpr size_t kConventionalWorkBytes = 2 * size_t(kStorePageSize);
// The EMS work pages go into physical pages 2 and 3; the pages being merged use 0 and 1.
constexpr uint8_t kFirstWorkPhysicalPage = 2;

constexpr std::array<std::string_view, kOrderCount> kOrderLabels = {
    "Name      A \x1A Z   ",      "Name      Z \x1A A   ", "Extension A \x1A Z   ",
    "Extension Z \x1A A   ",      "Length    0 \x1A 9   ", "Length    9 \x1A 0   ",
    "Time   1980 \x1A 2099",      "Time   2099 \x1A 1980", "Original order",
};

uint8_t ValidOrder(uint8_t order) {
  return order >= 1 && order <= kOrderCount ? order : kDefaultOrder;
}

constexpr size_t kNameField = sizeof(FileEntry::short_name);

// Positive when text a comes before text b: unsigned bytes up to the first difference,
// the shorter first when one is the start of the other. Each ends at its NUL or at the end
// of the name field, whichever comes first (a record that has no NUL still compares).
int CompareText(const char* a, size_t a_room, const char* b, size_t b_room) {
  const size_t room = std::min(a_room, b_room);
  for (size_t n = 0; n < room; ++n) {
    const uint8_t x = uint8_t(a[n]), y = uint8_t(b[n]);
    if (x != y) return x < y ? 1 : -1;
    if (x == 0) return 0;
  }
  // One ran to the end of its room: it is the shorter unless the other ends there too.
  const bool a_ends = room == a_room || a[room] == '\0';
  const bool b_ends = room == b_room || b[room] == '\0';
  if (a_ends == b_ends) return 0;
  return a_ends ? 1 : -1;
}

int CompareNumbers(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  return a < b ? 1 : -1;
}

// The lowest flagged byte is the first NUL of v (bytes above it may be flagged falsely).
uint64_t NulFlags(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  return (v - kOnes) & ~v & (kOnes << 7);
}

// CompareText of two name fields, the first eight bytes as one word each: the name order
// decides most of the viewer's start (the sort of all members at every reading).
int CompareNames(const FileEntry& a, const FileEntry& b) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a.short_name, sizeof x);
    std::memcpy(&y, b.short_name, sizeof y);
    const uint64_t nul = NulFlags(x);
    const uint64_t diff = x ^ y;
    if (diff == 0) {
      if (nul != 0) return 0;
      return CompareText(a.short_name + 8, kNameField - 8, b.short_name + 8, kNameField - 8);
    }
    const int first = std::countr_zero(diff) & ~7;
    // Up to the first difference the names are alike; a NUL there ends both.
    if (nul != 0 && std::countr_zero(nul) < first) return 0;
    return uint8_t(x >> first) < uint8_t(y >> first) ? 1 : -1;
  }
  return CompareText(a.short_name, kNameField, b.short_name, kNameField);
}

// The extension: from the first "." on; none (the empty text at the name's end) without one.
const char* Extension(const FileEntry& e, size_t* room) {
  size_t n = 0;
  while (n < kNameField && e.short_name[n] != '\0' && e.short_name[n] != '.') ++n;
  *room = kNameField - n;
  return e.short_name + n;
}

int CompareExtensions(const FileEntry& a, const FileEntry& b) {
  size_t a_room = 0, b_room = 0;
  const char* a_start = Extension(a, &a_room);
  const char* b_start = Extension(b, &b_room);
  return CompareText(a_start, a_room, b_start, b_room);
}

// The keys of one order, ascending; the descending orders turn the result round.
template <uint8_t kOrder>
int CompareKeys(const FileEntry& a, const FileEntry& b) {
  int c = 0;
  switch (kOrder) {
    case kOrderNameAscending:
    case kOrderNameDescending:
      return CompareNames(a, b);
    case kOrderExtensionAscending:
    case kOrderExtensionDescending:
      c = CompareExtensions(a, b);
      break;
    case kOrderLengthAscending:
    case kOrderLengthDescending:
      c = CompareNumbers(a.original_size, b.original_size);
      break;
    case kOrderTimeAscending:
    case kOrderTimeDescending:
      c = CompareNumbers(a.date_time, b.date_time);
      break;
    default:
      return CompareNumbers(a.index, b.index);
  }
  return c != 0 ? c : CompareNames(a, b);
}

template <uint8_t kOrder>
int CompareIn(const FileEntry& a, const FileEntry& b) {
  const bool a_end = a.index == kEndRecordIndex;
  const bool b_end = b.index == kEndRecordIndex;
  if (a_end || b_end) return int(b_end) - int(a_end);
  constexpr bool kDescending = kOrder % 2 == 0 && kOrder != kOrderArchive;
  const int c = CompareKeys<kOrder>(a, b);
  return kDescending ? -c : c;
}

using Comparer = int (*)(const FileEntry&, const FileEntry&);

constexpr std::array<Comparer, kOrderCount> kComparers = {
    CompareIn<1>, CompareIn<2>, CompareIn<3>, CompareIn<4>, CompareIn<5>,
    CompareIn<6>, CompareIn<7>, CompareIn<8>, CompareIn<9>,
};

FileEntry* Record(uint8_t* page, int i) {
  return reinterpret_cast<FileEntry*>(page + size_t(i) * kRecordSize);
}

// Sorts after every member in the order, by its keys as well as by its index.
FileEntry EndRecord(uint8_t order) {
  FileEntry end;
  std::memset(&end, 0, sizeof end);
  end.index = kEndRecordIndex;
  const bool ascending = order % 2 == 1;
  if (ascending) {
    std::memset(end.short_name, 0xFF, 12);
    end.short_name[8] = '.';
    end.short_name[12] = '\0';
    end.original_size = 0xFFFFFFFF;
    end.date_time = 0xFFFFFFFF;
  }
  return end;
}

// The comparison is a template argument of the quicksort and the merge rather than a
// pointer they call: inlined, it costs the start of the viewer a good part less (the sort
// of 65,535 members is most of it, and almost all of that is comparing).
template <Comparer before>
void Quicksort(uint8_t* page, int lo, int hi) {
  FileEntry pivot;
  std::memcpy(&pivot, Record(page, (lo + hi) / 2), kRecordSize);
  int i = lo, j = hi;
  do {
    while (before(*Record(page, i), pivot) > 0) ++i;
    while (before(*Record(page, j), pivot) < 0) --j;
    if (i <= j) {
      FileEntry swap;
      std::memcpy(&swap, Record(page, i), kRecordSize);
      std::memcpy(Record(page, i), Record(page, j), kRecordSize);
      std::memcpy(Record(page, j), &swap, kRecordSize);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) Quicksort<before>(page, lo, j);
  if (i < hi) Quicksort<before>(page, i, hi);
}

// The two 16 KB halves the merge writes into: two pages of an EMS handle of our own, or a
// block of conventional memory.
class WorkPages {
 public:
  ~WorkPages() { Release(); }

  bool Acquire() {
    if (TryEms()) return true;
    auto allocate = g_sort.allocate_conventional;
    conventional_ =
        allocate != nullptr
            ? allocate(kConventionalWorkBytes)
            : std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kConventionalWorkBytes]);
    if (conventional_ == nullptr) return false;
    half_[0] = conventional_.get();
    half_[1] = conventional_.get() + kStorePageSize;
    g_sort.last_work_memory = SortWorkMemory::kConventional;
    return true;
  }

  void Release() {
    if (handle_ != kNoEmsHandle) ems::DeallocatePages(handle_);
    handle_ = kNoEmsHandle;
    conventional_.reset();
  }

  uint8_t* Half(int h) const { return half_[h]; }

 private:
  bool TryEms() {
    const FileStore& s = g_file_store;
    if (!s.ems_present || ems::AllocatePages(2, &handle_) != ems::kOk) {
      handle_ = kNoEmsHandle;
      return false;
    }
    for (uint8_t h = 0; h < 2; ++h) {
      const uint8_t physical = uint8_t(kFirstWorkPhysicalPage + h);
      if (ems::MapHandlePage(physical, h, handle_) != ems::kOk) {
        Release();
        return false;
      }
      half_[h] = s.frame_slots[physical].address;
    }
    g_sort.last_work_memory = SortWorkMemory::kEms;
    return true;
  }

  uint16_t handle_ = kNoEmsHandle;
  std::unique_ptr<uint8_t[]> conventional_;
  uint8_t* half_[2] = {nullptr, nullptr};
};

// One of the two runs being merged: its first page, its length in pages, the pages of it
// used so far, and the page being read through its work slot.
struct RunSide {
  int start;
  int run_length;
  int next;  // pages of the run used so far
  int slot;
  uint8_t* page = nullptr;
  int position = 0;

  int PageNumber() const { return start + next; }
  bool Map() {
    page = MapWorkPage(uint16_t(PageNumber()), slot);
    position = 0;
    return page != nullptr;
  }
};

template <Comparer before>
class Merger {
 public:
  explicit Merger(const WorkPages& work) : work_(work) {}

  // One pass over `pages` pages in runs of `width` pages: each run merges with the one
  // after it (the first one's records before the second's where keys are equal); a last
  // run without a partner keeps its pages. The page map then holds the pages in their new
  // order.
  bool Pass(int pages, int width) {
    std::copy_n(g_file_store.page_map.begin(), pages, new_map_.begin());
    for (int left = 0; left + width < pages; left += 2 * width) {
      RunSide sides[2] = {{left, width, 0, 0},
                          {left + width, std::min(width, pages - left - width), 0, 1}};
      out_ = left;
      if (!MergePair(sides)) return false;
      // every page of the pair must have found its new place
      if (out_ != left + sides[0].run_length + sides[1].run_length) return false;
    }
    std::copy_n(new_map_.begin(), pages, g_file_store.page_map.begin());
    return true;
  }

 private:
  // The page of the side becomes the next page of the output.
  void TakePage(RunSide& side) {
    new_map_[out_++] = g_file_store.page_map[side.PageNumber()];
    side.next++;
  }

  bool MergePair(RunSide* sides) {
    if (!sides[0].Map() || !sides[1].Map()) return false;
    int h = 0, k = 0;
    for (;;) {
      const int from = before(*Record(sides[0].page, sides[0].position),
                               *Record(sides[1].page, sides[1].position)) >= 0
                           ? 0
                           : 1;
      RunSide& taken = sides[from];
      std::memcpy(Record(work_.Half(h), k), Record(taken.page, taken.position), kRecordSize);
      taken.position++;
      if (++k == kRecordsPerPage) {
        h ^= 1;
        k = 0;
      }
      if (taken.position < kRecordsPerPage) continue;
      // Its page is used up: it takes the full half and becomes an output page.
      std::memcpy(taken.page, work_.Half(h ^ 1), kPageRecordBytes);
      TakePage(taken);
      if (taken.next != taken.run_length) {
        if (!taken.Map()) return false;
        continue;
      }
      // Its run is finished. The k records of the half still open are all that came out of
      // the other side's current page so far (k equals its position), so they go over the
      // records used up there, and the rest of that run follows unchanged.
      RunSide& other = sides[1 - from];
      std::memcpy(other.page, work_.Half(h), size_t(k) * kRecordSize);
      TakePage(other);
      while (other.next != other.run_length) TakePage(other);
      return true;
    }
  }

  const WorkPages& work_;
  std::array<uint16_t, kStorePages> new_map_{};
  int out_ = 0;
};

// Where records with equal keys end up relative to each other is the one thing the way of
// merging decides. Ours has always been a polyphase merge: pages distributed over two
// groups in Fibonacci proportion, a run of the first group merged with the run of the
// second at the same place, its records first where keys are equal. A stable merge keeps
// equal records in the order of the pages it is given, so the polyphase order is had by
// laying the pages out in the order that merge would finally put their equal records in
// (worked out here on page numbers alone, in the same passes) and then merging them in
// balanced pairs: log2 of the pages passes instead of the polyphase's up to 59, each record
// moved a third as often, the same records in the same places.
// Fills `order` with the page numbers in that order; returns the polyphase's passes.
int PolyphaseOrder(int pages, std::array<uint16_t, kStorePages>* order) {
  std::vector<std::vector<uint16_t>> runs(static_cast<size_t>(pages));
  for (int p = 0; p < pages; ++p) runs[size_t(p)] = {uint16_t(p)};
  int a = 1, b = 1, f = 1;
  do {
    b = a;
    a = f;
    f = a + b;
  } while (f < pages);
  const int d = f - pages;
  int m1 = a - 2 * (d / 3);
  int m2 = b - d / 3;
  if (d % 3 == 1) m2 -= 1;
  if (d % 3 == 2) m1 -= 2;
  int passes = 0;
  do {
    if (m2 == 0) {
      m2 = m1 / 2;
      m1 -= m2;
    }
    // The merged runs come first, the runs without a partner after them.
    std::vector<std::vector<uint16_t>> next;
    const int pairs = std::min(m1, m2);
    for (int r = 0; r < pairs; ++r) {
      std::vector<uint16_t> merged = std::move(runs[size_t(r)]);
      const auto& second = runs[size_t(m1 + r)];
      merged.insert(merged.end(), second.begin(), second.end());
      next.push_back(std::move(merged));
    }
    const int rest_from = m1 > m2 ? pairs : m1 + pairs;
    const int rest_to = m1 > m2 ? m1 : m1 + m2;
    for (int r = rest_from; r < rest_to; ++r) next.push_back(std::move(runs[size_t(r)]));
    runs = std::move(next);
    ++passes;
    if (m1 > m2) {
      const int merged = m2;
      m2 = m1 - m2;
      m1 = merged;
    } else {
      m2 -= m1;
    }
  } while (m1 != 1 || m2 != 0);
  std::copy(runs[0].begin(), runs[0].end(), order->begin());
  return passes;
}

// Merges `pages` sorted pages down to one run.
template <Comparer before>
bool MergePages(int pages, const WorkPages& work) {
  std::array<uint16_t, kStorePages> order{};
  g_sort.last_merge_passes = uint16_t(PolyphaseOrder(pages, &order));
  auto& map = g_file_store.page_map;
  std::array<uint16_t, kStorePages> laid_out{};
  for (int p = 0; p < pages; ++p) laid_out[size_t(p)] = map[order[size_t(p)]];
  std::copy_n(laid_out.begin(), pages, map.begin());
  Merger<before> merger(work);
  for (int width = 1; width < pages; width *= 2) {
    if (!merger.Pass(pages, width)) return false;
  }
  return true;
}

using PageQuicksort = void (*)(uint8_t* page, int lo, int hi);
using PageMerge = bool (*)(int pages, const WorkPages& work);

template <size_t... kOrders>
constexpr std::array<PageQuicksort, kOrderCount> QuicksortsOf(std::index_sequence<kOrders...>) {
  return {Quicksort<kComparers[kOrders]>...};
}
template <size_t... kOrders>
constexpr std::array<PageMerge, kOrderCount> MergesOf(std::index_sequence<kOrders...>) {
  return {MergePages<kComparers[kOrders]>...};
}
constexpr auto kQuicksorts = QuicksortsOf(std::make_index_sequence<kOrderCount>());
constexpr auto kMerges = MergesOf(std::make_index_sequence<kOrderCount>());

}  // namespace

std::string_view OrderLabel(uint8_t order) {
  if (order < 1 || order > kOrderCount) return {};
  return kOrderLabels[order - 1];
}

int Compare(const FileEntry& a, const FileEntry& b, uint8_t order) {
  return kComparers[ValidOrder(order) - 1](a, b);
}

bool SortRecords(uint16_t count, uint8_t order) {
  order = ValidOrder(order);
  const PageQuicksort quicksort = kQuicksorts[order - 1];
  g_sort.last_work_memory = SortWorkMemory::kNone;
  g_sort.last_merge_passes = 0;
  ForgetFrameMappings();
  count = std::min(count, g_file_store.capacity);
  if (count <= kRecordsPerPage) {
    uint8_t* page = count > 1 ? MapWorkPage(0, 0) : nullptr;
    if (page != nullptr) quicksort(page, 0, count - 1);
    ForgetFrameMappings();
    return count <= 1 || page != nullptr;
  }

  WorkPages work;
  if (!work.Acquire()) {
    ForgetFrameMappings();
    return false;
  }
  const int last = (count - 1) / kRecordsPerPage;
  const int in_last = count - kRecordsPerPage * last;
  bool ok = true;
  for (int p = 0; p <= last && ok; ++p) {
    uint8_t* page = MapWorkPage(uint16_t(p), 0);
    ok = page != nullptr;
    if (!ok) break;
    quicksort(page, 0, (p < last ? kRecordsPerPage : in_last) - 1);
    if (p == last && in_last < kRecordsPerPage) {
      const FileEntry end = EndRecord(order);
      std::memcpy(Record(page, in_last), &end, kRecordSize);
    }
  }
  // Every page has been mapped once, so the merge cannot meet a page it fails to map.
  if (ok) ok = kMerges[order - 1](last + 1, work);
  work.Release();
  ForgetFrameMappings();
  return ok;
}

bool Sort(uint8_t order, UserDialogs& dialogs) {
  const bool sorted = SortRecords(g_archive.member_count, order);
  if (!sorted) {
    dialogs.MessageBox(5, "Error",
                       {"Not enough memory to sort files.",
                        "This may cause malfunction during deleting,",
                        "renaming and making SFX and obviously sorting."},
                       {"  OK"}, 1, 1);
  }
  if (g_sort.clear_line_cache) g_sort.clear_line_cache();
  return sorted;
}

bool SortByInitialOrder(UserDialogs& dialogs) {
  g_sort.current_order = ValidOrder(g_sort.initial_order);
  return Sort(g_sort.current_order, dialogs);
}

bool SortByCurrentOrder(UserDialogs& dialogs) { return Sort(g_sort.current_order, dialogs); }

}  // namespace kez
