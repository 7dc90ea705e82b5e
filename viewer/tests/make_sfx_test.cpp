// Make and Remove SFX on the test machine: what a made file holds, byte for byte; the made
// programs run on the host; removing gives the archive back; every refusal, failure and
// cancel leaves the old archive as it was and no output file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "codec/crc32.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "platform/test_files.h"
#include "tests/support/run_program.h"
#include "viewer/commands/make_sfx.h"
#include "viewer/commands/sfx_module.h"
#include "viewer/tests/command_fixture.h"
#include "viewer/tests/sfx_test_files.h"

namespace kez::testing {
namespace {

// The order is the module number order, which starts at 1: ModuleImage subtracts one before it
// looks here, so module 5 is MIDGE.MOD. The chooser test relies on the same order for its names
// and sizes.
constexpr const char* kModuleFiles[kSfxModuleCount] = {"NIB.MOD", "MOTE.MOD", "SPECK.MOD",
                                                       "ELFIN.MOD", "MIDGE.MOD"};
// The number must be 1 to kSfxModuleCount. The 0 that stands for Esc in Run would index in front
// of the array.
std::vector<uint8_t> ModuleImage(int module) { return SfxBuildFile(kModuleFiles[module - 1]); }

struct Member {
  std::string name;
  std::vector<uint8_t> data;
};

// The place in this list also picks the packing: Archive stores member 0 and uses the index of the
// later ones as their method number, so PACKED.BIN is method 1 and SMALL.TXT method 2. The names
// keep DOS backslashes, and two of them lie in directories so that extraction has to make these.
std::vector<Member> Members() {
  return {{"PLAIN.TXT", Bytes("stored as it is\r\n")},
          {"DOCS\\PACKED.BIN", Sample(60000, 3)},
          {"DOCS\\DEEP\\SMALL.TXT", Sample(2000, 5)}};
}

// The members, with untagged and tagged extended headers on the main header as asked.
ArchiveBuilder Archive(const std::vector<std::vector<uint8_t>>& main_extended = {}) {
  ArchiveBuilder b;
  b.MainComment("made for the SFX tests");
  // The headers go in as listed. Expected walks the same list beside the bytes, so both must be
  // given the same headers in the same order.
  for (const auto& e : main_extended) b.MainExtended(e);
  const std::vector<Member> members = Members();
  for (size_t i = 0; i < members.size(); ++i) {
    // The index serves as method number both in the member header and in the encoder call, and the
    // two have to agree for the member to unpack.
    if (i == 0) b.Stored(members[i].name, members[i].data);
    else
      b.Encoded(members[i].name, uint8_t(i), HuffmanEncode(members[i].data, int(i)),
                members[i].data);
    b.Date(kSampleDate);
  }
  // Added after the last member, so that the member blocks hold an extended header too. Expected
  // copies that region whole, which means such a header has to come through unchanged even though
  // tagged headers of the main header are dropped.
  b.Extended(Bytes("a member's own extended header"));
  return b;
}

// The size test comes first, because std::equal walks the full length of kTag and would read past
// the end of shorter data.
bool StartsWithTag(const std::vector<uint8_t>& data) {
  return data.size() >= sizeof kTag && std::equal(std::begin(kTag), std::end(kTag), data.begin());
}

// What a made file must hold: the image, the main header record, the routine block, the
// untagged extended headers as they stood, the terminator, the member blocks and the end
// marker, all cut from the archive's own bytes.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& image, const ArchiveImage& a,
                              const std::vector<std::vector<uint8_t>>& main_extended,
                              const std::vector<uint8_t>& routine_block) {
  // Starting from the image covers both directions: a test of making passes the module's bytes, a
  // test of removing passes an empty vector, and the result then begins with the main header.
  std::vector<uint8_t> out = image;
  const auto at = [&](size_t p) { return a.bytes.begin() + long(p); };
  // After this, p is the first byte behind the main header record: with the record at 0 and a size
  // word of 50, p is 58. Starting from a.main_header rather than 0 is what leaves out a prefix in
  // front of the archive.
  size_t p = a.main_header + 8 + Get16(&a.bytes[a.main_header + 2]);
  out.insert(out.end(), at(a.main_header), at(p));
  Append(out, routine_block);
  for (const auto& e : main_extended) {
    // A header takes its data and six bytes more, so "kept before" with its 11 bytes moves p on by
    // 17. The lengths come from the list given to Archive and are not read from the archive.
    const size_t next = p + e.size() + 6;
    // A tagged header is not copied, but p still has to move over it, or the following headers and
    // the terminator would be cut from the wrong place.
    if (!StartsWithTag(e)) out.insert(out.end(), at(p), at(next));
    p = next;
  }
  out.insert(out.end(), at(p), at(p + 2));
  // The member blocks go over in one piece, up to and including the four bytes of the end marker.
  // Bytes behind the marker are never part of the expected file.
  out.insert(out.end(), at(a.members[0].header), at(a.end_marker + 4));
  return out;
}

class MakeSfxTest : public CommandTest {
 protected:
  // The machine is a copy that UseViewerProgram changes, so this must happen before the base class
  // starts with it. g_sfx is global and outlives a test; without the reset, the memory limit set
  // by one test would still hold in the next.
  void Start(platform::TestMachine machine) override {
    UseViewerProgram(&machine);
    CommandTest::Start(machine);
    g_sfx = SfxState{};
  }
  // Gives a test the undamaged module block to start from. Tests that change or delete the program
  // file do so afterwards, in their own body.
  void SetUp() override {
    CommandTest::SetUp();
    WriteProgram(SfxBuildFile("MODULES.BLK"));
  }
  void WriteProgram(const std::vector<uint8_t>& block) { WriteViewerProgram(dir_, block); }

