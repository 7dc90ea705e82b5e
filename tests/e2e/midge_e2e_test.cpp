// Midge started without arguments: the installation program it carries runs and is served
// over the channel named in its argument; MIDGESFX makes the routine file it carries.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "codec/crc32.h"
#include "sfx_module_values.h"
#include "tests/e2e/sfx_e2e_support.h"

namespace kez::sfx_e2e {
namespace {

// Takes a full host path, so it also reads the built programs, which lie outside the scratch
// directory. A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The result lines of the installation program, by key, in order.
std::vector<std::pair<std::string, std::string>> Results(const std::string& out) {
  // Pairs in a vector and not a map, since keys such as "decode" come several times and their
  // order is part of what the tests check.
  std::vector<std::pair<std::string, std::string>> r;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    // The "=" must come before the first blank, so prose with an "=" further on is passed over.
    // "member=2 name=BIG.DAT" still counts, with key "member" and value "2 name=BIG.DAT"; a line
    // without blanks passes because npos is greater than any position.
    if (eq != std::string::npos && line.find(' ') > eq)
      r.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return r;
}

// Gives the first value under the key; repeats further down are not seen, so a test asking for
// "decode" checks the first decode of the run. "(none)" tells a key that was never printed from
// one with an empty value.
std::string Value(const std::vector<std::pair<std::string, std::string>>& r,
                  const std::string& key) {
  for (const auto& [k, v] : r)
    if (k == key) return v;
  return "(none)";
}

// Builds a self-extracting MY.EXE that carries an installation program and runs it with a TEMP
// inside the scratch directory, so whatever stays behind shows up in dir.List() under "TEMPDIR/".
// MakeMidge has to come before RunMidge, which starts the MY.EXE it made.
class MidgeTest : public SfxTest {
 protected:
  void SetUp() override {
    temp = dir.Host("TEMPDIR");
    mkdir(temp.c_str(), 0700);
  }
  // Makes SETUP.SFX of a program and MY.EXE of the archive with it.
  void MakeMidge(const ArchiveImage& a, const std::vector<uint8_t>& program) {
    dir.Write("SETUP.EXE", program);
    chmod(dir.Host("SETUP.EXE").c_str(), 0755);
    ProgramRun c = Run(testing::BuiltProgram("MIDGESFX.EXE"), {"SETUP"});
    // A failed ASSERT leaves only this helper; the calling test goes on and fails in its own
    // checks.
    ASSERT_EQ(c.exit_code, 0) << c.out;
    MakeSfx("sSETUP.SFX", a);
  }
  // The argument list stays empty because that is what makes MY.EXE run its installation. The case
  // for the test installer therefore travels in the environment, as MIDGE_CASE.
  ProgramRun RunMidge(const std::string& which = "") {
    return Run(dir.Host("MY.EXE"), {}, "", {"TEMP=" + temp, "MIDGE_CASE=" + which});
  }
  std::vector<uint8_t> Installer() { return ReadHost(testing::BuiltProgram("MIDGETST.EXE")); }

  std::string temp;
};

TEST_F(MidgeTest, EveryServiceFunctionAnswers) {
  std::vector<Member> members = SampleMembers();
  // A fourth member gives the installer one more to decode after the skipped third, and makes that
  // decode the last call of the archive.
  members.push_back({"LAST.TXT", Text("the fourth"), 0x20});
  ArchiveImage a = SampleArchive(members).Build();
  MakeMidge(a, Installer());
  ProgramRun r = RunMidge();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("EXKEZ Midge", 0), 0u);
  auto results = Results(r.out);
  EXPECT_EQ(Value(results, "start"), "0") << r.out;
  // Member 1 decoded into the program's own file, 2 tested, 3 skipped, 4 decoded.
  EXPECT_NE(r.out.find("member=1 name=PLAIN.TXT full=PLAIN.TXT original=17 compressed=17"),
            std::string::npos)
      << r.out;
  char line[200];
  // The expected packed size comes from the image itself: from the start of this member's data to
  // the header of the next. Indexes count from 0 here, while the installer's member numbers count
  // from 1.
  snprintf(line, sizeof line,
           "member=2 name=PACKED.BIN full=DOCS\\PACKED.BIN original=70000 compressed=%u crc=%08X "
           "attr=32 time=%08X",
           unsigned(a.members[2].header - a.members[1].data),
           Crc32(members[1].data.data(), members[1].data.size()), kDate);
  EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.out.find("member=3 name=RO.TXT full=DOCS\\DEEP\\RO.TXT original=3000"),
            std::string::npos);
  // 33 is 0x21: the archive bit 0x20 with the read-only bit 0x01.
  EXPECT_NE(r.out.find("attr=33"), std::string::npos);
  EXPECT_NE(r.out.find("member=4 name=LAST.TXT"), std::string::npos);
  // Key and value are joined, so a decode that returned -1 becomes "decode-1". The member and
  // callback lines between them are dropped, which leaves the bare order of the calls.
  std::vector<std::string> statuses;
  for (const auto& [k, v] : results)
    if (k == "decode" || k == "test" || k == "skip") statuses.push_back(k + v);
  // The final -1 says that no member follows, not that the decode failed: LAST.TXT is checked
  // below to be whole.
  EXPECT_EQ(statuses, (std::vector<std::string>{"decode0", "test0", "skip0", "decode-1"}));
  EXPECT_EQ(dir.Read("installed_PLAIN.TXT"), members[0].data);
  EXPECT_EQ(dir.Read("installed_LAST.TXT"), members[3].data);
  // Callbacks: one per window of the decoded and tested members.
  EXPECT_GE(std::stoi(Value(results, "callbacks")), 4);
  // The temporary program is gone, and nothing was extracted by Midge itself.
  EXPECT_FALSE(dir.Exists("TEMPDIR/~EXKEZ~X.EXE"));
  EXPECT_FALSE(dir.Exists("PLAIN.TXT"));
}

