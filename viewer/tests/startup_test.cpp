// Start-up: DEDID and the command line, drive limits, the archive name's normalisation,
// and the hosting shell found in the memory chain.
#include "viewer/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"
#include "viewer/exit_paths.h"
#include "viewer/host_detection.h"
#include "viewer/start_options.h"

namespace kez {
namespace {

// Every field of the options in one line, so a table row states all of them.
std::string Describe(const StartOptions& o) {
  // The leading std::string matters: a literal plus a drive character would be pointer arithmetic,
  // not text. The "+" or "-" tells whether an option was given, so "v=A+" (asked for) differs from
  // "v=A-" (the default).
  return std::string("v=") + o.view_drive + (o.view_drive_given ? "+" : "-") +
         " d=" + o.work_drive + (o.work_drive_given ? "+" : "-") +
         " s=" + std::to_string(o.initial_order) + " c=" + std::to_string(o.color_scheme) +
         " m=" + (o.line_cache ? "on" : "off") + " w=" + (o.default_viewer_given ? "+" : "-") +
         o.default_viewer + " 386=" + (o.use_80386 ? "on" : "off") +
         " 8=" + (o.fixed_25_lines ? "on" : "off") + " name=" + o.archive_name;
}

// The text for options that no parser has changed. A row that passes options and still expects it
// shows that they were refused or ignored.
const std::string kDefaults = "v=A- d=A- s=1 c=0 m=on w=- 386=on 8=off name=";

// Both parsers fill the same options, so an argument replaces what DEDID set and leaves the rest.
// With "/c2 /s3" in DEDID and "/c1" as an argument, c goes from 1 back to 0, as it is stored one
// below the digit, while s stays 3.
TEST(StartOptions, DedidThenCommandLine) {
  // E is the last drive accepted here: "/Ve" sets the view drive, while "/vZ" and "/dF" leave the
  // drives and their given flags alone.
  const DriveLimits five_drives_two_floppies{'E', false};
  // With a single floppy "/vB" is turned into drive A and still counts as given; with two floppies
  // B is kept.
  const DriveLimits one_floppy{'E', true};
  struct Case {
    const char* dedid;
    std::vector<std::string> args;
    DriveLimits limits;
    std::string expected;
    // Rows that leave this out expect ParseCommandLine to return false. One of them has "/?" in
    // DEDID, which does not count; among the arguments it makes the result true.
    bool usage = false;
  };
  // Fifty characters is the longest /W value taken. One more, or an empty value, leaves the
  // default viewer not given; the name is not cut to fit.
  const std::string fifty(50, 'V');
  const Case cases[] = {
      {"", {}, five_drives_two_floppies, kDefaults},
      {"/c2 /s3", {"/c1", "ARC"}, five_drives_two_floppies,
       "v=A- d=A- s=3 c=0 m=on w=- 386=on 8=off name=ARC"},
      {"", {"/vB"}, one_floppy, "v=A+ d=A- s=1 c=0 m=on w=- 386=on 8=off name="},
      {"", {"/vb"}, five_drives_two_floppies, "v=B+ d=A- s=1 c=0 m=on w=- 386=on 8=off name="},
      {"", {"/vZ", "/dF"}, five_drives_two_floppies, kDefaults},
      {"", {"-Ve", "/dc"}, five_drives_two_floppies,
       "v=E+ d=C+ s=1 c=0 m=on w=- 386=on 8=off name="},
      {"", {"/v", "/s0", "/sx", "/c3", "/cx", "/q"}, five_drives_two_floppies, kDefaults},
      {"", {"/S9", "/cM", "/M", "/8x", "/3"}, five_drives_two_floppies,
       "v=A- d=A- s=9 c=2 m=off w=- 386=off 8=on name="},
      {"", {"/cl"}, five_drives_two_floppies, "v=A- d=A- s=1 c=3 m=on w=- 386=on 8=off name="},
      {"", {"/c2"}, five_drives_two_floppies, "v=A- d=A- s=1 c=1 m=on w=- 386=on 8=off name="},
      // The rest of a command line argument is ignored, also behind a /W value.
      {"", {"/WVIEW/s3", "/s4x"}, five_drives_two_floppies,
       "v=A- d=A- s=4 c=0 m=on w=+VIEW 386=on 8=off name="},
      {"", {"/W" + fifty}, five_drives_two_floppies,
       "v=A- d=A- s=1 c=0 m=on w=+" + fifty + " 386=on 8=off name="},
      {"", {"/W" + fifty + "V", "/W"}, five_drives_two_floppies, kDefaults},
      // In DEDID a /W value takes the character that ends it along, so "s3" is skipped.
      {"/Wview/s3 /c2", {}, five_drives_two_floppies,
       "v=A- d=A- s=1 c=1 m=on w=+view 386=on 8=off name="},
      {"/Wview /s3", {}, five_drives_two_floppies,
       "v=A- d=A- s=3 c=0 m=on w=+view 386=on 8=off name="},
      {"x/c2-s5  /8 name /s", {}, five_drives_two_floppies,
       "v=A- d=A- s=5 c=1 m=on w=- 386=on 8=on name="},
      {"/?", {"ONE", "TWO"}, five_drives_two_floppies,
       "v=A- d=A- s=1 c=0 m=on w=- 386=on 8=off name=ONE"},
      {"", {"/?", "ARC"}, five_drives_two_floppies,
       "v=A- d=A- s=1 c=0 m=on w=- 386=on 8=off name=ARC", true},
      {"", {"ARC", "/?x"}, five_drives_two_floppies,
       "v=A- d=A- s=1 c=0 m=on w=- 386=on 8=off name=ARC", true},
      // Digits and "?" are taken as they are: no control character stands in for them.
      {"/\x18 /\x13", {"/\x1F"}, five_drives_two_floppies, kDefaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dedid) + " | " + (c.args.empty() ? "" : c.args[0]));
    StartOptions options;
    ParseDedid(c.dedid, c.limits, &options);
    EXPECT_EQ(ParseCommandLine(c.args, c.limits, &options), c.usage);
    EXPECT_EQ(Describe(options), c.expected);
  }
}

TEST(StartOptions, LongArchiveNameIsCut) {
  StartOptions options;
  // The 600 must stay above kMaxArchiveNameLength, or nothing would be cut and the size check
  // would fail.
  ParseCommandLine({std::string(600, 'N')}, DriveLimits{}, &options);
  EXPECT_EQ(options.archive_name.size(), kMaxArchiveNameLength);
}

TEST(StartOptions, DriveLimitsComeFromDosAndTheEquipmentWord) {
  platform::TestMachine machine;
  // The gaps at B and D tell the highest letter, E, from a mere count of three drives, which would
  // give C.
  machine.drives = {{'A', "/tmp"}, {'C', "/tmp"}, {'E', "/tmp"}};
  machine.current_drive = 'C';
  machine.equipment_word = 0x0021;  // bits 6 and 7 clear: one floppy
  platform::InitTest(machine);
  DriveLimits limits = MachineDriveLimits();
  EXPECT_EQ(limits.last_drive, 'E');
  EXPECT_TRUE(limits.one_floppy);
  // Bit 6 is the one that differs from 0x0021, so the field in bits 6 and 7 goes from 0 to 1; it
  // holds the number of floppies less one.
  machine.equipment_word = 0x0061;  // two floppies
  platform::InitTest(machine);
  limits = MachineDriveLimits();
  EXPECT_FALSE(limits.one_floppy);
}

// Only a dot behind the last backslash starts an extension: "DIR.X\ARCHIVE" gets ".KEZ", while
// "D:\A.B\C.D.E" stays as it is. A closing dot asks for no extension and is dropped, so "ARCHIVE."
// opens "ARCHIVE". Even an empty name gets ".KEZ".
TEST(ArchiveName, Normalisation) {
  struct Case { const char* given; const char* opened; };
  const Case cases[] = {
      {"ARCHIVE", "ARCHIVE.KEZ"},           {"ARCHIVE.", "ARCHIVE"},
      {"DIR.X\\ARCHIVE", "DIR.X\\ARCHIVE.KEZ"}, {"archive.exe", "ARCHIVE.EXE"},
      {"", ".KEZ"},                         {"C:arc", "C:ARC.KEZ"},
      {"D:\\A.B\\C.D.E", "D:\\A.B\\C.D.E"}, {"DIR.X\\", "DIR.X\\.KEZ"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseArchiveName(c.given), c.opened) << c.given;
}

// A name without extension opens the file of that name when there is one (in any case);
// otherwise ".KEZ" is added as before. A directory of the name is no archive.
TEST(ArchiveName, AFileWithoutExtensionOpensAsGiven) {
  testing::ScratchDir dir;
  dir.Write("noext", "x");
  dir.Write("ARC.KEZ", "x");
  dir.Write("folder/.keep", "");
  platform::TestMachine machine;
  machine.drives = {{'C', dir.path()}};
  // Names without a drive, like "arc", are looked up on the current drive, so C has to be both
  // current and mapped to the scratch directory.
  machine.current_drive = 'C';
  platform::InitTest(machine);
  struct Case { const char* given; const char* opened; };
  const Case cases[] = {
      {"noext", "NOEXT"},     {"C:\\NOEXT", "C:\\NOEXT"}, {"arc", "ARC.KEZ"},
      {"folder", "FOLDER.KEZ"}, {"missing", "MISSING.KEZ"}, {"noext.", "NOEXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveNameToOpen(c.given), c.opened) << c.given;
}

class HostDetection : public ::testing::Test {
 protected:
  // The chain is taken by value because the viewer's own entry is added to it. Order matters: the
  // list runs from the program loaded first to the one loaded last, which is the viewer itself.
  HostShell Detect(std::vector<platform::ChainProgram> chain) {
    platform::TestMachine machine;
    machine.program_path = "C:\\KEZ\\KEZVIEW.EXE";
    machine.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;C:\\NC"};
    chain.push_back({machine.program_path, 0x1000});
    machine.chain = chain;
    platform::InitTest(machine);
    return DetectHostShell();
  }
};

// The number beside a path tells the versions apart, with a limit for each name: NCMAIN.EXE is
// version 4 at 0x3700 and 3 at 0x36FF, NC.EXE is 4 at 0x330 and 3 at 0x32F.
TEST_F(HostDetection, ShellsAndTheirVersions) {
  struct Case {
    std::vector<platform::ChainProgram> chain;
    uint16_t kind;
    std::string path;
  };
  // Drive and root take 3 characters, the directory 72 and "\NC.EXE" 7. With 0x400 beside it a
  // shorter path would count as version 4, so the VC.COM result shows that this entry was skipped.
  const std::string long_path = "C:\\" + std::string(72, 'D') + "\\NC.EXE";  // 82 characters
  const Case cases[] = {
      {{{"C:\\COMMAND.COM", 0x100}}, kNoShell, ""},
      {{{"C:\\COMMAND.COM", 0x100}, {"C:\\NC\\NCMAIN.EXE", 0x3700}}, kNortonCommander4,
       "C:\\NC\\NCMAIN.EXE"},
      {{{"C:\\NC\\NCMAIN.EXE", 0x36FF}}, kNortonCommander3, "C:\\NC\\NCMAIN.EXE"},
      {{{"C:\\NC\\NC.EXE", 0x330}}, kNortonCommander4, "C:\\NC\\NC.EXE"},
      {{{"C:\\NC\\NC.EXE", 0x32F}}, kNortonCommander3, "C:\\NC\\NC.EXE"},
      {{{"D:VC.COM", 0x2000}}, kVolkovCommander4, "D:VC.COM"},
      // The program loaded last wins.
      {{{"C:\\NC\\NC.EXE", 0x400}, {"C:\\VC\\VC.COM", 0x2000}}, kVolkovCommander4,
       "C:\\VC\\VC.COM"},
      {{{"C:\\VC\\VC.COM", 0x2000}, {"C:\\NC\\NCMAIN.EXE", 0x3800}, {"C:\\COMMAND.COM", 0x100}},
       kNortonCommander4, "C:\\NC\\NCMAIN.EXE"},
      // Names are compared as they are.
      {{{"C:\\NC\\nc.exe", 0x400}, {"C:\\NC\\NC.EXE.BAK", 0x400}}, kNoShell, ""},
      // A path the record cannot hold is passed over; an earlier shell stays.
      {{{"C:\\VC\\VC.COM", 0x2000}, {long_path, 0x400}}, kVolkovCommander4, "C:\\VC\\VC.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain.back().program_path);
    const HostShell shell = Detect(c.chain);
    EXPECT_EQ(shell.kind, c.kind);
    EXPECT_EQ(shell.program_path, c.path);
  }
}

// directory_end is the length of the path up to and including its last separator: "C:\NC\" gives 6
// and "D:" gives 2. A bare name has no directory part and gives 0.
TEST_F(HostDetection, DirectoryEnd) {
  EXPECT_EQ(Detect({{"C:\\NC\\NC.EXE", 0x400}}).directory_end, 6u);
  EXPECT_EQ(Detect({{"D:VC.COM", 0x400}}).directory_end, 2u);
  EXPECT_EQ(Detect({{"VC.COM", 0x400}}).directory_end, 0u);
}

TEST(HostDetectionOnHost, TheRealAncestryHasNoShell) {
  char name[] = "KEZVIEW.EXE";
  char* argv[] = {name, nullptr};
  platform::InitHost(1, argv);
  const HostShell shell = DetectHostShell();
  EXPECT_EQ(shell.kind, kNoShell);
  EXPECT_EQ(shell.program_path, "");
}

TEST(ProcessorTest, TellsTheFamiliesApart) {
  struct Case { platform::CpuModel model; bool is_80386; };
  for (const Case c :
       {Case{platform::CpuModel::k8086, false}, Case{platform::CpuModel::k80286, false},
        Case{platform::CpuModel::k80386, true}}) {
    platform::TestMachine machine;
    machine.cpu = c.model;
    platform::InitTest(machine);
    // Telling the processors apart must leave the flags as they were, on the older models as well
    // as on the 80386, so they are kept here for comparison.
    const uint16_t before = cpu::PushFlags();
    EXPECT_EQ(ProcessorIs80386(), c.is_80386) << int(c.model);
    EXPECT_EQ(cpu::PushFlags(), before);
  }
}

TEST(Usage, NamesTheShell) {
  struct Case { uint16_t kind; const char* line; };
  const Case cases[] = {{kNortonCommander3, "Running under Norton Commander 3.0\n"},
                        {kNortonCommander4, "Running under Norton Commander 4.0\n"},
                        {kVolkovCommander4, "Running under Volkov Commander 4.0\n"},
                        {kNoShell, ""}};
  for (const Case& c : cases) {
    HostShell shell;
    shell.kind = c.kind;
    ::testing::internal::CaptureStdout();
    PrintUsage(shell);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Under a shell one line stands between the banner and "Usage:"; for kNoShell it is empty.
    // Were "Usage:" missing, find would give npos, substr the whole output, and the comparison
    // would fail.
    EXPECT_EQ(out.substr(0, out.find("Usage:")),
              "\n" + std::string(kBanner) + "\n" + c.line);
    EXPECT_TRUE(out.ends_with("\n                              9 - unsorted"));
  }
}

}  // namespace
}  // namespace kez