  // Shift+F3 with the chooser answering module (0: Esc).
  void Run(int module) {
    // The chooser is passed in as a function that keeps its lines and answers at once. The lines
    // are not cleared here, so they stay empty as long as no chooser was shown, and a test that
    // runs the command twice and wants to check this must clear them in between.
    MakeRemoveSfx(dialogs_, panel_, [this, module](TextLines lines) {
      chooser_lines.assign(lines.begin(), lines.end());
      return module;
    });
  }
  // Makes an SFX with the module; Midge takes the routine file ROUTINE.SFX.
  void Make(int module) {
    // The name is queued before the command runs. If the command ends before its editor opens, the
    // answer stays in the queue, and a test that loops has to drop it.
    if (module == kModuleMidge) dialogs_.edits.push_back({0, "C:\\ROUTINE.SFX"});
    Run(module);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    // Leaves out the viewer's own program directory by a plain test for the prefix "BIN". An
    // archive or output whose name starts with these letters would be hidden from the check as
    // well, so tests should not use one.
    for (const std::string& n : Tree())
      if (n.rfind("BIN", 0) != 0) out.push_back(n);
    return out;
  }

  std::vector<std::string> chooser_lines;
};

// The parameter is the module number as the chooser returns it, from 1 on, not an index into
// kModuleFiles.
class EveryModule : public MakeSfxTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryModule, MadeFileHoldsTheImageAndTheCleanedArchiveAndRunsOnTheHost) {
  const int module = GetParam();
  // The tagged header stands between two untagged ones, so the test sees that it is taken out from
  // the middle and that both neighbours stay, in their order.
  const std::vector<std::vector<uint8_t>> extended = {Bytes("kept before"), Tagged("OLD ROUTINE"),
                                                      Bytes("kept after")};
  const ArchiveImage a = Archive(extended).Build();
  const std::vector<uint8_t> routine = RoutineFile("packed installation program");
  // Written for all modules, although Make names it just for Midge. That is why the list of files
  // further down holds ROUTINE.SFX in each case.
  dir_.Write("ROUTINE.SFX", routine);
  Open(a, "A.KEZ");
  Make(module);

