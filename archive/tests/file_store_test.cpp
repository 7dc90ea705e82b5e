// The paged store of member records: drivers found, pages taken in their order up to the
// limit, records at page and offset, the EMS frame's slots and their eviction, stale
// addresses after a mapping, and memory given back.
#include "archive/file_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ems.h"
#include "platform/machine.h"
#include "platform/real_memory.h"
#include "platform/xms.h"

namespace kez {
namespace {

constexpr uint16_t kUmbRecords = 4 * kRecordsPerPage;  // 920

class FileStoreTest : public ::testing::Test {
 protected:
  void Start(int ems_kb, int xms_kb, int umb_kb) {
    platform::TestMachine machine;
    machine.ems_kb = ems_kb;
    machine.xms_kb = xms_kb;
    machine.umb_kb = umb_kb;
    platform::InitTest(machine);
    FileStoreInitialise();
  }
  void SetUp() override { Start(32768, 65536, 64); }
  void TearDown() override { FileStoreReleaseAll(); }

  // Creates records 0 to n - 1 in order, each marked with its index; false when one is refused.
  static bool Fill(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      FileEntry* entry = RecordAddress(uint16_t(i));
      if (entry == nullptr) return false;
      Mark(entry, uint16_t(i));
    }
    return true;
  }
  static void Mark(FileEntry* entry, uint16_t i) {
    entry->index = i;
    entry->original_size = uint32_t(i) * 2654435761u;
    SetShortName(entry, "R" + std::to_string(i) + ".DAT");
  }
  static bool HoldsMark(const FileEntry* entry, uint16_t i) {
    return entry != nullptr && entry->index == i &&
           entry->original_size == uint32_t(i) * 2654435761u &&
           std::string(entry->short_name) == "R" + std::to_string(i) + ".DAT";
  }
  // The first record of each page kept in EMS, from page 4 on (behind the four UMBs).
  static uint16_t EmsPageRecord(int ems_page) {
    return uint16_t((4 + ems_page) * kRecordsPerPage);
  }

  static void ExpectAgesPermutation() {
    int seen = 0;
    for (const FrameSlot& slot : g_file_store.frame_slots) seen |= 1 << slot.age;
    EXPECT_EQ(seen, 0xF) << "frame-slot ages must be a permutation of 0..3";
  }
  static uint16_t EmsFreePages() {
    uint16_t free_pages = 0, total = 0;
    ems::GetPageCounts(&free_pages, &total);
    return free_pages;
  }
};

TEST_F(FileStoreTest, InitialiseDetectsTheDrivers) {
  const FileStore& s = g_file_store;
  EXPECT_TRUE(s.ems_present);
  EXPECT_TRUE(s.xms_present);
  EXPECT_TRUE(s.umb_allowed);
  EXPECT_TRUE(s.ems_allowed);
  EXPECT_NE(s.xms_driver_entry, 0u);
  EXPECT_EQ(s.capacity, 0);
  for (int k = 0; k < kFrameSlots; ++k) {
    EXPECT_EQ(s.frame_slots[k].address,
              realmem::At(realmem::kEmsFrameSegment, uint16_t(k * 0x4000)));
    EXPECT_EQ(s.frame_slots[k].age, k);
    EXPECT_EQ(s.frame_slots[k].handle, kNoEmsHandle);
  }
  for (int n = 0; n < kStorePages; ++n) ASSERT_EQ(s.page_map[n], n);

  Start(0, 0, 0);
  EXPECT_FALSE(g_file_store.ems_present);
  EXPECT_FALSE(g_file_store.xms_present);
  EXPECT_FALSE(g_file_store.umb_allowed);
  EXPECT_FALSE(g_file_store.ems_allowed);
}

// UMBs first, then EMS in four handles of 4 pages and eight of 33, then one conventional
// block, which reaches the limit of 65,535 records.
TEST_F(FileStoreTest, AllocationOrderUpToTheLimit) {
  const FileStore& s = g_file_store;
  uint16_t ems_free = EmsFreePages();
  ASSERT_TRUE(Fill(kUmbRecords));
  EXPECT_EQ(s.umb_count, 4);
  EXPECT_EQ(s.page_count, 4);
  EXPECT_EQ(s.capacity, kUmbRecords);
  EXPECT_EQ(s.ems_handles[0], kNoEmsHandle);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(s.umb_segments[b], realmem::kUmbFirstSegment + 0x400 * b);
  // Record 919 is the last of UMB 3.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(RecordAddress(919)),
            realmem::At(s.umb_segments[3], 229 * sizeof(FileEntry)));

