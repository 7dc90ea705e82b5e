// KEZ.EXE against hostile archives and destinations: planted links, names and comments that
// would drive the terminal, damaged tables and volume sets put together wrongly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "outside/tests/kez_fixture.h"

namespace kez::testing {
namespace {

// lstat reads the link itself where stat would follow it, so a dangling or looping link still
// answers true; a missing name answers false.
bool IsLink(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True for anything that has the name, a dangling link included, which stat would report as
// missing.
bool Stands(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

// Newline is the one control character allowed; CR, ESC and tab all count. Bytes from 0x80 up
// pass, since the UTF-8 output is built from them. The cast matters: where char is signed those
// bytes are negative and would compare below 0x20.
bool HasTerminalControls(const std::string& text) {
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n') || b == 0x7F) return true;
  }
  return false;
}

// Each case plants one link in DEST, extracts a one-member archive over it and then looks on both
// sides: nothing in OUTSIDE may change or appear, and the link is either left alone with an error
// or replaced by the file.
TEST_F(KezArchiverTest, ExtractionNeverFollowsALinkPlantedInTheDestination) {
  struct Case {
    const char* what;
    const char* link;    // in DEST
    const char* target;  // relative to DEST
    const char* member;
    bool overwrite;
    const char* message;  // empty: extracted (the link replaced by the file)
    const char* outside;  // below OUTSIDE: must not come to exist
  };
  // Two checks share the work. In the case variant, writing through the link would land on
  // OUTSIDE/target, so the "precious" check catches it; in the dangling cases the write would
  // create a new name, NEWDIR or GHOST, which the outside field catches. LOOP points at itself, so
  // following it can never resolve. Link and member differ in letter case in several rows, because
  // the program has to match names without regard to case.
  const Case cases[] = {
      {"directory component", "UPLINK", "../OUTSIDE", "UPLINK\\EVIL", true,
       "UPLINK\\EVIL: not extracted: a symbolic link stands in its path", "EVIL"},
      {"case variant", "UpLink", "../OUTSIDE", "uplink\\target", true,
       "uplink\\target: not extracted: a symbolic link stands in its path", "EVIL"},
      {"dangling directory", "GONE", "../OUTSIDE/NEWDIR", "GONE\\EVIL", true,
       "not extracted: a symbolic link stands in its path", "NEWDIR"},
      {"looping directory", "LOOP", "LOOP", "LOOP\\EVIL", true,
       "not extracted: a symbolic link stands in its path", "EVIL"},
      {"the target, without /y", "target", "../OUTSIDE/target", "TARGET", false,
       "TARGET: exists (use /y to replace it)", "EVIL"},
      {"the target, with /y", "target", "../OUTSIDE/target", "TARGET", true, "", "EVIL"},
      {"dangling target", "GHOST", "../OUTSIDE/GHOST", "ghost", true, "", "GHOST"},
      {"looping target", "LOOP", "LOOP", "LOOP", true, "", "EVIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case keeps one case's link from reaching the next. The fixture's
    // Kez() is bound to its own dir, hence the direct RunProgram call with C: mapped here.
    ScratchDir run;
    auto in = [&](const std::string& name) { return run.Host(name); };
    run.Write("OUTSIDE/target", "precious");
    ASSERT_EQ(mkdir(in("DEST").c_str(), 0777), 0);
    // symlink does not check its target, which is how the dangling and looping links can be made.
    ASSERT_EQ(symlink(c.target, in(std::string("DEST/") + c.link).c_str()), 0);
    run.Write("A.KEZ", ArchiveBuilder().Stored(c.member, "evil payload").Build().span());
    std::vector<std::string> args = {"x", "A.KEZ", "DEST/"};
    // The switch goes between command and archive: x /y A.KEZ DEST/.
    if (c.overwrite) args.insert(args.begin() + 1, "/y");
    ProgramRun x = RunProgram(BuiltProgram("KEZ.EXE"), args, run.path(), {},
                              {"KEZ_DRIVES=C=" + run.path()});
    auto victim = run.Read("OUTSIDE/target");
    EXPECT_EQ(std::string(victim.begin(), victim.end()), "precious");
    EXPECT_FALSE(Stands(in(std::string("OUTSIDE/") + c.outside)));
    std::string link = in(std::string("DEST/") + c.link);
    if (*c.message) {
      EXPECT_EQ(x.exit_code, 2);
      EXPECT_NE(x.err.find(c.message), std::string::npos) << x.err;
      EXPECT_TRUE(IsLink(link));
    } else {
      EXPECT_EQ(x.exit_code, 0) << x.err;
      EXPECT_FALSE(IsLink(link));
      // Read under the link's spelling, not the member's: member "ghost" must arrive as GHOST, so
      // the name already in the directory is kept.
      auto got = run.Read(std::string("DEST/") + c.link);
      EXPECT_EQ(std::string(got.begin(), got.end()), "evil payload");
    }
  }
}

TEST_F(KezArchiverTest, NamesAndCommentsNeverDriveTheTerminal) {
  // On a real terminal ESC [1K erases the line up to the cursor and CR returns to its start,
  // leaving only README.TXT to be seen.
  const std::string spoof = "\"payload.exe\"\x1b[1K\r  README.TXT";
  ArchiveImage image = ArchiveBuilder()
                           .MainComment("\x1b]0;owned\x07\x1b[2J")
                           .Stored(spoof, "MZ")
                           .Stored("na\x8bve.txt", "accents")
                           .Stored("bell\x07.txt", "ding")
                           .Build();
  dir.Write("H.KEZ", image.span());
  ProgramRun l = Kez({"l", "H.KEZ"});
  EXPECT_EQ(l.exit_code, 0);
  EXPECT_FALSE(HasTerminalControls(l.out + l.err)) << l.out;
  // Control bytes are shown as their code page 437 glyphs: 0x1B as ←, 0x0D as ♪, 0x07 as •. Byte
  // 0x8B likewise becomes ï.
  EXPECT_NE(l.out.find("\"payload.exe\"←[1K♪  README.TXT"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("←]0;owned•←[2J"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("naïve.txt"), std::string::npos) << l.out;
  ProgramRun x = Kez({"x", "H.KEZ", "OUT/"});
  EXPECT_EQ(x.exit_code, 2);
  EXPECT_FALSE(HasTerminalControls(x.out + x.err)) << x.err;
  // The host never gets a name with a control character; the member is named and refused.
  EXPECT_NE(x.err.find("\"payload.exe\"←[1K♪  README.TXT: not extracted: a name that this "
                       "system cannot hold"),
            std::string::npos)
      << x.err;
  EXPECT_NE(x.err.find("bell•.txt: not extracted"), std::string::npos) << x.err;
  // The complete listing shows that the two refused members left nothing behind, while the
  // accented name reached the host as UTF-8.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"H.KEZ", "OUT", "OUT/naïve.txt"}));
  // Testing writes no files, so names the host cannot hold are no error here.
  ProgramRun t = Kez({"t", "H.KEZ"});
  EXPECT_EQ(t.exit_code, 0) << t.err;
  EXPECT_FALSE(HasTerminalControls(t.out + t.err)) << t.out;
}

// The two broken members stand between good ones, so LAST.TXT only comes through if the run
// carries on past both.
TEST_F(KezArchiverTest, ABadTableFailsItsMemberAndTheRunGoesOn) {
  Bytes garbage(600, 0xFF);
  Bytes original = Prose(4000, 3);
  ArchiveImage image = ArchiveBuilder()
                           .Stored("FIRST.TXT", "first")
                           .Encoded("BROKEN.TXT", 1, garbage, original)
                           .Encoded("BROKEN4.TXT", 4, garbage, original)
                           .Stored("LAST.TXT", "last")
                           .Build();
  dir.Write("B.KEZ", image.span());
  for (const char* command : {"t", "x"}) {
    SCOPED_TRACE(command);
    ProgramRun r = command[0] == 't' ? Kez({"t", "B.KEZ"}) : Kez({"x", "B.KEZ", "OUT/"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("BROKEN.TXT: bad melting table: the member is damaged"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("LAST.TXT  OK"), std::string::npos) << r.out;
    // FIRST.TXT and LAST.TXT make the two. This count is also what shows that BROKEN4.TXT failed,
    // as its message is not looked for by name.
    EXPECT_NE(r.out.find("2 member(s) OK, "), std::string::npos) << r.out;
  }
  EXPECT_TRUE(dir.Exists("OUT/LAST.TXT"));
  EXPECT_FALSE(dir.Exists("OUT/BROKEN.TXT"));
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(KezArchiverTest, AWrongPasswordFailsEachGarbledMemberAndTheRestGoesOn) {
  dir.Write("ONE.TXT", Prose(30000, 1));
  dir.Write("TWO.TXT", Prose(30000, 2));
  dir.Write("PLAIN.TXT", "plain");
  ASSERT_EQ(Kez({"a", "/gRight", "/m1", "W.KEZ", "ONE.TXT", "TWO.TXT"}).exit_code, 0);
  // Added in a second run without /g, so the archive holds two garbled members and a plain one.
  ASSERT_EQ(Kez({"a", "W.KEZ", "PLAIN.TXT"}).exit_code, 0);
  for (const char* command : {"t", "x"}) {
    SCOPED_TRACE(command);
    ProgramRun r = command[0] == 't' ? Kez({"t", "/gWrong", "W.KEZ"})
                                     : Kez({"x", "/gWrong", "W.KEZ", "OUT/"});
    EXPECT_EQ(r.exit_code, 2);
    for (const char* name : {"ONE.TXT: ", "TWO.TXT: "}) {
      EXPECT_NE(r.err.find(std::string(name)), std::string::npos) << r.err;
    }
    // One line for each garbled member and none for PLAIN.TXT.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("wrong password"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 member(s) OK, 2 with errors"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Text("OUT/PLAIN.TXT"), "plain");
  EXPECT_FALSE(dir.Exists("OUT/ONE.TXT"));
}

TEST_F(KezArchiverTest, AStoredMemberOfTheWrongSizeIsDamaged) {
  ArchiveImage image =
      ArchiveBuilder()
          .Stored("SHORT.TXT", "twelve bytes")
          .With([](HeaderFields& f) { f.original_size = 5; })
          .Build();
  dir.Write("S.KEZ", image.span());
  ProgramRun t = Kez({"t", "S.KEZ"});
  EXPECT_EQ(t.exit_code, 2);
  EXPECT_NE(t.err.find("SHORT.TXT: stored with a size that differs"), std::string::npos) << t.err;
}

TEST_F(KezArchiverTest, AFailedExtractionRemovesOnlyWhatItCreated) {
  dir.Write("NOTKEZ.KEZ", "just text");
  // The input is no archive, so the destination must not be left behind either.
  EXPECT_EQ(Kez({"x", "NOTKEZ.KEZ", "NEW/"}).exit_code, 2);
  EXPECT_FALSE(dir.Exists("NEW"));
  // Every member fails: the directories made for them go, what was there stays.
  dir.Write("OLD/KEEP.TXT", "mine");
  ArchiveImage image = ArchiveBuilder()
                           .Stored("SUB\\DEEP\\BAD.TXT", "x")
                           .With([](HeaderFields& f) { f.file_crc ^= 1; })
                           .Build();
  dir.Write("BAD.KEZ", image.span());
  EXPECT_EQ(Kez({"x", "BAD.KEZ", "OLD/"}).exit_code, 2);
  EXPECT_EQ(Kez({"x", "BAD.KEZ", "FRESH/"}).exit_code, 2);
  // Neither FRESH nor a SUB below OLD remains, and KEEP.TXT is still there.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"BAD.KEZ", "NOTKEZ.KEZ", "OLD", "OLD/KEEP.TXT"}));
}

// A set of volumes of one member, V.KEZ, V.K01, ...; returns their names.
std::vector<std::string> MakeVolumes(const ScratchDir& dir) {
  // Noise does not pack, so 100000 bytes in volumes of 30000 need at least four.
  dir.Write("NOISE.BIN", Random(100000, 11));
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(RunProgram(BuiltProgram("KEZ.EXE"), {"a", "/v30000", "V.KEZ", "NOISE.BIN"},
                       dir.path(), {}, {"KEZ_DRIVES=C=" + dir.path()})
                .exit_code,
            0);
  std::vector<std::string> names = {"V.KEZ"};
  // The fixed "V.K0" prefix finds V.K01 to V.K09 only, enough for this set.
  for (int i = 1; dir.Exists("V.K0" + std::to_string(i)); ++i)
    names.push_back("V.K0" + std::to_string(i));
  return names;
}

TEST_F(KezArchiverTest, VolumesOutOfOrderOrRepeatedAreDamage) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&, const std::vector<std::string>&)> spoil;
    bool member_whole;  // the member itself came through before the damage
  };
  auto copy = [](const ScratchDir& d, const std::string& from, const std::string& to) {
    d.Write(to, d.Read(from));
  };
  const Case cases[] = {
      {"a copy of one volume under the next name",
       [&](const ScratchDir& d, const std::vector<std::string>& v) { copy(d, v[1], v[2]); },
       false},
      {"two volumes swapped",
       [&](const ScratchDir& d, const std::vector<std::string>& v) {
         // Kept in memory, since the next copy overwrites V.K01.
         Bytes first = d.Read(v[1]);
         copy(d, v[2], v[1]);
         d.Write(v[2], first);
       },
       false},
      {"the last volume repeated behind the set",
       [&](const ScratchDir& d, const std::vector<std::string>& v) {
         // The first volume has no number, so the set's size is the next free one: four volumes
         // end at V.K03 and the copy becomes V.K04.
         copy(d, v.back(), "V.K0" + std::to_string(v.size()));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir run;
    std::vector<std::string> volumes = MakeVolumes(run);
    // The spoilers index v[1] and v[2], and with four volumes neither is the last.
    ASSERT_GE(volumes.size(), 4u);
    c.spoil(run, volumes);
    for (const char* command : {"t", "x"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command, "V.KEZ"};
      if (command[0] == 'x') args.push_back("OUT/");
      ProgramRun r = RunProgram(BuiltProgram("KEZ.EXE"), args, run.path(), {},
                                {"KEZ_DRIVES=C=" + run.path()});
      EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
      EXPECT_NE(r.err.find("NOISE.BIN"), std::string::npos) << r.err;
    }
    // A repeated last volume comes after the member is complete, so the extracted file stays
    // although the run reports an error; in the other cases no partial file may remain.
    EXPECT_EQ(run.Exists("OUT/NOISE.BIN"), c.member_whole);
  }
}

}  // namespace
}  // namespace kez::testing