  std::vector<uint8_t> image = ModuleImage(module);
  ASSERT_FALSE(image.empty());
  std::vector<uint8_t> block;
  if (module == kModuleMidge) {
    // The routine's facts stand where the module reads them; the block follows the main
    // header record directly.
    const uint32_t facts = ModuleRoutineFactsOffset(module);
    // The eight bytes must still be zero in the module as built. This ties the offset to a free
    // place in the image before the test patches its own copy there; a wrong offset would most
    // likely hit code or data and stop here.
    ASSERT_TRUE(std::all_of(image.begin() + facts, image.begin() + facts + 8,
                            [](uint8_t b) { return b == 0; }));
    // The routine file is cut in three: bytes 0 to 3 are its signature and go nowhere, bytes 4 to
    // 11 are the facts copied into the image, and the rest from byte 12 is the block put behind
    // the main header record.
    std::copy(routine.begin() + 4, routine.begin() + 12, image.begin() + facts);
    block.assign(routine.begin() + 12, routine.end());
  }
  // For the modules other than Midge the block is empty, so the made file is the image followed by
  // the archive without its tagged header.
  EXPECT_EQ(dir_.Read("A.EXE"), Expected(image, a, extended, block));
  EXPECT_EQ(dir_.Read("A.KEZ"), a.bytes);
  EXPECT_EQ(Files(), (std::vector<std::string>{"A.EXE", "A.KEZ", "ROUTINE.SFX"}));
  // A program, executable within the user's umask.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the call before sets 0 to learn the mask and this one
  // puts it back at once. With a mask of 022 the expected mode is 0755.
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir_.Host("A.EXE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

  // The viewer shows the new file.
  EXPECT_EQ(g_archive.name, "C:\\A.EXE");
  // The archive starts directly behind the module, so the offset the viewer finds equals the
  // length of the image. Patching Midge's facts does not change that length.
  EXPECT_EQ(g_archive.start_offset, image.size());
  EXPECT_EQ(g_archive.member_count, a.members.size());

  // It runs and extracts every member.
  ScratchDir out;
  // Nib asks whether to go on after the archive comment; the others are told by -y.
  const ProgramRun r = RunProgram(dir_.Host("A.EXE"),
                                  module == 1 ? std::vector<std::string>{}
                                              : std::vector<std::string>{"-y"},
                                  out.path(), {}, {}, "y\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The extracted files are compared by content under host names: DOCS\DEEP\SMALL.TXT is looked
  // for as DOCS/DEEP/SMALL.TXT, so the directories must have been made too.
  for (const Member& m : Members()) {
    std::string host = m.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_EQ(out.Read(host), m.data) << host;
  }
}

TEST_P(EveryModule, RemovingAndZuBothGiveTheArchiveBack) {
  const int module = GetParam();
  // The header is untagged on purpose. A tagged one would be dropped on making, and the archive
  // given back could not equal the original byte for byte.
  const ArchiveImage a = Archive({Bytes("an extended header of the archive")}).Build();
  dir_.Write("ROUTINE.SFX", RoutineFile("routine"));
  Open(a, "A.KEZ");
  Make(module);
  ASSERT_EQ(g_archive.name, "C:\\A.EXE");
  // Kept to prove at the end that removing writes a new file and does not touch the program it
  // reads from.
  const std::vector<uint8_t> made = dir_.Read("A.EXE");

  // ZU -s0 writes A.KEZ from it; the original is first moved out of the way.
  ASSERT_EQ(rename(dir_.Host("A.KEZ").c_str(), dir_.Host("ORIGINAL").c_str()), 0);
  const ProgramRun zu = RunProgram(BuiltProgram("ZU.EXE"), {"-s0", "-y", "A.EXE"}, dir_.path());
  EXPECT_EQ(zu.exit_code, 0) << zu.out;
  EXPECT_EQ(dir_.Read("A.KEZ"), a.bytes);

  // Remove SFX in the viewer, over the file ZU made.
  dialogs_.boxes.clear();
  // Making has filled these lines. They must be empty before the second run, or the check that
  // removing shows no chooser would fail on the old ones.
  chooser_lines.clear();
  dialogs_.answers = {1, 1};  // "  OK" to the confirmation, " Yes" to the overwrite
  // Other contents than the archive's, so that the overwrite question comes up and the comparison
  // afterwards can succeed only if the file was really written anew.
  dir_.Write("A.KEZ", "something else");
  Run(0);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Remove SFX", "Make/Remove SFX"}));
  EXPECT_TRUE(chooser_lines.empty()) << "removing shows no chooser";
  EXPECT_EQ(dir_.Read("A.KEZ"), a.bytes);
  EXPECT_EQ(dir_.Read("A.EXE"), made);
  EXPECT_EQ(g_archive.name, "C:\\A.KEZ");
  EXPECT_EQ(g_archive.start_offset, 0u);
}

// Range leaves out its end, hence the + 1: the parameters are 1 to kSfxModuleCount.
INSTANTIATE_TEST_SUITE_P(Modules, EveryModule, ::testing::Range(1, kSfxModuleCount + 1));

TEST_F(MakeSfxTest, ChooserLinesCarryTheSizesOfThisBuildsModules) {
  Open(Archive().Build());
  Run(0);
  const char* names[] = {"Nib", "Mote", "Speck", "Elfin", "Midge"};
  ASSERT_EQ(chooser_lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // Sizes are taken from the built module files, so the test follows a module that grows. Name,
    // padding and size fill 21 columns: " Nib SFX" has 8 characters, so a size of five digits gets
    // 8 spaces between. Name and size together must not exceed 21, since the subtraction is
    // unsigned and would wrap.
    const std::string size = std::to_string(ModuleImage(i + 1).size());
    const std::string name = std::string(" ") + names[i] + " SFX";
    EXPECT_EQ(chooser_lines[size_t(i)],
              name + std::string(21 - name.size() - size.size(), ' ') + size + " B ");
  }
  // Esc in the chooser: nothing happens.
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(Files(), std::vector<std::string>{"A.KEZ"});
}

TEST_F(MakeSfxTest, ExtensionAlreadyThereIsRefusedInAnyLetterCase) {
  struct Case {
    const char* name;
    bool prefix;  // removing
  };
  // What stands in front of the archive decides the direction, not the extension: a plain archive
  // is made into .EXE, one with a prefix is turned back into .KEZ. So A.EXE without a prefix and
  // D.KEZ with one are both refused, as the output would be the archive itself.
  for (const Case c : {Case{"A.EXE", false}, Case{"b.exe", false}, Case{"C.eXe", false},
                       Case{"D.KEZ", true}, Case{"e.kez", true}, Case{"F.Kez", true}}) {
    SCOPED_TRACE(c.name);
    ArchiveBuilder b = Archive();
    if (c.prefix) b.Prefix(300);
    const ArchiveImage a = b.Build();
    Open(a, c.name);
    // Removing asks for confirmation before the refusal can appear, so it needs one answer more
    // than making. The last answer closes the refusal box.
    if (c.prefix) dialogs_.answers.push_back(1);
    dialogs_.answers.push_back(1);
    Run(1);
    const std::vector<BoxCall> boxes = Boxes("Make/Remove SFX");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].lines,
              std::vector<std::string>{"Your archive already has .EXE/.KEZ extension"});
    EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"  OK"});
    EXPECT_EQ(dir_.Read(c.name), a.bytes);
    EXPECT_EQ(Files(), std::vector<std::string>{c.name});
    // The next case expects its own archive to be the sole file, so this one has to go first.
    std::filesystem::remove(dir_.Host(c.name));
  }
}

