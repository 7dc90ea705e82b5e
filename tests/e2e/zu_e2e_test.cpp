// ZU as a program: the SFX commands over its module block, extraction, listing and testing
// of archives named with wildcards, its help pages and its exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "codec/method4_encoder.h"
#include "sfx_module_values.h"
#include "tests/e2e/sfx_e2e_support.h"
#include "tests/support/pty_session.h"

namespace kez::sfx_e2e {
namespace {

// Runs the built ZU program, and the self-extracting programs it makes, as real processes and
// checks exit codes, printed text and the files left behind. The tests build archives in memory,
// write them into the fixture's scratch folder, start a program there and read the results back.
// Many go through the fixture to make MY.EXE from MY.KEZ, and the module table gives the sizes and
// offsets used to look inside the made file or to damage it. Steps within one test often depend on
// files that earlier steps left in the folder, so their order matters.
const std::vector<uint8_t> kTag = {0xEA, 0x60, 'E', 'X', 'K', 'E', 'Z', 'S', 'F', 'X'};

// Reads a file by its host path, outside the scratch folder's own reader. A file that cannot be
// opened yields an empty vector and no failure, so callers that do arithmetic on the size need the
// file to exist.
std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Adds to the shared SFX fixture a ZU that can be damaged without touching the built program, and
// an installation routine for the module that needs one.
class ZuTest : public SfxTest {
 protected:
  // A copy of ZU in the scratch folder that a test may damage.
  std::string CopyOfZu(std::vector<uint8_t>* bytes) {
    *bytes = ReadHost(testing::BuiltProgram("ZU.EXE"));
    // The caller gets the bytes as well as the path, so it can write an altered image to the same
    // name and start it again.
    std::string path = dir.Write("ZUCOPY.EXE", *bytes);
    chmod(path.c_str(), 0755);
    return path;
  }
  // Builds SETUP.SFX in the scratch folder by running MIDGESFX.EXE over a copy of the test
  // installer. The ASSERT inside only leaves this helper, not the calling test, so after a failure
  // the test goes on without the routine file.
  void MakeRoutine() {
    dir.Write("SETUP.EXE", ReadHost(testing::BuiltProgram("MIDGETST.EXE")));
    chmod(dir.Host("SETUP.EXE").c_str(), 0755);
    ProgramRun c = Run(testing::BuiltProgram("MIDGESFX.EXE"), {"SETUP"});
    ASSERT_EQ(c.exit_code, 0) << c.out;
  }
};

// Makes an SFX with each module in turn, checks where the archive begins in it, then turns it back
// with -s0 and compares the result with the original byte for byte. The comment and the untagged
// extended header are there because the round trip must keep both.
TEST_F(ZuTest, EveryModuleStartsTheArchiveAtItsSizeAndS0GivesTheArchiveBack) {
  MakeRoutine();
  std::vector<uint8_t> untagged = {'K', 'E', 'E', 'P', 1, 2, 3};
  ArchiveImage original =
      SampleArchive(SampleMembers()).MainComment("hello").MainExtended(untagged).Build();
  // The order must follow the rows of kSfxModuleTable, since the loop uses one index for both. The
  // last entry carries the name of the routine file that MakeRoutine left in the folder.
  const char* letters[] = {"w", "t", "p", "d", "sSETUP.SFX"};
  for (int m = 0; m < 5; ++m) {
    std::string exe = MakeSfx(letters[m], original);
    std::vector<uint8_t> made = dir.Read("MY.EXE");
    uint32_t size = sfx::kSfxModuleTable[m].unpacked_size;
    // Guards the two reads below, which would run past the end if the program held the module and
    // nothing behind it.
    ASSERT_GT(made.size(), size + 2);
    // The archive's header id 60 EA must stand directly behind the unpacked module, with no
    // padding between them.
    EXPECT_EQ(made[size], 0x60) << letters[m];
    EXPECT_EQ(made[size + 1], 0xEA) << letters[m];
    struct stat st;
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // With the original gone, the MY.KEZ read below can only be the one -s0 wrote, and no
    // overwrite question comes up.
    unlink(dir.Host("MY.KEZ").c_str());
    ProgramRun r = Zu({"-s0", "MY.EXE"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.Read("MY.KEZ"), original.bytes) << letters[m];
  }
}

// Checks that the routine file is split in two: bytes 4 to 11 go into the module image, and
// everything from byte 12 on becomes the extended header of the archive's main header.
TEST_F(ZuTest, MidgeCarriesTheRoutineBlockBehindTheMainHeader) {
  MakeRoutine();
  std::vector<uint8_t> routine = dir.Read("SETUP.SFX");
  // An old routine block in the archive is dropped; the new one takes its place.
  std::vector<uint8_t> old_block = kTag;
  // The tag at the front is what marks this block as an old routine. The untagged block in the
  // round trip test above is kept instead.
  old_block.insert(old_block.end(), {9, 9, 9});
  ArchiveImage original = SampleArchive(SampleMembers()).MainExtended(old_block).Build();
  MakeSfx("sSETUP.SFX", original);
  std::vector<uint8_t> made = dir.Read("MY.EXE");
  uint32_t size = sfx::kSfxModuleTable[4].unpacked_size;
  // Length of the main header record: 2 bytes of id and 2 of size, the basic header whose length
  // is that little-endian size, and 4 bytes of CRC. The first extended header begins right behind
  // it.
  size_t main_record = 4 + (original.bytes[original.main_header + 2] |
                            original.bytes[original.main_header + 3] << 8) + 4;
  ASSERT_GT(made.size(), size + main_record + routine.size());
  EXPECT_TRUE(
      std::equal(routine.begin() + 12, routine.end(), made.begin() + size + long(main_record)));
  // The facts of the routine stand in the module image where the table says.
  uint32_t facts = sfx::kSfxModuleTable[4].install_facts_offset;
  EXPECT_TRUE(std::equal(routine.begin() + 4, routine.begin() + 12, made.begin() + facts));
  // The old block takes its 2 size bytes, 13 bytes of content and 4 bytes of CRC with it, 19 in
  // all. The routine's part from byte 12 on is added in its place, so it must already hold its own
  // size and CRC.
  EXPECT_EQ(made.size(), size + original.bytes.size() - (2 + old_block.size() + 4) +
                             (routine.size() - 12));
}

// Method 4 data must be turned down both when an SFX is made and when one is turned back into an
// archive. Each direction ends with exit code 8 and without an output file.
TEST_F(ZuTest, MethodFourIsRefusedEitherWay) {
  std::vector<uint8_t> data = Pseudo(5000, 1);
  // The stored member comes first, so the refusal has to come from looking beyond the first
  // member.
  ArchiveImage a = ArchiveBuilder()
                       .Stored("A.TXT", "a")
                       .Encoded("FAST.BIN", 4, Method4Encode(data), data)
                       .Build();
  dir.Write("MY.KEZ", a.span());
  ProgramRun r = Zu({"-sw", "MY.KEZ"});
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_NE(r.err.find("\nNot a valid SFX method (fastest, m4)"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("MY.EXE"));
  // An archive behind 3000 other bytes stands in for a self-extracting program, which lets -s0
  // meet method 4 without -sw having made the file.
  ArchiveImage prefixed =
      ArchiveBuilder().Prefix(3000).Encoded("FAST.BIN", 4, Method4Encode(data), data).Build();
  dir.Write("OLD.EXE", prefixed.span());
  r = Zu({"-s0", "OLD.EXE"});
  EXPECT_EQ(r.exit_code, 8) << r.out;
  EXPECT_FALSE(dir.Exists("OLD.KEZ"));
  // The whole folder is compared, so a temporary file under some other name would fail the test
  // too.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"MY.KEZ", "OLD.EXE"}));
}

// Flips one bit in a packed module inside a copy of ZU and expects the matching SFX command to
// stop with exit code 1 and write no program.
TEST_F(ZuTest, ADamagedModuleBlockIsRefused) {
  std::vector<uint8_t> zu;
  std::string copy = CopyOfZu(&zu);
  // The module block is the last part of the program file, so its start is counted back from the
  // end. Table offsets are relative to this point.
  size_t block = zu.size() - sfx::kSfxBlockSize;
  for (int m : {0, 2}) {
    // Each pass starts from the intact bytes, so just one module is damaged at a time.
    std::vector<uint8_t> damaged = zu;
    // Hits the middle of the packed data, away from either end of the module.
    damaged[block + sfx::kSfxModuleTable[m].offset + sfx::kSfxModuleTable[m].packed_size / 2] ^=
        0x10;
    dir.Write("ZUCOPY.EXE", damaged);
    dir.Write("MY.KEZ", SampleArchive(SampleMembers()).Build().span());
    ProgramRun r = Run(copy, {m == 0 ? "-sw" : "-sp", "MY.KEZ"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find("SFX Error"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.Exists("MY.EXE"));
  }
}

// Cuts ZU and then a finished module short and expects the stub to report it before the inner
// program does anything.
TEST_F(ZuTest, ACutStubIsRefused) {
  std::vector<uint8_t> zu;
  std::string copy = CopyOfZu(&zu);
  for (size_t cut : {size_t(12000), size_t(20000)}) {
    dir.Write("ZUCOPY.EXE", std::span<const uint8_t>(zu.data(), cut));
    // MY.KEZ has not been written yet. A ZU that got as far as looking for it would end with exit
    // code 6, so exit code 1 shows that the stub stopped first.
    ProgramRun r = Run(copy, {"-t", "MY.KEZ"});
    EXPECT_EQ(r.exit_code, 1) << cut;
    EXPECT_NE(r.err.find("SFX Error"), std::string::npos) << r.err;
  }
  // The same for a module: Mote cut inside its packed inner program.
  MakeSfx("t", SampleArchive(SampleMembers()).Build());
  std::vector<uint8_t> made = dir.Read("MY.EXE");
  // The cut falls 100 bytes before the module's end, so the archive behind it is gone as well as
  // the tail of the module.
  dir.Write("MY.EXE",
            std::span<const uint8_t>(made.data(), sfx::kSfxModuleTable[1].unpacked_size - 100));
  ProgramRun r = Run(dir.Host("MY.EXE"), {"-y"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("SFX Error"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("PLAIN.TXT"));
}

// Turns off running from memory through the environment and gives the stub a TMPDIR of its own, so
// that whatever it leaves there can be seen. Then it checks that a failure's exit code gets
// through and what happens when the folder cannot be written.
TEST_F(ZuTest, WithoutRunningFromMemoryTheStubUsesATemporaryFileAndRemovesIt) {
  std::vector<Member> members = SampleMembers();
  std::string exe = MakeSfx("p", SampleArchive(members).Build());
  std::string tmp = dir.Host("TMP");
  mkdir(tmp.c_str(), 0700);
  ProgramRun r = Run(exe, {"-y", "OUT/"}, "", {"KEZ_SFX_NO_MEMORY_RUN=1", "TMPDIR=" + tmp});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ExpectExtracted(members, "OUT");
  // rfind with position 0 tests for a prefix, so this fails for a listed name beneath TMP.
  for (const std::string& name : dir.List()) EXPECT_NE(name.rfind("TMP/", 0), 0u) << name;
  // The exit code of the inner program comes back through the stub.
  std::vector<uint8_t> made = dir.Read("MY.EXE");
  // Twenty bytes from the end lies before the 4-byte end record, so the archive's structure stays
  // whole and the damage shows up as a CRC error.
  made[made.size() - 20] ^= 0x55;  // the last member's data
  dir.Write("MY.EXE", made);
  r = Run(exe, {"-t"}, "", {"KEZ_SFX_NO_MEMORY_RUN=1", "TMPDIR=" + tmp});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("CRC Error"), std::string::npos) << r.err;
  dir.Write("MY.KEZ", ArchiveBuilder().Stored("A.TXT", "a").Build().span());
  // Without write permission on the folder the stub cannot create its temporary file.
  chmod(tmp.c_str(), 0500);
  r = Run(exe, {"-t"}, "", {"KEZ_SFX_NO_MEMORY_RUN=1", "TMPDIR=" + tmp});
  chmod(tmp.c_str(), 0700);
  // Root is not held back by the permission bits, so the run may succeed there and the
  // expectations apply to other users only.
  if (geteuid() != 0) {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Cannot run the unpacked program"), std::string::npos) << r.err;
  }
}

TEST_F(ZuTest, ASignalDuringAnSfxCommandLeavesNoPartialOutput) {
  // One stored member whose data lies in a sparse hole of 2 GB: the copy runs long enough
  // for a signal to meet it mid-write.
  const uint32_t size = 2000u << 20;
  ArchiveImage a = ArchiveBuilder().Stored("BIG.BIN", "x").With([&](HeaderFields& f) {
    f.compressed_size = f.original_size = size;
  }).Build();
  // Keeps the headers up to where the member's data begins. The one real data byte is dropped, and
  // the hole made below takes its place.
  std::vector<uint8_t> head(a.bytes.begin(), a.bytes.begin() + long(a.members[0].data));
  const struct {
    const char* command;
    const char* archive;
    int signal;
  } cases[] = {{"-sw", "BIG.KEZ", SIGINT}, {"-st", "BIG.KEZ", SIGTERM}, {"-sp", "BIG.KEZ", SIGHUP},
               {"-sd", "BIG.KEZ", SIGQUIT}, {"-s0", "BIG.EXE", SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A folder for each case keeps the output of one command from being taken for that of the
    // next.
    ScratchDir run;
    std::string path = run.Write(c.archive, head);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Growing the file makes the data read as zeros without writing them. The end record then goes
    // right behind, at head size plus 2097152000, so the archive is complete in form.
    ASSERT_EQ(ftruncate(fd, off_t(head.size()) + size), 0);
    const uint8_t end[4] = {0x60, 0xEA, 0, 0};
    ASSERT_EQ(pwrite(fd, end, 4, off_t(head.size()) + size), 4);
    close(fd);
    // Ready once an output beside the archive has taken data.
    auto writing = [&](pid_t) {
      for (const std::string& name : run.List()) {
        struct stat st;
        if (name != c.archive && stat(run.Host(name).c_str(), &st) == 0 && st.st_size > 0)
          return true;
      }
      return false;
    };
    int status =
        testing::SignalWhenReady(testing::BuiltProgram("ZU.EXE"), {c.command, "-y", c.archive},
                                 run.path(), {}, writing, c.signal);
    ASSERT_NE(status, -1) << "the copy ended before it was seen";
    // The process must end by the signal itself. Cleaning up and then exiting with a code of its
    // own would fail here, because the parent could not see which signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(run.List(), std::vector<std::string>{c.archive});
  }
}

// A stored member takes as many bytes packed as unpacked. Here the header claims 10 bytes for 1000
// stored ones, and both testing and extracting must report that, without leaving the output file.
TEST_F(ZuTest, AStoredMemberWhoseSizesDisagreeIsACrcError) {
  dir.Write("LIAR.KEZ", ArchiveBuilder()
                            .Stored("LIAR.BIN", Pseudo(1000, 3))
                            .With([](HeaderFields& f) { f.original_size = 10; })
                            .Build()
                            .span());
  for (const char* command : {"-t", "-x"}) {
    ProgramRun r = Zu({command, "-y", "LIAR.KEZ"});
    EXPECT_EQ(r.exit_code, 1) << command << r.out;
    EXPECT_NE(r.err.find("CRC Error"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.Exists("LIAR.BIN")) << command;
    ExpectNoLeftovers();
  }
}

TEST_F(ZuTest, AVolumeSetWhoseNamesComeRoundEndsWithAnError) {
  // The shared check supplies the first volume and the command. These two callbacks only say how
  // ZU gets them: the volume is saved as V.KEZ, and the command runs on it with OUT/ as
  // destination.
  ExpectCircularSetsEnd(
      dir, "V", [&](const ArchiveImage& first) { dir.Write("V.KEZ", first.span()); },
      [&](const char* command) { return Zu({command, "-y", "V.KEZ", "OUT/"}); });
  ExpectNoLeftovers();
}

// Goes through the ways an SFX command declines to write: the user says no, output and input would
// be the same file, or the routine file is missing or malformed. The first two give exit code 7,
// the routine errors 10.
TEST_F(ZuTest, OutputQuestionsAndRefusals) {
  dir.Write("MY.KEZ", SampleArchive(SampleMembers()).Build().span());
  dir.Write("MY.EXE", "keep me");
  ProgramRun r = Zu({"-sw", "MY.KEZ"}, "n\n");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_NE(r.out.find("MY.EXE file already exist. Overwrite [Y/N] N"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Read("MY.EXE"), Text("keep me"));
  r = Zu({"-sw", "MY.KEZ"}, "y\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // Never written over its input; the extension is compared without regard to case.
  ProgramRun again = Zu({"-sw", "-y", "MY.EXE"});
  // -y answers the overwrite question but does not lift this refusal, as the output name for
  // MY.EXE is MY.EXE itself.
  EXPECT_EQ(again.exit_code, 7);
  EXPECT_NE(again.err.find("Error: Cannot create output file"), std::string::npos);
  dir.Write("low.kez", SampleArchive(SampleMembers()).Build().span());
  r = Zu({"-s0", "low.kez"});
  EXPECT_EQ(r.exit_code, 7);
  // The routine file given as a host path inside the switch.
  MakeRoutine();
  r = Zu({"-ss" + dir.Host("SETUP.SFX"), "-y", "MY.KEZ"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  r = Zu({"-ssNOPE.SFX", "MY.KEZ"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_NE(r.err.find("\nError: Bad installation routine (.SFX) file"), std::string::npos);
  // Begins with the letters MSFX but has no routine behind them, so a check of those letters alone
  // would not be enough.
  dir.Write("BAD.SFX", "MSFX but nothing behind");
  r = Zu({"-ssBAD.SFX", "-y", "MY.KEZ"});
  EXPECT_EQ(r.exit_code, 10);
}

// MY.ARC.KEZ must become MY.ARC.EXE and come back as MY.ARC.KEZ. Cutting at the first dot would
// give MY.EXE, which is checked for as well.
TEST_F(ZuTest, TheExtensionIsTheTextBehindTheLastDot) {
  ArchiveImage a = SampleArchive(SampleMembers()).Build();
  dir.Write("MY.ARC.KEZ", a.span());
  ProgramRun r = Zu({"-sw", "MY.ARC.KEZ"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(dir.Exists("MY.ARC.EXE"));
  EXPECT_FALSE(dir.Exists("MY.EXE"));
  unlink(dir.Host("MY.ARC.KEZ").c_str());
  r = Zu({"-s0", "MY.ARC.EXE"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(dir.Read("MY.ARC.KEZ"), a.bytes);
}

// Runs ZU and a made SFX on a pseudo-terminal, since the marks belong to terminal output.
// Extraction must show the mark and testing must not, because testing writes no files.
TEST_F(ZuTest, ProgressMarksGoWithWrittenWindowsOnATerminal) {
  const std::string mark = "\u00BB";
  std::vector<Member> members = SampleMembers();
  std::string exe = MakeSfx("t", SampleArchive(members).Build());
  struct Case {
    std::string program;
    std::vector<std::string> args;
    // Whether the mark is expected anywhere in the output of the run.
    bool marks;
  };
  const Case cases[] = {
      {testing::BuiltProgram("ZU.EXE"), {"-t", "MY.KEZ"}, false},
      {exe, {"-t"}, false},
      {testing::BuiltProgram("ZU.EXE"), {"-y", "MY.KEZ", "OUT/"}, true},
      {exe, {"-y", "OUT2/"}, true},
  };
  for (const Case& c : cases) {
    testing::PtySession session;
    testing::PtyOptions options;
    options.directory = dir.path();
    ASSERT_TRUE(session.Start(c.program, c.args, options));
    EXPECT_EQ(session.Wait(), 0) << session.output();
    EXPECT_EQ(session.output().find(mark) != std::string::npos, c.marks) << session.output();
  }
  ExpectExtracted(members, "OUT");
}

// Three cases share exit code 6: a name that does not exist, a wildcard that matches nothing, and
// a file without an archive header. The first also shows that a name without extension gets .KEZ.
TEST_F(ZuTest, ArchivesNotFoundOrNotArchives) {
  ProgramRun r = Zu({"-t", "NONE"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_NE(r.err.find("\nError: Archive not found NONE.KEZ"), std::string::npos) << r.err;
  r = Zu({"-t", "*.KEZ"});
  EXPECT_EQ(r.exit_code, 6);
  // Every byte equals the first byte of the header id but is never followed by the second, so the
  // search meets a false start at each position. At 30000 bytes the file is also longer than the
  // search reaches.
  dir.Write("JUNK.KEZ", std::vector<uint8_t>(30000, 0x60));
  r = Zu({"-t", "JUNK.KEZ"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_NE(r.err.find("Error: Not an KEZ archive JUNK.KEZ"), std::string::npos) << r.err;
}

// Two archives on either side of the limit: one that begins at 26000 is found, one at 27000 is
// not.
TEST_F(ZuTest, TheHeaderSearchReachesAs26624Bytes) {
  dir.Write("NEAR.EXE", ArchiveBuilder().Prefix(26000).Stored("A.TXT", "a").Build().span());
  dir.Write("FAR.EXE", ArchiveBuilder().Prefix(27000).Stored("A.TXT", "a").Build().span());
  EXPECT_EQ(Zu({"-t", "NEAR.EXE"}).exit_code, 0);
  EXPECT_EQ(Zu({"-t", "FAR.EXE"}).exit_code, 6);
}

TEST_F(ZuTest, WildcardsTestEveryArchiveInTurn) {
  dir.Write("ONE.KEZ", ArchiveBuilder().Stored("A.TXT", "a").Build().span());
  dir.Write("two.kez", ArchiveBuilder().Stored("B.TXT", "b").Build().span());
  // A valid archive under another extension, so only its name can keep it out of the run.
  dir.Write("OTHER.ZIP", ArchiveBuilder().Stored("C.TXT", "c").Build().span());
  ProgramRun r = Zu({"-t", "*.KEZ"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Testing archive: ONE.KEZ"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Testing archive: two.kez"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OTHER"), std::string::npos);
  // A folder in DOS form, on the drive that holds the host's root.
  std::string dos = "C:" + dir.path();
  for (char& c : dos)
    if (c == '/') c = '\\';
  r = Zu({"-t", dos + "\\ONE"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("ONE.KEZ"), std::string::npos) << r.out;
}

// A list that could not be written (standard output on a full disk) is an I/O error, for
// ZU and for a module alike, never the exit code of a finished list.
TEST_F(ZuTest, AListThatCannotBeWrittenIsAnError) {
  std::vector<Member> members = SampleMembers();
  std::string sfx = MakeSfx("t", SampleArchive(members).Build());
  const struct {
    std::string program;
    std::string args;
    int code;
  } runs[] = {{testing::BuiltProgram("ZU.EXE"), "-l MY.KEZ", 8}, {sfx, "-l", 1}};
  for (const auto& run : runs) {
    // The shell passes the program's path as $0, so it needs no quoting inside the script. Because
    // of exec the exit code is the program's own, and only standard output goes to /dev/full,
    // where writes fail, so the error text can still be read.
    ProgramRun r = Run("/bin/sh", {"-c", "exec \"$0\" " + run.args + " > /dev/full", run.program});
    EXPECT_EQ(r.exit_code, run.code) << run.program << r.err;
    EXPECT_NE(r.err.find("I/O Error"), std::string::npos) << r.err;
  }
}

TEST_F(ZuTest, ExtractsListsAndAsksInItsOwnWords) {
  std::vector<Member> members = SampleMembers();
  dir.Write("MY.KEZ", SampleArchive(members).Build().span());
  ProgramRun r = Zu({"-y", "MY.KEZ", "OUT/"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Processing archive: MY.KEZ"), std::string::npos);
  ExpectExtracted(members, "OUT");
  // OUT/PLAIN.TXT is there from the extraction above, which is what brings up the question.
  r = Zu({"-e", "MY.KEZ", "OUT/", "PLAIN.TXT"}, "n\n");
  EXPECT_NE(r.out.find("OUT/PLAIN.TXT file already exist. Overwrite [Y/N] N"), std::string::npos)
      << r.out;
  // A host path as the destination, the trailing separator kept; a password with a "/".
  r = Zu({"-y", "-gpass/word", "MY.KEZ", dir.Host("HOST OUT") + "/"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ExpectExtracted(members, "HOST OUT");
  r = Zu({"-l", "MY"});
  EXPECT_NE(r.out.find("Listing of: MY.KEZ"), std::string::npos);
  EXPECT_NE(r.out.find("Attr BTPMGVX"), std::string::npos);
  EXPECT_NE(r.out.find("3 files"), std::string::npos);
}

// What stands in the way (a directory where the file goes, a file where its directory
// goes) is named as such, not as an unsafe name, and left alone; the exit code tells.
TEST_F(ZuTest, WhatStandsInTheWayIsNamedAndLeftAlone) {
  ASSERT_EQ(mkdir(dir.Host("OUT").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.Host("OUT/TAKEN.TXT").c_str(), 0755), 0);
  dir.Write("OUT/FILE", "mine");
  ArchiveBuilder b;
  // The good member comes last, so its extraction shows that the two obstacles are skipped and do
  // not end the run.
  b.Stored("TAKEN.TXT", "x").Stored("FILE\\INSIDE.TXT", "x").Stored("GOOD.TXT", "good");
  dir.Write("MY.KEZ", b.Build().span());
  ProgramRun r = Zu({"-y", "MY.KEZ", "OUT/"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(dir.Read("OUT/GOOD.TXT"), Text("good"));
  EXPECT_EQ(dir.Read("OUT/FILE"), Text("mine"));
  for (const char* name :
       {"In the way, skipped: OUT/TAKEN.TXT", "In the way, skipped: OUT/FILE\\INSIDE.TXT"}) {
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

// Host names from the command line (the archive, the output, the destination) are shown as
// the host holds them, not read as code page bytes.
TEST_F(ZuTest, AccentedHostNamesAreShownAsTyped) {
  std::vector<Member> members = SampleMembers();
  dir.Write("\u00C4rch\u00EFve.KEZ", SampleArchive(members).Build().span());
  // The order matters: the first -st creates the .EXE, the second finds it and asks, and the run
  // after the loop starts that same program.
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } runs[] = {
      {{"-t", "\u00C4rch\u00EFve.KEZ"}, "Testing archive: \u00C4rch\u00EFve.KEZ"},
      {{"-st", "\u00C4rch\u00EFve.KEZ"}, "Making SFX of: \u00C4rch\u00EFve.KEZ"},
      {{"-st", "\u00C4rch\u00EFve.KEZ"}, "\u00C4rch\u00EFve.EXE file already exist."},
      {{"-y", "\u00C4rch\u00EFve.KEZ", "\u00D6ut/"}, "\u00D6ut/PLAIN.TXT"},
      {{"-t", "N\u00F6.KEZ"}, "Error: Archive not found N\u00F6.KEZ"},
  };
  for (const auto& run : runs) {
    ProgramRun r = Zu(run.args, "n\n");
    // Both streams are searched because the not-found message goes to the error output and the
    // others to standard output.
    EXPECT_NE((r.out + r.err).find(run.shown), std::string::npos)
        << run.shown << "\n" << r.out << r.err;
  }
  ProgramRun m = Run(dir.Host("\u00C4rch\u00EFve.EXE"), {"-y", "\u00D6ut2/"});
  EXPECT_NE(m.out.find("\u00D6ut2/PLAIN.TXT"), std::string::npos) << m.out;
}

TEST_F(ZuTest, ExtractionStaysBeneathTheDestinationAndMatchesNamesWithoutCase) {
  ScratchDir outside;
  dir.Write("OUT/plain.txt", "old");
  // A link inside the destination that leads out of it. Following it would put IN.TXT into the
  // other folder, which must stay empty.
  ASSERT_EQ(symlink(outside.path().c_str(), dir.Host("OUT/LINK").c_str()), 0);
  ArchiveBuilder b;
  // Three members try to leave the destination, by a parent folder, by the link and by a drive
  // with a root. The last two are ordinary extractions, one onto an existing file and one with a
  // control character in its name.
  b.Stored("..\\UP.TXT", "x").Stored("LINK\\IN.TXT", "x").Stored("C:\\ROOT.TXT", "x")
      .Stored("PLAIN.TXT", "new").Stored("ESC\x1B[2J.TXT", "e");
  dir.Write("MY.KEZ", b.Build().span());
  ProgramRun r = Zu({"MY.KEZ", "OUT/"}, "y\ny\n");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_TRUE(outside.List().empty());
  EXPECT_FALSE(dir.Exists("UP.TXT"));
  EXPECT_FALSE(dir.Exists("OUT/ROOT.TXT"));
  // The existing file of another case is the one asked about and replaced.
  EXPECT_NE(r.out.find("OUT/PLAIN.TXT file already exist. Overwrite [Y/N] Y"), std::string::npos)
      << r.out;
  EXPECT_EQ(dir.Read("OUT/plain.txt"), Text("new"));
  EXPECT_FALSE(dir.Exists("OUT/PLAIN.TXT"));
  // A name with an escape sequence reaches the terminal as glyphs, never as ESC.
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
  // Byte 0x1B is shown as the left arrow that the DOS code page has at that place.
  EXPECT_NE(r.out.find("ESC\u2190[2J.TXT"), std::string::npos) << r.out;
}

// Checks which members a pattern selects by reading the names out of the listing. Without -p only
// the file name is compared, so AB.TXT in SUB counts too; with -p the folder must match as well.
TEST_F(ZuTest, NamePatternsMatchAsDosDoes) {
  ArchiveBuilder b;
  for (const char* name : {"README", "A.TXT", "AB.TXT", "ABC.TXT", "ab.doc", "SUB\\AB.TXT"})
    b.Stored(name, "x");
  dir.Write("MY.KEZ", b.Build().span());
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> listed;
  };
  // "*.*" also takes README, which has no dot. "A?.TXT" takes A.TXT because the question mark may
  // stand for no character, but not ABC.TXT. Results come in archive order, so README stays first
  // though its pattern is given second.
  const Case cases[] = {
      {{"*.*"}, {"README", "A.TXT", "AB.TXT", "ABC.TXT", "ab.doc", "AB.TXT"}},
      {{"A?.TXT"}, {"A.TXT", "AB.TXT", "AB.TXT"}},
      {{"*.TXT", "README"}, {"README", "A.TXT", "AB.TXT", "ABC.TXT", "AB.TXT"}},
      {{"ab.*"}, {"AB.TXT", "ab.doc", "AB.TXT"}},
      {{"-p", "SUB\\*.*"}, {"AB.TXT"}},
      {{"-p", "*.TXT"}, {"A.TXT", "AB.TXT", "ABC.TXT"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-l", "MY.KEZ"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ProgramRun r = Zu(args);
    std::vector<std::string> listed;
    std::istringstream lines(r.out);
    std::string line;
    bool in_list = false;
    while (std::getline(lines, line)) {
      // The listing puts its rows between two dashed lines, so each such line switches collecting
      // on or off, and heading and totals are left out.
      if (line.rfind("-----", 0) == 0) {
        in_list = !in_list;
        continue;
      }
      // Takes the text up to the first space as the name, which works because no member here has a
      // space in its name. A folder is not part of it, so SUB\AB.TXT counts as AB.TXT.
      if (in_list) listed.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(listed, c.listed) << c.words[0] << "\n" << r.out;
  }
}

TEST_F(ZuTest, HelpPagesShowTheModuleSizesOfThisBuild) {
  // Without arguments ZU shows its help and asks before each further page. Answering no ends it
  // with exit code 0 before the page about the modules.
  ProgramRun r = Zu({}, "n\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: EXKEZ [-command] [-switch(s)] archive [directory\\] [file(s)]"),
            std::string::npos);
  EXPECT_NE(r.out.find("More help? [Y/N] N"), std::string::npos);
  EXPECT_EQ(r.out.find("-sw  Nib"), std::string::npos);
  r = Zu({}, "y\ny\n");
  for (const auto& row : sfx::kSfxModuleTable)
    EXPECT_NE(r.out.find(" " + std::to_string(row.unpacked_size) + " bytes"), std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("Examples:"), std::string::npos);
}

// Holds each unpacked module under the size limit and ties the table to the built programs: the
// last module must end exactly where the block does, and ZU and the viewer must end in identical
// blocks.
TEST_F(ZuTest, ModulesStayBelowTheHeaderSearchLimits) {
  for (const auto& row : sfx::kSfxModuleTable) EXPECT_LT(row.unpacked_size, 24996u);
  // The block at the end of ZU is the one the table describes: its CRCs check out when a
  // module is made (the module tests cover that), and its length is the table's.
  std::vector<uint8_t> zu = ReadHost(testing::BuiltProgram("ZU.EXE"));
  const auto& last = sfx::kSfxModuleTable[4];
  EXPECT_EQ(last.offset + last.packed_size, sfx::kSfxBlockSize);
  // The comparison below steps back from the end by the block's length, so both files must be
  // longer than that.
  ASSERT_GT(zu.size(), sfx::kSfxBlockSize);
  // The viewer carries the same block at the end of its program file.
  std::vector<uint8_t> viewer = ReadHost(testing::BuiltProgram("KEZVIEW.EXE"));
  ASSERT_GT(viewer.size(), sfx::kSfxBlockSize);
  EXPECT_TRUE(
      std::equal(zu.end() - sfx::kSfxBlockSize, zu.end(), viewer.end() - sfx::kSfxBlockSize));
}

}  // namespace
}  // namespace kez::sfx_e2e
