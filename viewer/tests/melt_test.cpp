// Melt (F7, Shift+F7): destinations, missing directories and their answers, existing
// files and their answers, and what each leaves on disk.
#include "viewer/commands/melt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "platform/exit_cleanup.h"
#include "viewer/tests/command_fixture.h"

namespace kez::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Adds nothing to the fixture; it gives the tests a suite name and a base for the parameterised
// classes below.
class MeltTest : public CommandTest {};

TEST_F(MeltTest, WithoutPathsTheFileNameLandsInTheDestinationWithDateAndReadOnly) {
  // A file in it makes the directory exist, so that no question about missing directories comes
  // up. Other tests use KEEP in the same way.
  dir_.Write("OUT/KEEP", "");
  const std::vector<uint8_t> data = Sample(70000);
  Open(ArchiveBuilder()
           .Stored("DIR\\SUB\\FILE.TXT", data)
           .Date(kSampleDate)
           .Attributes(dos::kReadOnly)
           .Build());
  Melt("C:\\OUT");
  // Progress boxes are not among the titles: the one looked at below is the second box, yet the
  // list holds just the editor.
  EXPECT_EQ(Titles(), Strings({"Melt to"}));
  EXPECT_EQ(g_melt.destination, "C:\\OUT\\");
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/FILE.TXT", "OUT/KEEP"}));
  EXPECT_EQ(dir_.Read("OUT/FILE.TXT"), data);
  EXPECT_EQ(DateOf("C:\\OUT\\FILE.TXT"), kSampleDate);
  // Both the date and the read-only attribute come from the member's header. The test looks at the
  // write permission of the host file.
  EXPECT_FALSE(Writable("OUT/FILE.TXT"));
  // The progress box names the member and where it goes.
  const BoxCall& progress = dialogs_.boxes.at(1);
  EXPECT_EQ(progress.title, "Melting");
  EXPECT_EQ(progress.lines, Strings({"        Melting         ", "FILE.TXT", "to",
                                     "C:\\OUT\\FILE.TXT"}));
}

TEST_F(MeltTest, WithPathsAsksOnceForTheMissingDirectoriesAndAllAnswersForLaterMembers) {
  dir_.Write("OUT/KEEP", "");
  Open(ArchiveBuilder()
           .Stored("DIR\\SUB\\FILE.TXT", "one")
           .Stored("DIR\\SUB\\B.TXT", "two")
           .Stored("X\\C.TXT", "three")
           .Build());
  // The numbers are member indexes in archive order. With members selected the command works on
  // these; otherwise it takes the one under the cursor.
  Select({0, 1, 2});
  dialogs_.answers = {2};  // " All"
  // The second argument is the form with paths, which keeps the member's directories below the
  // destination. Left out, just the file name is used.
  Melt("C:\\OUT", true);
  const auto asked = Boxes("Make directory");
  // X is missing as well when its member comes, but " All" has answered for it, so DIR\SUB is the
  // one directory asked about.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].row, 6);
  EXPECT_EQ(asked[0].lines,
            Strings({"Can not find directory system", "DIR\\SUB", "Make directory?"}));
  EXPECT_EQ(asked[0].buttons, Strings({" Make", " All", " New", " Path", " Skip", "Cancel"}));
  EXPECT_EQ(asked[0].esc_button, 6);
  EXPECT_EQ(asked[0].focus, 1);
  EXPECT_EQ(dir_.Read("OUT/DIR/SUB/FILE.TXT"), Bytes("one"));
  EXPECT_EQ(dir_.Read("OUT/DIR/SUB/B.TXT"), Bytes("two"));
  EXPECT_EQ(dir_.Read("OUT/X/C.TXT"), Bytes("three"));
  // A member that was melted loses its selection, and the panel's count and byte total follow down
  // to zero.
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(panel_.count, 0);
  EXPECT_EQ(panel_.bytes, 0u);
}

TEST_F(MeltTest, MakeAnswersForOneMemberOnlyAndCoversAMissingDestination) {
  Open(ArchiveBuilder().Stored("DIR\\SUB\\FILE.TXT", "one").Stored("X\\C.TXT", "two").Build());
  Select({0, 1});
  dialogs_.answers = {1, 1};  // " Make" twice
  Melt("C:\\NEW", true);
  const auto asked = Boxes("Make directory");
  ASSERT_EQ(asked.size(), 2u);
  // The box shows the missing part of the path without the drive. NEW itself is still missing for
  // the first member and is listed; by the second it has been made, so X is all that remains.
  EXPECT_EQ(asked[0].lines[1], "NEW\\DIR\\SUB");
  EXPECT_EQ(asked[1].lines[1], "X");
  EXPECT_EQ(dir_.Read("NEW/DIR/SUB/FILE.TXT"), Bytes("one"));
  EXPECT_EQ(dir_.Read("NEW/X/C.TXT"), Bytes("two"));
}