TEST_F(MakeSfxTest, NamesTakeTheLastDotOfTheFileNamePart) {
  struct Case {
    const char* path;
    const char* extension;
    const char* output;  // "" refused
  };
  // The dot counts only in the part behind the last backslash or the drive colon. DIR.X\ARCHIVE
  // therefore gets .EXE added, D:NAME.K01 has its extension replaced, and backup.2024.kez loses
  // just .kez. An empty result means the file has the wanted extension already; DIR.EXE\SETUP is
  // not such a case, as that .EXE belongs to the directory.
  for (const Case c : {Case{"C:\\DIR\\A.KEZ", "EXE", "C:\\DIR\\A.EXE"},
                       Case{"C:\\DIR.X\\ARCHIVE", "EXE", "C:\\DIR.X\\ARCHIVE.EXE"},
                       Case{"D:NAME.K01", "KEZ", "D:NAME.KEZ"},
                       Case{"H:\\backup.2024.kez", "EXE", "H:\\backup.2024.EXE"},
                       Case{"H:\\SETUP.Exe", "EXE", ""},
                       Case{"H:\\DIR.EXE\\SETUP", "EXE", "H:\\DIR.EXE\\SETUP.EXE"}}) {
    EXPECT_EQ(SfxOutputName(c.path, c.extension), c.output) << c.path;
  }
}

TEST_F(MakeSfxTest, RemoveSfxAsksFirstAndCancelChangesNothing) {
  const ArchiveImage a = Archive().Prefix(777).Build();
  Open(a, "A.EXE");
  // Answers are button numbers from 1, so 2 is "Cancel". The module given to Run is never asked
  // for here, because removing shows no chooser.
  dialogs_.answers = {2};
  Run(1);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  const BoxCall& box = dialogs_.boxes[0];
  EXPECT_EQ(box.row, 5);
  EXPECT_EQ(box.title, "Remove SFX");
  EXPECT_EQ(box.lines, std::vector<std::string>{"Confirm Removing of the SFX module"});
  EXPECT_EQ(box.buttons, (std::vector<std::string>{"  OK", "Cancel"}));
  EXPECT_EQ(box.esc_button, 2);
  EXPECT_EQ(Files(), std::vector<std::string>{"A.EXE"});
}

