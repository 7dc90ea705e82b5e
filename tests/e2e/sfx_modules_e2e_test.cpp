// The five modules as programs: made by ZU, run on the host, extracting, listing and testing
// the archive behind their own image.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/sfx_e2e_support.h"

namespace kez::sfx_e2e {
namespace {

// Builds an archive in memory for each test, turns it into MY.EXE in a scratch folder, runs that
// program there and compares its exit code, its output and the files it left. Make has to come
// first: Damaged reads the MY.EXE that Make wrote and swaps the archive part behind the module for
// an altered one. The tests are parameterized over one table of modules. Three fixtures share the
// helpers but take different slices of that table, so the order of its rows decides which module
// gets which tests.
struct ModuleCase {
  // Goes to ZU behind -s. For Midge it only marks the row, since Make then passes a longer word
  // with the installation routine's name.
  const char* letter;
  // What the module's output has to begin with. The text after the six characters "EXKEZ " also
  // becomes the suffix of the test's name, so it must be unique and made of letters or digits.
  const char* banner;
  std::vector<std::string> extract_args;  // Nib takes none; Midge needs one to extract
};

// Rows are ordered by what the modules can do, and the suites below cut this table by position:
// from index 1 for the command line, from index 3 for volume sets. A row put in the wrong place
// runs tests its module cannot pass, or misses some.
const ModuleCase kModules[] = {
    {"w", "EXKEZ Nib", {}},
    {"t", "EXKEZ Mote", {"-y"}},
    {"p", "EXKEZ Speck", {"-y"}},
    {"d", "EXKEZ Elfin", {"-y"}},
    {"s", "EXKEZ Midge", {"-y"}},
};

class EveryModule : public SfxTest, public ::testing::WithParamInterface<ModuleCase> {
 protected:
  // Returns the host path of MY.EXE. Each call writes MY.KEZ and MY.EXE anew, so a test that makes
  // a second module loses the first.
  std::string Make(const ArchiveImage& a) {
    const ModuleCase& m = GetParam();
    if (std::string(m.letter) == "s") {
      // Midge needs an installation routine; an empty extended header frame will not do,
      // so a real one is made from a tiny program.
      return MakeMidge(a);
    }
    return MakeSfx(m.letter, a);
  }
  // Works in two steps: MIDGESFX turns SETUP.EXE into SETUP.SFX, then ZU puts that routine in with
  // the word -ssSETUP.SFX. The checks are EXPECT because gtest's ASSERT macros need a function
  // that returns void.
  std::string MakeMidge(const ArchiveImage& a) {
    std::string setup = dir.Host("SETUP.EXE");
    std::ifstream in(testing::BuiltProgram("MIDGETST.EXE"), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    dir.Write("SETUP.EXE", bytes);
    // The program was copied as bytes, so its execute permission has to be set separately.
    chmod(setup.c_str(), 0755);
    // The tests' program folder stands first in PATH, so programs started by name are looked for
    // there before the system's folders.
    ProgramRun c = Run(testing::BuiltProgram("MIDGESFX.EXE"), {"SETUP"}, "",
                       {"PATH=" + std::string(KEZ_BIN_DIR_E2E) + ":/usr/bin:/bin"});
    EXPECT_EQ(c.exit_code, 0) << c.out;
    return MakeSfx("sSETUP.SFX", a);
  }
};

TEST_P(EveryModule, ExtractsEveryMemberWithDateTimeAndAttributes) {
  std::vector<Member> members = SampleMembers();
  std::string exe = Make(SampleArchive(members).Build());
  ProgramRun r = Run(exe, GetParam().extract_args);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // rfind with position 0 can only match at the very start, so this asks for the banner before any
  // other output.
  EXPECT_EQ(r.out.rfind(GetParam().banner, 0), 0u) << r.out;
  ExpectExtracted(members, "");
  ExpectNoLeftovers();
}

TEST_P(EveryModule, DirectoryEntriesBecomeDirectoriesAndVolumeLabelsNothing) {
  ArchiveBuilder b;
  b.Stored("DOCS", "").Type(3).Attributes(0x10).Stored("DOCS\\A.TXT", "a")
      .Stored("EMPTY\\", "").Type(3).Stored("LABEL", "").Type(4);
  std::string exe = Make(b.Build());
  ProgramRun r = Run(exe, GetParam().extract_args);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  struct stat st;
  EXPECT_TRUE(stat(dir.Host("DOCS").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << r.out;
  EXPECT_EQ(dir.Read("DOCS/A.TXT"), Text("a"));
  EXPECT_TRUE(stat(dir.Host("EMPTY").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_FALSE(dir.Exists("LABEL"));
}

TEST_P(EveryModule, TheArchiveCommentAsksWhetherToGoOn) {
  // The comment holds a CR LF and the escape sequence that clears a terminal. In the expected
  // output the line end is a plain LF and the escape byte has become a visible arrow, so the rest
  // of the sequence is harmless text.
  ArchiveImage a =
      ArchiveBuilder().MainComment("Read me\r\nthen \x1B[2J go").Stored("A.TXT", "a").Build();
  std::string exe = Make(a);
  std::vector<std::string> args;
  // The -y of extract_args would answer the question itself, so the modules with a command line
  // get a bare -x here. Nib takes no words and asks anyway.
  if (std::string(GetParam().letter) != "w") args = {"-x"};
  ProgramRun r = Run(exe, args, "n\n");
  // Declining is the user's choice and no failure, hence exit code 0 with nothing written.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Read me\nthen \u2190[2J go\n[Y/N] N"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
  EXPECT_FALSE(dir.Exists("A.TXT"));
  r = Run(exe, args, "y\n");
  EXPECT_EQ(dir.Read("A.TXT"), Text("a")) << r.out;
}

TEST_P(EveryModule, StillFindsItselfAfterARename) {
  std::vector<Member> members = SampleMembers();
  std::string exe = Make(SampleArchive(members).Build());
  // The new name changes stem and extension and contains a blank, so a module that looked for
  // MY.EXE, for an .EXE or for a name up to the first blank would not find its archive.
  std::string renamed = dir.Host("OTHER NAME.BIN");
  ASSERT_EQ(rename(exe.c_str(), renamed.c_str()), 0);
  ProgramRun r = Run(renamed, GetParam().extract_args);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ExpectExtracted(members, "");
}

TEST_P(EveryModule, DamagedHeaderEndsWithHeaderErrorAndLeavesNoFile) {
  ArchiveImage a = SampleArchive(SampleMembers()).Build();
  // Damaged gets the unchanged archive as well, because it takes the size of the part in front
  // from the length of MY.EXE less the length of that archive. The edit works on a copy and flips
  // one bit in the second member's header.
  std::string exe = Damaged(Make(a), a, [](ArchiveImage& d) {
    d.Set8(d.members[1].basic + 12, uint8_t(d.bytes[d.members[1].basic + 12] ^ 1));
  });
  ProgramRun r = Run(exe, GetParam().extract_args);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // Failures go to standard error; the bell only to a terminal, which this is not.
  EXPECT_NE(r.err.find("Header Error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\a'), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("DOCS/PACKED.BIN"));
  ExpectNoLeftovers();
}

TEST_P(EveryModule, CorruptDataEndsWithCrcErrorAndKeepsTheOldFile) {
  ArchiveImage a = SampleArchive(SampleMembers()).Build();
  // The fourth stored byte changes: the r of "stored" is 0x72, and 0x72 ^ 0x40 gives 0x32, the
  // digit 2. The length stays right, so only the CRC can tell.
  std::string exe = Damaged(Make(a), a, [](ArchiveImage& d) {
    d.Set8(d.members[0].data + 3, uint8_t(d.bytes[d.members[0].data + 3] ^ 0x40));
  });
  dir.Write("PLAIN.TXT", "the user's own file");
  // The y is for Nib, which cannot be given -y. Replacing is thus agreed to in each module, and
  // still the old file must survive: the new data may not take its name before the CRC has been
  // checked.
  ProgramRun r = Run(exe, GetParam().extract_args, "y\n");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("CRC Error"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Read("PLAIN.TXT"), Text("the user's own file"));
  ExpectNoLeftovers();
}

TEST_P(EveryModule, HostileNamesWriteNothingOutsideTheDestination) {
  ScratchDir outside;
  // LINK\PLANTED.TXT looks like an ordinary relative name. Only the link on disk leads out of the
  // folder, so checking the text of the name is not enough.
  ASSERT_EQ(symlink(outside.path().c_str(), dir.Host("LINK").c_str()), 0);
  ArchiveBuilder b;
  // GOOD.TXT stands last to show that a refused name does not end the run. The third name goes
  // down into A before it climbs out, so it must be refused before a directory is made for it.
  b.Stored("..\\ESCAPE.TXT", "x").Stored("/ABSOLUTE.TXT", "x").Stored("A\\..\\..\\UP.TXT", "x")
      .Stored("LINK\\PLANTED.TXT", "x").Stored("GOOD.TXT", "good");
  std::string exe = Make(b.Build());
  ProgramRun r = Run(exe, GetParam().extract_args);
  EXPECT_TRUE(outside.List().empty());
  EXPECT_FALSE(dir.Exists("../ESCAPE.TXT"));
  EXPECT_FALSE(dir.Exists("ABSOLUTE.TXT"));
  EXPECT_FALSE(dir.Exists("A")) << "a refused name left a directory behind";
  EXPECT_EQ(dir.Read("GOOD.TXT"), Text("good")) << r.out;
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // Each refusal is named where a script looks for errors.
  EXPECT_NE(r.err.find("Unsafe name, skipped: ..\\ESCAPE.TXT"), std::string::npos)
      << r.err << "|" << r.out;
}

// A directory where a member's file goes, or a file where its directory goes, is in the
// way: the member is passed over and named so, what stands there is left alone, the rest is
// written and the exit code tells.
TEST_P(EveryModule, WhatStandsInTheWayIsNamedAndLeftAlone) {
  ASSERT_EQ(mkdir(dir.Host("TAKEN.TXT").c_str(), 0755), 0);
  dir.Write("FILE", "mine");
  ArchiveBuilder b;
  // The two blocked members come first, so GOOD.TXT is written only if the module goes on after
  // both.
  b.Stored("TAKEN.TXT", "x").Stored("FILE\\INSIDE.TXT", "x").Stored("GOOD.TXT", "good");
  std::string exe = Make(b.Build());
  ProgramRun r = Run(exe, GetParam().extract_args);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(dir.Read("GOOD.TXT"), Text("good")) << r.out;
  EXPECT_EQ(dir.Read("FILE"), Text("mine"));
  struct stat st;
  EXPECT_TRUE(stat(dir.Host("TAKEN.TXT").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  for (const char* name :
       {"In the way, skipped: TAKEN.TXT", "In the way, skipped: FILE\\INSIDE.TXT"}) {
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

TEST_P(EveryModule, TruncatedArchiveEndsWithAMessageAndNoPartialFile) {
  ArchiveImage a = SampleArchive(SampleMembers()).Build();
  std::string made = Make(a);
  std::vector<uint8_t> good = dir.Read("MY.EXE");
  // The cuts fall inside the second member's header, 500 bytes into its data, and in the middle of
  // the four-byte end marker. Each lies behind the first member's header, where Damaged starts
  // copying; a smaller cut would give it a reversed range.
  for (size_t cut : {size_t(a.members[1].header + 10), size_t(a.members[1].data + 500),
                     size_t(a.bytes.size() - 2)}) {
    // Damaged takes the module's size from the length of MY.EXE, so the whole file must be back
    // before each round. A file cut in the last round would give a wrong size.
    dir.Write("MY.EXE", good);
    std::string exe = Damaged(made, a, [cut](ArchiveImage& d) { d.Truncate(cut); });
    // A file left by the last round would raise the overwrite question in Nib, which gets no
    // answer here.
    unlink(dir.Host("PLAIN.TXT").c_str());
    ProgramRun r = Run(exe, GetParam().extract_args);
    EXPECT_EQ(r.exit_code, 1) << cut << r.out;
    EXPECT_TRUE(r.err.find("Header Error") != std::string::npos ||
                r.err.find("CRC Error") != std::string::npos)
        << r.err;
    // The file may exist after the last cut, because there its data are whole and only the end
    // marker is damaged. The cuts go upwards, so it cannot be left over from an earlier round.
    EXPECT_FALSE(dir.Exists("DOCS/PACKED.BIN") && cut < a.members[2].header) << cut;
    ExpectNoLeftovers();
  }
}

TEST_P(EveryModule, AHeaderPromisingFarMoreThanItsDataStopsEarly) {
  std::vector<uint8_t> data = Pseudo(1000, 8);
  ArchiveBuilder b;
  // The packed data hold 1,000 bytes and their CRC fits those, but the header promises
  // 2,147,483,647. Decoding has to end where the packed data end, not run on until the promised
  // size is reached.
  b.Encoded("BOMB.BIN", 1, HuffmanEncode(data, 1), data).With([](HeaderFields& f) {
    f.original_size = 0x7FFFFFFF;  // two gigabytes from a thousand bytes
  });
  std::string exe = Make(b.Build());
  ProgramRun r = Run(exe, GetParam().extract_args);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("CRC Error"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("BOMB.BIN"));
  ExpectNoLeftovers();
}

TEST_P(EveryModule, AStoredMemberWhoseSizesDisagreeIsACrcError) {
  // 1,000 stored bytes with their own CRC under an original size of 10: the list shows one
  // size, the data holds another.
  std::string exe = Make(ArchiveBuilder()
                             .Stored("LIAR.BIN", Pseudo(1000, 3))
                             .With([](HeaderFields& f) { f.original_size = 10; })
                             .Build());
  // The CRC of the data is right, so comparing it alone would pass this member; the sizes must be
  // compared too. Testing has to find the same fault as extracting, and Nib is left out of that
  // run because it takes no -t.
  std::vector<std::vector<std::string>> runs = {GetParam().extract_args};
  if (std::string(GetParam().letter) != "w") runs.push_back({"-t"});
  for (const auto& args : runs) {
    ProgramRun r = Run(exe, args);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find("CRC Error"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.Exists("LIAR.BIN"));
    ExpectNoLeftovers();
  }
}

TEST_P(EveryModule, SigkillMidWriteLeavesNoPartialFile) {
  {
    // A killed process cannot clean up, so nothing stays behind only if the data went to a file
    // that has no name yet. Where the file system cannot make such files, the test has nothing to
    // check and is skipped.
    int probe = open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system has no files without a name";
    close(probe);
  }
  // The member's 1.5 GB of data lie in a sparse hole of MY.EXE: the module is still writing
  // when it is killed.
  const uint32_t size = 1500u << 20;
  // ZU makes the module from a one-byte member. The header with the large sizes is put in
  // afterwards, so no archive of that size has to be built or copied.
  ArchiveImage small = ArchiveBuilder().Stored("BIG.BIN", "x").Build();
  std::string exe = Make(small);
  // Both sizes change together, since a stored member whose sizes disagree is an error of its own.
  // The CRC no longer fits, but the kill comes before the end of the data.
  ArchiveImage big = ArchiveBuilder().Stored("BIG.BIN", "x").With([&](HeaderFields& f) {
    f.compressed_size = f.original_size = size;
  }).Build();
  // Cutting at the start of the data leaves MY.EXE ending right behind the member's header, so
  // that the hole added next stands exactly where the data belong.
  Damaged(exe, small, [&](ArchiveImage& d) { d = big; d.Truncate(big.members[0].data); });
  int fd = open(exe.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  ASSERT_EQ(ftruncate(fd, st.st_size + off_t(size)), 0);
  // A header mark followed by length zero ends the archive. It goes behind the hole, so the file
  // is a complete archive for a module that looks at its end first.
  const uint8_t end[4] = {0x60, 0xEA, 0, 0};
  ASSERT_EQ(pwrite(fd, end, 4, st.st_size + off_t(size)), 4);
  close(fd);
  // Taken after the last change to MY.EXE and before the run, so any name that differs later comes
  // from the module.
  std::vector<std::string> before = dir.List();
  // The signal waits until more than 8 MiB, 8,388,608 bytes, have been written: the output has
  // then surely been begun, while most of the 1.5 GB is still to come.
  int status = testing::SignalWhenReady(
      exe, GetParam().extract_args, dir.path(), {},
      [](pid_t pid) { return testing::BytesWritten(pid) > (8u << 20); }, SIGKILL);
  ASSERT_NE(status, -1) << "the module ended before it was seen writing";
  // An ordinary exit would mean the module had time to tidy up, and the comparison below would
  // prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(dir.List(), before);
}

// banner + 6 skips "EXKEZ ", so the tests end in /Nib, /Mote and so on.
INSTANTIATE_TEST_SUITE_P(Modules, EveryModule, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.banner + 6); });

// Mote to Midge: the command line.
class CommandLineModule : public EveryModule {};

TEST_P(CommandLineModule, ExtractsIntoANamedFolderWithAndWithoutPaths) {
  std::vector<Member> members = SampleMembers();
  std::string exe = Make(SampleArchive(members).Build());
  ProgramRun r = Run(exe, {"-y", "OUT/"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ExpectExtracted(members, "OUT");
  // With -e the folders are dropped: DOCS\DEEP\RO.TXT becomes FLAT/RO.TXT. The destination is an
  // absolute path this time, and its closing slash tells it from a file pattern.
  r = Run(exe, {"-e", "-y", dir.Host("FLAT") + "/"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ExpectExtracted(members, "FLAT", false);
}

TEST_P(CommandLineModule, ListsAndTests) {
  std::vector<Member> members = SampleMembers();
  std::string exe = Make(SampleArchive(members).Build());
  ProgramRun r = Run(exe, {"-l"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(
      r.out.find("Filename       Original Compressed Ratio DateTime modified CRC-32   Attr BTPMG"),
      std::string::npos);
  EXPECT_NE(r.out.find("PACKED.BIN"), std::string::npos);
  // The unpacked size of DOCS\PACKED.BIN, right-aligned in its column.
  EXPECT_NE(r.out.find("    70000"), std::string::npos);
  EXPECT_NE(r.out.find("21-05-17 13:45:30"), std::string::npos);
  // RO.TXT has attributes 0x21: 0x20 is the archive bit, shown as A, and 0x01 is read-only, shown
  // as R.
  EXPECT_NE(r.out.find("A--R"), std::string::npos);
  EXPECT_NE(r.out.find("3 files"), std::string::npos);
  r = Run(exe, {"-v"});
  EXPECT_NE(r.out.find("DOCS\\DEEP\\RO.TXT\nonly the owner may change it\n             "),
            std::string::npos) << r.out;
  // I: no progress marks.
  r = Run(exe, {"-t", "-i"});
  EXPECT_EQ(r.out.find("\u00BB"), std::string::npos) << r.out;
  // Name and OK can stand side by side only when no progress marks come between them. The run
  // without -i below therefore looks for the name alone.
  EXPECT_NE(r.out.find("DOCS\\PACKED.BIN OK\n"), std::string::npos) << r.out;
  r = Run(exe, {"-t"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("DOCS\\PACKED.BIN"), std::string::npos);
  EXPECT_FALSE(dir.Exists("PLAIN.TXT")) << "the test wrote files";
  EXPECT_FALSE(dir.Exists("DOCS"));
}

TEST_P(CommandLineModule, SwitchesNUandFDecideByTheExistingFile) {
  std::vector<Member> members = SampleMembers();
  std::string exe = Make(SampleArchive(members).Build());
  // Sets access and modification time. It must follow each Write, which gives the file the present
  // time and would make it newer than the member from 2021.
  auto age = [&](const std::string& name, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, dir.Host(name).c_str(), times, 0);
  };
  // Three cases stand ready: PLAIN.TXT is a day older than its member, PACKED.BIN a day newer, and
  // RO.TXT is missing. Their contents tell afterwards which were replaced.
  dir.Write("PLAIN.TXT", "older");
  age("PLAIN.TXT", HostTime(kDate) - 86400);
  dir.Write("DOCS/PACKED.BIN", "newer");
  age("DOCS/PACKED.BIN", HostTime(kDate) + 86400);
  // N never replaces and makes only what is missing.
  ProgramRun r = Run(exe, {"-n", "-y"});
  EXPECT_EQ(dir.Read("PLAIN.TXT"), Text("older")) << r.out;
  EXPECT_EQ(dir.Read("DOCS/PACKED.BIN"), Text("newer"));
  EXPECT_EQ(dir.Read("DOCS/DEEP/RO.TXT"), members[2].data);
  // The run with -n has just made this file. It must be missing again to show that -f makes
  // nothing new.
  unlink(dir.Host("DOCS/DEEP/RO.TXT").c_str());
  // F replaces the older file only and makes nothing new.
  r = Run(exe, {"-f", "-y"});
  EXPECT_EQ(dir.Read("PLAIN.TXT"), members[0].data) << r.out;
  EXPECT_EQ(dir.Read("DOCS/PACKED.BIN"), Text("newer"));
  EXPECT_FALSE(dir.Exists("DOCS/DEEP/RO.TXT"));
  // C with F: the dates do not count, the newer file is replaced too.
  r = Run(exe, {"-f", "-c", "-y"});
  EXPECT_EQ(dir.Read("DOCS/PACKED.BIN"), members[1].data) << r.out;
  EXPECT_FALSE(dir.Exists("DOCS/DEEP/RO.TXT"));
  // The run with -c replaced this file, so the newer one is put back before -u is tried.
  dir.Write("DOCS/PACKED.BIN", "newer");
  age("DOCS/PACKED.BIN", HostTime(kDate) + 86400);
  // U replaces older files and makes new ones.
  dir.Write("PLAIN.TXT", "older");
  age("PLAIN.TXT", HostTime(kDate) - 86400);
  r = Run(exe, {"-u", "-y"});
  EXPECT_EQ(dir.Read("PLAIN.TXT"), members[0].data) << r.out;
  EXPECT_EQ(dir.Read("DOCS/PACKED.BIN"), Text("newer"));
  EXPECT_EQ(dir.Read("DOCS/DEEP/RO.TXT"), members[2].data);
}

TEST_P(CommandLineModule, OverwriteQuestionAnsweredFromStandardInput) {
  // A single member means a single question, so one answer settles each run. The runs that answer
  // N come first, because Y replaces the file they check.
  std::vector<Member> members = {SampleMembers()[0]};
  std::string exe = Make(SampleArchive(members).Build());
  dir.Write("PLAIN.TXT", "mine");
  ProgramRun r = Run(exe, {"-x"}, "n\n");
  EXPECT_NE(r.out.find("Overwrite [Y/N] N"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Read("PLAIN.TXT"), Text("mine"));
  // End of input answers N.
  r = Run(exe, {"-x"}, " ");
  EXPECT_EQ(dir.Read("PLAIN.TXT"), Text("mine"));
  r = Run(exe, {"-x"}, "y\n");
  EXPECT_EQ(dir.Read("PLAIN.TXT"), members[0].data) << r.out;
}

TEST_P(CommandLineModule, ExistingNamesAreFoundWithoutRegardToCase) {
  std::string exe = Make(ArchiveBuilder().Stored("DOCS\\README.TXT", "new").Build());
  // The host tells upper from lower case, so a module that opened the archive's name as it stands
  // would make a second DOCS beside docs. Folder and file name must both be matched to what is
  // there.
  dir.Write("docs/readme.txt", "old");
  ProgramRun r = Run(exe, {"-y"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("docs/readme.txt"), Text("new"));
  EXPECT_FALSE(dir.Exists("DOCS"));
  EXPECT_FALSE(dir.Exists("docs/README.TXT"));
}

TEST_P(CommandLineModule, PatternsAndGarbledMembers) {
  ArchiveBuilder b;
  b.Stored("A\\ONE.TXT", "1").Stored("B\\TWO.DOC", "2").Stored("SECRET.TXT", "hidden");
  // The password contains a slash, which can also begin a switch. -gword/x must be taken whole and
  // not split into -gword and /x.
  b.Garble("word/x", 3);
  std::string exe = Make(b.Build());
  // *.TXT has no folder and still finds A\ONE.TXT. It matches SECRET.TXT as well, but without the
  // password that member is only reported as garbled.
  ProgramRun r = Run(exe, {"-y", "*.TXT"});
  EXPECT_TRUE(dir.Exists("A/ONE.TXT"));
  EXPECT_FALSE(dir.Exists("B/TWO.DOC"));
  EXPECT_NE(r.out.find(" Garbled"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.Exists("SECRET.TXT"));
  // The password is right here, yet SECRET.TXT stays away because the pattern names folder B. A
  // password does not select members.
  r = Run(exe, {"-y", "-p", "B\\*.*", "-gword/x"});
  EXPECT_TRUE(dir.Exists("B/TWO.DOC")) << r.out;
  EXPECT_FALSE(dir.Exists("SECRET.TXT"));
  r = Run(exe, {"-y", "-gword/x", "SECRET.TXT"});
  EXPECT_EQ(dir.Read("SECRET.TXT"), Text("hidden")) << r.out;
}

TEST_P(CommandLineModule, SwitchThreeFromSpeckOn) {
  std::string exe = Make(SampleArchive(SampleMembers()).Build());
  ProgramRun r = Run(exe, {"-3", "-t"});
  // Nib is not in this suite, so not being Mote means Speck, Elfin or Midge.
  bool speck_or_later = std::string(GetParam().letter) != "t";
  // Comparing two truth values checks both directions: Mote must answer -3 with its usage, and the
  // others must not.
  EXPECT_EQ(r.out.find("Usage:") == std::string::npos, speck_or_later) << r.out;
  EXPECT_EQ(r.out.find("3  suppress 32-bit arithmetic on 80386") != std::string::npos, false);
  if (speck_or_later) {
    EXPECT_NE(r.out.find("DOCS\\PACKED.BIN"), std::string::npos) << r.out;
  }
  r = Run(exe, {"-?"});
  // The usage lists switch 3 only in the modules that accept it.
  EXPECT_EQ(r.out.find("3  suppress 32-bit arithmetic on 80386") != std::string::npos,
            speck_or_later);
}

TEST_P(CommandLineModule, UnknownSwitchShowsTheUsage) {
  std::string exe = Make(SampleArchive(SampleMembers()).Build());
  ProgramRun r = Run(exe, {"-?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: archive.exe [-command] [-switch(s)] [directory\\] [file(s)]"),
            std::string::npos);
  EXPECT_FALSE(dir.Exists("PLAIN.TXT")) << "nothing is extracted";
}

// Starting at index 1 leaves out Nib. The tests of EveryModule are not repeated here, since gtest
// ties each TEST_P to the fixture it names.
INSTANTIATE_TEST_SUITE_P(Modules, CommandLineModule,
                         ::testing::ValuesIn(std::begin(kModules) + 1, std::end(kModules)),
                         [](const auto& info) { return std::string(info.param.banner + 6); });

// Elfin and Midge follow a volume set.
class VolumeModule : public EveryModule {};

TEST_P(VolumeModule, FollowsTheVolumeSet) {
  std::vector<uint8_t> data = Pseudo(9000, 3);
  // 4,000 + 3,000 + 2,000 bytes make up the 9,000. The first part goes behind the module, and the
  // others must be called MY.K01 and MY.K02 to match the stem of MY.EXE.
  std::vector<ArchiveBuilder> set = testing::VolumeSet("BIG.DAT", data, {4000, 3000, 2000});
  dir.Write("MY.K01", set[1].Build().span());
  dir.Write("MY.K02", set[2].Build().span());
  std::string exe = Make(set[0].Build());
  // Two volumes follow the first, so there are two questions and two answers.
  ProgramRun r = Run(exe, {"-x"}, "y\ny\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("OK to extract next volume? [Y/N] Y"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Read("BIG.DAT"), data);
  r = Run(exe, {"-l"}, "y\ny\n");
  EXPECT_NE(r.out.find("OK to show next volume? "), std::string::npos) << r.out;
  // BIG.DAT is one file, but the list counts its part in each of the three volumes.
  EXPECT_NE(r.out.find("3 files"), std::string::npos) << r.out;
}

TEST_P(VolumeModule, AContinuedPartOfAnotherMemberIsNotAppended) {
  std::vector<uint8_t> data = Pseudo(9000, 3);
  std::vector<ArchiveBuilder> set = testing::VolumeSet("BIG.DAT", data, {4000, 5000});
  // Both sets have the same data and are split at the same place, so the second part differs from
  // the expected one in its member's name alone.
  std::vector<ArchiveBuilder> other = testing::VolumeSet("OTHER.DAT", data, {4000, 5000});
  dir.Write("MY.K01", other[1].Build().span());

  std::string exe = Make(set[0].Build());
  ProgramRun r = Run(exe, {"-y"});
  EXPECT_NE(r.out.find("OTHER.DAT Skipped"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.Exists("BIG.DAT"));
  EXPECT_FALSE(dir.Exists("OTHER.DAT"));
  ExpectNoLeftovers();
  // Now the next volume brings a new member and no continuation. NEW.TXT must be extracted as
  // usual, while BIG.DAT remains incomplete and gets no file.
  dir.Write("MY.K01", ArchiveBuilder().MainFlags(0x04).Stored("NEW.TXT", "new").Build().span());
  r = Run(exe, {"-y"});
  EXPECT_EQ(dir.Read("NEW.TXT"), Text("new")) << r.out;
  EXPECT_FALSE(dir.Exists("BIG.DAT"));
  ExpectNoLeftovers();
}

// A directory record between two parts of a member: the member begun in the last volume is
// settled (it stays incomplete) before the directory takes the output, so no half-made file
// is left behind and the directory is made.
TEST_P(VolumeModule, ADirectoryRecordBeforeTheContinuationKeepsNothingHalfMade) {
  std::vector<uint8_t> data = Pseudo(9000, 3);
  std::vector<ArchiveBuilder> set = testing::VolumeSet("BIG.DAT", data, {4000, 5000});
  ArchiveBuilder next;
  next.MainFlags(0x04).Stored("D", "").Type(3);
  // The continuation itself is right: it starts at 4,000 and holds the remaining 5,000 bytes. Only
  // the directory record before it ends the member early.
  next.Stored("BIG.DAT", std::span<const uint8_t>(data).subspan(4000)).StartPosition(4000);
  dir.Write("MY.K01", next.Build().span());
  std::string exe = Make(set[0].Build());
  ProgramRun r = Run(exe, {"-x", "-y"});
  EXPECT_FALSE(dir.Exists("BIG.DAT")) << r.out;
  EXPECT_TRUE(dir.Exists("D")) << r.out;
  EXPECT_EQ(r.out.find("Write Error"), std::string::npos) << r.out;
  ExpectNoLeftovers();
}

TEST_P(VolumeModule, NoToTheNextVolumeLeavesNoPartialFile) {
  std::vector<uint8_t> data = Pseudo(9000, 3);
  std::vector<ArchiveBuilder> set = testing::VolumeSet("BIG.DAT", data, {4000, 5000});
  dir.Write("MY.K01", set[1].Build().span());
  std::string exe = Make(set[0].Build());
  // Stopped before the set's end, the extraction is not complete: the exit code says so.
  ProgramRun r = Run(exe, {"-x"}, "n\n");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_FALSE(dir.Exists("BIG.DAT"));
  unlink(dir.Host("MY.K01").c_str());
  // Here -y agrees to go on, but the volume is gone. The run ends by another way than the N above
  // and must clear away the begun file just the same.
  r = Run(exe, {"-y"});
  EXPECT_NE(r.err.find("Volume not found"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(dir.Exists("BIG.DAT"));
  ExpectNoLeftovers();
}

TEST_P(VolumeModule, AVolumeSetWhoseNamesComeRoundEndsWithAnError) {
  std::string exe;
  // The first function runs once for each of the two sets and makes MY.EXE anew; the second then
  // runs it with three commands. They share exe by reference, so it is declared outside both. -y
  // answers the question at each volume, so only the module's own check can end the run.
  ExpectCircularSetsEnd(
      dir, "MY", [&](const ArchiveImage& first) { exe = Make(first); },
      [&](const char* command) { return Run(exe, {command, "-y", "OUT/"}); });
  ExpectNoLeftovers();
}

// Starting at index 3 leaves Elfin and Midge.
INSTANTIATE_TEST_SUITE_P(Modules, VolumeModule,
                         ::testing::ValuesIn(std::begin(kModules) + 3, std::end(kModules)),
                         [](const auto& info) { return std::string(info.param.banner + 6); });

}  // namespace
}  // namespace kez::sfx_e2e