TEST_F(MeltTest, EscAtTheDestinationMeltsNothing) {
  Open(ArchiveBuilder().Stored("A.TXT", "a").Build());
  Select({0});
  // An editor left with Esc returns 1, and the text in it must then be ignored.
  dialogs_.edits.push_back({1, "C:\\OUT"});
  // Called directly, because the Melt helper supplies an accepted destination of its own.
  MeltCommand(false, dialogs_, panel_);
  // Outputs leaves the opened archive out, so an empty list means that nothing was written. Tree,
  // used further down, does list the archive.
  EXPECT_EQ(Outputs(), Strings{});
  EXPECT_EQ(Selected(), std::vector<uint16_t>({0}));
}

TEST_F(MeltTest, AnEmptyDestinationIsTheCurrentDirectory) {
  Open(ArchiveBuilder().Stored("D\\A.TXT", "a").Build());
  Melt("");
  EXPECT_EQ(dir_.Read("A.TXT"), Bytes("a"));
}

TEST(MeltDestination, IsNormalisedAsTyped) {
  // A bare drive means the current directory on it, not its root, so a dot goes in before the
  // backslash. An empty text stays empty, for the current directory; a backslash there would turn
  // it into the root.
  EXPECT_EQ(NormaliseDestination("D:"), "D:.\\");
  EXPECT_EQ(NormaliseDestination("C:\\TMP"), "C:\\TMP\\");
  EXPECT_EQ(NormaliseDestination("C:\\TMP\\"), "C:\\TMP\\");
  EXPECT_EQ(NormaliseDestination(""), "");
}

TEST_F(MeltTest, AHostPathTypedAsDestinationIsThatHostDirectory) {
  Open(ArchiveBuilder().Stored("A.TXT", "a").Build());
  dialogs_.answers = {1};  // " Make"
  // The scratch directory is the root of drive C: on the test machine, so its host path followed
  // by /hostout has to come back as C:\hostout\.
  Melt(dir_.path() + "/hostout");
  EXPECT_EQ(g_melt.destination, "C:\\hostout\\");
  EXPECT_EQ(dir_.Read("hostout/A.TXT"), Bytes("a"));
}

// The "Exist" box and what each of its answers does with two existing files.
struct ExistCase {
  const char* name;
  // Button numbers from 1, in the order the boxes ask for them.
  std::vector<int> answers;
  std::vector<EditorAnswer> edits;
  // How often the question appears for the two files. One is enough where an answer covers the
  // second file or ends the command.
  int exist_boxes;
  std::map<std::string, std::string> files;  // what the scratch directory holds afterwards
  // Member indexes. A member that was skipped or not reached keeps its selection, so the user can
  // repeat the command for it.
  std::vector<uint16_t> still_selected;
};

class MeltExistTest : public MeltTest, public ::testing::WithParamInterface<ExistCase> {};

TEST_P(MeltExistTest, AnswersDecideWhatHappensToTheExistingFile) {
  const ExistCase& c = GetParam();
  dir_.Write("OUT/A.TXT", "old A");
  dir_.Write("OUT/B.TXT", "old B");
  // The target for the "Path" case; it has to exist, or a question about making it would use up an
  // answer.
  dir_.Write("OUT2/KEEP", "");
  Open(ArchiveBuilder().Stored("A.TXT", "new A").Stored("B.TXT", "new B").Build());
  Select({0, 1});
  dialogs_.answers.assign(c.answers.begin(), c.answers.end());
  // These follow the destination, which Melt puts in front as the answer to the first editor.
  for (const EditorAnswer& e : c.edits) dialogs_.edits.push_back(e);
  Melt("C:\\OUT");
  const auto exist = Boxes("Exist");
  ASSERT_EQ(int(exist.size()), c.exist_boxes);
  EXPECT_EQ(exist[0].row, 8);
  EXPECT_EQ(exist[0].lines, Strings({"The file", "C:\\OUT\\A.TXT", "already exist."}));
  EXPECT_EQ(exist[0].buttons, Strings({" Over", " All", " New", " Path", " Skip", "Cancel"}));
  EXPECT_EQ(exist[0].esc_button, 6);
  EXPECT_EQ(exist[0].focus, 1);
  std::map<std::string, std::string> files;
  // Directories and the marker in OUT2 are left out, so that the tables list just the files that
  // matter.
  for (const std::string& n : Outputs())
    if (!fs::is_directory(dir_.Host(n)) && n != "OUT2/KEEP") {
      const auto bytes = dir_.Read(n);
      files[n] = std::string(bytes.begin(), bytes.end());
    }
  EXPECT_EQ(files, c.files);
  EXPECT_EQ(Selected(), c.still_selected);
}

