// Selection by mask: Select, Unselect and Invert on the members' marks and totals, the
// command with its dialogs, and a store of every size.
#include "archive/selection.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "archive/file_store.h"
#include "platform/machine.h"
#include "tests/support/recording_dialogs.h"

namespace kez {
namespace {

using testing::RecordingDialogs;

struct Member {
  const char* name;
  uint32_t size;
  bool selected;
};

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated machine must exist first, because initialising the store detects which kinds
    // of memory it offers.
    platform::InitTest(platform::TestMachine());
    FileStoreInitialise();
  }
  void TearDown() override { FileStoreReleaseAll(); }

  // Members in the store and the totals that go with their marks.
  void Load(const std::vector<Member>& members) {
    count_ = uint16_t(members.size());
    for (uint16_t i = 0; i < count_; ++i) {
      FileEntry* e = RecordAddress(i);
      // A failed ASSERT returns only from Load, not from the test that called it.
      ASSERT_NE(e, nullptr);
      // Clearing comes before the fields are set: SetShortName writes nothing outside the name
      // field, so other bytes would keep old contents.
      std::memset(e, 0, sizeof *e);
      SetShortName(e, members[i].name);
      e->original_size = members[i].size;
      e->selected = members[i].selected ? 1 : 0;
      e->index = i;
    }
    // The commands take the totals as input too, so they must agree with the marks before the
    // first command runs.
    CountSelection(count_, &selected_, &bytes_);
  }
  std::string Marks() const {
    std::string marks;
    // The address is asked for anew at each index, since a later mapping can make a kept one
    // stale.
    for (uint16_t i = 0; i < count_; ++i) marks += RecordAddress(i)->selected ? '1' : '0';
    return marks;
  }
  // The running totals must always equal what the marks add up to.
  void ExpectTotalsFollowMarks() const {
    uint16_t count = 0;
    uint32_t bytes = 0;
    CountSelection(count_, &count, &bytes);
    EXPECT_EQ(selected_, count);
    EXPECT_EQ(bytes_, bytes);
  }

  uint16_t count_ = 0;
  uint16_t selected_ = 0;
  uint32_t bytes_ = 0;
};

const std::vector<Member> kMembers = {
    {"README.TXT", 100, false}, {"readme.doc", 20, true},   {"ABC.EXE", 3000, false},
    {"AXC", 4, true},           {"AC.EXE", 50000, false},   {"NOTES.TXT", 6, false},
};

TEST_F(SelectionTest, MasksChangeMarksAndTotals) {
  struct Case {
    MaskCommand command;
    const char* mask;
    const char* marks;  // after the command, from the marks 010100
    // A match counts as changed only if its mark flips: "README.*" matches members 0 and 1, but
    // unselecting changes just member 1, giving 2 and 1.
    uint16_t matched, changed;
  } cases[] = {
      {MaskCommand::kSelect, "*.*", "111111", 6, 4},
      {MaskCommand::kUnselect, "*.*", "000000", 6, 2},
      {MaskCommand::kInvert, "*.*", "101011", 6, 6},
      {MaskCommand::kSelect, "*.txt", "110101", 2, 2},
      {MaskCommand::kUnselect, "README.*", "000100", 2, 1},
      {MaskCommand::kInvert, "A?C.*", "011000", 2, 2},
      {MaskCommand::kSelect, "*.BAK", "010100", 0, 0},
      {MaskCommand::kUnselect, "ABC.EXE", "010100", 1, 0},
  };
  for (const Case& c : cases) {
    // Reloading restores both marks and totals, so no case depends on the one before it.
    Load(kMembers);
    const MaskOutcome outcome = ApplySelectionMask(c.command, c.mask, count_, &selected_, &bytes_);
    EXPECT_EQ(Marks(), c.marks) << MaskCommandTitle(c.command) << " " << c.mask;
    EXPECT_EQ(outcome.matched, c.matched) << c.mask;
    EXPECT_EQ(outcome.changed, c.changed) << c.mask;
    ExpectTotalsFollowMarks();
  }
  // "*.*" selects every member: the totals are the sum of all original sizes.
  Load(kMembers);
  ApplySelectionMask(MaskCommand::kSelect, "*.*", count_, &selected_, &bytes_);
  EXPECT_EQ(selected_, 6);
  EXPECT_EQ(bytes_, 100u + 20 + 3000 + 4 + 50000 + 6);
}