TEST_F(MidgeTest, StatusesForDamageMismatchFailedWriteAndStop) {
  std::vector<Member> members = SampleMembers();
  ArchiveImage a = SampleArchive(members).Build();
  MakeMidge(a, Installer());
  // Kept because the damage is done to MY.EXE in place. Without putting it back, the flipped data
  // byte of the first member would still be there when the second kind of damage is tried.
  std::vector<uint8_t> good = dir.Read("MY.EXE");
  ProgramRun r = RunMidge("badwrite");
  EXPECT_EQ(Value(Results(r.out), "decode"), "-4") << r.out;
  r = RunMidge("stop");
  EXPECT_EQ(Value(Results(r.out), "decode"), "-5") << r.out;
  Damaged(dir.Host("MY.EXE"), a, [](ArchiveImage& d) {
    d.Set8(d.members[0].data + 2, d.bytes[d.members[0].data + 2] ^ 1);
  });
  // PLAIN.TXT is as long packed as unpacked, 17 bytes, so a flipped bit gives a wrong byte and no
  // decoding error; the checksum has to find it, which is -3.
  r = RunMidge();
  EXPECT_EQ(Value(Results(r.out), "decode"), "-3") << r.out;
  dir.Write("MY.EXE", good);
  Damaged(dir.Host("MY.EXE"), a, [](ArchiveImage& d) {
    d.Set8(d.members[1].basic + 20, d.bytes[d.members[1].basic + 20] ^ 1);
  });
  // The damage is in the second member, yet the first decode reports it: its status also covers
  // the step to the next member.
  r = RunMidge();
  EXPECT_EQ(Value(Results(r.out), "decode"), "-2") << r.out;
}

TEST_F(MidgeTest, TheServiceFollowsTheVolumeSetAndStopsWhenAVolumeIsMissing) {
  std::vector<uint8_t> data = Pseudo(9000, 4);
  std::vector<ArchiveBuilder> set = testing::VolumeSet("BIG.DAT", data, {4000, 5000});
  // The second volume lies beside MY.EXE and bears its name, with the extension K01. The first one
  // is inside MY.EXE.
  dir.Write("MY.K01", set[1].Build().span());
  MakeMidge(set[0].Build(), Installer());
  ProgramRun r = RunMidge();
  auto results = Results(r.out);
  // The callback hears of the change of volume before the next part becomes current.
  EXPECT_NE(r.out.find("callback=1\ndecode=0\nmember=2 name=BIG.DAT"), std::string::npos) << r.out;
  // The part in the first volume ends with 0 because another part follows. That one is only
  // tested, and returns -1 as the last.
  EXPECT_EQ(Value(results, "decode"), "0");
  EXPECT_EQ(Value(results, "test"), "-1");
  // Only the first part was decoded to a file, so it holds 4000 of the 9000 bytes.
  EXPECT_EQ(dir.Read("installed_BIG.DAT"), std::vector<uint8_t>(data.begin(), data.begin() + 4000));
  unlink(dir.Host("MY.K01").c_str());
  r = RunMidge();
  // A volume that cannot be found gives the same status as a callback that asks to stop.
  EXPECT_EQ(Value(Results(r.out), "decode"), "-5") << r.out;
}