  ASSERT_TRUE(Fill(kUmbRecords + 1));
  EXPECT_NE(s.ems_handles[0], kNoEmsHandle);
  EXPECT_EQ(s.page_count, 8);
  EXPECT_EQ(s.capacity, kUmbRecords + 4 * kRecordsPerPage);

  ASSERT_TRUE(Fill(kUmbRecords + 16 * kRecordsPerPage + 1));
  EXPECT_NE(s.ems_handles[4], kNoEmsHandle);
  EXPECT_EQ(s.page_count, 4 + 16 + 33);
  EXPECT_EQ(s.capacity, kUmbRecords + (16 + 33) * kRecordsPerPage);

  ASSERT_TRUE(Fill(kMaxRecords));
  EXPECT_EQ(s.capacity, kMaxRecords);
  EXPECT_EQ(s.page_count, 4 + 16 + 8 * 33);
  EXPECT_TRUE(std::none_of(s.ems_handles.begin(), s.ems_handles.end(),
                           [](uint16_t h) { return h == kNoEmsHandle; }));
  EXPECT_EQ(EmsFreePages(), ems_free - 280);
  ASSERT_NE(s.conventional[0], nullptr);
  EXPECT_EQ(s.conventional[1], nullptr);
  // Record 65,534 is in page 284, the last map entry, which is the conventional block.
  EXPECT_EQ(65534 / kRecordsPerPage, kStorePages - 1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(RecordAddress(65534)),
            s.conventional[0] + (65534 % kRecordsPerPage) * sizeof(FileEntry));
  EXPECT_EQ(RecordAddress(kNoRecord), nullptr);

  // Every record kept its own bytes: no two records overlap, in any kind of memory.
  for (uint32_t i = 0; i < kMaxRecords; ++i) {
    ASSERT_TRUE(HoldsMark(RecordAddress(uint16_t(i)), uint16_t(i))) << i;
  }
}

TEST_F(FileStoreTest, ConventionalMemoryOnlyHolds2760Records) {
  Start(0, 0, 0);
  EXPECT_TRUE(Fill(2760));
  EXPECT_EQ(g_file_store.capacity, 2760);
  EXPECT_EQ(RecordAddress(2760), nullptr);
  EXPECT_EQ(g_file_store.capacity, 2760);
  // Reading backwards across all twelve blocks finds every record.
  for (int i = 2759; i >= 0; --i) {
    ASSERT_TRUE(HoldsMark(RecordAddress(uint16_t(i)), uint16_t(i))) << i;
  }
  EXPECT_EQ(RecordAddress(kNoRecord), nullptr);
}

// Two UMBs and 20 EMS pages: the third UMB and the first 33-page handle fail, each kind is
// switched off, and conventional blocks take over.
TEST_F(FileStoreTest, FailedAllocationSwitchesThatKindOff) {
  Start(20 * 16, 1024, 32);
  const FileStore& s = g_file_store;
  ASSERT_TRUE(Fill(2 * kRecordsPerPage + 1));
  EXPECT_EQ(s.umb_count, 2);
  EXPECT_FALSE(s.umb_allowed);
  EXPECT_NE(s.ems_handles[0], kNoEmsHandle);

  ASSERT_TRUE(Fill((2 + 16) * kRecordsPerPage + 1));
  EXPECT_FALSE(s.ems_allowed);
  EXPECT_EQ(s.ems_handles[4], kNoEmsHandle);
  EXPECT_EQ(s.page_count, 2 + 16);
  ASSERT_NE(s.conventional[0], nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(RecordAddress(18 * kRecordsPerPage)), s.conventional[0]);

  uint16_t limit = (2 + 16 + 12) * kRecordsPerPage;
  ASSERT_TRUE(Fill(limit));
  EXPECT_EQ(RecordAddress(limit), nullptr);
  for (uint16_t i = 0; i < limit; ++i) ASSERT_TRUE(HoldsMark(RecordAddress(i), i)) << i;

  // Releasing allows every kind again and gives all memory back.
  FileStoreReleaseAll();
  EXPECT_TRUE(s.umb_allowed);
  EXPECT_TRUE(s.ems_allowed);
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(EmsFreePages(), 20);
  ASSERT_TRUE(Fill(kRecordsPerPage * 2 + 1));
  EXPECT_EQ(s.umb_count, 2);
  EXPECT_NE(s.ems_handles[0], kNoEmsHandle);
}

