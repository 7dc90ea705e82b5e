// The extraction driver: its boxes, passwords, full names, members over several volumes
// melted and tested whole, and CRC errors that leave nothing behind.
#include "viewer/commands/extraction_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/current_header.h"
#include "archive/format.h"
#include "viewer/commands/test.h"
#include "viewer/tests/command_fixture.h"

namespace kez::testing {
namespace {

using Strings = std::vector<std::string>;

// Scripts the user and inspects the record. Message boxes take their button numbers from
// dialogs_.answers and line editors take a result and a text from dialogs_.edits, both in order,
// so a test must queue them in the order the driver asks. What was shown is read back from
// dialogs_.boxes.
class DriverTest : public CommandTest {
 protected:
  // Writes a volume set as A.KEZ, A.K01, ... and opens the first.
  void OpenVolumes(std::vector<ArchiveBuilder> volumes) {
    // Volume 0 is left out because Open takes its image directly. Index 1 becomes A.K01, and the
    // remainder keeps the number to two digits.
    for (size_t i = 1; i < volumes.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "A.K%02d", int(i % 100));
      dir_.Write(name, volumes[i].Build().span());
    }
    Open(volumes[0].Build());
  }
  // The answers that take a member across n further volumes: "  OK" and the proposed name.
  void FollowVolumes(int n) {
    // Appends to both queues, so call it after any plain assignment to answers or edits, which
    // would wipe its entries. For n = 2 it adds the answers 1, 1 and the names C:\A.K01, C:\A.K02.
    for (int i = 1; i <= n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "C:\\A.K%02d", i);
      dialogs_.answers.push_back(1);
      dialogs_.edits.push_back({0, name});
    }
  }
  // The name lines of the progress boxes, in order.
  Strings ProgressNames() const {
    Strings out;
    // The size test guards lines[1]. A member that runs over several volumes is listed once for
    // each progress box, so repeated names are expected.
    for (const BoxCall& b : dialogs_.boxes)
      if (b.kind == "progress" && b.lines.size() >= 2) out.push_back(b.lines[1]);
    return out;
  }
};

// The refusals of CheckMember, each decided before anything after it is looked at.
struct RefusalCase {
  const char* name;
  // Applied to the header of A.TXT, the only member, before the archive is built.
  std::function<void(HeaderFields&)> edit;
  std::string title;
  Strings lines;
};

class RefusalTest : public DriverTest, public ::testing::WithParamInterface<RefusalCase> {};