TEST_F(MidgeTest, ADamagedRoutineIsReportedAndNothingRuns) {
  ArchiveImage a = SampleArchive(SampleMembers()).Build();
  MakeMidge(a, Installer());
  std::vector<uint8_t> exe = dir.Read("MY.EXE");
  // Only the stored CRC changes, by one bit; the routine's own bytes stay good, so it is the
  // comparison that has to refuse it.
  exe[sfx::kSfxModuleTable[4].install_facts_offset + 4] ^= 1;  // the routine's CRC
  dir.Write("MY.EXE", exe);
  ProgramRun r = RunMidge();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("This archive doesn't contain an installation routine.\n"
                       "Run archive with a command line switch (/? for help)."),
            std::string::npos) << r.err;
  // The installer prints "start=" in a normal run, so its absence shows that it was not run.
  EXPECT_EQ(r.out.find("start="), std::string::npos);
  EXPECT_FALSE(dir.Exists("TEMPDIR/~EXKEZ~X.EXE"));
}

TEST_F(MidgeTest, AProgramThatCannotStartEndsWithExitCodeOne) {
  // The converter does not look at what kind of file it packs, so plain text gets as far as the
  // attempt to start it. The unpacked copy must go even when that attempt fails.
  MakeMidge(SampleArchive(SampleMembers()).Build(), Text("this is no program at all\n"));
  ProgramRun r = RunMidge();
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("Cannot run the installation program."), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("TEMPDIR/~EXKEZ~X.EXE"));
}

TEST_F(MidgeTest, TheArchiveEndsWithTheInstallationsExitCode) {
  // A script will do here, since Midge passes on the exit code even of a program that never uses
  // the service.
  MakeMidge(SampleArchive(SampleMembers()).Build(), Text("#!/bin/sh\nexit 3\n"));
  ProgramRun r = RunMidge();
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
}