TEST_F(FileStoreTest, ReleaseAllGivesEverythingBack) {
  uint16_t ems_free = EmsFreePages();
  ASSERT_TRUE(Fill(kMaxRecords));
  std::swap(g_file_store.page_map[3], g_file_store.page_map[200]);
  FileStoreReleaseAll();
  const FileStore& s = g_file_store;
  EXPECT_EQ(EmsFreePages(), ems_free);
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(s.umb_count, 0);
  EXPECT_EQ(s.page_count, 0);
  for (int n = 0; n < kStorePages; ++n) ASSERT_EQ(s.page_map[n], n);
  EXPECT_TRUE(std::all_of(s.ems_handles.begin(), s.ems_handles.end(),
                          [](uint16_t h) { return h == kNoEmsHandle; }));
  EXPECT_TRUE(std::all_of(s.conventional.begin(), s.conventional.end(),
                          [](uint8_t* p) { return p == nullptr; }));
  // All four UMBs are free again.
  uint16_t segment = 0, largest = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(xms::RequestUmb(1024, &segment, &largest), xms::kOk);
  for (int i = 0; i < 4; ++i) xms::ReleaseUmb(uint16_t(realmem::kUmbFirstSegment + 0x400 * i));
}

TEST_F(FileStoreTest, RecordsLieAtPageAndOffset) {
  ASSERT_TRUE(Fill(kUmbRecords + 2 * kRecordsPerPage));
  const FileStore& s = g_file_store;
  struct Case {
    uint16_t index;
    int block;  // UMB number
    size_t offset;
  } cases[] = {{0, 0, 0}, {1, 0, 71}, {229, 0, 16259}, {230, 1, 0}, {461, 2, 71}};
  for (const Case& c : cases) {
    EXPECT_EQ(reinterpret_cast<uint8_t*>(RecordAddress(c.index)),
              realmem::At(s.umb_segments[c.block], uint16_t(c.offset)))
        << c.index;
  }
  // An EMS record lies at its offset within the frame slot that holds its page.
  uint8_t* record = reinterpret_cast<uint8_t*>(RecordAddress(kUmbRecords + kRecordsPerPage + 5));
  const FrameSlot* slot = std::find_if(s.frame_slots.begin(), s.frame_slots.end(),
                                       [](const FrameSlot& f) { return f.age == 3; });
  EXPECT_EQ(slot->handle, s.ems_handles[0]);
  EXPECT_EQ(slot->logical_page, 1);
  EXPECT_EQ(record, slot->address + 5 * sizeof(FileEntry));

  // The page map decides which block a page lives in, also for a page just used.
  EXPECT_TRUE(HoldsMark(RecordAddress(7), 7));
  std::swap(g_file_store.page_map[0], g_file_store.page_map[1]);
  EXPECT_TRUE(HoldsMark(RecordAddress(7), 237));
  EXPECT_TRUE(HoldsMark(RecordAddress(237), 7));
  std::swap(g_file_store.page_map[0], g_file_store.page_map[1]);
}

