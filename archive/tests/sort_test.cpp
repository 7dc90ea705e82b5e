// Sorting the store: the dialog's labels, the key comparisons of the nine orders, every
// order on every kind of input and store size, and the store in every kind of memory.
#include "archive/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "platform/ems.h"
#include "platform/machine.h"
#include "tests/support/recording_dialogs.h"

namespace kez {
namespace {

using testing::RecordingDialogs;

enum class Input { kAscending, kDescending, kRandom };
enum class Work { kEms, kConventional };

const char* InputName(Input input) {
  switch (input) {
    case Input::kAscending: return "ascending";
    case Input::kDescending: return "descending";
    default: return "random";
  }
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Short names with shared starts, no extension, an empty extension, bytes above 127, lower
// case, the empty name and the ascending end record's name, so that ties and every key
// rule come up in a page of 230.
const char* const kNames[] = {
    "A",        "AB",       "ABC",      "ABC.C",    "ABC.TXT",  "ABD.TXT",      "B.TXT",
    "README",   "README.",  "README.1", "Z.DOC",    "a.txt",    "\x80Z.DOC",    "\xE9T\xE9.TXT",
    "",         "ZZZZZZZZ.ZZZ", "X.\xFF",  "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF.\xFF\xFF\xFF",
    "M.TXT",    "N.TXT",    "Q",        "QQ.BAT",   "QQ.BA",    "F00.EXE",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// The member of archive number i: every field is a function of i, so a record that comes
// back with any byte changed, twice, or not at all is found.
FileEntry MakeMember(uint32_t i) {
  FileEntry e;
  std::memset(&e, 0, sizeof e);
  const uint64_t h = Mix(i);
  SetShortName(&e, kNames[h % kNameCount]);
  e.index = uint16_t(i);
  // Few sizes and dates, so that the name decides often; the largest values too.
  const uint32_t sizes[] = {0, 1, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 4096};
  const uint32_t dates[] = {0, 0x21000000, 0x5A8F7BDF, 0xFFFFFFFF, 0x3C210000};
  e.original_size = sizes[(h >> 8) % 7];
  e.date_time = dates[(h >> 16) % 5];
  e.compressed_size = uint32_t(h >> 24);
  e.header_position = i * 7 + 11;
  e.file_crc = uint32_t(h >> 32);
  e.selected = uint8_t(h >> 40) & 1;
  e.method = uint16_t(h >> 44) % 5;
  return e;
}

// Made once: the suites use up to 65,535 of them many times over.
const FileEntry& Member(uint32_t i) {
  static const std::vector<FileEntry> members = [] {
    std::vector<FileEntry> all;
    all.reserve(kMaxRecords);
    for (uint32_t k = 0; k < kMaxRecords; ++k) all.push_back(MakeMember(k));
    return all;
  }();
  return members[i];
}

bool SameRecord(const FileEntry& a, const FileEntry& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class SortTest : public ::testing::Test {
 protected:
  // EMS for the whole store (280 pages) and a few pages more for the sort.
  void SetUp() override { StartMachine(290 * 16, 65536, 64); }
  void TearDown() override {
    ReleaseHog();
    FileStoreReleaseAll();
    g_sort = SortState();
    g_archive = ArchiveState();
  }

  static void StartMachine(int ems_kb, int xms_kb, int umb_kb) {
    platform::TestMachine machine;
    machine.ems_kb = ems_kb;
    machine.xms_kb = xms_kb;
    machine.umb_kb = umb_kb;
    platform::InitTest(machine);
    FileStoreInitialise();
  }

  // The members 0 to n - 1 laid out in the store as the input kind says for the order.
  static std::vector<FileEntry> Arrange(uint32_t n, uint8_t order, Input input) {
    std::vector<FileEntry> members(&Member(0), &Member(0) + n);
    auto before = [order](const FileEntry& a, const FileEntry& b) {
      return Compare(a, b, order) > 0;
    };
    if (input == Input::kRandom) {
      std::mt19937 random(n * 31 + order);
      std::shuffle(members.begin(), members.end(), random);
    } else {
      std::stable_sort(members.begin(), members.end(), before);
      if (input == Input::kDescending) std::reverse(members.begin(), members.end());
    }
    return members;
  }

  static void Load(const std::vector<FileEntry>& members) {
    for (size_t i = 0; i < members.size(); ++i) {
      FileEntry* e = RecordAddress(uint16_t(i));
      ASSERT_NE(e, nullptr) << i;
      *e = members[i];
    }
    g_archive.member_count = uint16_t(members.size());
  }
  // Fills the slots behind the last member in its page with copies of the member that comes
  // first in the order: a sort that reads any of them brings a member in twice.
  static void PoisonLastPage(const std::vector<FileEntry>& members, uint8_t order) {
    const FileEntry first = *std::min_element(
        members.begin(), members.end(),
        [order](const FileEntry& a, const FileEntry& b) { return Compare(a, b, order) > 0; });
    const uint32_t end = std::min<uint32_t>(
        (uint32_t(members.size()) + kRecordsPerPage - 1) / kRecordsPerPage * kRecordsPerPage,
        kMaxRecords);
    for (uint32_t k = uint32_t(members.size()); k < end; ++k) {
      FileEntry* e = RecordAddress(uint16_t(k));
      ASSERT_NE(e, nullptr) << k;
      *e = first;
    }
  }

  // Every member once, unchanged, in the order.
  static ::testing::AssertionResult HoldsEveryMemberInOrder(uint32_t n, uint8_t order) {
    std::vector<bool> seen(n, false);
    FileEntry previous{};
    for (uint32_t k = 0; k < n; ++k) {
      const FileEntry* e = RecordAddress(uint16_t(k));
      if (e == nullptr) return ::testing::AssertionFailure() << "no record " << k;
      const FileEntry current = *e;
      if (current.index >= n || seen[current.index] || !SameRecord(current, Member(current.index)))
        return ::testing::AssertionFailure()
               << "record " << k << " (index " << current.index << ") is lost, repeated or changed";
      seen[current.index] = true;
      if (k > 0 && Compare(previous, current, order) < 0)
        return ::testing::AssertionFailure()
               << "records " << k - 1 << " and " << k << " out of order";
      previous = current;
    }
    return ::testing::AssertionSuccess();
  }

  // Takes every free EMS page, so that the sort must fall back to conventional memory.
  void HogEms() {
    uint16_t free_pages = 0, total = 0;
    if (ems::GetPageCounts(&free_pages, &total) == ems::kOk && free_pages > 0) {
      ASSERT_EQ(ems::AllocatePages(free_pages, &hog_), ems::kOk);
    }
  }
  void ReleaseHog() {
    if (hog_ != kNoEmsHandle) ems::DeallocatePages(hog_);
    hog_ = kNoEmsHandle;
  }
  static uint16_t EmsFreePages() {
    uint16_t free_pages = 0, total = 0;
    ems::GetPageCounts(&free_pages, &total);
    return free_pages;
  }

  // Sorts n members arranged as given; the work pages must be where `work` says.
  void SortAndCheck(uint32_t n, uint8_t order, Input input, Work work) {
    SCOPED_TRACE(::testing::Message() << n << " members, order " << int(order) << ", "
                                      << InputName(input) << " input, "
                                      << (work == Work::kEms ? "EMS" : "conventional") << " work");
    const std::vector<FileEntry> members = Arrange(n, order, input);
    Load(members);
    PoisonLastPage(members, order);
    if (work == Work::kConventional) HogEms();
    const uint16_t free_before = EmsFreePages();
    ASSERT_TRUE(SortRecords(uint16_t(n), order));
    EXPECT_EQ(EmsFreePages(), free_before) << "the work pages must be given back";
    const SortWorkMemory expected = n <= kRecordsPerPage ? SortWorkMemory::kNone
                                    : work == Work::kEms ? SortWorkMemory::kEms
                                                         : SortWorkMemory::kConventional;
    EXPECT_EQ(g_sort.last_work_memory, expected);
    EXPECT_TRUE(HoldsEveryMemberInOrder(n, order));
    ReleaseHog();
  }

  uint16_t hog_ = kNoEmsHandle;
};

std::unique_ptr<uint8_t[]> RefuseMemory(size_t) { return nullptr; }

TEST(SortOrderTest, LabelsOfTheDialog) {
  const char* const expected[] = {
      "Name      A \x1A Z   ", "Name      Z \x1A A   ", "Extension A \x1A Z   ",
      "Extension Z \x1A A   ", "Length    0 \x1A 9   ", "Length    9 \x1A 0   ",
      "Time   1980 \x1A 2099", "Time   2099 \x1A 1980",
  };
  for (uint8_t order = 1; order <= 8; ++order) {
    EXPECT_EQ(OrderLabel(order), expected[order - 1]);
    EXPECT_EQ(OrderLabel(order).size(), 18u);
  }
  EXPECT_EQ(OrderLabel(9), "Original order");
  EXPECT_EQ(OrderLabel(0), "");
  EXPECT_EQ(OrderLabel(10), "");
}

// Each case: two members and, per order 1 to 9, +1 when a comes first, -1 when b does, 0
// when they are equal.
TEST(SortOrderTest, KeyComparisons) {
  struct Side {
    const char* name;
    uint32_t size;
    uint32_t date;
    uint16_t index;
  };
  struct Case {
    Side a, b;
    int expected[9];
  } cases[] = {
      // Names: byte order, the shorter first, no case folding, bytes above 127 last.
      {{"ABC.TXT", 5, 5, 1}, {"ABD.TXT", 5, 5, 2}, {1, -1, 1, -1, 1, -1, 1, -1, 1}},
      {{"AB", 5, 5, 3}, {"ABC", 5, 5, 2}, {1, -1, 1, -1, 1, -1, 1, -1, -1}},
      {{"Z.TXT", 5, 5, 0}, {"a.TXT", 5, 5, 1}, {1, -1, 1, -1, 1, -1, 1, -1, 1}},
      {{"\x80.TXT", 5, 5, 0}, {"Z.TXT", 5, 5, 1}, {-1, 1, -1, 1, -1, 1, -1, 1, 1}},
      // The extension decides before the name; none comes before every other.
      {{"Z.C", 5, 5, 0}, {"A.TXT", 5, 5, 1}, {-1, 1, 1, -1, -1, 1, -1, 1, 1}},
      {{"README", 5, 5, 0}, {"A.", 5, 5, 1}, {-1, 1, 1, -1, -1, 1, -1, 1, 1}},
      {{"A.B.C", 5, 5, 0}, {"Z.B", 5, 5, 1}, {1, -1, -1, 1, 1, -1, 1, -1, 1}},
      // Sizes and dates are unsigned; ties go by name in the order's direction.
      {{"B", 0x80000000, 5, 0}, {"A", 1, 5, 1}, {-1, 1, -1, 1, -1, 1, -1, 1, 1}},
      {{"B", 5, 0xFFFFFFFF, 0}, {"A", 5, 0x21000000, 1}, {-1, 1, -1, 1, -1, 1, -1, 1, 1}},
      {{"A", 7, 0x21000000, 0}, {"B", 9, 0xFFFFFFFF, 1}, {1, -1, 1, -1, 1, -1, 1, -1, 1}},
      // Indexes are unsigned 16-bit numbers.
      {{"A", 5, 5, 40000}, {"A", 5, 5, 100}, {0, 0, 0, 0, 0, 0, 0, 0, -1}},
      {{"A", 5, 5, 7}, {"A", 5, 5, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  auto make = [](const Side& s) {
    FileEntry e;
    std::memset(&e, 0, sizeof e);
    SetShortName(&e, s.name);
    e.original_size = s.size;
    e.date_time = s.date;
    e.index = s.index;
    return e;
  };
  for (const Case& c : cases) {
    const FileEntry a = make(c.a), b = make(c.b);
    for (uint8_t order = 1; order <= 9; ++order) {
      const int sign = (Compare(a, b, order) > 0) - (Compare(a, b, order) < 0);
      EXPECT_EQ(sign, c.expected[order - 1])
          << c.a.name << " / " << c.b.name << " order " << int(order);
      const int reverse = (Compare(b, a, order) > 0) - (Compare(b, a, order) < 0);
      EXPECT_EQ(reverse, -sign) << c.a.name << " / " << c.b.name << " order " << int(order);
    }
  }
}

// A record whose name field holds no NUL (nothing the store writes, but a record is only
// bytes) compares by its 13 bytes and reads nothing beyond them.
TEST(SortOrderTest, NameFieldWithoutNul) {
  FileEntry full, twelve, dotted;
  std::memset(&full, 0, sizeof full);
  std::memset(full.short_name, 'A', sizeof full.short_name);
  full.original_size = 0xA5A5A5A5;  // the bytes behind the field are not part of the name
  std::memset(&twelve, 0, sizeof twelve);
  SetShortName(&twelve, "AAAAAAAAAAAA");
  std::memset(&dotted, 0, sizeof dotted);
  std::memset(dotted.short_name, 'A', sizeof dotted.short_name);
  dotted.short_name[4] = '.';
  for (uint8_t order : {kOrderNameAscending, kOrderExtensionAscending}) {
    EXPECT_GT(Compare(twelve, full, order), 0) << int(order);
    EXPECT_LT(Compare(full, twelve, order), 0) << int(order);
    EXPECT_EQ(Compare(full, full, order), 0) << int(order);
  }
  // Without a "." the extension is empty and comes first.
  EXPECT_GT(Compare(full, dotted, kOrderExtensionAscending), 0);
  EXPECT_LT(Compare(full, dotted, kOrderExtensionDescending), 0);
}

// Name fields of random bytes (NULs anywhere, bytes behind the first NUL that differ,
// bytes above 127, no NUL at all), each against a random one and against itself with one
// byte changed: the name order is the byte order of the text up to the first NUL.
TEST(SortOrderTest, NamesAgainstTheirBytes) {
  std::mt19937 random(13);
  const uint8_t alphabet[] = {0, 'A', 'B', '.', 0x80, 0xFF};
  auto text = [](const FileEntry& e) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(e.short_name);
    return std::vector<uint8_t>(bytes, std::find(bytes, bytes + sizeof e.short_name, 0));
  };
  FileEntry a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  for (int round = 0; round < 20000; ++round) {
    for (char& c : a.short_name) c = char(alphabet[random() % sizeof alphabet]);
    if (round % 2 == 0) {
      for (char& c : b.short_name) c = char(alphabet[random() % sizeof alphabet]);
    } else {
      b = a;
      b.short_name[random() % sizeof b.short_name] = char(alphabet[random() % sizeof alphabet]);
    }
    const std::vector<uint8_t> x = text(a), y = text(b);
    const int expected = x < y ? 1 : y < x ? -1 : 0;
    const int got = Compare(a, b, kOrderNameAscending);
    ASSERT_EQ((got > 0) - (got < 0), expected)
        << std::string(x.begin(), x.end()) << " / " << std::string(y.begin(), y.end());
  }
}

// The end record comes after a member whose keys are all the same as its own.
TEST(SortOrderTest, EndRecordComesAfterEveryMember) {
  FileEntry high, low, end;
  std::memset(&high, 0, sizeof high);
  SetShortName(&high, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF.\xFF\xFF\xFF");
  high.original_size = high.date_time = 0xFFFFFFFF;
  high.index = 65534;
  std::memset(&low, 0, sizeof low);
  low.index = 65534;
  std::memset(&end, 0, sizeof end);
  end.index = kEndRecordIndex;
  for (uint8_t order = 1; order <= 9; ++order) {
    const FileEntry& member = order % 2 == 1 ? high : low;
    EXPECT_GT(Compare(member, end, order), 0) << int(order);
    EXPECT_LT(Compare(end, member, order), 0) << int(order);
  }
}

// Every order on every input at one page, two pages with one record in the second, three
// pages with one in the third, and thirteen pages, with EMS and with conventional work
// pages.
TEST_F(SortTest, EveryOrderAndInput) {
  for (uint32_t n : {230u, 231u, 461u, 12 * 230u + 77}) {
    for (uint8_t order = 1; order <= 9; ++order) {
      for (Input input : {Input::kAscending, Input::kDescending, Input::kRandom}) {
        for (Work work : {Work::kEms, Work::kConventional}) {
          SortAndCheck(n, order, input, work);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// The full store of 65,535 members (285 pages, the last one full), from random and from
// reversed input; ArchiveOrderIsRestored sorts 40,000 members that are in order already.
TEST_F(SortTest, FullStore) {
  SortAndCheck(kMaxRecords, kOrderExtensionDescending, Input::kRandom, Work::kEms);
  SortAndCheck(kMaxRecords, kOrderNameAscending, Input::kDescending, Work::kConventional);
}

// Page counts from 1 to 282 (FullStore has 285): all of the first 35, then around the
// Fibonacci numbers where the distribution of pages changes, and 282, which takes the most
// merge passes (59). The last page is full, holds one record, has room for the end record
// only, or is filled part-way; orders, inputs and the kind of work memory take turns.
class SortPageCountTest : public SortTest {
 protected:
  void SortPageCounts(const std::vector<int>& pages, int round = 0) {
    for (int p : pages) {
      // Full, one record, room for the end record alone, part-way.
      const uint32_t fills[] = {kRecordsPerPage, 1, kRecordsPerPage - 1,
                                uint32_t(1 + Mix(p) % 229)};
      const uint32_t in_last = fills[round % 4];
      const uint32_t n = uint32_t(p - 1) * kRecordsPerPage + in_last;
      const uint8_t order = uint8_t(1 + (p + round) % 9);
      const Input input = Input(round % 3);
      const Work work = round % 2 == 0 ? Work::kEms : Work::kConventional;
      SortAndCheck(n, order, input, work);
      if (HasFatalFailure()) return;
      ++round;
    }
  }
};

TEST_F(SortPageCountTest, UpTo35Pages) {
  std::vector<int> pages;
  for (int p = 1; p <= 35; ++p) pages.push_back(p);
  SortPageCounts(pages);
}

TEST_F(SortPageCountTest, AroundTheFibonacciNumbers) {
  SortPageCounts({54, 55, 56, 88, 89, 90, 143, 144, 145, 232, 233, 234});
}

// A last page filled part-way, random input, EMS work pages.
TEST_F(SortPageCountTest, MostPasses) { SortPageCounts({282}, 3); }

// The distribution of the pages over the two groups decides how many passes the merge
// takes: the sort is right with any distribution, so only the count shows a wrong one.
TEST_F(SortTest, MergePassesByPageCount) {
  struct Case {
    int pages;
    uint16_t passes;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {8, 4}, {13, 5}, {14, 6},
               {21, 6}, {34, 7}, {35, 7}, {100, 10}, {233, 11}, {234, 13}, {285, 32}};
  Load(std::vector<FileEntry>(&Member(0), &Member(0) + kMaxRecords));
  for (const Case& c : cases) {
    const uint32_t n = std::min<uint32_t>(uint32_t(c.pages) * kRecordsPerPage, kMaxRecords);
    ASSERT_TRUE(SortRecords(uint16_t(n), kOrderArchive));
    EXPECT_EQ(g_sort.last_merge_passes, c.passes) << c.pages << " pages";
  }
}

// Members whose keys equal those of the end record, in a last page with room for it: they
// must not be merged behind it into the part of the page that is never read.
TEST_F(SortTest, MembersLikeTheEndRecordAreKept) {
  for (uint8_t order = 1; order <= 8; ++order) {
    const bool ascending = order % 2 == 1;
    const uint32_t n = 5 * kRecordsPerPage + 3;
    std::vector<FileEntry> members;
    for (uint32_t i = 0; i < n; ++i) {
      FileEntry e = Member(i);
      if (i % 4 == 0) {
        SetShortName(&e, ascending ? "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF.\xFF\xFF\xFF" : "");
        e.original_size = e.date_time = ascending ? 0xFFFFFFFF : 0;
      }
      members.push_back(e);
    }
    const std::vector<FileEntry> by_index = members;
    // The largest (for descending orders: the smallest) members come first in archive
    // order, so the end record meets them in every merge.
    std::stable_sort(
        members.begin(), members.end(),
        [order](const FileEntry& a, const FileEntry& b) { return Compare(a, b, order) < 0; });
    Load(members);
    ASSERT_TRUE(SortRecords(uint16_t(n), order));
    std::vector<bool> seen(n, false);
    FileEntry previous{};
    for (uint32_t k = 0; k < n; ++k) {
      const FileEntry current = *RecordAddress(uint16_t(k));
      ASSERT_LT(current.index, n) << "order " << int(order) << " record " << k;
      ASSERT_FALSE(seen[current.index]) << "order " << int(order) << " record " << k;
      ASSERT_TRUE(SameRecord(current, by_index[current.index]))
          << "order " << int(order) << " record " << k;
      seen[current.index] = true;
      if (k > 0) {
        ASSERT_GE(Compare(previous, current, order), 0) << "order " << int(order) << " at " << k;
      }
      previous = current;
    }
  }
}

// The store in every kind of memory: conventional blocks only, UMBs and conventional
// blocks, EMS only.
TEST_F(SortTest, StoreInEveryKindOfMemory) {
  struct Machine {
    int ems_kb, xms_kb, umb_kb;
    uint32_t members;
    SortWorkMemory work;
  } machines[] = {
      {0, 0, 0, 12 * kRecordsPerPage, SortWorkMemory::kConventional},
      {0, 1024, 64, 16 * kRecordsPerPage, SortWorkMemory::kConventional},
      {32768, 0, 0, 40 * kRecordsPerPage + 9, SortWorkMemory::kEms},
  };
  for (const Machine& m : machines) {
    StartMachine(m.ems_kb, m.xms_kb, m.umb_kb);
    for (uint8_t order : {uint8_t(2), uint8_t(3), uint8_t(6), uint8_t(7)}) {
      Load(Arrange(m.members, order, Input::kRandom));
      ASSERT_TRUE(SortRecords(uint16_t(m.members), order));
      EXPECT_EQ(g_sort.last_work_memory, m.work);
      EXPECT_TRUE(HoldsEveryMemberInOrder(m.members, order))
          << m.members << " order " << int(order);
    }
    FileStoreReleaseAll();
  }
}

// Order 9 puts 40,000 members back in archive order, indexes above 32,767 included.
TEST_F(SortTest, ArchiveOrderIsRestored) {
  const uint32_t n = 40000;
  Load(Arrange(n, kOrderArchive, Input::kRandom));
  ASSERT_TRUE(SortRecords(uint16_t(n), kOrderNameDescending));
  for (int round = 0; round < 2; ++round) {  // the second time the input is in order already
    ASSERT_TRUE(SortRecords(uint16_t(n), kOrderArchive));
    for (uint32_t k = 0; k < n; ++k) {
      ASSERT_TRUE(SameRecord(*RecordAddress(uint16_t(k)), Member(k))) << k;
    }
  }
}

// One page is sorted where it lies; from 231 members on, work memory is needed, and without
// it nothing changes and the user is told.
TEST_F(SortTest, WorkMemoryOnlyBeyondOnePage) {
  HogEms();
  g_sort.allocate_conventional = RefuseMemory;
  int cache_clears = 0;
  g_sort.clear_line_cache = [&cache_clears] { cache_clears++; };
  RecordingDialogs dialogs;

  Load(Arrange(kRecordsPerPage, kOrderNameAscending, Input::kDescending));
  EXPECT_TRUE(Sort(kOrderNameAscending, dialogs));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(cache_clears, 1);
  EXPECT_TRUE(HoldsEveryMemberInOrder(kRecordsPerPage, kOrderNameAscending));

  const std::vector<FileEntry> members =
      Arrange(kRecordsPerPage + 1, kOrderNameAscending, Input::kDescending);
  Load(members);
  std::swap(g_file_store.page_map[0], g_file_store.page_map[1]);
  Load(members);
  const auto map_before = g_file_store.page_map;
  dialogs.answers.push_back(1);
  EXPECT_FALSE(Sort(kOrderNameAscending, dialogs));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  const testing::BoxCall& box = dialogs.boxes[0];
  EXPECT_EQ(box.row, 5);
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.lines,
            (std::vector<std::string>{"Not enough memory to sort files.",
                                      "This may cause malfunction during deleting,",
                                      "renaming and making SFX and obviously sorting."}));
  EXPECT_EQ(box.buttons, std::vector<std::string>{"  OK"});
  EXPECT_EQ(cache_clears, 2);
  EXPECT_EQ(g_file_store.page_map, map_before);
  for (uint32_t k = 0; k < members.size(); ++k) {
    ASSERT_TRUE(SameRecord(*RecordAddress(uint16_t(k)), members[k])) << k;
  }

  // Conventional memory alone is enough.
  g_sort.allocate_conventional = nullptr;
  EXPECT_TRUE(Sort(kOrderNameAscending, dialogs));
  EXPECT_EQ(g_sort.last_work_memory, SortWorkMemory::kConventional);
  EXPECT_TRUE(HoldsEveryMemberInOrder(kRecordsPerPage + 1, kOrderNameAscending));
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// An order outside 1 to 9 sorts as order 1; a count beyond the records the store holds
// sorts those it holds.
TEST_F(SortTest, OrderAndCountOutOfRange) {
  const uint32_t n = 2 * kRecordsPerPage + 5;
  Load(Arrange(n, kOrderNameAscending, Input::kDescending));
  const uint16_t capacity = g_file_store.capacity;
  ASSERT_GE(capacity, n);
  ASSERT_TRUE(SortRecords(0, kOrderNameAscending));
  ASSERT_TRUE(SortRecords(uint16_t(n), 0));
  EXPECT_TRUE(HoldsEveryMemberInOrder(n, kOrderNameAscending));
  ASSERT_TRUE(SortRecords(uint16_t(n), 10));
  EXPECT_TRUE(HoldsEveryMemberInOrder(n, kOrderNameAscending));
  EXPECT_EQ(Compare(Member(1), Member(2), 0), Compare(Member(1), Member(2), kOrderNameAscending));
  // Every record the store holds is sorted, none beyond it is made up.
  Load(Arrange(capacity, kOrderNameAscending, Input::kRandom));
  ASSERT_TRUE(SortRecords(kMaxRecords, kOrderNameAscending));
  EXPECT_EQ(g_file_store.capacity, capacity);
  EXPECT_TRUE(HoldsEveryMemberInOrder(capacity, kOrderNameAscending));
}

TEST_F(SortTest, NoMembersOrOne) {
  RecordingDialogs dialogs;
  g_archive.member_count = 0;
  EXPECT_TRUE(Sort(kOrderNameAscending, dialogs));
  Load({Member(0)});
  EXPECT_TRUE(Sort(kOrderNameDescending, dialogs));
  EXPECT_TRUE(SameRecord(*RecordAddress(0), Member(0)));
  EXPECT_TRUE(dialogs.boxes.empty());
}

// After a sort the frame slots are empty and the next record access maps its page again,
// even where the store had the page in its cache before the sort.
TEST_F(SortTest, FrameSlotsAreForgotten) {
  const uint32_t n = 10 * kRecordsPerPage;
  Load(Arrange(n, kOrderNameAscending, Input::kDescending));
  for (uint32_t k = 4 * kRecordsPerPage; k < n; k += kRecordsPerPage) RecordAddress(uint16_t(k));
  ASSERT_TRUE(SortRecords(uint16_t(n), kOrderNameAscending));
  for (int k = 0; k < kFrameSlots; ++k) {
    EXPECT_EQ(g_file_store.frame_slots[k].handle, kNoEmsHandle);
    EXPECT_EQ(g_file_store.frame_slots[k].age, k);
  }
  EXPECT_TRUE(HoldsEveryMemberInOrder(n, kOrderNameAscending));
}

// Reading an archive returns to the order of the command line; a sort for an operation
// leaves the current order alone.
TEST_F(SortTest, InitialAndCurrentOrder) {
  RecordingDialogs dialogs;
  const uint32_t n = 3 * kRecordsPerPage;
  Load(Arrange(n, kOrderArchive, Input::kRandom));
  g_sort.initial_order = kOrderLengthDescending;
  g_sort.current_order = kOrderTimeAscending;
  EXPECT_TRUE(SortByInitialOrder(dialogs));
  EXPECT_EQ(g_sort.current_order, kOrderLengthDescending);
  EXPECT_TRUE(HoldsEveryMemberInOrder(n, kOrderLengthDescending));
  EXPECT_TRUE(Sort(kOrderArchive, dialogs));
  EXPECT_EQ(g_sort.current_order, kOrderLengthDescending);
  EXPECT_TRUE(HoldsEveryMemberInOrder(n, kOrderArchive));
  EXPECT_TRUE(SortByCurrentOrder(dialogs));
  EXPECT_TRUE(HoldsEveryMemberInOrder(n, kOrderLengthDescending));
  EXPECT_TRUE(dialogs.boxes.empty());
}


// Members with equal keys come out in the order the page-by-page polyphase merge gives
// them: each page quicksorted on its own, then runs of pages merged pairwise, the first
// group's run before the second's where keys are equal, in the Fibonacci distribution.
// The model below does that with whole pages in host memory; the store must agree with
// it record for record on stores full of ties.
class EqualKeysTest : public SortTest {
 protected:
  // Few names, sizes and dates, so that most members tie with many others; the index and
  // the other fields tell them apart.
  static FileEntry TiedMember(uint32_t i, uint64_t seed) {
    static const char* const kFew[] = {"A.TXT", "B.TXT", "A.DOC", "A", "B.TXT."};
    FileEntry e = Member(i);
    const uint64_t h = Mix(i ^ (seed << 20));
    SetShortName(&e, kFew[h % (seed % 4 + 2)]);
    e.original_size = uint32_t((h >> 8) % 2);
    e.date_time = uint32_t((h >> 16) % 3);
    return e;
  }

  // The page as the sort leaves it when it is the only page.
  static std::vector<FileEntry> QuicksortedAlone(const std::vector<FileEntry>& page,
                                                 uint8_t order) {
    Load(page);
    EXPECT_TRUE(SortRecords(uint16_t(page.size()), order));
    std::vector<FileEntry> sorted;
    for (uint32_t k = 0; k < page.size(); ++k) sorted.push_back(*RecordAddress(uint16_t(k)));
    return sorted;
  }

  static std::vector<FileEntry> ModelSort(const std::vector<FileEntry>& members,
                                          uint8_t order) {
    std::vector<std::vector<FileEntry>> runs;
    for (size_t at = 0; at < members.size(); at += kRecordsPerPage) {
      const size_t end = std::min(members.size(), at + kRecordsPerPage);
      runs.push_back(QuicksortedAlone({members.begin() + at, members.begin() + end}, order));
    }
    const int pages = int(runs.size());
    if (pages == 1) return runs[0];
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
    auto before = [order](const FileEntry& x, const FileEntry& y) {
      return Compare(x, y, order) > 0;
    };
    do {
      if (m2 == 0) {
        m2 = m1 / 2;
        m1 -= m2;
      }
      std::vector<std::vector<FileEntry>> next;
      const int pairs = std::min(m1, m2);
      for (int r = 0; r < pairs; ++r) {
        const auto& first = runs[size_t(r)];
        const auto& second = runs[size_t(m1 + r)];
        std::vector<FileEntry> merged;
        std::merge(first.begin(), first.end(), second.begin(), second.end(),
                   std::back_inserter(merged), before);
        next.push_back(std::move(merged));
      }
      const int rest_from = m1 > m2 ? pairs : m1 + pairs;
      const int rest_to = m1 > m2 ? m1 : m1 + m2;
      for (int r = rest_from; r < rest_to; ++r) next.push_back(std::move(runs[size_t(r)]));
      runs = std::move(next);
      if (m1 > m2) {
        const int merged = m2;
        m2 = m1 - m2;
        m1 = merged;
      } else {
        m2 -= m1;
      }
    } while (m1 != 1 || m2 != 0);
    return runs[0];
  }
};

TEST_F(EqualKeysTest, SameOrderAsThePolyphaseMerge) {
  std::mt19937 random(2027);
  const uint32_t counts[] = {2 * kRecordsPerPage,      3 * kRecordsPerPage + 5,
                             14 * kRecordsPerPage + 1, 35 * kRecordsPerPage - 1,
                             56 * kRecordsPerPage,     89 * kRecordsPerPage + 100,
                             145 * kRecordsPerPage + 229, kMaxRecords};
  for (size_t round = 0; round < 16; ++round) {
    const uint32_t n = counts[round % (sizeof counts / sizeof counts[0])];
    const uint8_t order = uint8_t(1 + (round * 5) % 9);
    SCOPED_TRACE(::testing::Message() << n << " members, order " << int(order));
    std::vector<FileEntry> members;
    for (uint32_t i = 0; i < n; ++i) members.push_back(TiedMember(i, round));
    std::shuffle(members.begin(), members.end(), random);
    const std::vector<FileEntry> expected = ModelSort(members, order);
    Load(members);
    ASSERT_TRUE(SortRecords(uint16_t(n), order));
    for (uint32_t k = 0; k < n; ++k) {
      ASSERT_TRUE(SameRecord(*RecordAddress(uint16_t(k)), expected[k])) << "record " << k;
    }
  }
}

}  // namespace
}  // namespace kez