// In "New", 3 sends A to A2.TXT and 5 skips B, so B alone stays selected. In "Path", the edited
// directory holds for the rest of the command: B goes to OUT2 too and meets no file there, hence
// one box. In "Cancel", 6 ends the command at A, before B is asked about, and both stay selected.
INSTANTIATE_TEST_SUITE_P(
    Answers, MeltExistTest,
    ::testing::Values(
        ExistCase{"Over", {1, 1}, {}, 2, {{"OUT/A.TXT", "new A"}, {"OUT/B.TXT", "new B"}}, {}},
        ExistCase{"All", {2}, {}, 1, {{"OUT/A.TXT", "new A"}, {"OUT/B.TXT", "new B"}}, {}},
        ExistCase{"New",
                  {3, 5},
                  {{0, "C:\\OUT\\A2.TXT"}},
                  2,
                  {{"OUT/A.TXT", "old A"}, {"OUT/A2.TXT", "new A"}, {"OUT/B.TXT", "old B"}},
                  {1}},
        ExistCase{"Path",
                  {4},
                  {{0, "C:\\OUT2"}},
                  1,
                  {{"OUT/A.TXT", "old A"},
                   {"OUT/B.TXT", "old B"},
                   {"OUT2/A.TXT", "new A"},
                   {"OUT2/B.TXT", "new B"}},
                  {}},
        ExistCase{"Skip", {5, 1}, {}, 2, {{"OUT/A.TXT", "old A"}, {"OUT/B.TXT", "new B"}}, {0}},
        ExistCase{"Cancel", {6}, {}, 1, {{"OUT/A.TXT", "old A"}, {"OUT/B.TXT", "old B"}}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeltTest, PathKeepsTheEditedDestinationForTheNextCommand) {
  dir_.Write("OUT/A.TXT", "old");
  dir_.Write("OUT2/KEEP", "");
  Open(ArchiveBuilder().Stored("A.TXT", "new").Build());
  dialogs_.answers = {4};
  dialogs_.edits.push_back({0, "C:\\OUT2"});
  Melt("C:\\OUT");
  // The new directory is normalised like a typed one and stays as the proposal for the next
  // command.
  EXPECT_EQ(g_melt.destination, "C:\\OUT2\\");
  const auto editors = Boxes("New directory");
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(editors[0].lines, Strings({"Please edit the directory to store to"}));
  EXPECT_EQ(editors[0].text, "C:\\OUT\\");
}

TEST_F(MeltTest, AllHoldsForOneCommandOnly) {
  dir_.Write("OUT/A.TXT", "old");
  Open(ArchiveBuilder().Stored("A.TXT", "new").Build());
  dialogs_.answers = {2};
  Melt("C:\\OUT");
  // 5 is " Skip". The box has to come up again for the same file, although the command before was
  // answered with " All"; the two boxes counted are one from each command.
  dialogs_.answers = {5};
  Melt("C:\\OUT");
  EXPECT_EQ(Boxes("Exist").size(), 2u);
}

TEST_F(MeltTest, ADirectoryInTheWayIsReported) {
  // Makes A.TXT a directory that is not empty, at the place where the file should go.
  dir_.Write("OUT/A.TXT/INSIDE", "x");
  Open(ArchiveBuilder().Stored("A.TXT", "new").Build());
  Select({0});
  dialogs_.answers = {3};  // " Skip"
  Melt("C:\\OUT");
  const auto boxes = Boxes("Directory");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].row, 8);
  EXPECT_EQ(boxes[0].lines, Strings({"The file you have selected is a directory",
                                     "Put down new name or edit the path string?",
                                     "Skip this file? Cancel the operation?"}));
  EXPECT_EQ(boxes[0].buttons, Strings({" New", " Path", " Skip", "Cancel"}));
  // The preselected button is " Skip", so Enter alone does no more than leave the member out.
  EXPECT_EQ(boxes[0].focus, 3);
  EXPECT_EQ(boxes[0].esc_button, 4);
  EXPECT_EQ(Selected(), std::vector<uint16_t>({0}));
  EXPECT_EQ(dir_.Read("OUT/A.TXT/INSIDE"), Bytes("x"));
}

TEST_F(MeltTest, NewAfterADirectoryInTheWayWritesUnderTheEditedName) {
  dir_.Write("OUT/A.TXT/INSIDE", "x");
  Open(ArchiveBuilder().Stored("A.TXT", "new").Build());
  dialogs_.answers = {1};  // " New"
  // The editor takes a whole path, and the file goes there instead of into the directory that is
  // in the way.
  dialogs_.edits.push_back({0, "C:\\OUT\\B.TXT"});
  Melt("C:\\OUT");
  const auto editors = Boxes("New name");
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(editors[0].text, "C:\\OUT\\A.TXT");
  EXPECT_EQ(editors[0].lines, Strings({"Please edit the destination path and name"}));
  EXPECT_EQ(dir_.Read("OUT/B.TXT"), Bytes("new"));
  // The next command proposes the destination, not the edited name.
  EXPECT_EQ(g_melt.destination, "C:\\OUT\\");
}