// The member is garbled but no password is queued. Exactly one box after the first check shows
// that a refusal comes before any password prompt.
TEST_P(RefusalTest, IsABoxWithSkipAndCancel) {
  const RefusalCase& c = GetParam();
  Open(ArchiveBuilder().Stored("A.TXT", "abc").Garble("pw").With(c.edit).Build());
  dialogs_.answers = {1};
  FileEntry member = LoadMember(0);
  EXPECT_EQ(CheckMember(dialogs_, panel_, member), CheckOutcome::kSkip);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  const BoxCall& b = dialogs_.boxes[0];
  EXPECT_EQ(b.title, c.title);
  EXPECT_EQ(b.row, 5);
  EXPECT_EQ(b.lines, c.lines);
  EXPECT_EQ(b.buttons, Strings({" Skip", "Cancel"}));
  EXPECT_EQ(b.esc_button, 1);
  EXPECT_EQ(b.focus, 1);
  // The same member is checked again with the other button: 1 gave kSkip, 2 has to give kStop.
  dialogs_.answers = {2};
  EXPECT_EQ(CheckMember(dialogs_, panel_, member), CheckOutcome::kStop);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RefusalTest,
    ::testing::Values(
        RefusalCase{"VersionBeforeAllElse",
                    [](HeaderFields& f) {
                      // Three fields are changed at once, and the expected title shows that the
                      // version wins over the type and the continuation flag. The number is padded
                      // to three places, hence the wide gap before the 4.
                      f.minimum_version = 4;
                      f.file_type = kTypeDirectory;
                      f.flags |= kFlagExtFile;
                    },
                    "Unknown version",
                    {"Unknown version of archiver   4 in file A.TXT",
                     "Skip this file or cancel operation?"}},
        RefusalCase{"ContinuedFromAnotherVolume",
                    [](HeaderFields& f) {
                      // Method 9 is set as well, so the test fails if the method is looked at
                      // before the continuation flag.
                      f.flags |= kFlagExtFile;
                      f.method = 9;
                    },
                    "Extended file",
                    {"A.TXT", "is continued from other volume!",
                     "Use 'Prev' command in menu. Skip or cancel?"}},
        RefusalCase{"UnknownMethod", [](HeaderFields& f) { f.method = 5; }, "Unknown method",
                    {"Unknown compress method   5 in file A.TXT",
                     "Skip this file or cancel operation?"}},
        RefusalCase{"Method4FromArchiverVersion1",
                    [](HeaderFields& f) {
                      // The method alone is not the reason here: it is refused in combination with
                      // archiver version 1, and the box still reports only the method number.
                      f.method = kMethodFastest;
                      f.archiver_version = 1;
                    },
                    "Unknown method",
                    {"Unknown compress method   4 in file A.TXT",
                     "Skip this file or cancel operation?"}},
        RefusalCase{"UnknownType", [](HeaderFields& f) { f.file_type = 2; }, "Unknown type",
                    {"Unknown type of file   2 in file A.TXT",
                     "Skip this file or cancel operation?"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No password is queued, and kNoData comes back without a box. Melting must still create the file,
// with a length of zero.
TEST_F(DriverTest, AGarbledMemberWithoutDataNeedsNoPassword) {
  Open(ArchiveBuilder().Stored("EMPTY", "").Garble("pw").Build());
  EXPECT_EQ(CheckMember(dialogs_, panel_, LoadMember(0)), CheckOutcome::kNoData);
  EXPECT_TRUE(dialogs_.boxes.empty());
  Melt("");
  EXPECT_TRUE(dir_.Exists("EMPTY"));
  EXPECT_TRUE(dir_.Read("EMPTY").empty());
}

// The stored name has 122 characters, 2 + 100 + 20, and uses slashes; both come back as
// backslashes and the dots stay.
TEST_F(DriverTest, TheFullNameIsReadBackWholeWithBackslashes) {
  const std::string name = "a/" + std::string(100, 'd') + "/file.name.with.dots";
  Open(ArchiveBuilder().Stored(name, "x").Comment("comment").Build());
  const FileEntry member = LoadMember(0);
  EXPECT_EQ(ReadFullName(dialogs_, member),
            "a\\" + std::string(100, 'd') + "\\file.name.with.dots");
  // After the call g_current_header holds this member's header: the size 1 is the length of "x".
  EXPECT_EQ(g_current_header.fields.original_size, 1u);
}

TEST_F(DriverTest, ForgettingThePasswordAsksAgain) {
  Open(ArchiveBuilder().Stored("A.TXT", "a").Garble("pw").Stored("B.TXT", "b").Garble("pw")
           .Build());
  dialogs_.edits = {{0, "pw"}};
  Melt("");
  ForgetPassword();
  // Nothing is selected, so the cursor decides that the second melt takes B.TXT. The count of two
  // prompts below covers both melts.
  panel_.cursor = 1;
  dialogs_.edits = {{0, "pw"}};
  Melt("");
  EXPECT_EQ(Boxes("Enter Password").size(), 2u);
  EXPECT_EQ(dir_.Read("B.TXT"), Bytes("b"));
}

// 12000 + 9000 + 9000 bytes make up the 30000, so the volume question comes twice, once at the end
// of each part but the last.
TEST_F(DriverTest, AMemberOnThreeVolumesIsMeltedWhole) {
  const auto data = Sample(30000);
  OpenVolumes(VolumeSet("BIG.BIN", data, {12000, 9000, 9000}));
  FollowVolumes(2);
  Melt("");
  EXPECT_EQ(dir_.Read("BIG.BIN"), data);
  const auto asked = Boxes("Volume file");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].row, 5);
  EXPECT_EQ(asked[0].lines, Strings({"File is continued on next volume!", "Process next volume?",
                                     "Skip this file? Cancel all files"}));
  EXPECT_EQ(asked[0].buttons, Strings({"  OK", " Skip", "Cancel"}));
  EXPECT_EQ(asked[0].esc_button, 1);
  EXPECT_EQ(asked[0].focus, 1);
  // The editor proposed the next volume's name each time.
  const auto editors = Boxes("Read new archive");
  ASSERT_EQ(editors.size(), 2u);
  EXPECT_EQ(editors[0].text, "C:\\A.K01");
  EXPECT_EQ(editors[1].text, "C:\\A.K02");
  // The driver does not return to the first volume: the last one read stays open.
  EXPECT_EQ(g_archive.name, "C:\\A.K02");
}

TEST_F(DriverTest, TheVolumeBoxIsClearedBeforeTheNextVolumeIsAskedFor) {
  OpenVolumes(VolumeSet("BIG.BIN", Sample(20000), {10000, 10000}));
  FollowVolumes(1);
  // Must be set before Melt. It lets the panel note in redrawn_after how many boxes had been shown
  // at each redraw.
  panel_.boxes = &dialogs_.boxes;
  Melt("");
  const auto& boxes = dialogs_.boxes;
  const auto asked = std::find_if(boxes.begin(), boxes.end(),
                                  [](const BoxCall& b) { return b.title == "Volume file"; });
  // Both checks must stop the test, since asked[1] is read next and would otherwise lie past the
  // end.
  ASSERT_NE(asked, boxes.end());
  ASSERT_TRUE(asked + 1 != boxes.end());
  ASSERT_EQ(asked[1].title, "Read new archive");
  // Otherwise the editor, a smaller box, is drawn over what is left of the question.
  const size_t after_question = size_t(asked - boxes.begin()) + 1;
  EXPECT_NE(std::find(panel_.redrawn_after.begin(), panel_.redrawn_after.end(), after_question),
            panel_.redrawn_after.end());
}

TEST_F(DriverTest, AGarbledMemberKeepsItsKeyAcrossVolumes) {
  const auto data = Sample(20000);
  std::vector<ArchiveBuilder> volumes = VolumeSet("G.BIN", data, {10000, 10000});
  // Each volume is garbled with the same arguments, so one key fits all the parts.
  for (ArchiveBuilder& v : volumes) v.Garble("pw", 5);
  OpenVolumes(volumes);
  // The password goes in ahead of the volume name because it is asked for first. It is queued only
  // once, so the second part has to be read with the key already made, although the password
  // itself is gone by then.
  dialogs_.edits = {{0, "pw"}};
  FollowVolumes(1);
  Melt("");
  EXPECT_TRUE(Boxes("CRC Error").empty());
  EXPECT_EQ(dir_.Read("G.BIN"), data);
  // Reading the next volume forgot the password.
  EXPECT_EQ(g_extraction.password, "");
}

TEST_F(DriverTest, AMemberOnThreeVolumesIsTestedWhole) {
  OpenVolumes(VolumeSet("BIG.BIN", Sample(30000), {12000, 9000, 9000}));
  FollowVolumes(2);
  TestCommand(dialogs_, panel_);
  EXPECT_TRUE(Boxes("CRC Error").empty());
  // One progress box for each volume, all with the same member name. Testing walks the volumes as
  // melting does but leaves no output.
  EXPECT_EQ(ProgressNames(), Strings({"BIG.BIN", "BIG.BIN", "BIG.BIN"}));
  EXPECT_EQ(g_archive.name, "C:\\A.K02");
  EXPECT_EQ(Outputs(), Strings{});
}

TEST_F(DriverTest, TheContinuedMemberOfASelectionIsProcessedLast) {
  const auto data = Sample(20000);
  std::vector<ArchiveBuilder> volumes = VolumeSet("BIG.BIN", data, {10000, 10000});
  // VolumeSet supplies only BIG.BIN, so the first volume is rebuilt with a neighbour on either
  // side. Its part must stay the first 10000 bytes, because the second volume goes on from there.
  ArchiveBuilder first;
  first.MainFlags(kFlagVolume)
      .Stored("A.TXT", "a")
      .Stored("BIG.BIN", std::span(data).first(10000)).Flags(kFlagVolume)
      .Stored("C.TXT", "c");
  volumes[0] = first;
  OpenVolumes(volumes);
  Select({0, 1, 2});
  FollowVolumes(1);
  Melt("");
  // Following BIG.BIN replaces the open archive, and C.TXT is only in the first volume. It
  // therefore has to be done before BIG.BIN, although it stands behind it.
  EXPECT_EQ(ProgressNames(), Strings({"A.TXT", "C.TXT", "BIG.BIN", "BIG.BIN"}));
  EXPECT_EQ(dir_.Read("BIG.BIN"), data);
  EXPECT_EQ(dir_.Read("A.TXT"), Bytes("a"));
  EXPECT_EQ(dir_.Read("C.TXT"), Bytes("c"));
}

// A continued part that is damaged, or that does not start where the bytes before it
// ended (volumes swapped or copied), fails like any CRC, in melt and in test.
struct ContinuedFault {
  const char* name;
  bool damage_data;
  uint32_t start_position;  // 0: as built
};

class ContinuedFaultTest : public DriverTest,
                           public ::testing::WithParamInterface<std::tuple<ContinuedFault, bool>> {
};

TEST_P(ContinuedFaultTest, IsACrcErrorAndLeavesNothing) {
  const auto [fault, melt] = GetParam();
  std::vector<ArchiveBuilder> volumes = VolumeSet("BIG.BIN", Sample(30000), {10000, 10000, 10000});
  if (fault.start_position)
    volumes[1].With([p = fault.start_position](HeaderFields& f) { f.start_position = p; });
  // OpenVolumes is not used because the damage has to be done to the finished image, after its CRC
  // was computed. Only the second volume is damaged.
  for (size_t i = 1; i < volumes.size(); ++i) {
    ArchiveImage image = volumes[i].Build();
    if (fault.damage_data && i == 1) image.bytes[image.members[0].data + 500] ^= 0x55;
    dir_.Write("A.K0" + std::to_string(i), image.span());
  }
  Open(volumes[0].Build());
  // Gives the melt an existing directory, and a file in it that must survive when the failed
  // BIG.BIN is removed.
  dir_.Write("OUT/KEEP", "");
  // One volume is enough although three exist: the fault shows in the second part, and the third
  // is never asked for. The answers are then 1 for the volume question and 1 for the CRC box.
  FollowVolumes(1);
  dialogs_.answers.push_back(1);  // " Skip" in the "CRC Error" box
  if (melt) Melt("C:\\OUT");
  else TestCommand(dialogs_, panel_);
  const auto boxes = Boxes("CRC Error");
  ASSERT_EQ(boxes.size(), 1u);
  // A melt names the output file, a test names the volume that was open when the fault showed.
  EXPECT_EQ(boxes[0].lines[1], melt ? "C:\\OUT\\BIG.BIN" : "C:\\A.K01");
  EXPECT_EQ(Outputs(), Strings({"OUT", "OUT/KEEP"}));
}

// Joins the fault and the mode, as in DamagedMelt or MisplacedTest, which keeps the four names
// distinct.
std::string ContinuedFaultName(
    const ::testing::TestParamInfo<std::tuple<ContinuedFault, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Melt" : "Test");
}

// Two faults times two modes. The misplaced part claims to start at 9000 while the bytes before it
// end at 10000.
INSTANTIATE_TEST_SUITE_P(Faults, ContinuedFaultTest,
                         ::testing::Combine(::testing::Values(ContinuedFault{"Damaged", true, 0},
                                                              ContinuedFault{"Misplaced", false,
                                                                             9000}),
                                            ::testing::Bool()),
                         ContinuedFaultName);

TEST_F(DriverTest, SkippingTheNextVolumeDiscardsTheOutput) {
  OpenVolumes(VolumeSet("BIG.BIN", Sample(20000), {10000, 10000}));
  dialogs_.answers = {2};  // " Skip" at "Volume file"
  Melt("");
  EXPECT_EQ(Outputs(), Strings{});
  // The next volume was never opened, so the first is still the current archive.
  EXPECT_EQ(g_archive.name, "C:\\A.KEZ");
}

TEST_F(DriverTest, AVolumeWithoutTheContinuedPartIsReported) {
  OpenVolumes(VolumeSet("BIG.BIN", Sample(20000), {10000, 10000}));
  // Overwrites the second volume after OpenVolumes wrote it. The new member starts at 10000, just
  // where BIG.BIN would go on, so only its name gives it away.
  dir_.Write("A.K01",
             ArchiveBuilder().Stored("OTHER.BIN", "x").StartPosition(10000).Build().span());
  FollowVolumes(1);
  // Answers the "Error" box, whose one button is "Cancel"; it has to follow the answer to the
  // volume question.
  dialogs_.answers.push_back(1);
  Melt("");
  const auto boxes = Boxes("Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].lines, Strings({"In this archive is selected file not continued."}));
  EXPECT_EQ(boxes[0].buttons, Strings({"Cancel"}));
  EXPECT_EQ(Outputs(), Strings{});
}

}  // namespace
}  // namespace kez::testing