TEST_F(MakeSfxTest, RemovingDropsThePrefixAndEveryTaggedHeader) {
  const std::vector<std::vector<uint8_t>> extended = {Tagged("ROUTINE"), Bytes("kept")};
  const ArchiveImage a = Archive(extended).Prefix(3000, 0x4D).Build();
  Open(a, "SETUP.EXE");
  dialogs_.answers = {1};
  Run(0);
  // An empty image and an empty routine block describe the removed form: Expected starts at the
  // main header, which skips the 3,000 bytes of prefix, passes over the tagged "ROUTINE" and keeps
  // "kept".
  EXPECT_EQ(dir_.Read("SETUP.KEZ"), Expected({}, a, extended, {}));
  EXPECT_EQ(dir_.Read("SETUP.EXE"), a.bytes);
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir_.Host("SETUP.KEZ").c_str(), &st), 0);
  // Without execute permission, unlike a made program: with a mask of 022 the mode is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(MakeSfxTest, BytesBehindTheEndMarkerAreLeftOut) {
  ArchiveImage a = Archive().Build();
  // Copied before the junk is added. The archive has no tagged headers, so nothing but the junk
  // may be missing: the made file is the image followed by exactly these bytes.
  const std::vector<uint8_t> clean = a.bytes;
  const std::vector<uint8_t> junk = Bytes("bytes a download left behind the archive");
  a.bytes.insert(a.bytes.end(), junk.begin(), junk.end());
  Open(a, "A.KEZ");
  Run(1);
  std::vector<uint8_t> expected = ModuleImage(1);
  Append(expected, clean);
  EXPECT_EQ(dir_.Read("A.EXE"), expected);
  EXPECT_EQ(g_archive.member_count, a.members.size());
}

TEST_F(MakeSfxTest, ExistingOutputAnsweredNoStaysAsItWas) {
  const ArchiveImage a = Archive().Build();
  Open(a, "A.KEZ");
  dir_.Write("A.EXE", "the user's own program");
  // 2 is "  No". Declining is no failure, so the overwrite question must be the one box under this
  // title, with no message after it.
  dialogs_.answers = {2};
  Run(2);
  const std::vector<BoxCall> boxes = Boxes("Make/Remove SFX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].lines, std::vector<std::string>{"Overwrite output file?"});
  EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{" Yes", "  No"}));
  EXPECT_EQ(boxes[0].esc_button, 2);
  EXPECT_EQ(dir_.Read("A.EXE"), Bytes("the user's own program"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"A.EXE", "A.KEZ"}));
  EXPECT_EQ(g_archive.name, "C:\\A.KEZ");
}

TEST_F(MakeSfxTest, DamagedModuleBlockIsRefusedAndNothingIsWritten) {
  const std::vector<uint8_t> block = SfxBuildFile("MODULES.BLK");
  const ArchiveImage a = Archive().Build();
  // A changed byte in each module's stream (first, middle, last), and a block cut short.
  struct Case {
    int module;
    size_t at;  // byte to change, from the block's start; SIZE_MAX: the block loses a byte
  };
  std::vector<Case> cases;
  size_t start = 0;
  for (int m = 1; m <= kSfxModuleCount; ++m) {
    // The streams lie back to back in module order; each module's packed length is what
    // packing its image gives.
    const size_t packed = HuffmanEncode(ModuleImage(m), 1).size();
    // The offsets are absolute in the block. A module whose stream starts at 1,000 and is 500
    // bytes long is damaged at 1,000, 1,250 and 1,499; the next stream then starts at 1,500.
    for (size_t at : {start, start + packed / 2, start + packed - 1}) cases.push_back({m, at});
    start += packed;
  }
  // If the packed lengths found here did not add up to the block, the offsets above would hit
  // other modules than the cases name.
  ASSERT_EQ(start, block.size()) << "the streams fill the block";
  cases.push_back({1, SIZE_MAX});
  for (const Case& c : cases) {
    SCOPED_TRACE("module " + std::to_string(c.module) + " byte " + std::to_string(c.at));
    // A fresh copy for each case, so that just one fault is present at a time.
    std::vector<uint8_t> damaged = block;
    // Taking out the first byte shifts all the streams by one and shortens the block. In the other
    // cases the exclusive or flips a single bit, so the byte is certain to differ from what it
    // was.
    if (c.at == SIZE_MAX) damaged.erase(damaged.begin());
    else damaged[c.at] ^= 0x10;
    WriteProgram(damaged);
    Open(a, "A.KEZ");
    dialogs_.answers = {1};
    Make(c.module);
    const std::vector<BoxCall> boxes = Boxes("Make SFX");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].lines,
              std::vector<std::string>{"KEZVIEW.EXE has changed, SFX's are crippled."});
    EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(Files(), std::vector<std::string>{"A.KEZ"});
    EXPECT_EQ(g_archive.name, "C:\\A.KEZ");
    // For Midge, Make queues a routine name. Anything left of it must not answer an editor in a
    // later case.
    dialogs_.edits.clear();
  }
}

TEST_F(MakeSfxTest, MissingProgramFileIsRefused) {
  std::filesystem::remove(dir_.Host("BIN/KEZVIEW.EXE"));
  Open(Archive().Build(), "A.KEZ");
  dialogs_.answers = {1};
  // A program file that is gone gives the same message as a damaged one, and again no output file.
  Run(3);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            std::vector<std::string>{"KEZVIEW.EXE has changed, SFX's are crippled."});
  EXPECT_EQ(Files(), std::vector<std::string>{"A.KEZ"});
}