TEST_F(MeltTest, PathInTheMakeDirectoryBoxMeltsIntoTheEditedDestination) {
  dir_.Write("THERE/KEEP", "");
  Open(ArchiveBuilder().Stored("A.TXT", "a").Build());
  dialogs_.answers = {4};  // " Path"
  dialogs_.edits.push_back({0, "C:\\THERE"});
  Melt("C:\\MISSING");
  EXPECT_EQ(Boxes("Make directory").size(), 1u);
  EXPECT_EQ(dir_.Read("THERE/A.TXT"), Bytes("a"));
  // The destination that was replaced must not be created on the way.
  EXPECT_FALSE(dir_.Exists("MISSING"));
}

TEST_F(MeltTest, ADirectoryEntryWhoseDirectoryExistsIsDone) {
  dir_.Write("OUT/D/KEEP", "");
  Open(ArchiveBuilder().Stored("D", "").Type(kTypeDirectory).Stored("E", "").Type(kTypeDirectory)
           .Build());
  Select({0, 1});
  // No answers are queued because none should be needed: D is there already, and E is made for its
  // own entry without a question. Both count as done and lose their selection.
  dialogs_.answers = {};
  Melt("C:\\OUT", true);
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(fs::is_directory(dir_.Host("OUT/E")));
}

TEST_F(MeltTest, AVolumeLabelIsNeverWrittenAndStaysSelected) {
  dir_.Write("OUT/KEEP", "");
  // The label carries data, so a file would appear if the type were not looked at.
  Open(ArchiveBuilder().Stored("LABEL", "xyz").Type(kTypeVolumeLabel).Build());
  Select({0});
  Melt("C:\\OUT");
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/KEEP"}));
  EXPECT_EQ(Selected(), std::vector<uint16_t>({0}));
}

TEST_F(MeltTest, ADestinationThatCannotBeMadeIsReported) {
  // A plain file stands where a directory is needed, so BLOCK\OUT cannot be made. The file must
  // still be there afterwards.
  dir_.Write("BLOCK", "a file");
  Open(ArchiveBuilder().Stored("A.TXT", "new").Build());
  dialogs_.answers = {3};  // " Skip"
  Melt("C:\\BLOCK\\OUT");
  const auto boxes = Boxes("Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].row, 5);
  EXPECT_EQ(boxes[0].lines, Strings({"Cannot make directory system", "BLOCK\\OUT",
                                     "Put down new name or edit the path string?",
                                     "Skip this file? Cancel the operation?"}));
  EXPECT_EQ(boxes[0].focus, 1);
  EXPECT_EQ(boxes[0].esc_button, 4);
  EXPECT_EQ(Outputs(), Strings({"BLOCK"}));
}

TEST_F(MeltTest, ATextMemberLosesBit7AndGetsCarriageReturns) {
  // 0xC1 without bit 7 is 0x41, an "A", and a lone line feed becomes carriage return and line
  // feed. The five stored bytes thus come out as seven.
  Open(ArchiveBuilder().Stored("T.TXT", "A\xC1\nB\n").Type(kTypeText).Build());
  Melt("");
  EXPECT_EQ(dir_.Read("T.TXT"), Bytes("AA\r\nB\r\n"));
}

TEST_F(MeltTest, ABinaryMemberFromAnotherSystemIsMeltedOnlyAfterAsking) {
  dir_.Write("OUT/KEEP", "");
  auto unix_member = [](HeaderFields& f) { f.host_os = kHostUnix; };
  Open(ArchiveBuilder()
           .Stored("U.BIN", "unix").With(unix_member).Attributes(dos::kReadOnly).Date(kSampleDate)
           .Stored("V.BIN", "skip me").With(unix_member)
           .Stored("T.TXT", "text").Type(kTypeText).With(unix_member)
           .Build());
  Select({0, 1, 2});
  // 1 melts U.BIN, 2 skips V.BIN. T.TXT comes from the same system but is a text member, so there
  // is no third question.
  dialogs_.answers = {1, 2};
  Melt("C:\\OUT");
  const auto boxes = Boxes("OS");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].row, 8);
  EXPECT_EQ(boxes[0].lines, Strings({"Warning - Binary file", "C:\\OUT\\U.BIN",
                                     "is from different OS! Melt this file?"}));
  EXPECT_EQ(boxes[0].buttons, Strings({"  OK", " Skip"}));
  EXPECT_EQ(boxes[0].esc_button, 2);
  EXPECT_EQ(boxes[0].focus, 1);
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/KEEP", "OUT/T.TXT", "OUT/U.BIN"}));
  // Attributes are kept only for members packed under MS DOS; the date for all.
  EXPECT_TRUE(Writable("OUT/U.BIN"));
  EXPECT_EQ(DateOf("C:\\OUT\\U.BIN"), kSampleDate);
  EXPECT_EQ(Selected(), std::vector<uint16_t>({1}));
}

