// View (F3): the member extracted into a private directory, the viewer program chosen for
// it and for each shell, refusals and failures that run nothing and leave nothing.
#include "viewer/commands/view.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "tests/support/run_program.h"
#include "viewer/host_detection.h"
#include "viewer/start_options.h"
#include "viewer/tests/command_fixture.h"
#include "viewer/tests/viewer_fixture.h"

namespace kez::testing {
namespace {

using Strings = std::vector<std::string>;

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

Strings Lines(const std::string& text) {
  Strings out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// A machine whose C: is the scratch directory with the archive at its root, the viewer
// programs in C:\BIN on PATH, TEMP in C:\TMP, the user working in C:\WORK and D:\WORK, and
// the command processor stand-in as COMSPEC on drive B:. Fake viewer programs are shell
// scripts that write down, in REC, their arguments, their current directory and the file
// they were given.
class ViewTest : public CommandTest {
 protected:
  void SetUp() override {
    for (const char* d : {"BIN", "TMP", "WORK", "REC", "T", "D/WORK"})
      dir_.Write(std::string(d) + "/.keep", "");
    Machine({});
  }

  void Machine(std::vector<std::string> extra_environment, bool view_drive_d = false,
               int64_t write_fault_after = -1) {
    platform::TestMachine machine;
    machine.write_fault_after = write_fault_after;
    const std::string processor = BuiltProgram("COMMAND.COM");
    machine.drives = {{'C', dir_.path()},
                      {'D', dir_.Host("D")},
                      {'T', dir_.Host("T")},
                      {'B', processor.substr(0, processor.rfind('/'))}};
    machine.current_drive = 'D';
    machine.environment = {"PATH=C:\\BIN", "TEMP=C:\\TMP", "COMSPEC=B:\\COMMAND.COM"};
    for (std::string& e : extra_environment) machine.environment.push_back(std::move(e));
    platform::InitTest(machine);
    FileStoreInitialise();
    g_archive = ArchiveState{};
    g_input_window = InputWindow{};
    g_extraction = ExtractionDriver{};
    g_start_options = StartOptions{};
    if (view_drive_d) {
      g_start_options.view_drive_given = true;
      g_start_options.view_drive = 'D';
    }
    g_host_shell = HostShell{};
    ASSERT_EQ(dos::ChangeDirectory("C:\\WORK"), dos::kOk);
    ASSERT_EQ(dos::ChangeDirectory("D:\\WORK"), dos::kOk);
  }

  // A program that records what it was given under REC/tag.*; extra shell lines run after.
  void FakeViewer(const std::string& path, const std::string& tag, const std::string& extra = "") {
    const std::string r = dir_.Host("REC/" + tag);
    const std::string script =
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > '" + r + ".args'\n"
        "pwd > '" + r + ".cwd'\n"
        "f=\"${1##*\\\\}\"\n"
        "if [ -f \"$1\" ]; then cat \"$1\"; elif [ -f \"$f\" ]; then cat \"$f\"; "
        "else cat '" + dir_.Host("TMP") + "'/\"$f\"; fi > '" + r + ".file' 2>/dev/null\n" +
        extra;
    chmod(dir_.Write(path, script).c_str(), 0755);
  }
  bool Ran(const std::string& tag) const { return dir_.Exists("REC/" + tag + ".args"); }
  Strings Args(const std::string& tag) const {
    return Lines(Text(dir_.Read("REC/" + tag + ".args")));
  }
  std::string Cwd(const std::string& tag) const {
    return Lines(Text(dir_.Read("REC/" + tag + ".cwd")))[0];
  }
  std::string Seen(const std::string& tag) const { return Text(dir_.Read("REC/" + tag + ".file")); }

  std::string planted_;  // a batch file someone else left in TEMP

  // The host path of the last view's directory, and its DOS path.
  std::string TempDir() const { return g_view.host_directory; }
  std::string TempDosDir() const { return g_view.directory; }
  // Whether a name below the scratch directory is, or lies in, a view's directory: "~KEZ",
  // four letters or digits, ".~$~" under the folder given ("" the root of C:, "D/", "T/").
  static bool InViewDirectory(const std::string& name, const std::string& folder = "") {
    if (name.rfind(folder, 0) != 0) return false;
    const std::string rest = name.substr(folder.size());
    return rest.size() >= 12 && rest.rfind("~KEZ", 0) == 0 && rest.compare(8, 4, ".~$~") == 0 &&
           (rest.size() == 12 || rest[12] == '/') && rest.compare(0, 12, "~KEZ~VIE.~$~") != 0;
  }
  bool AnyViewDirectory(const std::string& folder = "") const {
    for (const std::string& n : Tree())
      if (InViewDirectory(n, folder)) return true;
    return false;
  }

  void View(uint16_t index = 0) { ViewMember(index, dialogs_, panel_); }

  // After every view: the drive and the directories the user works in, and nothing of the
  // view left but what the viewer program put there itself.
  void ExpectNothingLeft(const Strings& left_by_viewer = {}) {
    EXPECT_EQ(dos::GetCurrentDrive(), 'D' - 'A');
    std::string current;
    dos::GetCurrentDirectory(3, &current);
    EXPECT_EQ(current, "WORK");
    dos::GetCurrentDirectory(4, &current);
    EXPECT_EQ(current, "WORK");
    Strings in_temp;
    for (const std::string& n : Tree())
      if (InViewDirectory(n) && n.size() > 12) in_temp.push_back(n.substr(13));
    EXPECT_EQ(in_temp, left_by_viewer);
    EXPECT_EQ(AnyViewDirectory(), !left_by_viewer.empty());
    for (const std::string& n : Tree()) {
      if (n != planted_) {
        EXPECT_NE(n.rfind("TMP/~VIEW", 0), 0u) << n;
      }
      EXPECT_NE(n, "TMP/VIEWER.$$$");
      EXPECT_EQ(n.find("T/~KEZ"), std::string::npos) << n;
    }
  }
};

TEST_F(ViewTest, TheDirectViewerGetsTheWholeFileInThePrivateTemporaryDirectory) {
  FakeViewer("BIN/WPVIEW.EXE", "wp",
             "stat -c %a . > '" + dir_.Host("REC/wp.mode") + "'\n");
  Open(ArchiveBuilder()
           .Stored("DOCS\\Read me now.txt", "first line\nsecond line\n")
           .Stored("NOTE.TXT", "a\nb\n").Type(kTypeText)
           .Build());
  View(0);
  ASSERT_TRUE(Ran("wp"));
  // The file's name is the stored name's file-name part in full, blanks and case kept, and
  // it reaches the program as one argument, as a host path.
  EXPECT_EQ(Args("wp"), Strings({TempDir() + "/Read me now.txt"}));
  EXPECT_EQ(Cwd("wp"), TempDir());
  EXPECT_EQ(Seen("wp"), "first line\nsecond line\n");
  EXPECT_EQ(Text(dir_.Read("REC/wp.mode")), "700\n");
  EXPECT_TRUE(dialogs_.boxes.size() == 1 && dialogs_.boxes[0].title == "Viewing");
  EXPECT_EQ(dialogs_.boxes[0].lines, Strings({"        Wait...         "}));
  ExpectNothingLeft();
  // A text member is written as text: every line feed becomes CR LF.
  View(1);
  EXPECT_EQ(Seen("wp"), "a\r\nb\r\n");
  ExpectNothingLeft();
}

TEST_F(ViewTest, TheProgramChosenByExtensionOrNoneAtAll) {
  struct Case {
    const char* member;
    const char* program;  // the fake that must show it; empty: nothing is run
  };
  const Case cases[] = {
      {"README.TXT", "WPVIEW.EXE"}, {"X.KEZ", "KEZVIEW.EXE"}, {"X.DBF", "DBVIEW.EXE"},
      {"X.K01", ""},                 // a volume is not shown
      {"README", ""},                {"README.", ""},
      {"BOOK.XLS", ""},              // 123VIEW.EXE is nowhere on PATH
  };
  for (const char* program : {"WPVIEW.EXE", "KEZVIEW.EXE", "DBVIEW.EXE"})
    FakeViewer(std::string("BIN/") + program, program);
  ArchiveBuilder builder;
  for (const Case& c : cases) builder.Stored(c.member, std::string("data of ") + c.member);
  Open(builder.Build());
  for (uint16_t i = 0; i < std::size(cases); ++i) {
    for (const char* program : {"WPVIEW.EXE", "KEZVIEW.EXE", "DBVIEW.EXE"})
      std::remove(dir_.Host(std::string("REC/") + program + ".args").c_str());
    const FileEntry* e = RecordAddress(i);
    const std::string member(e->short_name, strnlen(e->short_name, sizeof e->short_name));
    const Case& c = *std::find_if(std::begin(cases), std::end(cases),
                                  [&](const Case& k) { return member == k.member; });
    if (!*c.program) dialogs_.answers = {1};
    View(i);
    for (const char* program : {"WPVIEW.EXE", "KEZVIEW.EXE", "DBVIEW.EXE"})
      EXPECT_EQ(Ran(program), std::string(program) == c.program) << member << " " << program;
    if (*c.program) {
      EXPECT_EQ(Args(c.program), Strings({TempDir() + "/" + member})) << member;
      EXPECT_EQ(Seen(c.program), std::string("data of ") + member);
      EXPECT_TRUE(Titles() == Strings{}) << Titles()[0];
    } else {
      // Nothing shows it: the user is told so, and nothing of the view is left.
      const std::vector<BoxCall> said = Boxes("View");
      ASSERT_EQ(said.size(), 1u) << member;
      EXPECT_EQ(said[0].lines, Strings({"No viewer program found for", member}));
      EXPECT_EQ(said[0].buttons, Strings({"  OK"}));
    }
    dialogs_.boxes.clear();
    ExpectNothingLeft();
  }
}

TEST_F(ViewTest, NortonCommander4BatchesWithAndWithoutAConverter) {
  g_host_shell.kind = kNortonCommander4;
  g_host_shell.program_path = "C:\\NC\\NCMAIN.EXE";
  g_host_shell.directory_end = 6;
  dir_.Write("NC/NC.CFG", "~TEXTVIEW.EXE\r\n$*.*\r\n");
  // The batch file and the converted picture lie in the view's private directory, where
  // the picture viewer runs.
  const std::string batch_copy = "cat ./~VIEW00.BAT > '" + dir_.Host("REC/bat") + "'\n";
  FakeViewer("NC/BITMAP.EXE", "bitmap", batch_copy);
  FakeViewer("NC/TIF2DIB", "convert", "cp \"$1\" \"$2\"\n");
  FakeViewer("NC/TEXTVIEW.EXE", "text");
  // Someone's batch file in TEMP is neither run nor touched.
  dir_.Write("TMP/~VIEW00.BAT", "@echo off\r\nplanted\r\n");
  planted_ = "TMP/~VIEW00.BAT";
  Open(ArchiveBuilder()
           .Stored("PIC.TIF", "tiff")
           .Stored("PIC.GIF", "gif")
           .Stored("A.TXT", "t")
           .Build());

  View(0);
  ASSERT_TRUE(Ran("convert"));
  // The command processor hands host programs host paths.
  std::string t = TempDir() + "/";
  std::string d = TempDosDir() + "\\";
  EXPECT_EQ(Args("convert"), Strings({t + "PIC.TIF", t + "VIEWER.$$$"}));
  EXPECT_EQ(Args("bitmap"), Strings({t + "VIEWER.$$$", t}));
  EXPECT_EQ(Seen("bitmap"), "tiff");
  EXPECT_EQ(
      Lines(Text(dir_.Read("REC/bat"))),
      Strings({"@echo off", "C:\\NC\\TIF2DIB " + d + "PIC.TIF " + d + "VIEWER.$$$",
               "C:\\NC\\BITMAP.EXE " + d + "VIEWER.$$$ " + d, "DEL " + d + "VIEWER.$$$ >NUL"}));
  EXPECT_EQ(Cwd("bitmap"), TempDir());
  ExpectNothingLeft();

  View(1);
  t = TempDir() + "/";
  d = TempDosDir() + "\\";
  EXPECT_EQ(Args("bitmap"), Strings({t + "PIC.GIF", t}));
  EXPECT_EQ(Seen("bitmap"), "gif");
  EXPECT_EQ(Lines(Text(dir_.Read("REC/bat"))),
            Strings({"@echo off", "C:\\NC\\BITMAP.EXE " + d + "PIC.GIF " + d}));
  ExpectNothingLeft();

  // Not a picture: the catch-all's viewer, run directly.
  View(2);
  EXPECT_EQ(Args("text"), Strings({TempDir() + "/A.TXT"}));
  EXPECT_EQ(Text(dir_.Read("TMP/~VIEW00.BAT")), "@echo off\r\nplanted\r\n");
  ExpectNothingLeft();
}

TEST_F(ViewTest, VolkovCommanderPrefersTheVcviewExtBesideTheArchive) {
  g_host_shell.kind = kVolkovCommander4;
  g_host_shell.program_path = "C:\\VC\\VC.COM";
  g_host_shell.directory_end = 6;
  dir_.Write("VC/VCVIEW.EXT", "txt: C:\\BIN\\SHELLVW.EXE\r\n");
  dir_.Write("VCVIEW.EXT", "' the archive's own\r\ntxt: C:\\BIN\\LOCALVW.EXE !:!\\!.! !\r\n");
  FakeViewer("BIN/SHELLVW.EXE", "shell");
  FakeViewer("BIN/LOCALVW.EXE", "local");
  FakeViewer("BIN/DBVIEW.EXE", "db");
  Open(ArchiveBuilder().Stored("README.TXT", "vc").Stored("X.DBF", "dbf").Build());
  View(0);
  EXPECT_FALSE(Ran("shell"));
  ASSERT_TRUE(Ran("local"));
  EXPECT_EQ(Args("local"), Strings({TempDir() + "/README.TXT", "README"}));
  EXPECT_EQ(Seen("local"), "vc");
  ExpectNothingLeft();
  // No entry for the extension: the generic rules find DBVIEW.EXE along PATH.
  View(1);
  EXPECT_EQ(Args("db"), Strings({TempDir() + "/X.DBF"}));
  ExpectNothingLeft();
}

TEST_F(ViewTest, TheViewDriveOptionIsObeyedAndAClosedRootFallsBackToT) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  const ArchiveImage image = ArchiveBuilder().Stored("A.TXT", "on d").Build();
  dir_.Write("D/A.KEZ", image.span());
  Machine({}, true);
  g_archive.name = "C:\\D\\A.KEZ";
  ASSERT_TRUE(StartupOpen(dialogs_));
  std::string name_buffer;
  StartupReadMembers(dialogs_, panel_, name_buffer);
  dialogs_.boxes.clear();
  View(0);
  EXPECT_EQ(TempDir().rfind(dir_.Host("D/~KEZ"), 0), 0u) << TempDir();
  EXPECT_EQ(Args("wp"), Strings({TempDir() + "/A.TXT"}));
  EXPECT_EQ(Cwd("wp"), TempDir());
  EXPECT_EQ(g_view.view_drive, 'D');
  ExpectNothingLeft();
  EXPECT_FALSE(AnyViewDirectory("D/"));
  // Without /vX the archive's drive is used, here C:.
  g_start_options.view_drive_given = false;
  View(0);
  EXPECT_EQ(Cwd("wp"), TempDir());
  EXPECT_EQ(g_view.view_drive, 'C');
  ExpectNothingLeft();
}

// The root of the view drive closed to the user: T: takes the files, unless /vX named the
// drive. Tests run as root, who may write anywhere, are played by another user in a child.
TEST_F(ViewTest, AViewDriveWhoseRootTheUserMayNotWriteGivesWayToT) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  Open(ArchiveBuilder().Stored("A.TXT", "closed root").Build());
  auto view_as_user = [&](bool given) {
    std::remove(dir_.Host("REC/wp.args").c_str());
    if (geteuid() == 0) {
      chmod(dir_.path().c_str(), 0755);
      chown(dir_.Host("T").c_str(), 65534, 65534);
      chown(dir_.Host("REC").c_str(), 65534, 65534);
      if (setgid(65534) != 0 || setuid(65534) != 0) std::exit(3);
    }
    chmod(dir_.path().c_str(), 0555);
    g_start_options.view_drive_given = given;
    g_start_options.view_drive = 'C';
    dialogs_.answers = {1};
    View(0);
    const bool shown = Ran("wp");
    const bool on_t =
        shown && Cwd("wp") == TempDir() && TempDir().rfind(dir_.Host("T/~KEZ"), 0) == 0;
    const bool boxed = !Boxes("Error").empty();
    const bool clean = !AnyViewDirectory("T/") && !AnyViewDirectory();
    std::exit(!clean  ? 4
              : given ? (boxed && !shown ? 0 : 5)
                      : (on_t && Seen("wp") == "closed root" ? 0 : 6));
  };
  EXPECT_EXIT(view_as_user(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(view_as_user(true), ::testing::ExitedWithCode(0), "");
}

// Directories at the view drive's root that are not this view's (left by a viewer that was
// killed, made by another user or open to others, a link) are never used nor touched: each
// view makes one of a fresh name for the user alone.
TEST_F(ViewTest, DirectoriesLeftByOthersNeverStandInTheWay) {
  FakeViewer("BIN/WPVIEW.EXE", "wp", "stat -c %a . > '" + dir_.Host("REC/wp.mode") + "'\n");
  dir_.Write("~KEZ~VIE.~$~/README.TXT", "someone's");  // the fixed name of old
  dir_.Write("~KEZ0000.~$~/README.TXT", "a killed viewer's");
  mkdir(dir_.Host("~KEZOPEN.~$~").c_str(), 0777);
  chmod(dir_.Host("~KEZOPEN.~$~").c_str(), 0777);
  mkdir(dir_.Host("ELSEWHERE").c_str(), 0700);
  ASSERT_EQ(symlink(dir_.Host("ELSEWHERE").c_str(), dir_.Host("~KEZLINK.~$~").c_str()), 0);
  auto ours = [this] {
    Strings out;
    for (const std::string& n : Tree())
      if (n.rfind("REC/", 0) != 0 && n.rfind("BIN/", 0) != 0) out.push_back(n);
    return out;
  };
  Open(ArchiveBuilder().Stored("README.TXT", "new").Build());
  const Strings before = ours();
  for (int round = 0; round < 2; ++round) {
    View(0);
    ASSERT_TRUE(Ran("wp"));
    EXPECT_EQ(Seen("wp"), "new");
    EXPECT_EQ(Text(dir_.Read("REC/wp.mode")), "700\n");
    EXPECT_EQ(Cwd("wp").rfind(dir_.Host("~KEZ"), 0), 0u) << Cwd("wp");
    EXPECT_EQ(TempDir(), Cwd("wp"));
    EXPECT_EQ(TempDosDir().size(), std::string("C:\\~KEZ0000.~$~").size());
    EXPECT_EQ(Titles(), Strings{});
    EXPECT_EQ(ours(), before);  // nothing of the view is left, nothing else is touched
  }
  EXPECT_EQ(Text(dir_.Read("~KEZ~VIE.~$~/README.TXT")), "someone's");
  EXPECT_EQ(Text(dir_.Read("~KEZ0000.~$~/README.TXT")), "a killed viewer's");
  EXPECT_FALSE(dir_.Exists("ELSEWHERE/README.TXT"));
}

TEST_F(ViewTest, AViewerThatLeavesAFileKeepsTheDirectoryButTheMemberGoes) {
  FakeViewer("BIN/WPVIEW.EXE", "wp", "echo mine > NOTES.TXT\n");
  Open(ArchiveBuilder().Stored("A.TXT", "x").Stored("NOTES.TXT", "member").Build());
  View(0);
  ASSERT_TRUE(Ran("wp"));
  ExpectNothingLeft({"NOTES.TXT"});
  // The next view of this run uses the directory that is still there, and leaves it again.
  const std::string first = TempDir();
  View(0);
  EXPECT_EQ(TempDir(), first);
  ExpectNothingLeft({"NOTES.TXT"});
  // A member of the name of the file there is refused: that file is never overwritten.
  std::remove(dir_.Host("REC/wp.args").c_str());
  dialogs_.boxes.clear();
  dialogs_.answers = {1};
  View(1);
  const auto boxes = Boxes("Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].row, 8);
  EXPECT_EQ(boxes[0].lines, Strings({"Error - Cannot open file", TempDosDir() + "\\NOTES.TXT"}));
  EXPECT_EQ(boxes[0].buttons, Strings({"Cancel"}));
  EXPECT_EQ(Titles(), Strings({"Error"}));  // refused before anything was decoded
  EXPECT_FALSE(Ran("wp"));
  EXPECT_EQ(Text(dir_.Read(TempDir().substr(dir_.path().size() + 1) + "/NOTES.TXT")), "mine\n");
}

TEST_F(ViewTest, RefusalsAndFailuresRunNothingAndLeaveNothing) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  ArchiveImage image = ArchiveBuilder()
                           .Stored("UNIX.BIN", "from elsewhere")
                           .With([](HeaderFields& h) { h.host_os = kHostUnix; })
                           .Stored("BAD.TXT", "damaged")
                           .Stored("DIR", "")
                           .Type(kTypeDirectory)
                           .Stored("EMPTY.TXT", "")
                           .Build();
  image.Set8(image.members[1].data, 'D');
  Open(image);
  dialogs_.answers = {2};  // " Skip" at the OS warning
  View(0);
  auto os = Boxes("OS");
  ASSERT_EQ(os.size(), 1u);
  EXPECT_EQ(os[0].lines, Strings({"Warning - Binary file", TempDosDir() + "\\UNIX.BIN",
                                  "is from different OS! Melt this file?"}));
  EXPECT_FALSE(Ran("wp"));
  ExpectNothingLeft();
  dialogs_.answers = {1};  // "  OK": shown
  View(0);
  EXPECT_EQ(Seen("wp"), "from elsewhere");
  ExpectNothingLeft();
  std::remove(dir_.Host("REC/wp.args").c_str());
  dialogs_.answers = {1};
  View(1);
  auto crc = Boxes("CRC Error");
  ASSERT_EQ(crc.size(), 1u);
  EXPECT_EQ(crc[0].lines[1], TempDosDir() + "\\BAD.TXT");
  // A directory entry and an empty member show nothing.
  View(2);
  View(3);
  EXPECT_FALSE(Ran("wp"));
  ExpectNothingLeft();
}

TEST_F(ViewTest, NamesThatCannotBeFilesAreRefusedWithTheBox) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  Open(ArchiveBuilder().Stored("DIR\\..", "dots").Stored("BELL\aNAME.TXT", "bell").Build());
  for (uint16_t i = 0; i < 2; ++i) {
    dialogs_.boxes.clear();
    dialogs_.answers = {1};
    View(i);
    EXPECT_EQ(dialogs_.MessageFirstLines(), Strings({"Error - Cannot open file"})) << i;
    EXPECT_FALSE(Ran("wp"));
    ExpectNothingLeft();
  }
}

// The view drive's current directory may have a name that the code page cannot show (its
// DOS text holds "?"): the view comes back to that very directory.
TEST_F(ViewTest, TheCurrentDirectoryComesBackEvenWhenItsNameHasNoDosForm) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  const std::string odd = dir_.Host("WORK/\u65E5\u672C");
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(odd.c_str()), 0);
  platform::TestMachine machine;
  machine.drives = {{'C', dir_.path()}};
  machine.environment = {"PATH=C:\\BIN"};
  platform::InitTest(machine);
  FileStoreInitialise();
  g_archive = ArchiveState{};
  Open(ArchiveBuilder().Stored("A.TXT", "x").Build());
  View(0);
  EXPECT_TRUE(Ran("wp"));
  EXPECT_EQ(paths::ToHost("C:."), std::optional<std::string>(odd));
  EXPECT_FALSE(AnyViewDirectory());
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(ViewTest, AFullViewDriveIsTheWriteErrorAndLeavesNothing) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  const ArchiveImage image = ArchiveBuilder().Stored("BIG.BIN", Sample(50000)).Build();
  dir_.Write("A.KEZ", image.span());
  Machine({}, false, 20000);
  g_archive.name = "C:\\A.KEZ";
  ASSERT_TRUE(StartupOpen(dialogs_));
  std::string name_buffer;
  StartupReadMembers(dialogs_, panel_, name_buffer);
  dialogs_.boxes.clear();
  dialogs_.answers = {1};  // " Skip"
  View(0);
  EXPECT_EQ(dialogs_.MessageFirstLines(),
            Strings({"Can't write to the output file! Disk is full?"}));
  EXPECT_FALSE(Ran("wp"));
  ExpectNothingLeft();
}