TEST_F(MakeSfxTest, RoutineFileThatMidgesfxDidNotMakeIsRefused) {
  std::vector<uint8_t> good = RoutineFile("routine bytes");
  std::vector<uint8_t> not_msfx = good;
  // Byte 3 is the last of the signature.
  not_msfx[3] = 'Y';
  // Nine bytes are the signature and five of the eight bytes of facts, so the file ends before any
  // block.
  std::vector<uint8_t> short_facts(good.begin(), good.begin() + 9);
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> bad_crc = good;
  // The block starts at byte 12, so this bit lies inside it while signature, facts and length stay
  // right.
  bad_crc[20] ^= 1;
  std::vector<uint8_t> untagged = good;
  untagged[15] = 'X';
  std::vector<uint8_t> wrong_size = good;
  // Raises the low byte of the block's size word by one, so the word no longer fits the bytes that
  // follow.
  wrong_size[12] += 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // empty: no file at all
  };
  const ArchiveImage a = Archive().Build();
  for (const Case& c : {Case{"missing", {}}, Case{"not MSFX", not_msfx},
                        Case{"facts cut short", short_facts}, Case{"block cut short", cut},
                        Case{"block CRC", bad_crc}, Case{"no tag", untagged},
                        Case{"size word", wrong_size}}) {
    SCOPED_TRACE(c.what);
    // The file of the case before has to go, or "missing" and the later cases could meet an old
    // routine. An empty vector in the table then simply means that none is written.
    std::filesystem::remove(dir_.Host("ROUTINE.SFX"));
    if (!c.file.empty()) dir_.Write("ROUTINE.SFX", c.file);
    Open(a, "A.KEZ");
    dialogs_.answers = {1};
    Make(kModuleMidge);
    std::vector<BoxCall> boxes;
    // Progress boxes are left out, so what remains is the dialogue the user answers: first the
    // editor for the name, then the refusal.
    for (const BoxCall& b : dialogs_.boxes)
      if (b.kind != "progress") boxes.push_back(b);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, "editor");
    EXPECT_EQ(boxes[0].title, "EXKEZ Midge SFX");
    EXPECT_EQ(boxes[0].lines,
              std::vector<std::string>{
                  "Enter name of the Installation routine (created by MIDGESFX.EXE)"});
    EXPECT_EQ(boxes[0].width, 68);
    EXPECT_EQ(boxes[0].text, "");
    EXPECT_EQ(boxes[1].title, "Make SFX");
    EXPECT_EQ(boxes[1].lines,
              (std::vector<std::string>{"Cannot open Installation routine file",
                                        "or it isn't created by MIDGESFX.EXE"}));
    EXPECT_FALSE(dir_.Exists("A.EXE"));
  }
  // Esc in the editor ends the command without a word.
  Open(a, "A.KEZ");
  // The first value of an editor answer is how the editor was left: 0 accepts the text, 1 is Esc.
  dialogs_.edits.push_back({1, ""});
  Run(kModuleMidge);
  EXPECT_EQ(Titles(), std::vector<std::string>{"EXKEZ Midge SFX"});
  EXPECT_FALSE(dir_.Exists("A.EXE"));
}

TEST_F(MakeSfxTest, RoutineFileNamedByAHostPath) {
  dir_.Write("deep/dir/my routine.sfx", RoutineFile("routine"));
  Open(Archive().Build(), "A.KEZ");
  // The queued name has slashes, a space and small letters, so it is no DOS path; the command must
  // accept it as the host's own.
  dialogs_.edits.push_back({0, dir_.Host("deep/dir/my routine.sfx")});
  Run(kModuleMidge);
  EXPECT_TRUE(dir_.Exists("A.EXE"));
  EXPECT_EQ(g_archive.name, "C:\\A.EXE");
}