TEST_F(MeltTest, AGarbledBatchAsksForThePasswordOnceAndKeysEachMemberByItsModifier) {
  const auto a = Sample(9000, 2), b = Sample(5000, 3);
  Open(ArchiveBuilder()
           .Stored("A.TXT", a).Garble("secret", 3)
           .Stored("B.TXT", b).Garble("secret", 7)
           .Build());
  Select({0, 1});
  dialogs_.edits = {{0, "secret"}};
  Melt("");
  const auto prompts = Boxes("Enter Password");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].row, 5);
  EXPECT_EQ(prompts[0].lines, Strings({"Password for A.TXT"}));
  EXPECT_EQ(prompts[0].width, 20);
  // One entry for each editor: the destination is shown as typed, the password is masked.
  EXPECT_EQ(dialogs_.masked, std::vector<bool>({false, true}));
  EXPECT_EQ(dir_.Read("A.TXT"), a);
  EXPECT_EQ(dir_.Read("B.TXT"), b);
}

TEST_F(MeltTest, AnEmptyPasswordSkipsTheMemberAndTheNextOneAsksAgain) {
  Open(ArchiveBuilder()
           .Stored("A.TXT", "first").Garble("pw", 1)
           .Stored("B.TXT", "second").Garble("pw", 2)
           .Build());
  Select({0, 1});
  // The empty text is not kept as a password. If it were, B.TXT would be tried with it and the
  // second answer never used.
  dialogs_.edits = {{0, ""}, {0, "pw"}};
  Melt("");
  EXPECT_EQ(Boxes("Enter Password").size(), 2u);
  EXPECT_FALSE(dir_.Exists("A.TXT"));
  EXPECT_EQ(dir_.Read("B.TXT"), Bytes("second"));
  EXPECT_EQ(Selected(), std::vector<uint16_t>({0}));
}

TEST_F(MeltTest, EscAtThePasswordStopsTheBatch) {
  Open(ArchiveBuilder().Stored("A.TXT", "x").Garble("pw").Stored("B.TXT", "y").Build());
  Select({0, 1});
  // Esc ends the whole batch: B.TXT is not garbled and could be melted, yet it is not written
  // either.
  dialogs_.edits = {{1, "typed"}};
  Melt("");
  EXPECT_EQ(Outputs(), Strings{});
  // What was typed before Esc is used by the next garbled member without asking.
  EXPECT_EQ(g_extraction.password, "typed");
}

TEST_F(MeltTest, AStoredMemberWhoseSizesDisagreeIsACrcErrorAndLeavesNothing) {
  // 1,000 stored bytes with their true CRC, under an original size of 10 (or 2,000): the
  // panel shows one size, the data holds another.
  for (uint32_t claimed : {10u, 2000u}) {
    SCOPED_TRACE(claimed);
    // The header is altered after the builder was given the data, so the data and its CRC still
    // fit each other and just the size is wrong.
    Open(ArchiveBuilder().Stored("LIAR.BIN", Sample(1000)).With([&](HeaderFields& f) {
      f.original_size = claimed;
    }).Build());
    dialogs_.boxes.clear();
    // 1 is " Skip" in the CRC box, which closes it in both rounds.
    dialogs_.answers = {1};
    Melt("");
    EXPECT_EQ(Boxes("CRC Error").size(), 1u);
    EXPECT_EQ(Outputs(), Strings{});
  }
}