TEST_F(SelectionTest, TheCommandWithItsDialogs) {
  Load(kMembers);
  RecordingDialogs dialogs;
  std::string mask(kInitialSelectionMask);
  // Replies are queued before the command runs; 0 accepts the edited text, while 1 stands for Esc
  // further down.
  dialogs.edits.push_back({0, "*.TXT"});
  MaskOutcome outcome =
      RunSelectionByMask(MaskCommand::kSelect, &mask, dialogs, count_, &selected_, &bytes_);
  EXPECT_EQ(outcome.matched, 2);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].kind, "editor");
  EXPECT_EQ(dialogs.boxes[0].row, 5);
  EXPECT_EQ(dialogs.boxes[0].title, "Select");
  EXPECT_EQ(dialogs.boxes[0].lines, std::vector<std::string>{"Select the files"});
  EXPECT_EQ(dialogs.boxes[0].width, 12);
  EXPECT_EQ(dialogs.boxes[0].text, "*.*");
  EXPECT_EQ(mask, "*.TXT");  // kept for the next command
  EXPECT_EQ(Marks(), "110101");

  // A mask that matches nothing is shown in double quotes and changes nothing.
  dialogs.edits.push_back({0, "Z*.Q"});
  // This run opens two boxes, the editor and then the message, so it needs a second reply.
  dialogs.answers.push_back(1);
  outcome = RunSelectionByMask(MaskCommand::kInvert, &mask, dialogs, count_, &selected_, &bytes_);
  EXPECT_EQ(outcome.matched, 0);
  // Boxes accumulate over the whole test: one from the first command and two from this one.
  ASSERT_EQ(dialogs.boxes.size(), 3u);
  EXPECT_EQ(dialogs.boxes[1].text, "*.TXT");
  EXPECT_EQ(dialogs.boxes[1].title, "Invert");
  EXPECT_EQ(dialogs.boxes[1].lines, std::vector<std::string>{"Invert the files"});
  const testing::BoxCall& box = dialogs.boxes[2];
  EXPECT_EQ(box.kind, "message");
  EXPECT_EQ(box.row, 5);
  EXPECT_EQ(box.title, "Invert");
  EXPECT_EQ(box.lines, (std::vector<std::string>{"Could not find a match:", "\"Z*.Q\""}));
  EXPECT_EQ(box.buttons, std::vector<std::string>{"  OK"});
  EXPECT_EQ(Marks(), "110101");

  // Esc changes no mark and shows no box.
  dialogs.edits.push_back({1, "*.*"});
  outcome = RunSelectionByMask(MaskCommand::kUnselect, &mask, dialogs, count_, &selected_, &bytes_);
  EXPECT_EQ(outcome.matched, 0);
  EXPECT_EQ(dialogs.boxes.size(), 4u);
  EXPECT_EQ(dialogs.boxes[3].lines, std::vector<std::string>{"Unselect the files"});
  EXPECT_EQ(Marks(), "110101");
  ExpectTotalsFollowMarks();
}

// Every member of a store that spans UMB and EMS pages is reached.
TEST_F(SelectionTest, AllMembersOfALargeStore) {
  const uint16_t n = 3000;
  // Load is bypassed, so the count is set by hand; the zeroed marks already agree with totals of
  // 0.
  count_ = n;
  for (uint16_t i = 0; i < n; ++i) {
    FileEntry* e = RecordAddress(i);
    ASSERT_NE(e, nullptr);
    std::memset(e, 0, sizeof *e);
    SetShortName(e, i % 3 == 0 ? "A.TXT" : "B.DOC");
    e->original_size = 0x10000;
  }
  ApplySelectionMask(MaskCommand::kSelect, "*.TXT", count_, &selected_, &bytes_);
  // Indexes 0, 3, up to 2997 are "A.TXT", which makes 1000; inverting all 3000 then leaves the
  // other 2000.
  EXPECT_EQ(selected_, 1000);
  EXPECT_EQ(bytes_, 1000u * 0x10000);
  ApplySelectionMask(MaskCommand::kInvert, "*.*", count_, &selected_, &bytes_);
  EXPECT_EQ(selected_, 2000);
  // Record 2999 is a "B.DOC" and 2997 an "A.TXT", so the last page shows both results of the
  // inversion.
  EXPECT_TRUE(RecordAddress(n - 1)->selected);
  EXPECT_FALSE(RecordAddress(n - 3)->selected);
  ExpectTotalsFollowMarks();
}

}  // namespace
}  // namespace kez