class ViewVolumeTest : public ViewTest {
 protected:
  void OpenVolumes(const std::vector<ArchiveBuilder>& volumes) {
    for (size_t i = 1; i < volumes.size(); ++i)
      dir_.Write("A.K0" + std::to_string(i), volumes[i].Build().span());
    Open(volumes[0].Build());
  }
};

TEST_F(ViewVolumeTest, AMemberContinuedOnTheNextVolumeIsShownWhole) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  const auto data = Sample(20000);
  OpenVolumes(VolumeSet("BIG.TXT", data, {12000, 8000}));
  dialogs_.answers = {1};
  dialogs_.edits = {{0, "C:\\A.K01"}};
  View(0);
  ASSERT_TRUE(Ran("wp"));
  EXPECT_EQ(Seen("wp"), std::string(data.begin(), data.end()));
  EXPECT_EQ(g_archive.name, "C:\\A.K01");
  EXPECT_TRUE(Boxes("CRC Error").empty());
  ExpectNothingLeft();
}

TEST_F(ViewVolumeTest, ADamagedContinuedPartIsACrcErrorAndShowsNothing) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  std::vector<ArchiveBuilder> volumes = VolumeSet("BIG.TXT", Sample(20000), {12000, 8000});
  OpenVolumes(volumes);
  ArchiveImage second = volumes[1].Build();
  second.Set8(second.members[0].data + 10, 0);
  dir_.Write("A.K01", second.span());
  dialogs_.answers = {1, 1};
  dialogs_.edits = {{0, "C:\\A.K01"}};
  View(0);
  EXPECT_EQ(Boxes("CRC Error").size(), 1u);
  EXPECT_FALSE(Ran("wp"));
  ExpectNothingLeft();
}