TEST_F(MakeSfxTest, MemberOfMethod4CannotGoIntoAModuleButCanComeOutOfOne) {
  const std::vector<uint8_t> data = Sample(3000, 8);
  ArchiveBuilder b = Archive();
  // A fourth member behind the usual three. The refusal has to look through the whole archive and
  // names the file without its directory.
  b.Encoded("DOCS\\FAST.BIN", 4, Method4Encode(data), data);
  const ArchiveImage plain = b.Build();
  Open(plain, "A.KEZ");
  dialogs_.answers = {1};
  Run(1);
  EXPECT_TRUE(chooser_lines.empty()) << "refused before the chooser";
  const std::vector<BoxCall> boxes = Boxes("Make SFX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].lines,
            (std::vector<std::string>{"Not a valid SFX method (fastest, m4)", "FAST.BIN"}));
  EXPECT_EQ(Files(), std::vector<std::string>{"A.KEZ"});

  // The same builder goes on, so this archive has the same four members, now behind a prefix.
  // Removing copies them without a look at their methods, and the answer 1 confirms it.
  const ArchiveImage prefixed = b.Prefix(1000).Build();
  Open(prefixed, "B.EXE");
  dialogs_.answers = {1};
  Run(0);
  EXPECT_EQ(dir_.Read("B.KEZ"), Expected({}, prefixed, {}, {}));
}

// Every failure and a cancel, making and removing, over an output file that was there
// before and was answered " Yes": the archive and that file stay as they were, and nothing
// else is left.
TEST_F(MakeSfxTest, FailuresAndCancelLeaveTheArchiveAndTheOldOutputAsTheyWere) {
  using platform::FileCall;
  namespace test = platform::test;
  // The one extended header is untagged, so a made file is exactly as long as the image and this
  // archive together. The limits in the table count on that.
  const ArchiveImage plain = Archive({Bytes("extended")}).Build();
  const ArchiveImage prefixed = Archive({Bytes("extended")}).Prefix(2000).Build();
  const size_t image = ModuleImage(1).size();
  struct Case {
    const char* what;
    bool removing;
    std::function<void()> fault;  // armed once the archive is read
    std::vector<std::string> box;  // title and line of the failure's box
    int row;
    bool cancel = false;
  };
  const std::string read = "Cannot read archive", write = "Cannot create/write output file";
  // The write limits place each failure. With an image of N bytes, N - 1 loses the module's last
  // byte, N + 40 stops in the copied archive, and N plus the archive's size minus 1 loses the last
  // byte of the end marker. The first has the title "Make SFX", the other two come from the
  // copying step and are "Make/Remove SFX".
  const std::vector<Case> cases = {
      {"create fails",
       false,
       [] { test::FailFileCall(FileCall::kCreate, 1); },
       {"Make/Remove SFX", write},
       5},
      {"image cut short",
       false,
       [&] { test::LimitFileWrites(int64_t(image) - 1); },
       {"Make SFX", write},
       5},
      {"archive cut short",
       false,
       [&] { test::LimitFileWrites(int64_t(image) + 40); },
       {"Make/Remove SFX", write},
       9},
      {"end marker cut short",
       false,
       [&] { test::LimitFileWrites(int64_t(image + plain.bytes.size() - 1)); },
       {"Make/Remove SFX", write},
       9},
      {"flush fails",
       false,
       [] { test::FailFileCall(FileCall::kCommit, 1); },
       {"Make/Remove SFX", write},
       9},
      {"rename fails",
       false,
       [] { test::FailFileCall(FileCall::kRename, 1); },
       {"Make/Remove SFX", write},
       9},
      {"cancelled making",
       false,
       [] {},
       {"Cancel Making/Removing SFX", "Canceled during Making/Removing SFX,"},
       8,
       true},
      {"main header unreadable",
       true,
       [] { test::LimitFileReads(1); },
       {"Make/Remove SFX", read},
       9},
      {"members unreadable",
       true,
       [&] { test::LimitFileReads(int64_t(prefixed.bytes.size() / 2)); },
       {"Make/Remove SFX", read},
       9},
      {"removing cut short",
       true,
       [] { test::LimitFileWrites(100); },
       {"Make/Remove SFX", write},
       9},
      {"cancelled removing",
       true,
       [] {},
       {"Cancel Making/Removing SFX", "Canceled during Making/Removing SFX,"},
       8,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArchiveImage& a = c.removing ? prefixed : plain;
    const std::string archive = c.removing ? "A.EXE" : "A.KEZ";
    const std::string output = c.removing ? "A.KEZ" : "A.EXE";
    dir_.Write(output, "the output file that was there before");
    Open(a, archive);
    // Removing uses all three: confirm, overwrite, and 2 in the last box. Making has no
    // confirmation, so the first is dropped and the overwrite question gets the 1.
    dialogs_.answers = {1, 1, 2};  // confirmation or overwrite, overwrite or the box, Cancel
    if (!c.removing) dialogs_.answers.pop_front();
    if (c.cancel) dialogs_.cancels = {true};
    c.fault();
    Run(1);
    // The faults hold until they are disarmed, and the Melt below works through the same file
    // calls. 0 means that no call fails, -1 that there is no limit.
    test::FailFileCall(FileCall::kCreate, 0);
    test::FailFileCall(FileCall::kCommit, 0);
    test::FailFileCall(FileCall::kRename, 0);
    test::LimitFileReads(-1);
    test::LimitFileWrites(-1);
    // Whatever was shown before, the box of the failure or of the cancel must be the last one;
    // nothing may follow it.
    const BoxCall& last = dialogs_.boxes.back();
    EXPECT_EQ(last.row, c.row);
    ASSERT_FALSE(last.lines.empty());
    EXPECT_EQ((std::vector<std::string>{last.title, last.lines[0]}), c.box);
    EXPECT_EQ(dir_.Read(archive), a.bytes);
    EXPECT_EQ(dir_.Read(output), Bytes("the output file that was there before"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"A.EXE", "A.KEZ"}));
    EXPECT_EQ(g_archive.name, "C:\\" + archive);
    // Melting asks for a cancel too, and a request left over would stop it.
    dialogs_.cancels.clear();
    // The archive is still open and usable.
    std::filesystem::create_directory(dir_.Host("OUT"));
    dialogs_.answers.clear();
    Melt("C:\\OUT\\");
    EXPECT_EQ(dir_.Read("OUT/PLAIN.TXT"), Bytes("stored as it is\r\n"));
    // The next round compares the whole list of files, in which OUT must not appear.
    std::filesystem::remove_all(dir_.Host("OUT"));
  }
}

