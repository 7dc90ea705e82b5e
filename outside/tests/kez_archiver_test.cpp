// KEZ.EXE as a user runs it: real files in a scratch directory, the built program, its exit
// code, its messages and the archives and files it leaves behind.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "archive/format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include "outside/tests/kez_fixture.h"

namespace kez::testing {
namespace {

// No arguments is a request for help and exits with 0, while an unknown command exits with 1 and
// is named on the error stream.
TEST_F(KezArchiverTest, WithoutArgumentsShowsUsage) {
  ProgramRun r = Kez({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: KEZ.EXE command"), std::string::npos);
  r = Kez({"q", "A.KEZ"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("unknown command q"), std::string::npos);
  dir.Write("A.TXT", "a");
  // An empty name is refused both when adding and when extracting. The check after the loop shows
  // that the refused add left no E.KEZ behind.
  for (const char* command : {"a", "x"}) {
    r = Kez({command, "E.KEZ", ""});
    EXPECT_EQ(r.exit_code, 1) << command;
    EXPECT_NE(r.err.find("empty name on the command line"), std::string::npos) << command;
  }
  EXPECT_FALSE(dir.Exists("E.KEZ"));
}

TEST_F(KezArchiverTest, EveryMethodRoundTripsThroughAddTestAndExtract) {
  // The member is 3,145,728 bytes of prose with 300,000 bytes of noise laid over it from offset
  // 1,000,000, so one member holds both data that packs and data that does not.
  Bytes big = Prose(3 << 20, 1);
  Bytes noise = Random(300000, 2);
  std::copy(noise.begin(), noise.end(), big.begin() + 1000000);  // an incompressible stretch
  dir.Write("BIG.DAT", big);
  dir.Write("NOISE.BIN", Random(5000, 3));
  dir.Write("EMPTY.TXT", "");
  dir.Write("SMALL.TXT", "abc");
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    std::string archive = "M" + std::to_string(method) + ".KEZ";
    std::string out = "OUT" + std::to_string(method);
    // The arguments fix the order of the records: *.DAT matches only BIG.DAT and comes first, so
    // the checks below find that member at index 1.
    ProgramRun a = Kez({"a", "/m" + std::to_string(method), archive, "*.DAT", "NOISE.BIN",
                        "EMPTY.TXT", "SMALL.TXT"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    std::vector<Record> records = Records(Read(archive));
    // Five records are the main header at index 0 and the four members after it.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].fields.file_type, kTypeUnknown);
    EXPECT_EQ(records[1].name, "BIG.DAT");
    EXPECT_EQ(records[1].fields.method, method);
    EXPECT_EQ(records[1].fields.original_size, big.size());
    EXPECT_EQ(records[1].fields.file_crc, Crc32(big.data(), big.size()));
    if (method > 0) {
      // Method 0 stores, so only the others must shrink the member. The limit is 3,145,728 * 8 /
      // 10 = 2,516,582 bytes, which leaves room for the 300,000 bytes of noise that do not pack.
      EXPECT_LT(records[1].fields.compressed_size, big.size() * 8 / 10);
    }
    ProgramRun t = Kez({"t", archive});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_NE(t.out.find("4 member(s) OK"), std::string::npos) << t.out;
    ProgramRun x = Kez({"x", archive, out + "/"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(Read(out + "/BIG.DAT"), big);
    EXPECT_EQ(Read(out + "/NOISE.BIN"), Read("NOISE.BIN"));
    EXPECT_EQ(Text(out + "/SMALL.TXT"), "abc");
    // Existence is checked apart from the contents, so that an empty member that was never created
    // is not taken for one extracted with no bytes.
    EXPECT_TRUE(dir.Exists(out + "/EMPTY.TXT"));
    EXPECT_TRUE(Read(out + "/EMPTY.TXT").empty());
    // The file's date travels with it (DOS keeps even seconds).
    struct stat original {
    }, extracted{};
    stat(dir.Host("BIG.DAT").c_str(), &original);
    stat(dir.Host(out + "/BIG.DAT").c_str(), &extracted);
    // An odd second cannot be kept, so the two times may differ a little; a difference of up to
    // two seconds is accepted in either direction.
    EXPECT_LE(std::abs(double(original.st_mtime - extracted.st_mtime)), 2.0);
  }
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(KezArchiverTest, InstallerPackingAsTheConverterAsksForIt) {
  // The tiny and incompressible program must still be packed with method 1.
  dir.Write("B.EXE", Random(3000, 9));
  ProgramRun a = Kez({"a", "/jm", "B.KEZ", "B.EXE"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  std::vector<Record> records = Records(Read("B.KEZ"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].name, "B.EXE");
  EXPECT_EQ(records[1].fields.method, 1);
  EXPECT_EQ(Kez({"t", "B.KEZ"}).exit_code, 0);
  // Data that does not pack is stored, whichever method is named; only /jm packs it anyway.
  struct Case {
    // The switches go between the command and the archive name; method is the one expected in the
    // member's header, not the one asked for. The row for /m3 therefore expects 0.
    std::vector<std::string> switches;
    int method;
  };
  const Case cases[] = {{{}, 0},      {{"/m1"}, 0}, {{"/m3"}, 0},
                        {{"/m4"}, 0}, {{"/m0"}, 0}, {{"/jm"}, 1}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.insert(args.end(), {"C.KEZ", "B.EXE"});
    // Each case needs a new archive, or the add would work on the one left by the case before. On
    // the first pass there is nothing to remove, and the result is ignored.
    unlink(dir.Host("C.KEZ").c_str());
    ASSERT_EQ(Kez(args).exit_code, 0);
    const HeaderFields f = Records(Read("C.KEZ"))[1].fields;
    // args[1] labels a failure with the switch under test. In the case without switches it is the
    // archive name, C.KEZ.
    EXPECT_EQ(f.method, c.method) << args[1];
    if (c.method == 0) {
      // A stored member takes as many bytes in the archive as in the file, also when a packing
      // method was named.
      EXPECT_EQ(f.compressed_size, f.original_size) << args[1];
    }
  }
}

// One archive holds a garbled stored member and a garbled packed one, because a wrong password can
// show itself in different ways in the two.
TEST_F(KezArchiverTest, GarbledMembersNeedTheRightPassword) {
  Bytes data = Prose(50000, 4);
  dir.Write("SECRET.TXT", data);
  dir.Write("PACKED.TXT", Prose(70000, 5));
  ASSERT_EQ(Kez({"a", "/gOpenSesame", "/m0", "G.KEZ", "SECRET.TXT"}).exit_code, 0);
  // This second add goes into the archive made by the first, so the three records below are the
  // main header, SECRET.TXT and PACKED.TXT.
  ASSERT_EQ(Kez({"a", "/gOpenSesame", "/m2", "G.KEZ", "PACKED.TXT"}).exit_code, 0);
  std::vector<Record> records = Records(Read("G.KEZ"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[1].fields.flags & kFlagGarbled);
  EXPECT_TRUE(records[2].fields.flags & kFlagGarbled);
  // Even the stored member is not readable as it stands.
  Bytes archive = Read("G.KEZ");
  // SECRET.TXT is added with /m0, so without garbling its first 40 bytes would stand in the
  // archive unchanged and the search would find them. Reaching the end means that they are nowhere
  // in it.
  EXPECT_EQ(std::search(archive.begin(), archive.end(), data.begin(), data.begin() + 40),
            archive.end());

  EXPECT_EQ(Kez({"t", "/gOpenSesame", "G.KEZ"}).exit_code, 0);
  ProgramRun right = Kez({"x", "/gOpenSesame", "G.KEZ", "RIGHT/"});
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(Read("RIGHT/SECRET.TXT"), data);
  EXPECT_EQ(Read("RIGHT/PACKED.TXT"), Read("PACKED.TXT"));

  // The password differs from the right one in its last letter only, so a near miss must fail as
  // well.
  ProgramRun wrong = Kez({"x", "/gOpenSesamf", "G.KEZ", "WRONG/"});
  EXPECT_NE(wrong.exit_code, 0);
  // Whether the packed member fails by its CRC or already by its tables, the password is
  // named as the likely cause.
  for (std::string name : {"SECRET.TXT: ", "PACKED.TXT: "}) {
    // The member's name is part of the text searched for, so each of the two members must have its
    // own message; one message for the whole archive would not do.
    bool named = wrong.err.find(name + "CRC error: wrong password") != std::string::npos ||
                 wrong.err.find(name + "bad melting table: wrong password") != std::string::npos;
    EXPECT_TRUE(named) << wrong.err;
  }
  // Output made with the wrong password must not stay on disk under the member's name.
  EXPECT_FALSE(dir.Exists("WRONG/SECRET.TXT"));
  EXPECT_FALSE(dir.Exists("WRONG/PACKED.TXT"));
  ProgramRun none = Kez({"t", "G.KEZ"});
  EXPECT_NE(none.exit_code, 0);
  EXPECT_NE(none.err.find("SECRET.TXT: garbled"), std::string::npos) << none.err;
  // /g alone takes the password from the standard input.
  EXPECT_EQ(Kez({"t", "/g", "G.KEZ"}, "", "OpenSesame\n").exit_code, 0);
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(KezArchiverTest, RecursionKeepsRelativePathsAndDirectories) {
  dir.Write("TREE/TOP.TXT", "top");
  dir.Write("TREE/SUB/MID.TXT", "mid");
  dir.Write("TREE/SUB/DEEP/LOW.BIN", Random(10000, 5));
  // No file lies below TREE/EMPTY, so it can come back on extraction only through a directory
  // record of its own.
  ASSERT_EQ(mkdir(dir.Host("TREE/EMPTY").c_str(), 0755), 0);
  ProgramRun a = Kez({"a", "/r", "T.KEZ", "TREE"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  std::vector<std::string> names;
  for (const Record& r : Records(Read("T.KEZ"))) {
    names.push_back(r.name);
    if (r.fields.file_type == kTypeDirectory) {
      // Bit 0x10 is the DOS directory attribute. It must agree with the record's file type, and
      // other attribute bits may be set beside it.
      EXPECT_EQ(r.fields.attributes & 0x10, 0x10);
    }
  }
  std::vector<std::string> expected = {"T.KEZ",           "TREE",
                                       "TREE\\TOP.TXT",   "TREE\\EMPTY",
                                       "TREE\\SUB",       "TREE\\SUB\\MID.TXT",
                                       "TREE\\SUB\\DEEP", "TREE\\SUB\\DEEP\\LOW.BIN"};
  // Both lists are sorted because this check is about which records exist, not about the order in
  // which the directories were walked. T.KEZ is among them because the main header carries the
  // archive's name.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  ASSERT_EQ(Kez({"x", "T.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Text("OUT/TREE/SUB/MID.TXT"), "mid");
  EXPECT_EQ(Read("OUT/TREE/SUB/DEEP/LOW.BIN"), Read("TREE/SUB/DEEP/LOW.BIN"));
  EXPECT_TRUE(dir.Exists("OUT/TREE/EMPTY"));
  // Without /r a directory is refused.
  ProgramRun flat = Kez({"a", "F.KEZ", "TREE"});
  // Refusing the directory must also leave no empty archive behind.
  EXPECT_NE(flat.exit_code, 0);
  EXPECT_FALSE(dir.Exists("F.KEZ"));
  // A pattern with /r matches below its directory too, stored relative to it.
  ASSERT_EQ(Kez({"a", "/r", "P.KEZ", "TREE/*.TXT"}).exit_code, 0);
  names.clear();
  for (const Record& r : Records(Read("P.KEZ")))
    if (r.fields.file_type != kTypeDirectory) names.push_back(r.name);
  // Here the order counts: the main header's name, then the match in TREE itself, then the one
  // below it. TREE is missing from the names because they are relative to the pattern's directory,
  // and LOW.BIN does not match *.TXT.
  EXPECT_EQ(names, (std::vector<std::string>{"P.KEZ", "TOP.TXT", "SUB\\MID.TXT"}));
}

// The set is checked volume by volume from its headers first, then through t, x and l, which are
// given only the first volume's name.
TEST_F(KezArchiverTest, VolumesSplitMembersAndJoinThemOnExtraction) {
  Bytes noise = Random(120000, 6);
  Bytes prose = Prose(200000, 7);
  dir.Write("NOISE.BIN", noise);
  dir.Write("PROSE.TXT", prose);
  dir.Write("TINY.TXT", "tiny");
  ProgramRun a = Kez({"a", "/v40000", "V.KEZ", "NOISE.BIN", "PROSE.TXT", "TINY.TXT"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  std::vector<std::string> volumes = {"V.KEZ"};
  // The count so far gives the next extension: with one volume found V.K01 is tried, with ten
  // V.K10. The search ends at the first number that does not exist.
  while (dir.Exists("V.K" + std::string(volumes.size() < 10 ? "0" : "") +
                    std::to_string(volumes.size())))
    volumes.push_back("V.K" + std::string(volumes.size() < 10 ? "0" : "") +
                      std::to_string(volumes.size()));
  // The noise alone is 120,000 bytes and does not pack. Three volumes of 40,000 bytes also have to
  // hold headers, so at least a fourth is needed.
  ASSERT_GE(volumes.size(), 4u);
  // Counts the bytes of NOISE.BIN found in the volumes so far. It is both the start position
  // expected of the next part and the offset at which that part is compared with the original.
  uint64_t noise_seen = 0;
  for (size_t v = 0; v < volumes.size(); ++v) {
    Bytes bytes = Read(volumes[v]);
    // The limit given with /v covers the whole volume file, headers included.
    EXPECT_LE(bytes.size(), 40000u) << volumes[v];
    std::vector<Record> records = Records(bytes);
    // Each volume must hold its main header and at least one member part; a volume with nothing
    // but a header would fail here.
    ASSERT_GE(records.size(), 2u) << volumes[v];
    EXPECT_TRUE(records[0].fields.flags & kFlagVolume) << volumes[v];
    for (size_t i = 1; i < records.size(); ++i) {
      const HeaderFields& f = records[i].fields;
      bool last_in_volume = i + 1 == records.size();
      // The two flags describe the two ends of a part: kFlagExtFile says that it continues a
      // member from the volume before, kFlagVolume that it goes on in the next. A middle part
      // carries both, so it must be first and last in its volume at once.
      if (f.flags & kFlagExtFile) {
        EXPECT_EQ(i, 1u) << "a continued part comes first in its volume";
        EXPECT_EQ(f.first_header_size, 34);
      }
      if (f.flags & kFlagVolume) {
        EXPECT_TRUE(last_in_volume);
      }
      if (records[i].name == "NOISE.BIN") {
        // A part's start position counts bytes of the original file. If the first part held 39,000
        // bytes, the second would have to say 39,000; a part that continues nothing must say 0.
        EXPECT_EQ(f.start_position, (f.flags & kFlagExtFile) ? noise_seen : 0u);
        const uint8_t* part = bytes.data() + records[i].data;
        // Only a stored part can be compared directly, since its bytes in the volume are the
        // file's own. A packed part is covered by the extraction below.
        if (f.method == 0) {
          EXPECT_TRUE(std::equal(part, part + f.original_size, noise.begin() + long(noise_seen)));
        }
        noise_seen += f.original_size;
      }
    }
  }
  // The parts together must make up the whole file, with no gap and no overlap.
  EXPECT_EQ(noise_seen, noise.size());
  ProgramRun t = Kez({"t", "V.KEZ"});
  EXPECT_EQ(t.exit_code, 0) << t.err << t.out;
  ProgramRun x = Kez({"x", "V.KEZ", "OUT/"});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_EQ(Read("OUT/NOISE.BIN"), noise);
  EXPECT_EQ(Read("OUT/PROSE.TXT"), prose);
  EXPECT_EQ(Text("OUT/TINY.TXT"), "tiny");
  ProgramRun l = Kez({"l", "V.KEZ"});
  EXPECT_EQ(l.exit_code, 0);
  EXPECT_NE(l.out.find("V.K01"), std::string::npos);

  // A set ends at .K99: volumes that go on from .K00 are not followed round for ever.
  const ArchiveImage part = ArchiveBuilder().MainFlags(kFlagVolume).Stored("W.TXT", "w").Build();
  // W.K00 and W.K01 really exist, so their absence from the listing shows that it stopped at W.K99
  // and did not merely fail to find the next volume.
  dir.Write("W.K99", part.span());
  dir.Write("W.K00", part.span());
  dir.Write("W.K01", part.span());
  ProgramRun wrap = Kez({"l", "W.K99"});
  EXPECT_EQ(wrap.exit_code, 0);
  EXPECT_EQ(wrap.out.find("W.K00"), std::string::npos) << wrap.out;

  // A missing volume is reported for the member that needed it.
  std::rename(dir.Host(volumes[1]).c_str(), dir.Host("AWAY").c_str());
  // The second volume, V.K01, has been moved away, and NOISE.BIN runs from the first volume into
  // it.
  ProgramRun broken = Kez({"x", "V.KEZ", "BROKEN/"});
  EXPECT_NE(broken.exit_code, 0);
  EXPECT_NE(broken.err.find("NOISE.BIN: its continuation is missing"), std::string::npos)
      << broken.err;
  // The part already read from the first volume must not be left behind as a shortened file.
  EXPECT_FALSE(dir.Exists("BROKEN/NOISE.BIN"));
  EXPECT_TRUE(NoTemporaryFiles());
  // A volume set is always new.
  EXPECT_NE(Kez({"a", "/v40000", "V.KEZ", "TINY.TXT"}).exit_code, 0);
}

// The names after the destination follow DOS rules. Case does not matter, a name without a
// directory matches at any depth, and * alone takes only names without an extension, which is why
// it gives README while *.TXT does not.
TEST_F(KezArchiverTest, NamesAndPatternsChooseTheMembersTakenOut) {
  dir.Write("TREE/README", "r");
  dir.Write("TREE/A.TXT", "a");
  dir.Write("TREE/SUB/B.TXT", "b");
  dir.Write("TREE/SUB/C.BIN", "c");
  ASSERT_EQ(Kez({"a", "/r", "N.KEZ", "TREE"}).exit_code, 0);
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> taken;  // files below the destination afterwards
    int exit_code;
  };
  // ?.* takes A.TXT, B.TXT and C.BIN but not README, because ? stands for a single character. A
  // pattern with a directory is held to that directory, and / serves as well as the backslash that
  // the archive stores.
  const Case cases[] = {
      {{"b.txt"}, {"TREE/SUB/B.TXT"}, 0},
      {{"*.TXT"}, {"TREE/A.TXT", "TREE/SUB/B.TXT"}, 0},
      {{"?.*"}, {"TREE/A.TXT", "TREE/SUB/B.TXT", "TREE/SUB/C.BIN"}, 0},
      {{"*"}, {"TREE/README"}, 0},
      {{"tree/sub/*.*"}, {"TREE/SUB/B.TXT", "TREE/SUB/C.BIN"}, 0},
      // A name that matches nothing is an error, also beside one that does.
      {{"A.TXT", "MISSING.TXT"}, {"TREE/A.TXT"}, 2},
      {{"*.DOC"}, {}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case extracts into a directory of its own, OUT0, OUT1 and so on, so that files from an
    // earlier case are neither counted nor in the way.
    std::string out = "OUT" + std::to_string(n++);
    SCOPED_TRACE(out);
    std::vector<std::string> args = {"x", "N.KEZ", out + "/"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    ProgramRun x = Kez(args);
    EXPECT_EQ(x.exit_code, c.exit_code) << x.err;
    std::vector<std::string> taken;
    // The listing holds directories too. Only regular files whose path begins with the destination
    // are kept, and the prefix with its slash is cut off, so OUT0/TREE/A.TXT becomes TREE/A.TXT.
    for (const std::string& f : dir.List())
      if (struct stat st; f.rfind(out + "/", 0) == 0 && stat(dir.Host(f).c_str(), &st) == 0 &&
                          S_ISREG(st.st_mode))
        taken.push_back(f.substr(out.size() + 1));
    EXPECT_EQ(taken, c.taken);
    // Only the first name is passed to t. The case with A.TXT and MISSING.TXT thus ends with 2 for
    // x but with 0 here, and *.DOC alone is expected to fail.
    ProgramRun t = Kez({"t", "N.KEZ", c.names[0]});
    EXPECT_EQ(t.exit_code, c.taken.empty() ? 2 : 0) << t.err;
  }
}

TEST_F(KezArchiverTest, HostWordsKeepTheirMeaning) {
  dir.Write("abc.txt", "a");
  dir.Write("\u65E5\u672C\u8A9E.txt", "j");
  // A name the code page cannot hold is refused by name, never taken as "???.txt".
  ProgramRun r = Kez({"a", "X.KEZ", "\u65E5\u672C\u8A9E.txt"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("\u65E5\u672C\u8A9E.txt: the name has characters"), std::string::npos)
      << r.err;
  EXPECT_FALSE(dir.Exists("X.KEZ"));
  ASSERT_EQ(Kez({"a", "X.KEZ", "abc.txt"}).exit_code, 0);
  // The same confusion must not arise against names inside an archive, where abc.txt is now the
  // only member.
  for (const char* command : {"x", "t"}) {
    r = Kez({command, "X.KEZ", "OUT/", "\u65E5\u672C\u8A9E.txt"});
    EXPECT_EQ(r.exit_code, 2) << command;
    EXPECT_FALSE(dir.Exists("OUT/abc.txt")) << command;
  }
  // A destination given as a host path keeps its trailing separator: it stays a directory.
  r = Kez({"x", "X.KEZ", dir.Host("HOST OUT") + "/", "abc.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Text("HOST OUT/abc.txt"), "a");
}

TEST_F(KezArchiverTest, CommentComesFromAFile) {
  dir.Write("NOTE.TXT", "Made for the tests.\r\nSecond line.");
  dir.Write("A.TXT", "a");
  ASSERT_EQ(Kez({"a", "/zNOTE.TXT", "C.KEZ", "A.TXT"}).exit_code, 0);
  std::vector<Record> records = Records(Read("C.KEZ"));
  // The comment is compared byte for byte, with its CR LF inside and no line end added after the
  // last line.
  EXPECT_EQ(records[0].comment, "Made for the tests.\r\nSecond line.");
  EXPECT_EQ(records[0].name, "C.KEZ");
  ProgramRun l = Kez({"l", "C.KEZ"});
  EXPECT_NE(l.out.find("Made for the tests."), std::string::npos);
  // Adding later keeps the comment.
  dir.Write("B.TXT", "b");
  ASSERT_EQ(Kez({"a", "C.KEZ", "B.TXT"}).exit_code, 0);
  EXPECT_EQ(Records(Read("C.KEZ"))[0].comment, "Made for the tests.\r\nSecond line.");
}

TEST_F(KezArchiverTest, AddingASameNamedFileReplacesTheMember) {
  dir.Write("A.TXT", "first");
  dir.Write("B.TXT", "other");
  ASSERT_EQ(Kez({"a", "R.KEZ", "A.TXT", "B.TXT"}).exit_code, 0);
  dir.Write("A.TXT", "second version");
  // The name is given in lower case and must still find the file A.TXT and replace the member of
  // that name, not add a second one.
  ASSERT_EQ(Kez({"a", "R.KEZ", "a.txt"}).exit_code, 0);
  std::vector<Record> records = Records(Read("R.KEZ"));
  // The main header and two members: the old A.TXT is gone and the new one stands at the end,
  // after B.TXT.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].name, "B.TXT");
  EXPECT_EQ(records[2].name, "A.TXT");
  ASSERT_EQ(Kez({"x", "R.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Text("OUT/A.TXT"), "second version");
  EXPECT_EQ(Text("OUT/B.TXT"), "other");
  // x does not overwrite unless asked to.
  dir.Write("OUT/B.TXT", "changed");
  // Both files exist from the extraction above. The changed B.TXT shows whether one was
  // overwritten.
  EXPECT_NE(Kez({"x", "R.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Text("OUT/B.TXT"), "changed");
  EXPECT_EQ(Kez({"x", "/y", "R.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Text("OUT/B.TXT"), "other");
}

TEST_F(KezArchiverTest, DamagedMemberIsNamedAndNothingOfItIsLeft) {
  dir.Write("GOOD.TXT", Prose(20000, 8));
  dir.Write("HURT.TXT", Prose(20000, 9));
  for (const char* method : {"/m0", "/m1", "/m4"}) {
    SCOPED_TRACE(method);
    // The archive from the method before is damaged, so each pass must start without it.
    std::remove(dir.Host("D.KEZ").c_str());
    ASSERT_EQ(Kez({"a", method, "D.KEZ", "GOOD.TXT", "HURT.TXT"}).exit_code, 0);
    Bytes archive = Read("D.KEZ");
    std::vector<Record> records = Records(archive);
    // The byte in the middle of HURT.TXT's data is changed, and its header stays whole. An XOR
    // with a value other than zero always alters the byte, whatever it was.
    archive[records[2].data + records[2].fields.compressed_size / 2] ^= 0x55;
    dir.Write("D.KEZ", archive);
    ProgramRun t = Kez({"t", "D.KEZ"});
    EXPECT_EQ(t.exit_code, 2);
    EXPECT_NE(t.err.find("HURT.TXT"), std::string::npos) << t.err;
    EXPECT_EQ(t.err.find("GOOD.TXT"), std::string::npos) << t.err;
    // The character at index 2 of the switch is the method's digit, so /m4 extracts into OUT4.
    std::string out = std::string("OUT") + method[2];
    ProgramRun x = Kez({"x", "D.KEZ", out + "/"});
    EXPECT_EQ(x.exit_code, 2);
    EXPECT_NE(x.err.find("HURT.TXT"), std::string::npos) << x.err;
    // One bad member does not stop the others: the good one is extracted although the run ends
    // with 2.
    EXPECT_TRUE(dir.Exists(out + "/GOOD.TXT"));
    EXPECT_FALSE(dir.Exists(out + "/HURT.TXT"));
  }
  EXPECT_TRUE(NoTemporaryFiles());
}

// Four names try to climb out or start from a root, and one is harmless. Each bad name must be
// reported and skipped while the harmless one is still extracted.
TEST_F(KezArchiverTest, HostileNamesNeverLeaveTheDestination) {
  ArchiveImage image = ArchiveBuilder()
                           .Stored("..\\..\\X1", "up")
                           .Stored("/ROOT.TXT", "root")
                           .Stored("C:\\X2", "drive")
                           .Stored("SUB\\..\\..\\X3", "sneaky")
                           .Stored("OK\\FINE.TXT", "fine")
                           .Build();
  // The archive lies one level down, in W, so that names climbing out of W/DEST still land inside
  // the scratch directory: ..\..\X1 would appear beside W, and SUB\..\..\X3 in W itself.
  dir.Write("W/H.KEZ", image.span());
  ProgramRun x = Kez({"x", "H.KEZ", "DEST/"}, "W");
  EXPECT_EQ(x.exit_code, 2);
  for (const char* name : {"..\\..\\X1", "/ROOT.TXT", "C:\\X2", "SUB\\..\\..\\X3"})
    EXPECT_NE(x.err.find(std::string(name) + ": not extracted"), std::string::npos)
        << name << x.err;
  // The complete listing is compared, so a stray file or directory anywhere in the scratch
  // directory fails the test.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"W", "W/DEST", "W/DEST/OK", "W/DEST/OK/FINE.TXT",
                                                  "W/H.KEZ"}));
}

TEST_F(KezArchiverTest, TextMembersTravelAsDosText) {
  dir.Write("CRLF.TXT", "one\r\ntwo\r\n");
  dir.Write("LF.TXT", "one\ntwo\n");
  dir.Write("HIGH.TXT", "caf\xc3\xa9\n");
  ProgramRun a = Kez({"a", "/t", "X.KEZ", "CRLF.TXT", "LF.TXT", "HIGH.TXT"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  EXPECT_NE(a.out.find("HIGH.TXT has bytes beyond 7 bits: stored as binary"), std::string::npos);
  std::vector<Record> records = Records(Read("X.KEZ"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].fields.file_type, kTypeText);
  // CRLF.TXT has 10 bytes on disk; its two CRs are dropped for storing, and the size in the header
  // counts the 8 that are left.
  EXPECT_EQ(records[1].fields.original_size, 8u);  // "one\ntwo\n"
  EXPECT_EQ(records[3].fields.file_type, kTypeBinary);
  ASSERT_EQ(Kez({"x", "X.KEZ", "OUT/"}).exit_code, 0);
  EXPECT_EQ(Text("OUT/CRLF.TXT"), "one\r\ntwo\r\n");
  // The original line ends are not remembered: a text member is written with CR LF, so LF.TXT
  // comes back longer than it went in. HIGH.TXT was stored as binary and keeps its lone LF.
  EXPECT_EQ(Text("OUT/LF.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(Text("OUT/HIGH.TXT"), "caf\xc3\xa9\n");
}

TEST_F(KezArchiverTest, FailedAddLeavesNoArchiveAndNoTemporaryFile) {
  dir.Write("A.TXT", "a");
  // A.TXT exists and could be packed, but one missing name makes the whole add fail.
  ProgramRun missing = Kez({"a", "N.KEZ", "A.TXT", "MISSING.TXT"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("MISSING.TXT: no such file"), std::string::npos);
  EXPECT_FALSE(dir.Exists("N.KEZ"));
  // An existing archive stays as it was.
  ASSERT_EQ(Kez({"a", "N.KEZ", "A.TXT"}).exit_code, 0);
  // The whole archive is kept for comparison, since a failed add must not change even its header.
  Bytes before = Read("N.KEZ");
  EXPECT_EQ(Kez({"a", "N.KEZ", "MISSING.TXT"}).exit_code, 2);
  EXPECT_EQ(Read("N.KEZ"), before);
  // A volume too small for its main header with the comment.
  dir.Write("LONG.CMT", std::string(2000, 'c'));
  // The 2,000 bytes of comment alone exceed the volume size of 1,024, so not even the main header
  // would fit.
  ProgramRun tiny = Kez({"a", "/v1024", "/zLONG.CMT", "S.KEZ", "A.TXT"});
  EXPECT_EQ(tiny.exit_code, 2);
  EXPECT_NE(tiny.err.find("volume size too small"), std::string::npos) << tiny.err;
  EXPECT_TRUE(NoTemporaryFiles());
  // The list also shows that no volume of S.KEZ was left behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"A.TXT", "LONG.CMT", "N.KEZ"}));
}

// A list file, as the viewer's list report writes it (CR LF) or as typed (LF), packs its
// names in its order; a list that cannot be read makes no archive.
TEST_F(KezArchiverTest, AddTakesTheNamesOfAListFileInItsOrder) {
  // Each file contains its own name; only names and their order matter in this test.
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.DAT", "E.DAT"}) dir.Write(name, name);
  struct Case {
    std::string list;
    std::vector<std::string> members;
  };
  // The second list also has a pattern, which is expanded where it stands into D.DAT and E.DAT, a
  // blank line, which is skipped, and a last name without a line end, which still counts.
  const Case cases[] = {
      {"C.TXT\r\nA.TXT\r\nB.TXT\r\n", {"C.TXT", "A.TXT", "B.TXT"}},
      {"B.TXT\n*.DAT\n\nA.TXT", {"B.TXT", "D.DAT", "E.DAT", "A.TXT"}},
  };
  for (const Case& c : cases) {
    dir.Write("ARC.LST", c.list);
    // Without this the second case would add to the first one's archive, and the order of its
    // members would not be the list's alone.
    std::filesystem::remove(dir.Host("NEW.KEZ"));
    ProgramRun r = Kez({"a", "/m0", "NEW.KEZ", "!ARC.LST"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    for (const Record& rec : Records(Read("NEW.KEZ"))) names.push_back(rec.name);
    names.erase(names.begin());  // the main header
    EXPECT_EQ(names, c.members);
  }
  ProgramRun r = Kez({"a", "OTHER.KEZ", "!MISSING.LST"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("MISSING.LST"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.Exists("OTHER.KEZ"));
  EXPECT_NE(Kez({}).out.find("!LIST"), std::string::npos);
}

}  // namespace
}  // namespace kez::testing