// The abort path and the signals end the program from inside a view.
class ExitingDialogs : public MaskRecordingDialogs {
 public:
  [[noreturn]] void FatalErrorBox() override { std::exit(2); }
  [[noreturn]] void Abort() override { std::exit(2); }
};

TEST_F(ViewVolumeTest, QuitWhileTheNextVolumeIsReadRemovesTheFileAndTheDirectory) {
  FakeViewer("BIN/WPVIEW.EXE", "wp");
  OpenVolumes(VolumeSet("BIG.TXT", Sample(20000), {12000, 8000}));
  auto quit = [&] {
    ExitingDialogs dialogs;
    dialogs.answers = {1, 1};  // "  OK" to the next volume, " Quit" when it cannot be opened
    dialogs.edits = {{0, "C:\\MISSING.K01"}};
    dialogs.on_box = [&](const BoxCall& box) {
      // The half-made view is there while the user is asked.
      if (box.title == "Error" && !AnyViewDirectory()) std::exit(5);
    };
    ViewMember(0, dialogs, panel_);
    std::exit(0);
  };
  EXPECT_EXIT(quit(), ::testing::ExitedWithCode(2), "");
  EXPECT_FALSE(Ran("wp"));
  ExpectNothingLeft();
}

TEST_F(ViewTest, WhileTheViewerRunsSigintIsIgnoredAndSigtermRemovesTheFile) {
  FakeViewer("BIN/WPVIEW.EXE", "wp",
             "kill -INT $PPID; sleep 0.2; echo alive > '" + dir_.Host("REC/alive") +
                 "'; kill -TERM $PPID; exec sleep 0.5 </dev/null >/dev/null 2>&1\n");
  Open(ArchiveBuilder().Stored("A.TXT", "signalled").Build());
  auto view = [&] {
    platform::InstallSignalCleanup();
    View(0);
    std::exit(0);
  };
  EXPECT_EXIT(view(), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(dir_.Exists("REC/alive"));
  EXPECT_EQ(Seen("wp"), "signalled");
  for (const std::string& n : Tree()) EXPECT_FALSE(InViewDirectory(n)) << n;
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

// F3 in the running viewer: the screen is given to the program and the panel comes back
// exactly as it was drawn before.
class ViewKeyTest : public ViewerFixture {};

TEST_F(ViewKeyTest, F3ShowsTheCursorMemberAndThePanelComesBackAsItWas) {
  platform::TestMachine machine;
  machine.environment = {"PATH=C:\\BIN"};
  Machine(machine);
  const std::string record = dir_.Host("seen");
  chmod(dir_.Write("BIN/WPVIEW.EXE", "#!/bin/sh\ncat \"$1\" > '" + record + "'\n").c_str(), 0755);
  Open(ArchiveBuilder().Stored("FIRST.TXT", "one").Stored("SECOND.TXT", "two").Build());
  Press(key::kDown);
  EXPECT_FALSE(Pump());
  std::string before;
  for (int r = 0; r <= g_screen.last_row; ++r) before += Row(r) + "\n";
  Press(key::F(3));
  EXPECT_FALSE(Pump());
  const std::vector<uint8_t> seen = dir_.Read("seen");
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "two");
  std::string after;
  for (int r = 0; r <= g_screen.last_row; ++r) after += Row(r) + "\n";
  EXPECT_EQ(after, before);
  EXPECT_TRUE(platform::test::ScreenOwned());
  EXPECT_EQ(dir_.List(), Strings({"A.KEZ", "BIN", "BIN/WPVIEW.EXE", "seen"}));
}

}  // namespace
}  // namespace kez::testing