TEST_F(MakeSfxTest, ContinueAfterTheCancelKeyGoesOnWithTheProgressBoxBack) {
  const ArchiveImage a = Archive().Build();
  Open(a, "A.KEZ");
  // One request to cancel, so the question comes once and the copy then runs to its end. No
  // overwrite question uses up an answer, since A.EXE does not exist yet.
  dialogs_.cancels = {true};
  dialogs_.answers = {1};  // "Contin"
  Run(2);
  std::vector<std::string> progress;
  for (const BoxCall& b : dialogs_.boxes)
    if (b.kind == "progress")
      progress.push_back(b.title + "|" + std::to_string(b.row) + "|" + b.lines[0]);
  // The module's decoding, the copy, the copy again after "Contin", the made file read.
  EXPECT_EQ(progress, (std::vector<std::string>{"Making SFX|4|        Wait...         ",
                                                "Make/Remove SFX|5|        Wait...         ",
                                                "Make/Remove SFX|5|        Wait...         ",
                                                "Reading|5|Reading content of archive"}));
  const std::vector<BoxCall> cancel = Boxes("Cancel Making/Removing SFX");
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].row, 8);
  EXPECT_EQ(cancel[0].lines, (std::vector<std::string>{"Canceled during Making/Removing SFX,",
                                                        "continue or cancel process?"}));
  EXPECT_EQ(cancel[0].buttons, (std::vector<std::string>{"Contin", "Cancel"}));
  // Esc goes on with the work here, unlike the boxes in which Esc is the cancelling button.
  EXPECT_EQ(cancel[0].esc_button, 1);
  // The interruption may neither lose nor repeat bytes in the output.
  EXPECT_EQ(dir_.Read("A.EXE"), Expected(ModuleImage(2), a, {}, {}));
}

TEST_F(MakeSfxTest, MadeFileThatCannotBeOpenedEndsTheProgram) {
  const ArchiveImage a = Archive().Build();
  Open(a, "A.KEZ");
  // The program file is opened first, the made file second.
  platform::test::FailFileCall(platform::FileCall::kOpen, 2);
  dialogs_.answers = {1};
  // The test dialogs end the program by throwing AbortError, so the test can go on and look at the
  // boxes and the files.
  EXPECT_THROW(Run(1), AbortError);
  const BoxCall& box = dialogs_.boxes.back();
  EXPECT_EQ(box.row, 11);
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.lines, std::vector<std::string>{"Cannot reopen archive, Leaving"});
  // The made file is complete in its place, the archive as it was.
  EXPECT_EQ(dir_.Read("A.EXE"), Expected(ModuleImage(1), a, {}, {}));
  EXPECT_EQ(dir_.Read("A.KEZ"), a.bytes);
}

TEST_F(MakeSfxTest, NoMemoryForTheBufferIsTheMemoryBox) {
  // One byte less than the buffer needs. Start puts g_sfx back before the next test.
  g_sfx.memory_limit = kSfxBufferSize - 1;
  Open(Archive().Build(), "A.KEZ");
  Run(1);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            std::vector<std::string>{"Not enough memory for selected operation!"});
  EXPECT_EQ(Files(), std::vector<std::string>{"A.KEZ"});
}

}  // namespace
}  // namespace kez::testing
