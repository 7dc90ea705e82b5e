// How long sorting the full store of 65,535 members takes, by each order. Run by hand:
//   sort_bench [runs]          (default 11)
//
// The members are those of a large archive: names from a few hundred stems and a dozen
// extensions, sizes and dates spread out with some repeats, in archive order. Each order is
// sorted from archive order, the given number of times (the records put back in archive
// order between runs, untimed), with the store as the viewer has it by default (4 UMB
// pages, 280 EMS pages, 1 conventional block) and EMS work pages; then the same once more
// with conventional work pages; and 64,860 members (282 pages, the page count that takes
// the most merge passes) by three orders. The fastest and the median run are shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/file_store.h"
#include "archive/sort.h"
#include "platform/ems.h"
#include "platform/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

kez::FileEntry Member(uint32_t i) {
  static const char* const kExtensions[] = {"",     ".TXT", ".DOC", ".EXE", ".COM", ".C",
                                            ".H",   ".BAT", ".DAT", ".BMP", ".ZIP", ".INI"};
  kez::FileEntry e;
  std::memset(&e, 0, sizeof e);
  const uint64_t h = Mix(i);
  char name[16];
  std::snprintf(name, sizeof name, "F%04u%s", unsigned(h % 400) * 7 + unsigned(i % 3),
                kExtensions[(h >> 12) % 12]);
  kez::SetShortName(&e, name);
  e.original_size = uint32_t(h >> 20) % 200000;
  e.date_time = 0x21000000u + uint32_t(h >> 40) % 0x10000000u;
  e.index = uint16_t(i);
  return e;
}

void LoadArchiveOrder() {
  // Archive order again, and the page map as the reader leaves it.
  for (int n = 0; n < kez::kStorePages; ++n) kez::g_file_store.page_map[n] = uint16_t(n);
  for (uint32_t i = 0; i < kez::kMaxRecords; ++i) *kez::RecordAddress(uint16_t(i)) = Member(i);
}

bool InOrder(uint8_t order, uint16_t count) {
  kez::FileEntry previous = *kez::RecordAddress(0);
  for (uint32_t i = 1; i < count; ++i) {
    const kez::FileEntry current = *kez::RecordAddress(uint16_t(i));
    if (kez::Compare(previous, current, order) < 0) return false;
    previous = current;
  }
  return true;
}

// Milliseconds of the fastest and the median run.
void Measure(uint8_t order, int runs, const char* work, uint16_t count = kez::kMaxRecords) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    LoadArchiveOrder();
    const auto start = Clock::now();
    if (!kez::SortRecords(count, order)) {
      std::fprintf(stderr, "sort by order %d failed\n", order);
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (!InOrder(order, count)) {
    std::fprintf(stderr, "order %d: the members are not in order\n", order);
    std::exit(1);
  }
  std::sort(ms.begin(), ms.end());
  std::string label(kez::OrderLabel(order));
  std::replace(label.begin(), label.end(), '\x1A', '>');  // the arrow byte of the screen
  std::printf("  %d  %-20s %-12s %7.2f ms  %7.2f ms  %u passes\n", order, label.c_str(), work,
              ms.front(), ms[ms.size() / 2], unsigned(kez::g_sort.last_merge_passes));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  platform::TestMachine machine;
  platform::InitTest(machine);
  kez::FileStoreInitialise();
  LoadArchiveOrder();
  std::printf("sorting %u members (%d pages), %d runs; fastest and median\n",
              unsigned(kez::kMaxRecords), kez::kStorePages, runs);
  for (uint8_t order = 1; order <= kez::kOrderCount; ++order) Measure(order, runs, "EMS work");
  // 282 pages take the most merge passes of any page count.
  std::printf("sorting 64,860 members (282 pages)\n");
  for (uint8_t order : {uint8_t(1), uint8_t(3), uint8_t(9)})
    Measure(order, runs, "EMS work", 64860);

  // All EMS taken by someone else: the work pages come from conventional memory.
  uint16_t free_pages = 0, total = 0, hog = 0;
  if (ems::GetPageCounts(&free_pages, &total) == ems::kOk && free_pages > 0) {
    ems::AllocatePages(free_pages, &hog);
  }
  for (uint8_t order = 1; order <= kez::kOrderCount; ++order) Measure(order, runs, "conventional");
  kez::FileStoreReleaseAll();
  return 0;
}