TEST_F(MidgeTest, APlantedTemporaryFileIsNeverUsedNorInTheWay) {
  MakeMidge(SampleArchive(SampleMembers()).Build(), Installer());
  dir.Write("TEMPDIR/~EXKEZ~X.EXE", "planted");
  // The link points to a file that does not exist. Opening it for writing would create
  // PLANTED.TXT, which is how a write through the link would be noticed.
  ASSERT_EQ(symlink(dir.Host("PLANTED.TXT").c_str(), dir.Host("TEMPDIR/~EXKEZ~X.TMP").c_str()), 0);
  // The second run shows that the first left nothing that hinders a new start.
  for (int run = 0; run < 2; ++run) {
    ProgramRun r = RunMidge();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(Value(Results(r.out), "start"), "(none)") << r.out;
  }
  EXPECT_EQ(dir.Read("TEMPDIR/~EXKEZ~X.EXE"), Text("planted"));
  EXPECT_FALSE(dir.Exists("PLANTED.TXT"));
  std::vector<std::string> temp_files;
  for (const std::string& name : dir.List())
    if (name.rfind("TEMPDIR/", 0) == 0) temp_files.push_back(name);
  EXPECT_EQ(temp_files, (std::vector<std::string>{"TEMPDIR/~EXKEZ~X.EXE", "TEMPDIR/~EXKEZ~X.TMP"}));
  // A TEMP that cannot hold it: the message, and nothing runs.
  ProgramRun r = Run(dir.Host("MY.EXE"), {}, "", {"TEMP=" + dir.Host("MISSING")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(
      r.err.find("Cannot create/write temporary file. Either specify a TEMP envir. variable,\n"
                 "or run archive with a command line switch (/? for help)."),
      std::string::npos)
      << r.err;
  EXPECT_EQ(Value(Results(r.out), "start"), "(none)");
}

TEST_F(MidgeTest, ASignalWhileTheInstallationRunsLeavesNoProgramBehind) {
  // The installation says it has started, then waits.
  MakeMidge(SampleArchive(SampleMembers()).Build(),
            Text("#!/bin/sh\necho started > \"$MARK\"\nexec sleep 30\n"));
  const std::string mark = dir.Host("STARTED");
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    // The mark of the round before would satisfy the wait at once, and the signal would come
    // before the installation runs.
    unlink(mark.c_str());
    // Ctrl-C reaches the whole job; the other signals come to Midge alone.
    int status = testing::SignalWhenReady(
        dir.Host("MY.EXE"), {}, dir.path(), {"TEMP=" + temp, "MARK=" + mark},
        [&](pid_t) { return dir.Exists("STARTED"); }, number, number == SIGINT);
    ASSERT_NE(status, -1) << "the installation was not seen running";
    // Midge must die of the signal itself; an exit code such as 128 + number would not pass.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    std::vector<std::string> left;
    for (const std::string& name : dir.List())
      if (name.rfind("TEMPDIR/", 0) == 0) left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

class MidgeSfxTest : public SfxTest {
 protected:
  ProgramRun Convert(const std::vector<std::string>& args, const std::string& program = "",
                     const std::vector<std::string>& env = {}) {
    return Run(program.empty() ? testing::BuiltProgram("MIDGESFX.EXE") : program, args, "", env);
  }
};

TEST_F(MidgeSfxTest, TheThreeFormsOfTheNameMakeOneValidRoutineFile) {
  std::vector<uint8_t> program = Pseudo(20000, 5);
  dir.Write("SETUP.EXE", program);
  // The user's own SETUP.KEZ is no concern of the converter: its archive is its own.
  dir.Write("SETUP.KEZ", "the user's archive");
  mkdir(dir.Host("TMP").c_str(), 0700);
  // "SETUP.X.Y" has to give SETUP.EXE and SETUP.SFX, so the name is cut at its first dot; a cut at
  // the last one would look for SETUP.X.
  for (const char* arg : {"SETUP", "SETUP.EXE", "SETUP.X.Y"}) {
    ProgramRun r = Convert({arg}, "", {"TMPDIR=" + dir.Host("TMP")});
    ASSERT_EQ(r.exit_code, 0) << arg << r.out << r.err;
    EXPECT_EQ(r.out.rfind("MidgeSFX", 0), 0u);
    EXPECT_NE(r.out.find("Installation routine convertor\n"), std::string::npos);
    EXPECT_EQ(dir.Read("SETUP.KEZ"), Text("the user's archive"));
    for (const std::string& name : dir.List())  // its work directory went with it
      EXPECT_NE(name.rfind("TMP/", 0), 0u) << name;
    std::vector<uint8_t> f = dir.Read("SETUP.SFX");
    // The smallest file is 28 bytes: 14 of header, a block of d + 10, and a CRC of 4, with d = 0.
    // With d = 100 the block fills bytes 14 to 123, the CRC starts at 124 and the file has 128
    // bytes.
    ASSERT_GE(f.size(), 28u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "MSFX");
    uint32_t d = f[6] | f[7] << 8;
    EXPECT_EQ(f.size(), 28 + d);
    EXPECT_EQ(uint32_t(f[4] | f[5] << 8), program.size());
    // The top byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    EXPECT_EQ(uint32_t(f[8] | f[9] << 8 | f[10] << 16 | uint32_t(f[11]) << 24),
              Crc32(program.data(), program.size()));
    EXPECT_EQ(uint32_t(f[12] | f[13] << 8), d + 10);
    uint32_t crc = f[24 + d] | f[25 + d] << 8 | f[26 + d] << 16 | uint32_t(f[27 + d]) << 24;
    EXPECT_EQ(crc, Crc32(&f[14], d + 10));
    // Removed so that the next form of the name has to make the file anew.
    unlink(dir.Host("SETUP.SFX").c_str());
  }
}

TEST_F(MidgeSfxTest, ANameBeginningWithADashIsANameForTheArchiver) {
  std::vector<uint8_t> program = Pseudo(3000, 4);
  dir.Write("-SETUP.EXE", program);
  // The dash form works bare, behind "--" and behind "./", and each makes the same -SETUP.SFX.
  const std::vector<std::vector<std::string>> forms = {{"-SETUP"}, {"-SETUP.EXE"}, {"--", "-SETUP"},
                                                       {"./-SETUP"}};
  for (const auto& args : forms) {
    SCOPED_TRACE(args.back());
    ProgramRun r = Convert(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<uint8_t> f = dir.Read("-SETUP.SFX");
    ASSERT_GE(f.size(), 28u);
    EXPECT_EQ(uint32_t(f[4] | f[5] << 8), program.size());
    EXPECT_EQ(uint32_t(f[8] | f[9] << 8 | f[10] << 16 | uint32_t(f[11]) << 24),
              Crc32(program.data(), program.size()));
    unlink(dir.Host("-SETUP.SFX").c_str());
  }
}

TEST_F(MidgeSfxTest, ASignalEndsTheArchiverAndTakesTheWorkDirectoryWithIt) {
  dir.Write("SETUP.EXE", Pseudo(3000, 3));
  // An archiver that is slow, with its half-made file in the work directory; ended by
  // SIGTERM, it removes that file as KEZ.EXE does.
  std::string stalled = dir.Write("FAKE/KEZ.EXE",
                                  "#!/bin/sh\n"
                                  "part=\"${3%/*}/PART\"\n"
                                  "trap 'kill $nap 2>/dev/null; rm -f \"$part\"; exit 1' TERM\n"
                                  "sleep 30 & nap=$!\n"
                                  ": > \"$part\"\n"
                                  "wait $nap\n");
  // The script takes the folder of its third argument as the work directory. It sets its trap
  // before it creates PART, so once PART is seen the script is ready for SIGTERM. The sleep runs
  // in the background because a shell runs a trap during wait, but not until a foreground command
  // has ended.
  chmod(stalled.c_str(), 0755);
  mkdir(dir.Host("TMP").c_str(), 0700);
  auto work_made = [&](pid_t) {
    for (const std::string& name : dir.List())
      if (name.rfind("TMP/midgesfx.", 0) == 0 && name.find("/PART") != std::string::npos)
        return true;
    return false;
  };
  // The program inherits this PATH (an added one would stand behind the inherited one).
  const char* inherited = getenv("PATH");
  // A copy, because the pointer from getenv may no longer be valid after setenv.
  const std::string kept = inherited ? inherited : "";
  // FAKE stands first so that its KEZ.EXE is the one found; the system folders are there for the
  // script's sleep and rm.
  setenv("PATH", (dir.Host("FAKE") + ":/usr/bin:/bin").c_str(), 1);
  int status =
      testing::SignalWhenReady(testing::BuiltProgram("MIDGESFX.EXE"), {"SETUP"}, dir.path(),
                               {"TMPDIR=" + dir.Host("TMP")}, work_made, SIGTERM);
  // Put back before the first ASSERT that could leave the test, so that later tests in this
  // process find the PATH they expect.
  setenv("PATH", kept.c_str(), 1);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  for (const std::string& name : dir.List()) EXPECT_NE(name.rfind("TMP/", 0), 0u) << name;
  EXPECT_FALSE(dir.Exists("SETUP.SFX"));
}

TEST_F(MidgeSfxTest, ADotInAFolderNameIsNoExtension) {
  // Only a dot after the last slash may start an extension; a cut at the first dot of the whole
  // path would leave "v1".
  dir.Write("v1.2/SETUP.EXE", Pseudo(5000, 2));
  ProgramRun r = Convert({"v1.2/SETUP"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(dir.Exists("v1.2/SETUP.SFX"));
}

TEST_F(MidgeSfxTest, UsageAndFailuresLeaveNoRoutineFile) {
  ProgramRun r = Convert({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Usage: MIDGESFX install.exe\n"), std::string::npos);
  // Too large for the 16-bit fields.
  std::vector<uint8_t> big(70000);
  // 70000 is above 65535, the most a 16-bit field holds. The multiplied index scatters the bytes,
  // 0 for i = 0 and 187 for i = 1, so that they pack badly as well.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t((i * 2654435761u) >> 13);
  dir.Write("BIG.EXE", big);
  r = Convert({"BIG"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("BIG.SFX"));
  EXPECT_FALSE(dir.Exists("BIG.KEZ"));
  // No archiver along PATH nor beside the program.
  std::string alone =
      dir.Write("ALONE/MIDGESFX.EXE", ReadHost(testing::BuiltProgram("MIDGESFX.EXE")));
  // The copy sits in a folder of its own, so no KEZ.EXE lies beside it.
  chmod(alone.c_str(), 0755);
  dir.Write("SETUP.EXE", Pseudo(100, 1));
  r = Run(alone, {"SETUP"}, "", {"PATH=/nonexistent"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("KEZ.EXE not found"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("SETUP.SFX"));
  r = Convert({"MISSING"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(dir.Exists("MISSING.SFX"));
  // An output that cannot be written: a directory stands in its place.
  mkdir(dir.Host("SETUP.SFX").c_str(), 0755);
  r = Convert({"SETUP"});
  // A failed write has its own exit code, 4, apart from the 1 for wrong usage.
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_NE(r.err.find("Error: cannot write SETUP.SFX"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("SETUP.KEZ"));
  for (const std::string& name : dir.List())
    EXPECT_EQ(name.find("SETUP.SFX.~"), std::string::npos) << name;
}

}  // namespace
}  // namespace kez::sfx_e2e