TEST_F(MeltTest, AWrongPasswordOnAStoredMemberIsACrcErrorAndLeavesNothing) {
  Open(ArchiveBuilder().Stored("A.TXT", Sample(3000)).Garble("right").Build());
  // A stored member has no tables or codes that could be found wrong; bad bytes show up only when
  // the CRC is compared at the end. By then the data has been decoded, and still nothing may
  // remain.
  dialogs_.edits = {{0, "wrong"}};
  dialogs_.answers = {1};
  Melt("");
  const auto boxes = Boxes("CRC Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].row, 5);
  EXPECT_EQ(boxes[0].lines,
            Strings({"CRC Error in file", "A.TXT", "Skip this file or cancel the operation?"}));
  EXPECT_EQ(boxes[0].buttons, Strings({" Skip", "Cancel"}));
  EXPECT_EQ(boxes[0].esc_button, 2);
  EXPECT_EQ(boxes[0].focus, 1);
  EXPECT_EQ(Outputs(), Strings{});
}

TEST_F(MeltTest, AWrongPasswordOnAMethod1MemberEndsInTheTableBoxOrTheCrcBoxWithNothingLeft) {
  dir_.Write("OUT/A.TXT", "old file");
  const auto data = Sample(20000);
  Open(ArchiveBuilder()
           .Encoded("A.TXT", kMethodMost, HuffmanEncode(data, kMethodMost), data).Garble("right")
           .Build());
  dialogs_.answers = {1, 1};  // " Over", then " Skip" if the CRC is what fails
  dialogs_.edits = {{0, "wrong"}};
  bool aborted = false;
  // With the wrong password the packed stream turns into other bytes. Its code tables may then be
  // unusable, which ends in AbortError, or they may decode to wrong data, which the CRC finds. The
  // test accepts either end, but in both the old file has to survive.
  try {
    Melt("C:\\OUT");
  } catch (const AbortError&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted || Boxes("CRC Error").size() == 1u);
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/A.TXT"}));
  EXPECT_EQ(dir_.Read("OUT/A.TXT"), Bytes("old file"));
}

TEST_F(MeltTest, EveryMethodMeltsByteForByte) {
  const auto data = Sample(100000, 9);
  ArchiveBuilder b;
  b.Stored("M0.BIN", data);
  for (uint8_t m : {kMethodMost, kMethodSlightlyFaster, kMethodFaster})
    b.Encoded("M" + std::to_string(m) + ".BIN", m, HuffmanEncode(data, m), data);
  b.Encoded("M4.BIN", kMethodFastest, Method4Encode(data), data);
  Open(b.Build());
  Select({0, 1, 2, 3, 4});
  Melt("");
  // The file names carry the method number, so a failure tells which decoder gave wrong data.
  for (int m = 0; m <= 4; ++m) EXPECT_EQ(dir_.Read("M" + std::to_string(m) + ".BIN"), data) << m;
  EXPECT_TRUE(Selected().empty());
}

TEST_F(MeltTest, StoredNamesThatClimbOutLandInsideTheDestination) {
  dir_.Write("OUT/SUB/KEEP", "");
  Open(ArchiveBuilder()
           .Stored("..\\..\\X1.TXT", "1")
           .Stored("C:\\X2.TXT", "2")
           .Stored("\\X3.TXT", "3")
           .Stored("/.././X4.TXT", "4")
           .Build());
  Select({0, 1, 2, 3});
  // With paths kept, the directory part of each name counts. Steps upwards, the drive, leading
  // separators and dots are dropped, with either kind of slash, so ..\..\X1.TXT becomes
  // OUT\SUB\X1.TXT. No directory is left over, and so no question comes up.
  Melt("C:\\OUT\\SUB", true);
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/SUB", "OUT/SUB/KEEP", "OUT/SUB/X1.TXT",
                                "OUT/SUB/X2.TXT", "OUT/SUB/X3.TXT", "OUT/SUB/X4.TXT"}));
}

TEST_F(MeltTest, APlantedLinkAsADirectoryIsRefusedAndLeftAsItWas) {
  dir_.Write("OUT/KEEP", "");
  dir_.Write("TARGET/KEEP", "");
  // A link's target is resolved from the directory the link stands in, so ../TARGET means the
  // directory beside OUT.
  ASSERT_EQ(symlink("../TARGET", dir_.Host("OUT/DIR").c_str()), 0);
  Open(ArchiveBuilder().Stored("DIR\\F.TXT", "payload").Build());
  Select({0});
  dialogs_.answers = {1};  // " Skip"
  Melt("C:\\OUT", true);
  const auto boxes = Boxes("Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].lines, Strings({"A symbolic link stands in the path of the file",
                                     "C:\\OUT\\DIR\\F.TXT",
                                     "Skip this file or cancel the operation?"}));
  EXPECT_TRUE(fs::is_symlink(dir_.Host("OUT/DIR")));
  // TARGET holds nothing but its marker, so the payload was not written through the link.
  EXPECT_EQ(Tree(), Strings({"A.KEZ", "OUT", "OUT/DIR", "OUT/KEEP", "TARGET", "TARGET/KEEP"}));
  EXPECT_EQ(Selected(), std::vector<uint16_t>({0}));
}

TEST_F(MeltTest, APlantedLinkWhereTheFileGoesIsReplacedAndItsTargetUntouched) {
  dir_.Write("SECRET.TXT", "secret");
  dir_.Write("TARGET/KEEP", "");
  dir_.Write("OUT/KEEP", "");
  // The three links cover a target that is a file, one that is a directory and one that does not
  // exist. In all of them the link itself must give way to a regular file.
  ASSERT_EQ(symlink("../SECRET.TXT", dir_.Host("OUT/F.TXT").c_str()), 0);
  ASSERT_EQ(symlink("../TARGET", dir_.Host("OUT/G.TXT").c_str()), 0);
  ASSERT_EQ(symlink("../NOWHERE", dir_.Host("OUT/H.TXT").c_str()), 0);
  Open(ArchiveBuilder().Stored("F.TXT", "file").Stored("G.TXT", "gee").Stored("H.TXT", "aitch")
           .Build());
  Select({0, 1, 2});
  // One " All" is enough for the three: a link counts as an existing file whatever it points to,
  // and the one to a directory does not bring up the "Directory" box.
  dialogs_.answers = {2};  // " All"
  Melt("C:\\OUT");
  for (const char* name : {"OUT/F.TXT", "OUT/G.TXT", "OUT/H.TXT"}) {
    EXPECT_FALSE(fs::is_symlink(dir_.Host(name))) << name;
    EXPECT_TRUE(fs::is_regular_file(dir_.Host(name))) << name;
  }
  EXPECT_EQ(dir_.Read("OUT/F.TXT"), Bytes("file"));
  EXPECT_EQ(dir_.Read("OUT/G.TXT"), Bytes("gee"));
  EXPECT_EQ(dir_.Read("SECRET.TXT"), Bytes("secret"));
  // TARGET has gained no file and NOWHERE has not been created, so no write followed a link.
  EXPECT_EQ(Tree(), Strings({"A.KEZ", "OUT", "OUT/F.TXT", "OUT/G.TXT", "OUT/H.TXT",
                                  "OUT/KEEP", "SECRET.TXT", "TARGET", "TARGET/KEEP"}));
}

