// Rename (F5): the pattern's mapping, the headers rewritten with new names and CRCs,
// clashes and their answers, and every failure leaving the archive as it was.
#include "viewer/commands/rename.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "viewer/commands/rename_names.h"
#include "viewer/start_options.h"
#include "viewer/tests/rewrite_fixture.h"

namespace kez::testing {
namespace {

// Checks the name mapping by itself first, then the whole command with scripted dialogs on
// archives made by a builder. A command test opens an image, queues the answers, selects members
// and runs RenameCommand. It then compares the archive's bytes with a second image built from the
// names that should result, so sizes and CRCs are checked without being worked out here. Open has
// to come before Select, because the marks belong to the opened members. The last pattern lives in
// the global g_rename, which SetUp resets so that one test's pattern is not proposed in the next.
TEST(RenameNames, EveryMappingOfThePatternRules) {
  struct Case {
    const char* pattern;
    const char* old_name;
    const char* result;
  };
  // Base and extension are mapped separately, and "?" copies the old character at its own
  // position. "new?.*" on "File.txt" takes the fourth letter of "File" and gives "newe.txt". Nine
  // "?" cut the ten letters of LONGERNAME to LONGERNAM. For ".profile" the base is empty and the
  // extension is "profile", so "*.*" puts the same name together again.
  const Case cases[] = {
      {"ABCD?.*", "AB.C", "ABCD.C"},         // "?" past the old base's end gives nothing
      {"*X.TXT", "A.DOC", "A.TXT"},          // what follows "*" is ignored
      {"*", "A.DOC", "A"},                   // no "." in the pattern: the extension goes
      {"NEW", "FILE.TXT", "NEW"},
      {"*.*", "ONE.CPP", "ONE.CPP"},
      {"*.*", "README", "README"},
      {"*.CC", "THREE.CPP", "THREE.CC"},
      {"?.X", "AB.C", "A.X"},
      {"??.*", "A.DOC", "A.DOC"},
      {"*.BAK", "notes.2024.txt", "notes.2024.BAK"},  // host names split at their last "."
      {"*.*", "notes.2024.txt", "notes.2024.txt"},
      {"new?.*", "File.txt", "newe.txt"},    // letter case as typed and as it was
      {"*.*", ".profile", ".profile"},
      {"?????????.?", "LONGERNAME.TEXT", "LONGERNAM.T"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapName(c.pattern, c.old_name), c.result) << c.pattern << " on " << c.old_name;
}

TEST(RenameNames, APatternCannotHoldSeparatorsOrControlCharacters) {
  // The last entry is DEL, the one control character above the printable ASCII range, which a test
  // for codes below 0x20 alone would let through.
  for (const char* bad : {"A\\B", "A/B", "C:X", "A\tB", "\x7f"})
    EXPECT_FALSE(IsNamePattern(bad)) << bad;
  // The last pattern holds bytes above 0x7F. Where char is signed they are negative, so a plain
  // "less than 0x20" comparison would wrongly take them for control characters.
  for (const char* good : {"*.*", "NEW?.BAK", "notes.2024.*", "\x82T\x90.TXT"})
    EXPECT_TRUE(IsNamePattern(good)) << good;
}

// The source archive with other names: what a rename must give, built by the builder
// (which makes every size and CRC itself).
ArchiveImage Renamed(const Strings& names) {
  // Content, comment and extended data hang on the position in the list, not on the name. Two
  // images made from different name lists therefore differ only where a name makes them differ.
  // The 700 bytes in front keep the headers away from offset 0.
  ArchiveBuilder b;
  b.Prefix(700, 0xE9).MainComment("the archive's comment").MainExtended({1, 2, 3});
  // An empty name, or a list that is too short, leaves that member out, while the others keep the
  // data of their own positions.
  const auto member = [&](size_t i) -> std::string { return i < names.size() ? names[i] : ""; };
  if (!member(0).empty()) b.Stored(member(0), Sample(3000, 1)).Comment("first");
  if (!member(1).empty()) b.Stored(member(1), Sample(100, 2)).Extended({9, 9, 9, 9});
  if (!member(2).empty()) b.Stored(member(2), Sample(40000, 3));
  if (!member(3).empty()) b.Stored(member(3), Sample(1, 4)).Comment("fourth").Extended({7});
  if (!member(4).empty()) b.Stored(member(4), Sample(500, 5));
  return b.Build();
}

// One name has a directory, which a rename must carry over untouched, and three share the
// extension CPP. Tests select these members by index 0 to 4.
const Strings kSourceNames = {"ONE.CPP", "TWO.H", "SRC\\THREE.CPP", "FOUR.TXT", "FIVE.CPP"};

// Arms a fault when pass 1 has settled the names (its progress box closes): pass 1 reads
// the names first.
class ArmAtWriting : public MaskRecordingDialogs {
 public:
  void ProgressClose() override {
    MaskRecordingDialogs::ProgressClose();
    // The exchange empties arm before the function runs, so the fault is set once only, even if
    // another progress box closes later.
    if (arm) std::exchange(arm, nullptr)();
  }
  std::function<void()> arm;
};

class RenameTest : public RewriteTest {
 protected:
  void SetUp() override {
    RewriteTest::SetUp();
    // The command writes the pattern back into this state, so a test that expects "*.*" to be
    // proposed depends on the reset.
    g_rename = RenameState{};
    g_start_options = StartOptions{};
  }
  // F5 with the pattern typed.
  void Rename(const std::string& pattern, std::initializer_list<uint16_t> selected) {
    Select(selected);
    // The 0 means the editor was left with the pattern accepted; a 1 in its place is Esc.
    dialogs_.edits = {{0, pattern}};
    RenameCommand(dialogs_, panel_);
  }
  // Whether the outside archiver's test passes on the archive.
  bool ArchiverTestPasses() {
    // A check that shares nothing with the builder's expected bytes: the built archiver reads the
    // rewritten file itself, and exit code 0 means its test passed.
    const ProgramRun run = RunProgram(BuiltProgram("KEZ.EXE"), {"t", "A.KEZ"}, dir_.path());
    return run.exit_code == 0;
  }
};

TEST_F(RenameTest, TheHeadersCarryTheNewNamesAndEverythingElseStays) {
  struct Case {
    const char* pattern;
    std::initializer_list<uint16_t> selected;
    Strings names;
  };
  const Case cases[] = {
      {"*.*", {0, 1, 2, 3, 4}, kSourceNames},
      {"*.CC", {0, 2, 4}, {"ONE.CC", "TWO.H", "SRC\\THREE.CC", "FOUR.TXT", "FIVE.CC"}},
      // Longer names grow the headers, a shorter one shrinks a header with a comment and an
      // extended header behind its name.
      {"LONGNAME.*",
       {1, 2},
       {"ONE.CPP", "LONGNAME.H", "SRC\\LONGNAME.CPP", "FOUR.TXT", "FIVE.CPP"}},
      {"X", {3}, {"ONE.CPP", "TWO.H", "SRC\\THREE.CPP", "X", "FIVE.CPP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The opened archive is built with a trailer and the expected one without, so the rewrite has
    // to leave the trailer out. That holds even for "*.*", which maps the names to themselves.
    Open(WithTrailer(Renamed(kSourceNames)));
    Rename(c.pattern, c.selected);
    EXPECT_EQ(Archive(), Renamed(c.names).bytes);
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
    EXPECT_TRUE(ArchiverTestPasses());
    // The store holds what the archive holds, nothing selected.
    Strings short_names;
    // For a name without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole name
    // is taken. "SRC\THREE.CPP" gives "THREE.CPP".
    for (const std::string& n : c.names) short_names.push_back(n.substr(n.rfind('\\') + 1));
    EXPECT_EQ(Names(), short_names);
    EXPECT_EQ(SelectedNames(), Strings{});
  }
}

TEST_F(RenameTest, WithNothingSelectedTheCursorMemberIsRenamed) {
  Open(Renamed(kSourceNames));
  // Index 3 is FOUR.TXT. Nothing is selected, so only this member may change.
  panel_.cursor = 3;
  dialogs_.edits = {{0, "*.DOC"}};
  RenameCommand(dialogs_, panel_);
  EXPECT_EQ(Archive(),
            Renamed({"ONE.CPP", "TWO.H", "SRC\\THREE.CPP", "FOUR.DOC", "FIVE.CPP"}).bytes);
  const auto editor = std::find_if(dialogs_.boxes.begin(), dialogs_.boxes.end(),
                                   [](const BoxCall& b) { return b.kind == "editor"; });
  // Must be an ASSERT, since the lines below dereference the iterator.
  ASSERT_NE(editor, dialogs_.boxes.end());
  EXPECT_EQ(editor->row, 5);
  EXPECT_EQ(editor->title, "Rename");
  EXPECT_EQ(editor->lines, Strings{"Rename the files to"});
  EXPECT_EQ(editor->width, 12);
  EXPECT_EQ(editor->text, "*.*");
}

TEST_F(RenameTest, HostNamesKeepEveryCharacterAndTheirCase) {
  const auto archive = [](const char* second) {
    return ArchiveBuilder()
        .Stored("notes.2024.txt", "n")
        .Stored(std::string("docs\\") + second, "d")
        .Build();
  };
  // The second member has a directory and mixed case. Only what follows the last "." may change,
  // so "docs\ReadMe.md" has to become "docs\ReadMe.BAK".
  Open(archive("ReadMe.md"));
  dialogs_.edits = {{0, "*.BAK"}};
  Select({0, 1});
  RenameCommand(dialogs_, panel_);
  const ArchiveImage expected =
      ArchiveBuilder().Stored("notes.2024.BAK", "n").Stored("docs\\ReadMe.BAK", "d").Build();
  EXPECT_EQ(Archive(), expected.bytes);
  EXPECT_TRUE(ArchiverTestPasses());
}

TEST_F(RenameTest, ThePatternIsKeptAndAnEmptyOneCountsAsEverything) {
  Open(Renamed(kSourceNames));
  Rename("*.BAK", {4});
  // The editor proposes "*.BAK" from the call before, but the typed text is empty. It counts as
  // "*.*", so member 0 keeps its name and "*.*" is what is remembered next.
  Rename("", {0});
  EXPECT_EQ(g_rename.pattern, "*.*");
  std::vector<std::string> proposed;
  for (const BoxCall& b : dialogs_.boxes)
    if (b.kind == "editor") proposed.push_back(b.text);
  EXPECT_EQ(proposed, Strings({"*.*", "*.BAK"}));
  EXPECT_EQ(Archive(),
            Renamed({"ONE.CPP", "TWO.H", "SRC\\THREE.CPP", "FOUR.TXT", "FIVE.BAK"}).bytes);
}

TEST_F(RenameTest, EscOrARefusedPatternChangesNothing) {
  // The first answer is Esc with a pattern that would be valid. The second is accepted in the
  // editor, but its backslash makes IsNamePattern refuse it.
  for (const EditorAnswer& answer : {EditorAnswer{1, "*.X"}, EditorAnswer{0, "..\\*.X"}}) {
    Open(Renamed(kSourceNames));
    Select({1});
    dialogs_.edits = {answer};
    dialogs_.answers = {1};
    RenameCommand(dialogs_, panel_);
    EXPECT_EQ(Archive(), Renamed(kSourceNames).bytes);
    // The selection has to survive too, so that the user can try again without marking the members
    // anew.
    EXPECT_EQ(SelectedNames(), Strings{"TWO.H"});
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
  }
  EXPECT_EQ(Messages(), Strings{"A name pattern cannot hold \\ / : or control characters"});
}

TEST_F(RenameTest, APatternThatGivesNoNameKeepsTheOldOne) {
  // ".." and "..." map every name to "." or "..", "." to nothing at all.
  for (const char* pattern : {".", "..", "..."}) {
    Open(Renamed(kSourceNames));
    Select({1});
    dialogs_.edits = {EditorAnswer{0, pattern}};
    RenameCommand(dialogs_, panel_);
    // An empty name cannot be stored as a file, and "." and ".." stand for directories, so TWO.H
    // has to keep its name and the bytes stay the same.
    EXPECT_EQ(Archive(), Renamed(kSourceNames).bytes) << pattern;
  }
}

TEST_F(RenameTest, ClashAnswers) {
  const auto source = [] {
    return ArchiveBuilder()
        .Stored("A.TXT", "first")
        .Stored("B.TXT", "second")
        .Stored("DIR\\C.TXT", "third")
        .Build();
  };
  struct Case {
    const char* what;
    const char* pattern;
    std::initializer_list<uint16_t> selected;
    // Button numbers counted from 1, used up in order: 1 is " Over", 2 "Delete", 3 " Keep" and 4
    // "Cancel".
    std::deque<int> answers;
    int boxes;
    ArchiveImage expected;
  };
  // With "X.*" on members 0 and 1, A.TXT becomes X.TXT without a question, and B.TXT then maps to
  // the same name. The question is about this later member: " Over" drops the earlier one,
  // "Delete" drops the later one, and " Keep" leaves it as B.TXT.
  const Case cases[] = {
      {" Over keeps the later",
       "X.*",
       {0, 1},
       {1},
       1,
       ArchiveBuilder().Stored("X.TXT", "second").Stored("DIR\\C.TXT", "third").Build()},
      {"Delete keeps the earlier",
       "X.*",
       {0, 1},
       {2},
       1,
       ArchiveBuilder().Stored("X.TXT", "first").Stored("DIR\\C.TXT", "third").Build()},
      {" Keep keeps the old name",
       "X.*",
       {0, 1},
       {3},
       1,
       ArchiveBuilder()
           .Stored("X.TXT", "first")
           .Stored("B.TXT", "second")
           .Stored("DIR\\C.TXT", "third")
           .Build()},
      // A takes B's name; B, not selected, clashes under its own name, and " Keep" finds
      // the same clash again.
      {" Keep with a second clash",
       "B.*",
       {0},
       {3, 1},
       2,
       ArchiveBuilder().Stored("B.TXT", "second").Stored("DIR\\C.TXT", "third").Build()},
      // The same name in another directory is no clash.
      {"other directory",
       "C.*",
       {0},
       {},
       0,
       ArchiveBuilder()
           .Stored("C.TXT", "first")
           .Stored("B.TXT", "second")
           .Stored("DIR\\C.TXT", "third")
           .Build()},
      {"Cancel", "X.*", {0, 1}, {4}, 1, source()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(source());
    dialogs_.answers = c.answers;
    Rename(c.pattern, c.selected);
    EXPECT_EQ(Archive(), c.expected.bytes);
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
    const auto boxes = Boxes("Error");
    // The count belongs to this case alone: after the two boxes of the second clash, the next case
    // expects none. The ASSERT also guards the boxes[0] below.
    ASSERT_EQ(int(boxes.size()), c.boxes);
    if (boxes.empty()) continue;
    EXPECT_EQ(boxes[0].row, 9);
    EXPECT_EQ(boxes[0].lines,
              Strings({"The following file exist", c.pattern[0] == 'X' ? "X.TXT" : "B.TXT",
                       "Do you wish to write over the old file?",
                       "Do you wish to delete this file?", "Do you wish to keep this name?"}));
    EXPECT_EQ(boxes[0].buttons, Strings({" Over", "Delete", " Keep", "Cancel"}));
    EXPECT_EQ(boxes[0].focus, 1);
    EXPECT_EQ(boxes[0].esc_button, 4);
  }
}

TEST_F(RenameTest, EveryFailureOfTheWritingPassLeavesTheArchiveAsItWas) {
  using platform::FileCall;
  namespace t = platform::test;
  const ArchiveImage source = Renamed(kSourceNames);
  // The offset of the first member's header, which is also the length of all that comes before it.
  // The faults are placed from it: prologue + 10 lies ten bytes into that header.
  const uint32_t prologue = source.members[0].header;
  struct Case {
    const char* what;
    // Runs between the two passes, through ArmAtWriting. Set any earlier, a read limit could
    // strike while pass 1 reads the names, and the writing pass would not be tested.
    std::function<void()> arm;
    const char* message;
  };
  const Case cases[] = {
      {"header read", [&] { t::LimitFileReads(prologue + 10); },
       "Cannot read from archive, no files renamed"},
      {"data read", [&] { t::LimitFileReads(source.members[2].data + 100); },
       "Cannot read from archive, no files renamed"},
      {"header write", [&] { t::LimitFileWrites(prologue + 10); },
       "Cannot write to temporary file, no files renamed"},
      {"create", [] { t::FailFileCall(FileCall::kCreate, 1); },
       "Cannot open temporary file, no files renamed"},
      {"exchange", [] { t::FailFileCall(FileCall::kRename, 1); },
       "Technical problem during renaming, no files renamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, so that a fault left over from the case before cannot strike
    // here.
    Start(platform::TestMachine{});
    g_rename = RenameState{};
    Open(source);
    ArmAtWriting dialogs;
    dialogs.arm = c.arm;
    dialogs.answers = {1};
    // The longer extension makes the headers grow, so the writing pass cannot be a plain copy of
    // the old bytes.
    dialogs.edits = {{0, "*.LONGEXT"}};
    Select({0, 1, 2, 3, 4});
    RenameCommand(dialogs, panel_);
    // The limits are lifted before the checks, which read the archive and the directory again.
    t::LimitFileReads(-1);
    t::LimitFileWrites(-1);
    EXPECT_EQ(dialogs.MessageFirstLines(), Strings{c.message});
    EXPECT_EQ(Archive(), source.bytes);
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
    EXPECT_EQ(Names(), Strings({"ONE.CPP", "TWO.H", "THREE.CPP", "FOUR.TXT", "FIVE.CPP"}));
    EXPECT_EQ(SelectedNames(), Names());
  }
}

TEST_F(RenameTest, CancelInEitherPassLeavesTheArchiveAndTheSelection) {
  // The first cancel check is pass 1's first member; pass 1 has five, so the sixth is the
  // prologue's copy in pass 2.
  for (const std::deque<bool>& cancels :
       {std::deque<bool>{true}, std::deque<bool>{false, false, true},
        std::deque<bool>{false, false, false, false, false, true}}) {
    Open(Renamed(kSourceNames));
    // One entry is used per cancel check, and true means cancel. The second list stops at pass 1's
    // third member.
    dialogs_.cancels = cancels;
    Rename("*.X", {1, 2});
    EXPECT_EQ(Archive(), Renamed(kSourceNames).bytes);
    EXPECT_EQ(Tree(), Strings{"A.KEZ"});
    // A cancel is the user's own wish, so the marks stay as they were and no message follows.
    EXPECT_EQ(SelectedNames(), Strings({"TWO.H", "THREE.CPP"}));
    EXPECT_EQ(Messages(), Strings{});
  }
}

TEST_F(RenameTest, AReadOnlyArchiveIsRefused) {
  Open(Renamed(kSourceNames));
  ASSERT_EQ(chmod(dir_.Host("A.KEZ").c_str(), 0444), 0);
  dialogs_.answers = {1};
  Rename("*.X", {1});
  EXPECT_EQ(Messages(), Strings{"The archive is read-only, no files renamed"});
  EXPECT_EQ(Archive(), Renamed(kSourceNames).bytes);
  // Gives the write permission back, so the test does not leave a read-only file behind.
  chmod(dir_.Host("A.KEZ").c_str(), 0644);
}

}  // namespace
}  // namespace kez::testing
