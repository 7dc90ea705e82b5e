// Delete (F8): the new archive without the members' blocks, the questions, cancel and
// every failure leaving the old archive as it was, permissions kept.
#include "viewer/commands/delete.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "viewer/start_options.h"
#include "viewer/tests/rewrite_fixture.h"

namespace kez::testing {
namespace {

// These tests run the delete command on a real archive in a scratch directory and compare the
// resulting bytes with the original image minus the deleted members' blocks. Most open a fresh
// copy of image_, mark members, queue the button answers and then run the command, which takes
// those answers in order. Opening also clears the recorded boxes, so box and message positions
// count from the latest opening. The directory listing is checked as strictly as the archive,
// because a leftover temporary or backup file counts as a failure. The start options are global
// and decide where the temporary copy goes, so they are reset around each test.
class DeleteTest : public RewriteTest {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    image_ = WithTrailer(RewriteSource().Build());
    g_start_options = StartOptions{};
  }
  void TearDown() override {
    g_start_options = StartOptions{};
    RewriteTest::TearDown();
  }
  // F8 on the selection, both boxes answered "Delete" and "  OK".
  void DeleteSelected(std::initializer_list<uint16_t> indices) {
    Select(indices);
    dialogs_.answers = {1, 1};
    DeleteCommand(dialogs_, panel_);
  }

  ArchiveImage image_;
};

TEST_F(DeleteTest, TheResultIsTheOldArchiveWithTheirBlocksCutOut) {
  const Strings all = {"ONE.CPP", "TWO.H", "THREE.CPP", "FOUR.TXT", "FIVE.CPP"};
  // The sets cover a middle, the first and the last member, alternating members, a run of
  // neighbours, and all but the last. For {0, 2, 4} the loop below leaves TWO.H and FOUR.TXT, in
  // archive order.
  const std::vector<std::set<size_t>> cases = {{1}, {0}, {4}, {0, 2, 4}, {1, 2, 3}, {0, 1, 2, 3}};
  for (const std::set<size_t>& gone : cases) {
    SCOPED_TRACE(::testing::PrintToString(gone));
    // Each round writes the archive anew, since the round before has cut it; image_ itself never
    // changes and serves as the reference.
    Open(image_);
    for (size_t i : gone) Select({uint16_t(i)});
    dialogs_.answers = {1, 1};
    DeleteCommand(dialogs_, panel_);
    EXPECT_EQ(Archive(), CutOut(image_, gone));
    Strings left;
    for (size_t i = 0; i < all.size(); ++i)
      if (!gone.count(i)) left.push_back(all[i]);
    EXPECT_EQ(Names(), left);
    EXPECT_EQ(Selected(), std::vector<uint16_t>{});
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
  }
}

TEST_F(DeleteTest, WithNothingSelectedTheCursorMemberIsAskedForAndDeleted) {
  Open(image_);
  panel_.cursor = 2;
  // One answer is enough here: the cursor member gets a single question, while a selection gets
  // two.
  dialogs_.answers = {1};
  DeleteCommand(dialogs_, panel_);
  const auto boxes = Boxes("Delete");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].row, 5);
  EXPECT_EQ(boxes[0].lines, Strings({"Do you wish to delete", "THREE.CPP"}));
  EXPECT_EQ(boxes[0].buttons, Strings({"Delete", "Cancel"}));
  EXPECT_EQ(boxes[0].esc_button, 2);
  EXPECT_EQ(boxes[0].focus, 1);
  EXPECT_EQ(Archive(), CutOut(image_, {2}));
  // Boxes() leaves progress boxes out, so this one has to be looked up in the raw record.
  const auto progress = std::find_if(dialogs_.boxes.begin(), dialogs_.boxes.end(),
                                     [](const BoxCall& b) { return b.kind == "progress"; });
  ASSERT_NE(progress, dialogs_.boxes.end());
  EXPECT_EQ(progress->row, 5);
  EXPECT_EQ(progress->title, "Deleting");
  EXPECT_EQ(progress->lines, Strings{"        Deleting        "});
}