TEST_F(MeltTest, ANameTheHostCannotHoldIsRefused) {
  // The hex escape ends at the N, which is no hex digit, so the name holds a control character
  // with the value 1. Of the second member's name nothing usable remains once the dots are
  // dropped.
  Open(ArchiveBuilder().Stored("BAD\x01NAME.TXT", "x").Stored("..", "y").Build());
  Select({0, 1});
  dialogs_.answers = {1, 1};
  Melt("");
  const auto boxes = Boxes("Error");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].lines[0], "The name cannot be given to a file on this system");
  EXPECT_EQ(Outputs(), Strings{});
}

TEST_F(MeltTest, TheArchiveBeingReadIsNeverReplaced) {
  // The member has the name of the opened archive, and the destination is the directory in which
  // that archive lies. Agreeing to overwrite is not enough; the error follows and asks for a new
  // answer.
  Open(ArchiveBuilder().Stored("A.KEZ", "not the archive").Build());
  const auto before = dir_.Read("A.KEZ");
  dialogs_.answers = {1, 3};  // " Over", then " Skip"
  Melt("C:\\");
  const auto boxes = Boxes("Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].lines[0], "Error - The file is the archive being read");
  EXPECT_EQ(dir_.Read("A.KEZ"), before);
}

TEST_F(MeltTest, ALongHostNameIsMeltedUnderThatName) {
  const std::string dirs = "a_directory_with_a_long_name\\another_directory_with_a_long_name\\";
  const std::string file = "A_Very_Long_File_Name_From_Another_System.data";
  Open(ArchiveBuilder().Stored(dirs + file, "long").Stored(dirs + file + "2", "longer").Build());
  // Nothing is selected, so the member under the cursor is melted, here the first. Moving the
  // cursor to 1 picks the second one for the next command.
  Melt("");
  EXPECT_EQ(dir_.Read(file), Bytes("long"));
  panel_.cursor = 1;
  dialogs_.answers = {2};
  Melt("", true);
  EXPECT_EQ(dir_.Read("a_directory_with_a_long_name/another_directory_with_a_long_name/" + file +
                      "2"),
            Bytes("longer"));
}

// " Over" followed by a failure: the old file stays byte for byte, and nothing else is left.
enum class Failure { kCrc, kCancel, kWrite, kBadTable };

// The second value of the tuple tells whether OUT\A.BIN is there beforehand. With it the old
// contents must survive; without it no file may appear.
class MeltFailureTest : public MeltTest,
                        public ::testing::WithParamInterface<std::tuple<Failure, bool>> {};

TEST_P(MeltFailureTest, LeavesTheOldFileExactlyAsItWasAndNoPartialFile) {
  const auto [failure, existing] = GetParam();
  // The write fault belongs to the machine, so the fixture is started again with one that has it,
  // before files are written for the test.
  if (failure == Failure::kWrite) {
    platform::TestMachine machine;
    // The member is 60,000 bytes long, so the write fails well after the output was begun.
    machine.write_fault_after = 5000;
    Start(machine);
  }
  const std::string old = "the user's own file, which must survive";
  // Without an old file the marker is written instead, so OUT exists in both cases and no
  // directory question shifts the answers.
  dir_.Write(existing ? "OUT/A.BIN" : "OUT/KEEP", existing ? old : "");
  const auto data = Sample(60000);
  // For the bad table, sample bytes are passed off as a method 1 stream, although the header
  // promises the size and CRC of the real data.
  ArchiveImage image = failure == Failure::kBadTable
                           ? ArchiveBuilder().Encoded("A.BIN", kMethodMost, Sample(3000, 5), data)
                                 .Build()
                           : ArchiveBuilder().Stored("A.BIN", data).Build();
  // Inverts one byte in the middle of the stored data. The headers stay right, so the member opens
  // normally and fails at its CRC.
  if (failure == Failure::kCrc) image.bytes[image.members[0].data + 30000] ^= 0xFF;
  Open(image);
  if (existing) dialogs_.answers.push_back(1);  // " Over"
  dialogs_.answers.push_back(1);                // " Skip" in the failure's box
  // The first two checks let the work go on and the third stops it, so the cancel falls into a
  // melt already under way.
  if (failure == Failure::kCancel) dialogs_.cancels = {false, false, true};
  try {
    Melt("C:\\OUT");
  } catch (const AbortError&) {
    // An abort is accepted for the bad table alone; in the other cases the command has to return
    // by itself.
    EXPECT_EQ(failure, Failure::kBadTable);
  }
  if (failure == Failure::kCrc) {
    EXPECT_EQ(Boxes("CRC Error").size(), 1u);
  }
  if (failure == Failure::kWrite) {
    EXPECT_EQ(dialogs_.MessageFirstLines().back(), "Can't write to the output file! Disk is full?");
  }
  if (existing) {
    EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/A.BIN"}));
    EXPECT_EQ(dir_.Read("OUT/A.BIN"), Bytes(old));
  } else {
    EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/KEEP"}));
  }
}

std::string FailureCaseName(const ::testing::TestParamInfo<std::tuple<Failure, bool>>& info) {
  // The order must be that of the Failure enum, whose value is the index: kWrite with an existing
  // file gives "WriteOverExisting".
  static const char* names[] = {"Crc", "Cancel", "Write", "BadTable"};
  return std::string(names[int(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "OverExisting" : "NewFile");
}

// Four failures, each with and without an old file, give eight tests.
INSTANTIATE_TEST_SUITE_P(
    Failures, MeltFailureTest,
    ::testing::Combine(::testing::Values(Failure::kCrc, Failure::kCancel, Failure::kWrite,
                                         Failure::kBadTable),
                       ::testing::Bool()),
    FailureCaseName);

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

// The abort path ends the program from inside the decode, as the viewer's own abort does:
// what was half written goes with it, and the old file stays.
class ExitingDialogs : public MaskRecordingDialogs {
 public:
  // std::exit runs the exit handlers but does not destroy the local objects of the functions still
  // active. The half-written file therefore cannot be left to a destructor further up; its removal
  // has to happen on exit.
  [[noreturn]] void FatalErrorBox() override { std::exit(2); }
  [[noreturn]] void Abort() override { std::exit(2); }
};

class MeltAbortTest : public MeltTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Runs in the child process of the exit test. It ends with 0 if the command returns, so that
  // this cannot be mistaken for the 2 of an abort.
  void MeltAndExit() {
    ExitingDialogs dialogs;
    dialogs.edits = {{0, "C:\\OUT"}};
    dialogs.answers = {1, 2, 2};  // " Over", then " Quit" wherever asked
    MeltCommand(false, dialogs, panel_);
    std::exit(0);
  }
};

TEST_P(MeltAbortTest, LeavesTheOldFileAndNoPartialFile) {
  const bool bad_table = GetParam();
  const std::string old = "old contents";
  dir_.Write("OUT/A.BIN", old);
  const auto data = Sample(300000);
  ArchiveImage image = bad_table
                           ? ArchiveBuilder().Encoded("A.BIN", kMethodMost, Sample(3000, 5), data)
                                 .Build()
                           : ArchiveBuilder().Stored("A.BIN", data).Build();
  Open(image);
  // The archive loses its end while it is open: the member's read fails and the user
  // chooses " Quit".
  if (!bad_table) {
    // Cuts the file 200,000 bytes into a member of 300,000, so a good part is decoded before the
    // read fails.
    ASSERT_EQ(truncate(dir_.Host("A.KEZ").c_str(), image.members[0].data + 200000), 0);
  }
  // The child works on the same scratch directory, so what it leaves on the disk can be checked
  // here once it has ended.
  EXPECT_EXIT(MeltAndExit(), ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/A.BIN"}));
  EXPECT_EQ(dir_.Read("OUT/A.BIN"), Bytes(old));
}

// A signal in the middle of the decode: the layer's cleanup removes the temporary file.
class SignallingDialogs : public MaskRecordingDialogs {
 public:
  // The command polls this while it decodes, which puts the signal at a point where the output is
  // begun and not finished.
  int CancelCheck(std::string_view, std::string_view) override {
    raise(SIGTERM);
    return 0;
  }
};

void MeltUntilSignalled(FakeCommandPanel& panel) {
  // Installed before the melt starts, in the child alone, so the signal handling of the test
  // program stays as it is.
  platform::InstallSignalCleanup();
  SignallingDialogs dialogs;
  dialogs.edits = {{0, "C:\\OUT"}};
  dialogs.answers = {1};  // " Over"
  MeltCommand(false, dialogs, panel);
  // Reached only if the signal did not end the process; the exit code then fails the test.
  std::exit(0);
}

TEST_F(MeltTest, ASignalDuringTheDecodeLeavesTheOldFileAndNoPartialFile) {
  dir_.Write("OUT/A.BIN", "old contents");
  Open(ArchiveBuilder().Stored("A.BIN", Sample(100000)).Build());
  // KilledBySignal asks for more than an exit: after cleaning up, the process must still die from
  // SIGTERM itself, as its parent would expect.
  EXPECT_EXIT(MeltUntilSignalled(panel_), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/A.BIN"}));
  EXPECT_EQ(dir_.Read("OUT/A.BIN"), Bytes("old contents"));
}

// false is the cut archive answered with " Quit", true the damaged code table.
INSTANTIATE_TEST_SUITE_P(Ends, MeltAbortTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BadTable" : "Quit"; });

}  // namespace
}  // namespace kez::testing