// Five EMS pages touched in turn: the fifth evicts the page used longest ago.
TEST_F(FileStoreTest, FrameSlotsEvictTheLeastRecentlyUsedPage) {
  ASSERT_TRUE(Fill(EmsPageRecord(5)));
  ForgetFrameMappings();
  const FileStore& s = g_file_store;
  for (int page = 0; page < 4; ++page) {
    RecordAddress(EmsPageRecord(page));
    EXPECT_EQ(s.frame_slots[page].logical_page, page);
    EXPECT_EQ(s.frame_slots[page].age, 3);
    ExpectAgesPermutation();
  }
  // Pages 0..3 in slots 0..3, ages 0..3. Using page 0 again makes page 1 the oldest.
  FileEntry* page0 = RecordAddress(EmsPageRecord(0));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(page0), s.frame_slots[0].address);
  const uint8_t after_hit[4] = {3, 0, 1, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.frame_slots[k].age, after_hit[k]) << k;

  // A hit on the most recent slot changes nothing.
  RecordAddress(EmsPageRecord(0) + 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.frame_slots[k].age, after_hit[k]) << k;
  // A hit in the middle: only the slot used more recently moves down.
  RecordAddress(EmsPageRecord(3));
  const uint8_t after_middle_hit[4] = {2, 0, 1, 3};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.frame_slots[k].age, after_middle_hit[k]) << k;

  // Page 4 (the first of the second handle) goes into slot 1.
  FileEntry* page4 = RecordAddress(EmsPageRecord(4));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(page4), s.frame_slots[1].address);
  EXPECT_EQ(s.frame_slots[1].handle, s.ems_handles[1]);
  EXPECT_EQ(s.frame_slots[1].logical_page, 0);
  const uint8_t after_miss[4] = {1, 3, 0, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.frame_slots[k].age, after_miss[k]) << k;
  // Page 0 stayed mapped where it was.
  EXPECT_TRUE(HoldsMark(page0, EmsPageRecord(0)));
  EXPECT_TRUE(HoldsMark(page4, EmsPageRecord(4)));

  // Page 1 comes back intact, into the now oldest slot 2.
  EXPECT_TRUE(HoldsMark(RecordAddress(EmsPageRecord(1) + 9), EmsPageRecord(1) + 9));
  EXPECT_EQ(s.frame_slots[2].logical_page, 1);
  ExpectAgesPermutation();
}

// An address kept past the next mapping sees another page, as on DOS; asking again finds
// the record intact.
TEST_F(FileStoreTest, KeptAddressGoesStaleAfterMapping) {
  ASSERT_TRUE(Fill(EmsPageRecord(5)));
  FileEntry* kept = RecordAddress(EmsPageRecord(0) + 3);
  SetShortName(kept, "CHANGED.TXT");
  for (int page = 1; page <= 4; ++page) RecordAddress(EmsPageRecord(page));
  EXPECT_STRNE(kept->short_name, "CHANGED.TXT");
  EXPECT_EQ(std::string(RecordAddress(EmsPageRecord(0) + 3)->short_name), "CHANGED.TXT");
}

// After another program changed the EMS mapping, forgetting the slots makes the next
// access map its page again.
TEST_F(FileStoreTest, ForgetFrameMappingsMapsAgain) {
  ASSERT_TRUE(Fill(EmsPageRecord(2)));
  uint16_t record = EmsPageRecord(0) + 10;
  FileEntry* entry = RecordAddress(record);
  const FileStore& s = g_file_store;
  int k = int(reinterpret_cast<uint8_t*>(entry) - s.frame_slots[0].address) / 0x4000;
  // Another program maps a different page there.
  ASSERT_EQ(ems::MapHandlePage(uint8_t(k), 1, s.ems_handles[0]), ems::kOk);
  EXPECT_FALSE(HoldsMark(entry, record));

  ForgetFrameMappings();
  for (int j = 0; j < kFrameSlots; ++j) {
    EXPECT_EQ(s.frame_slots[j].handle, kNoEmsHandle);
    EXPECT_EQ(s.frame_slots[j].age, j);
  }
  EXPECT_TRUE(HoldsMark(RecordAddress(record), record));
  EXPECT_EQ(s.frame_slots[0].handle, s.ems_handles[0]);
  EXPECT_EQ(s.frame_slots[0].logical_page, 0);
  EXPECT_EQ(s.frame_slots[0].age, 3);
  ExpectAgesPermutation();
}