TEST_F(DeleteTest, ASelectionIsAskedForTwiceAndEitherCancelKeepsEverything) {
  // The first script cancels at the first box; the second confirms that one and cancels at the
  // next. The number of boxes shown therefore equals the number of answers.
  for (const std::deque<int>& answers : {std::deque<int>{2}, std::deque<int>{1, 2}}) {
    Open(image_);
    Select({1, 3});
    dialogs_.answers = answers;
    DeleteCommand(dialogs_, panel_);
    EXPECT_EQ(Archive(), image_.bytes);
    // A cancel also leaves the marks in place, so the user can try again without selecting anew.
    EXPECT_EQ(SelectedNames(), Strings({"TWO.H", "FOUR.TXT"}));
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
    const auto boxes = Boxes("Delete");
    ASSERT_EQ(boxes.size(), answers.size());
    EXPECT_EQ(boxes[0].row, 5);
    EXPECT_EQ(boxes[0].lines, Strings{"You have selected 2 files."});
    EXPECT_EQ(boxes[0].buttons, Strings({"Delete", "Cancel"}));
    EXPECT_EQ(boxes[0].esc_button, 2);
  }
  // The record still holds the last round, {1, 2}, which is the one that reached the second box.
  const BoxCall second = Boxes("Delete")[1];
  EXPECT_EQ(second.row, 8);
  EXPECT_EQ(second.lines, Strings({"You are DELETING 2 selected files from", "C:\\A.KEZ"}));
  EXPECT_EQ(second.buttons, Strings({"  OK", "Cancel"}));
  EXPECT_EQ(second.esc_button, 2);
  EXPECT_EQ(second.focus, 1);
}

TEST_F(DeleteTest, CancelledWithNothingSelectedTheCursorMemberStaysUnselected) {
  Open(image_);
  panel_.cursor = 1;
  dialogs_.answers = {1};
  // The deletion itself is confirmed with answer 1; the cancel comes later, while the command is
  // working.
  dialogs_.cancels = {true};
  DeleteCommand(dialogs_, panel_);
  EXPECT_EQ(Archive(), image_.bytes);
  EXPECT_EQ(Tree(), Strings{"A.KEZ"});
  // The command works on the cursor member without a selection, and must not leave that member
  // marked when it is broken off.
  EXPECT_EQ(SelectedNames(), Strings{});
  // Nothing but the confirmation: a cancel is the user's own answer.
  EXPECT_EQ(Titles(), Strings{"Delete"});
}

// A cancel prompt answered "Contin" once: the progress box comes back at row 4.
class ContinueOnce : public MaskRecordingDialogs {
 public:
  // The post-increment makes the first call see 0 and return 1, which is "Contin"; later calls
  // return 0 and the deletion runs to its end.
  int CancelCheck(std::string_view, std::string_view) override { return checks++ == 0 ? 1 : 0; }
  int checks = 0;
};

TEST_F(DeleteTest, ContinAtTheCancelPromptReopensTheProgressBoxAndGoesOn) {
  Open(image_);
  // The command gets this object instead of dialogs_, so the answers are queued here and the boxes
  // are read from here; Boxes() would look in the fixture's own dialogs.
  ContinueOnce dialogs;
  dialogs.answers = {1, 1};
  Select({1});
  DeleteCommand(dialogs, panel_);
  EXPECT_EQ(Archive(), CutOut(image_, {1}));
  std::vector<int> rows;
  for (const BoxCall& b : dialogs.boxes)
    if (b.kind == "progress" && b.title == "Deleting") rows.push_back(b.row);
  EXPECT_EQ(rows, std::vector<int>({5, 4}));
}

TEST_F(DeleteTest, DeletingEveryMemberLeavesPrologueAndEndMarkerAndAsks) {
  // Cutting all five members leaves what surrounds them, which is what the file must hold when it
  // stays.
  const std::vector<uint8_t> empty = CutOut(image_, {0, 1, 2, 3, 4});
  struct Case {
    int answer;
    bool file_stays;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    Open(image_);
    Select({0, 1, 2, 3, 4});
    dialogs_.answers = {1, 1, c.answer};
    // Both answers end the program, which a test sees as AbortError. Quit (1) keeps the emptied
    // archive, Delete (2) removes it as well.
    EXPECT_THROW(DeleteCommand(dialogs_, panel_), AbortError);
    const auto boxes = Boxes("Delete");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].row, 9);
    EXPECT_EQ(boxes[2].lines,
              Strings({"There are no files in archive after deleting",
                       "Quit the program? Delete archive and quit? Read new archive?"}));
    EXPECT_EQ(boxes[2].buttons, Strings({" Quit", "Delete", "Reread"}));
    EXPECT_EQ(boxes[2].esc_button, 1);
    // After "Delete" there is no file left to compare; the directory listing below covers that
    // case.
    if (c.file_stays) {
      EXPECT_EQ(Archive(), empty);
    }
    EXPECT_EQ(Tree(), c.file_stays ? Strings{"A.KEZ"} : Strings{});
  }
}

