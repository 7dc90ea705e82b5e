// What the tests of delete and rename share: an archive with everything a rewrite must carry
// over (a self-extracting prefix, the main comment and extended header, member comments and
// extended headers, bytes behind the end marker), the expected bytes built from the
// builder's layout, and the faults of the test back end.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/sort.h"
#include "platform/test_files.h"
#include "viewer/tests/command_fixture.h"

namespace kez::testing {

using Strings = std::vector<std::string>;

// The archive a rewrite starts from: five members, the third in a directory.
inline ArchiveBuilder RewriteSource() {
  ArchiveBuilder b;
  b.Prefix(700, 0xE9).MainComment("the archive's comment").MainExtended({1, 2, 3});
  b.Stored("ONE.CPP", Sample(3000, 1)).Comment("first");
  b.Stored("TWO.H", Sample(100, 2)).Extended({9, 9, 9, 9});
  b.Stored("SRC\\THREE.CPP", Sample(40000, 3));
  b.Stored("FOUR.TXT", Sample(1, 4)).Comment("fourth").Extended({7});
  b.Stored("FIVE.CPP", Sample(500, 5));
  return b;
}

inline const std::vector<uint8_t> kTrailer = {'j', 'u', 'n', 'k', 0x60, 0xEA};

// The image with bytes behind its end marker.
inline ArchiveImage WithTrailer(ArchiveImage image) {
  image.bytes.insert(image.bytes.end(), kTrailer.begin(), kTrailer.end());
  return image;
}

// The old archive with the blocks of the members named cut out and nothing behind the end
// marker: what deleting them must give, byte for byte.
inline std::vector<uint8_t> CutOut(const ArchiveImage& image, const std::set<size_t>& gone) {
  const auto& m = image.members;
  std::vector<uint8_t> out(image.bytes.begin(), image.bytes.begin() + m.front().header);
  for (size_t i = 0; i < m.size(); ++i) {
    const size_t end = i + 1 < m.size() ? m[i + 1].header : image.end_marker;
    if (!gone.count(i))
      out.insert(out.end(), image.bytes.begin() + m[i].header, image.bytes.begin() + end);
  }
  out.insert(out.end(), image.bytes.begin() + image.end_marker,
             image.bytes.begin() + image.end_marker + 4);
  return out;
}

class RewriteTest : public CommandTest {
 protected:
  void Start(platform::TestMachine machine) override {
    CommandTest::Start(machine);
    g_sort = SortState{};
  }

  // The members' short names in archive order, as the store holds them now (in whatever
  // order it is sorted); only_selected: of the selected members.
  Strings Names(bool only_selected = false) {
    Strings names;
    for (uint16_t i = 0; i < g_archive.member_count; ++i) {
      for (uint16_t j = 0; j < g_archive.member_count; ++j) {
        const FileEntry* e = RecordAddress(j);
        if (e->index == i && (!only_selected || e->selected)) names.push_back(e->short_name);
      }
    }
    return names;
  }
  Strings SelectedNames() { return Names(true); }
  // Where the store holds the member of that number in archive order.
  uint16_t StoreIndexOf(uint16_t archive_index) {
    for (uint16_t j = 0; j < g_archive.member_count; ++j)
      if (RecordAddress(j)->index == archive_index) return j;
    return kNoRecord;
  }
  // The message boxes' first lines.
  Strings Messages() const { return dialogs_.MessageFirstLines(); }
  std::vector<uint8_t> Archive() const { return dir_.Read("A.KEZ"); }
};

}  // namespace kez::testing