// The sort's page access: whole pages in work slots 0 and 1, ages untouched, and the
// slot's cache entry dropped so that a record access does not trust it.
TEST_F(FileStoreTest, WorkPagesForTheSort) {
  ASSERT_TRUE(Fill(EmsPageRecord(2)));
  ForgetFrameMappings();
  RecordAddress(EmsPageRecord(1));  // cached in slot 0
  const FileStore& s = g_file_store;
  uint8_t ages[4];
  for (int k = 0; k < 4; ++k) ages[k] = s.frame_slots[k].age;

  uint8_t* umb_page = MapWorkPage(2, 1);
  EXPECT_EQ(umb_page, realmem::At(s.umb_segments[2], 0));
  uint8_t* ems_page = MapWorkPage(4, 0);  // EMS page 0 into physical page 0
  ASSERT_EQ(ems_page, s.frame_slots[0].address);
  EXPECT_TRUE(HoldsMark(reinterpret_cast<FileEntry*>(ems_page + 229 * sizeof(FileEntry)),
                        EmsPageRecord(0) + 229));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s.frame_slots[k].age, ages[k]);
  EXPECT_EQ(s.frame_slots[0].handle, kNoEmsHandle);
  EXPECT_TRUE(HoldsMark(RecordAddress(EmsPageRecord(1) + 1), EmsPageRecord(1) + 1));

  // A page that a record access has in another slot: what the sort writes through the
  // work slot is what the next record access sees.
  RecordAddress(EmsPageRecord(0) + 5);
  uint8_t* work = MapWorkPage(4, 1);
  ASSERT_NE(work, nullptr);
  SetShortName(reinterpret_cast<FileEntry*>(work + 5 * sizeof(FileEntry)), "SORTED.TXT");
  EXPECT_STREQ(RecordAddress(EmsPageRecord(0) + 5)->short_name, "SORTED.TXT");

  EXPECT_EQ(MapWorkPage(4, 2), nullptr);
  EXPECT_EQ(MapWorkPage(kStorePages, 0), nullptr);
  EXPECT_EQ(MapWorkPage(200, 0), nullptr);  // no storage yet
}

TEST(ShortNameTest, FillsOnlyTheNameField) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    const char* stored;
  } cases[] = {
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},      // exactly 12: the NUL is the 13th byte
      {"A", "A"},
      {"", ""},
      {"ABC", "ABC"},
      {"ABCD", "ABCD"},
      {"A.BCDEF", "A.BCDEF"},
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGH.TX", "ABCDEFGH.TX"},
      {"LONGFILENAME.TXT", "LONGFILE.TXT"},  // the extension is kept
      {"verylongname.c", "verylongna.c"},
      {"NOEXTENSIONATALL", "NOEXTENSIONA"},
      {"index.markdown", "index.markdo"},    // too long an extension to keep
      {"archive.tar.gz", "archive.t.gz"},
      // The name ends at a NUL, wherever it lies.
      {"A\0B"sv, "A"},
      {"AB\0CD"sv, "AB"},
      {"ABCDEFG\0XY"sv, "ABCDEFG"},
      {"ABCDEFGHI\0K"sv, "ABCDEFGHI"},
      {"LONGFILE.TXT\0TAIL"sv, "LONGFILE.TXT"},
  };
  for (const Case& c : cases) {
    uint8_t bytes[sizeof(FileEntry) + 2];
    std::memset(bytes, 0xAB, sizeof bytes);
    auto* entry = reinterpret_cast<FileEntry*>(bytes + 1);
    SetShortName(entry, c.name);
    EXPECT_STREQ(entry->short_name, c.stored) << c.name;
    EXPECT_EQ(entry->short_name[12], '\0') << c.name;
    for (size_t i = 0; i < sizeof bytes; ++i) {
      bool in_field = i >= 1 + offsetof(FileEntry, short_name) &&
                      i < 1 + offsetof(FileEntry, short_name) + sizeof entry->short_name;
      if (!in_field) {
        ASSERT_EQ(bytes[i], 0xAB) << c.name << " byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kez