TEST_F(DeleteTest, RereadAfterDeletingEveryMemberOffersTheArchiveName) {
  // The second archive must exist before the command runs, because the command itself goes on to
  // read it.
  Put(ArchiveBuilder().Stored("B.TXT", "b").Build(), "B.KEZ");
  Open(image_);
  Select({0, 1, 2, 3, 4});
  dialogs_.answers = {1, 1, 3};
  dialogs_.edits = {{0, "C:\\B.KEZ"}};
  DeleteCommand(dialogs_, panel_);
  // The recorded text is what the editor offered before the scripted input replaced it: the name
  // of the archive just emptied.
  const auto editors = std::count_if(dialogs_.boxes.begin(), dialogs_.boxes.end(), [](auto& b) {
    return b.kind == "editor" && b.title == "Read new archive" && b.text == "C:\\A.KEZ";
  });
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(Names(), Strings{"B.TXT"});
  // Reading B.KEZ does not undo the deletion: A.KEZ stays on disk without its members.
  EXPECT_EQ(Archive(), CutOut(image_, {0, 1, 2, 3, 4}));
}

// One fault of the test back end, armed once the archive has been read.
struct Fault {
  const char* what;
  // Gets the size of the archive to be written, so that a limit can be placed relative to its end.
  std::function<void(const ArchiveImage&, size_t new_size)> arm;
  const char* first_line;  // of the first message box
  // The command throws AbortError instead of returning, so the store is not examined afterwards.
  bool ends_program;
  // False takes the exchange of two names away from the machine, and the swap has to be done with
  // a pair of renames.
  bool exchange_names = true;
};

TEST_F(DeleteTest, EveryFailureLeavesTheOldArchiveAsItWas) {
  using platform::FileCall;
  namespace t = platform::test;
  const char* kRead = "Cannot read from archive, no files deleted";
  const char* kWrite = "Cannot write to temporary file, no files deleted";
  const char* kTechnical = "Technical problem during deleting, no files deleted";
  // Delete the second member: a span of the prologue and the first member, one of the rest.
  const size_t first_span = image_.members[1].header;
  // The limits count bytes over the whole operation. If the new archive had 500 bytes, a read
  // limit of 498 would stop the copy in the end marker and a write limit of 499 would lose its
  // last byte. A read limit of 500 lets the copy finish, and the next read, the header check,
  // fails.
  const std::vector<Fault> faults = {
      {"read at once", [](auto&, size_t) { t::LimitFileReads(0); }, kRead, false},
      {"read at the end of the first span",
       [&](auto&, size_t) { t::LimitFileReads(int64_t(first_span) - 1); }, kRead, false},
      {"read inside the second span",
       [&](auto&, size_t) { t::LimitFileReads(int64_t(first_span) + 10); }, kRead, false},
      {"read in the end marker",
       [](auto&, size_t size) { t::LimitFileReads(int64_t(size) - 2); }, kRead, false},
      {"write at once", [](auto&, size_t) { t::LimitFileWrites(0); }, kWrite, false},
      {"write inside the second span",
       [&](auto&, size_t) { t::LimitFileWrites(int64_t(first_span) + 10); }, kWrite, false},
      {"write of the end marker",
       [](auto&, size_t size) { t::LimitFileWrites(int64_t(size) - 1); }, kWrite, false},
      {"create", [](auto&, size_t) { t::FailFileCall(FileCall::kCreate, 1); },
       "Can't open temporary file, no files deleted", false},
      {"flush", [](auto&, size_t) { t::FailFileCall(FileCall::kCommit, 1); }, kWrite, false},
      {"exchange", [](auto&, size_t) { t::FailFileCall(FileCall::kRename, 1); }, kTechnical,
       false},
      {"rename pair", [](auto&, size_t) { t::FailFileCall(FileCall::kRename, 1); }, kTechnical,
       false, false},
      {"reopen", [](auto&, size_t) { t::FailFileCall(FileCall::kOpen, 1); },
       "Cannot reopen archive, Leaving", true},
      {"reopen after the rename pair", [](auto&, size_t) { t::FailFileCall(FileCall::kOpen, 1); },
       "Cannot reopen archive, Leaving", true, false},
      {"header check", [](auto&, size_t size) { t::LimitFileReads(int64_t(size)); },
       "Too much technical problems! Read manual for help", true},
      {"header check after the rename pair",
       [](auto&, size_t size) { t::LimitFileReads(int64_t(size)); },
       "Too much technical problems! Read manual for help", true, false},
  };
  const size_t new_size = CutOut(image_, {1}).size();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    platform::TestMachine machine;
    machine.exchange_names = f.exchange_names;
    Start(machine);
    Open(image_);
    const Strings names = Names();
    Select({1});
    dialogs_.answers = {1, 1, 1};
    // Armed after opening, which reads the archive itself and would otherwise use up the limit or
    // meet the failing call.
    f.arm(image_, new_size);
    if (f.ends_program) {
      EXPECT_THROW(DeleteCommand(dialogs_, panel_), AbortError);
    } else {
      DeleteCommand(dialogs_, panel_);
      // The store still describes the archive, which is open again.
      t::LimitFileReads(-1);
      EXPECT_EQ(Names(), names);
      // This name is read from the archive, so it shows that the file is open again and that the
      // store's offsets still fit it.
      EXPECT_EQ(ReadFullName(dialogs_, LoadMember(StoreIndexOf(2))), "SRC\\THREE.CPP");
      EXPECT_EQ(SelectedNames(), Strings{"TWO.H"});
    }
    // The first two messages belong to the two confirmations, so the error is the third, at index
    // 2.
    ASSERT_GT(Messages().size(), 2u);
    EXPECT_EQ(Messages()[2], f.first_line);
    // Refusals before anything is written stand at row 5, the copy's and the swap's at 9,
    // the boxes after which the program ends at 11 with "  OK".
    const BoxCall box = Boxes("Error").front();
    const bool refusal = std::string_view(f.first_line).starts_with("Can't open");
    EXPECT_EQ(box.row, f.ends_program ? 11 : refusal ? 5 : 9);
    EXPECT_EQ(box.buttons, Strings{f.ends_program ? "  OK" : "Cancel"});
    // This holds for the reopen and header check faults too. They strike after the swap, so the
    // command has to put the old file back before it ends.
    EXPECT_EQ(Archive(), image_.bytes);
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
    t::LimitFileReads(-1);
    t::LimitFileWrites(-1);
  }
}

