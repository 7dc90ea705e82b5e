// Test (F9): passed members leave the selection, failures stay, cancel ends the batch,
// every method and wrong passwords.
#include "viewer/commands/test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "viewer/tests/command_fixture.h"

namespace kez::testing {
namespace {

using Strings = std::vector<std::string>;

class TestCommandTest : public CommandTest {};

TEST_F(TestCommandTest, PassedMembersLeaveTheSelectionAndAFailureStays) {
  ArchiveBuilder b;
  for (int i = 1; i <= 5; ++i) b.Stored("DIR\\M" + std::to_string(i) + ".BIN", Sample(5000, i));
  ArchiveImage image = b.Build();
  // One flipped bit in M3's data, made before the archive is opened, leaves the header untouched,
  // so the stored CRC no longer matches.
  image.bytes[image.members[2].data + 10] ^= 1;
  Open(image);
  Select({0, 1, 2, 3, 4});
  dialogs_.answers = {1};
  TestCommand(dialogs_, panel_);
  const auto boxes = Boxes("CRC Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].row, 5);
  EXPECT_EQ(boxes[0].lines, Strings({"CRC Error in file", "DIR\\M3.BIN",
                                     "Skip this file or cancel the operation?"}));
  EXPECT_EQ(boxes[0].focus, 1);
  EXPECT_EQ(boxes[0].esc_button, 2);
  EXPECT_EQ(Selected(), std::vector<uint16_t>({2}));
  // The totals follow the selection: four members of 5000 bytes have gone, so one member and 5000
  // bytes remain.
  EXPECT_EQ(panel_.count, 1);
  EXPECT_EQ(panel_.bytes, 5000u);
  EXPECT_GE(panel_.totals_drawn, 1);
  EXPECT_EQ(Outputs(), Strings{});
  // The progress box names the member by its stored name.
  EXPECT_EQ(dialogs_.boxes[0].title, "Testing");
  EXPECT_EQ(dialogs_.boxes[0].lines, Strings({"        Testing         ", "DIR\\M1.BIN"}));
}

// With() alters the header of the member added last, so LIAR.BIN claims 10 bytes for its 1000.
// Stored data is not packed, so both sizes must agree; a mismatch is reported in the CRC box too.
TEST_F(TestCommandTest, AStoredMemberWhoseSizesDisagreeFails) {
  ArchiveImage image = ArchiveBuilder().Stored("GOOD", "good").Stored("LIAR.BIN", Sample(1000))
                           .With([](HeaderFields& f) { f.original_size = 10; }).Build();
  Open(image);
  Select({0, 1});
  dialogs_.answers = {1};
  TestCommand(dialogs_, panel_);
  ASSERT_EQ(Boxes("CRC Error").size(), 1u);
  EXPECT_EQ(Boxes("CRC Error")[0].lines[1], "LIAR.BIN");
  EXPECT_EQ(Selected(), std::vector<uint16_t>({1}));
}

TEST_F(TestCommandTest, CancelInTheCrcBoxEndsTheBatch) {
  ArchiveImage image = ArchiveBuilder().Stored("A", "aaaa").Stored("B", "bbbb").Stored("C", "c")
                           .Build();
  image.bytes[image.members[1].data] ^= 1;
  Open(image);
  Select({0, 1, 2});
  dialogs_.answers = {2};
  TestCommand(dialogs_, panel_);
  // A passed before the cancel and has left. B, which failed, and C, which the batch did not
  // reach, are still selected.
  EXPECT_EQ(Selected(), std::vector<uint16_t>({1, 2}));
}

TEST_F(TestCommandTest, WithNothingSelectedTheCursorMemberIsTested) {
  ArchiveImage image = ArchiveBuilder().Stored("A", "aaaa").Stored("B", "bbbb").Build();
  image.bytes[image.members[1].data] ^= 1;
  Open(image);
  // The damage is in B, so a box naming it shows that the cursor was followed; testing A instead
  // would raise none.
  panel_.cursor = 1;
  dialogs_.answers = {1};
  TestCommand(dialogs_, panel_);
  ASSERT_EQ(Boxes("CRC Error").size(), 1u);
  EXPECT_EQ(Boxes("CRC Error")[0].lines[1], "B");
  EXPECT_TRUE(Selected().empty());
}

// L carries five bytes, but its type keeps it from being decoded. The absence of a progress box is
// the sign that no decoding began, yet all three entries count as done.
TEST_F(TestCommandTest, EntriesWithoutDataLeaveTheSelectionUndecoded) {
  Open(ArchiveBuilder()
           .Stored("D", "").Type(kTypeDirectory)
           .Stored("E", "")
           .Stored("L", "label").Type(kTypeVolumeLabel)
           .Build());
  Select({0, 1, 2});
  TestCommand(dialogs_, panel_);
  EXPECT_TRUE(Selected().empty());
  for (const BoxCall& b : dialogs_.boxes) EXPECT_NE(b.kind, "progress") << b.title;
}

// The M members take indexes 0 to 3, the garbled ones 4 and 5. One password is scripted and one
// password box expected: "wrong", given for G1, serves for G2 without a new question, so each
// fails with a CRC box and uses up one answer.
TEST_F(TestCommandTest, EveryMethodPassesAndAWrongPasswordFailsAndStaysInForce) {
  const auto data = Sample(80000, 4);
  ArchiveBuilder b;
  for (uint8_t m : {kMethodMost, kMethodSlightlyFaster, kMethodFaster})
    b.Encoded("M" + std::to_string(m), m, HuffmanEncode(data, m), data);
  b.Encoded("M4", kMethodFastest, Method4Encode(data), data);
  b.Stored("G1", "garbled one").Garble("right", 1).Stored("G2", "garbled two").Garble("right", 2);
  Open(b.Build());
  Select({0, 1, 2, 3, 4, 5});
  dialogs_.edits = {{0, "wrong"}};
  dialogs_.answers = {1, 1};
  TestCommand(dialogs_, panel_);
  EXPECT_EQ(Boxes("Enter Password").size(), 1u);
  EXPECT_EQ(Boxes("CRC Error").size(), 2u);
  EXPECT_EQ(Selected(), std::vector<uint16_t>({4, 5}));
  EXPECT_EQ(g_extraction.password, "wrong");
}

// The flag is global and would outlive the command, so TestCommand has to clear it itself.
TEST_F(TestCommandTest, TestForgetsMeltsOverwriteAll) {
  Open(ArchiveBuilder().Stored("A", "a").Build());
  g_melt.overwrite_all = true;
  TestCommand(dialogs_, panel_);
  EXPECT_FALSE(g_melt.overwrite_all);
}

// The cancel comes while A is being decoded, not from a CRC box, so no answer is scripted. A has
// not passed and stays selected along with B.
TEST_F(TestCommandTest, CancellingTheDecodeStopsTheBatch) {
  Open(ArchiveBuilder().Stored("A", Sample(50000)).Stored("B", "b").Build());
  Select({0, 1});
  dialogs_.cancels = {true};
  TestCommand(dialogs_, panel_);
  EXPECT_EQ(Selected(), std::vector<uint16_t>({0, 1}));
}

}  // namespace
}  // namespace kez::testing