TEST_F(DeleteTest, WithoutTheExchangeTheBackupNameServesAndGoes) {
  platform::TestMachine machine;
  // Without an exchange the old archive must step aside under a backup name before the new one can
  // take its place.
  machine.exchange_names = false;
  Start(machine);
  Open(image_);
  // A file under the backup name may be anyone's: it is neither used nor deleted.
  dir_.Write("~KEZ~VIE.~_1", "stale");
  DeleteSelected({0, 3});
  EXPECT_EQ(Archive(), CutOut(image_, {0, 3}));
  EXPECT_EQ(dir_.Read("~KEZ~VIE.~_1"), Bytes("stale"));
  EXPECT_EQ(Tree(), Strings({"A.KEZ", "~KEZ~VIE.~_1"}));
}

TEST_F(DeleteTest, PermissionsAreKeptAndAReadOnlyArchiveIsRefused) {
  Open(image_);
  // 0640 differs from the 0644 that a new file commonly gets, so a rewritten file that did not
  // take over the old permissions would show.
  ASSERT_EQ(chmod(dir_.Host("A.KEZ").c_str(), 0640), 0);
  DeleteSelected({2});
  struct stat st;
  ASSERT_EQ(stat(dir_.Host("A.KEZ").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  Open(image_);
  ASSERT_EQ(chmod(dir_.Host("A.KEZ").c_str(), 0444), 0);
  Select({2});
  dialogs_.answers = {1, 1, 1};
  DeleteCommand(dialogs_, panel_);
  EXPECT_EQ(Messages().back(), "The archive is read-only, no files deleted");
  EXPECT_EQ(Boxes("Error").back().row, 5);
  EXPECT_EQ(Boxes("Error").back().buttons, Strings{"Cancel"});
  EXPECT_EQ(Archive(), image_.bytes);
  EXPECT_EQ(Tree(), Strings{"A.KEZ"});
  chmod(dir_.Host("A.KEZ").c_str(), 0644);
}

TEST_F(DeleteTest, ALinkToTheArchiveStaysALinkToTheRewrittenFile) {
  dir_.Write("REAL/A.KEZ", image_.span());
  ASSERT_EQ(symlink("REAL/A.KEZ", dir_.Host("L.KEZ").c_str()), 0);
  // Open() would write a plain file under the name, so its steps are repeated here with the link's
  // name. Closing comes before the reset, which would lose the open handle.
  CloseArchive();
  g_archive = ArchiveState{};
  g_archive.name = "C:\\L.KEZ";
  ASSERT_TRUE(StartupOpen(dialogs_));
  g_archive.dialogs_active = true;
  std::string buffer;
  StartupReadMembers(dialogs_, panel_, buffer);
  DeleteSelected({4});
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(lstat(dir_.Host("L.KEZ").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir_.Read("REAL/A.KEZ"), CutOut(image_, {4}));
  EXPECT_EQ(Tree(), Strings({"L.KEZ", "REAL", "REAL/A.KEZ"}));
}

TEST_F(DeleteTest, AFileUnderTheTemporaryNameIsLeftAlone) {
  Open(image_);
  dir_.Write("~KEZ~VIE.~_~", "someone else's");
  // The usual temporary name is taken, so the command has to find another one, and remove that one
  // afterwards.
  DeleteSelected({1});
  EXPECT_EQ(Archive(), CutOut(image_, {1}));
  EXPECT_EQ(dir_.Read("~KEZ~VIE.~_~"), Bytes("someone else's"));
  EXPECT_EQ(Tree(), Strings({"A.KEZ", "~KEZ~VIE.~_~"}));
}

TEST_F(DeleteTest, OnTheWorkDriveTheArchiveIsWrittenOverFromTheCopy) {
  ScratchDir work;
  platform::TestMachine machine;
  // Two separate directories stand for the two drives, so the temporary copy can be told from the
  // archive's own directory.
  machine.drives = {{'C', dir_.path()}, {'W', work.path()}};
  machine.current_drive = 'C';
  platform::InitTest(machine);
  FileStoreInitialise();
  g_start_options.work_drive_given = true;
  g_start_options.work_drive = 'W';
  Open(image_);
  const ino_t inode = [&] {
    struct stat st;
    stat(dir_.Host("A.KEZ").c_str(), &st);
    return st.st_ino;
  }();
  DeleteSelected({1});
  EXPECT_EQ(Archive(), CutOut(image_, {1}));
  struct stat st;
  ASSERT_EQ(stat(dir_.Host("A.KEZ").c_str(), &st), 0);
  // The same inode means the contents were written over in place; a swap by renaming would have
  // brought in another file.
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(work.List(), Strings{});

  // The copy back fails half-way: the archive is incomplete, the complete copy stays and
  // the box names it.
  Open(image_);
  Select({1});
  dialogs_.answers = {1, 1, 1};
  const size_t new_size = CutOut(image_, {1}).size();
  // The first copy uses up new_size bytes, which leaves half that for the copy back. With 400
  // bytes the limit is 600, and writing over the archive stops after 200.
  platform::test::LimitFileWrites(int64_t(new_size + new_size / 2));
  EXPECT_THROW(DeleteCommand(dialogs_, panel_), AbortError);
  platform::test::LimitFileWrites(-1);
  ASSERT_EQ(work.List(), Strings{"~KEZ~VIE.~_~"});
  // With the archive half written, this copy is the one complete version left, so it must survive
  // the program's end.
  EXPECT_EQ(work.Read("~KEZ~VIE.~_~"), CutOut(image_, {1}));
  const BoxCall box = Boxes("Error").back();
  EXPECT_EQ(box.lines, Strings({"Cannot write to archive, the archive is incomplete",
                                "The complete archive is kept in", work.Host("~KEZ~VIE.~_~")}));
}

TEST_F(DeleteTest, AStoreThatCannotBePutInArchiveOrderIsNotRewritten) {
  platform::TestMachine machine;
  machine.ems_kb = 0;
  Start(machine);
  // With no EMS and an allocator that returns null, the sort into archive order gets no memory.
  g_sort.allocate_conventional = [](size_t) { return std::unique_ptr<uint8_t[]>(); };
  ArchiveBuilder b;
  for (int i = 0; i < 300; ++i) b.Stored("M" + std::to_string(i) + ".TXT", "m");
  const ArchiveImage image = b.Build();
  Open(image);
  Select({7});
  dialogs_.answers = {1, 1, 1, 1};
  DeleteCommand(dialogs_, panel_);
  ASSERT_GT(Messages().size(), 2u);
  EXPECT_EQ(Messages()[2], "Not enough memory to sort files.");
  EXPECT_EQ(Archive(), image.bytes);
  EXPECT_EQ(Tree(), Strings{"A.KEZ"});
}

}  // namespace
}  // namespace kez::testing
