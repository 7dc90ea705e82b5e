// The choice of a viewer program: the generic rules by extension, the shells'
// configuration files and batch files, and programs that are never taken.
#include "viewer/commands/viewer_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tests/support/scratch_dir.h"

namespace kez {
namespace {

using kez::testing::ScratchDir;

// A machine with C: and D: in a scratch folder: the shell in C:\NC, TEMP C:\TMP (no longer
// where the batch files go: they lie in the view directory beside the file), the viewer
// programs in C:\BIN on PATH, the file extracted on D:, the user working in D:\WORK.
class ViewerChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"c/NC", "c/TMP", "c/BIN", "d/~KEZ~VIE.~$~", "d/WORK", "d/ARC"}) {
      std::string host = scratch_.Host(dir);
      ASSERT_EQ(system(("mkdir -p '" + host + "'").c_str()), 0);
    }
    for (const char* program : {"WPVIEW.EXE", "KEZVIEW.EXE", "DBVIEW.EXE", "PCXVIEW.EXE"}) {
      scratch_.Write(std::string("c/BIN/") + program, "program");
    }
    Start({"COMSPEC=C:\\DOS\\COMMAND.COM", "TEMP=C:\\TMP", "PATH=C:\\NOWHERE;C:\\BIN"});
  }

  void Start(std::vector<std::string> environment, int64_t write_fault_after = -1) {
    platform::TestMachine machine;
    machine.write_fault_after = write_fault_after;
    machine.drives = {{'C', scratch_.Host("c")}, {'D', scratch_.Host("d")}};
    machine.current_drive = 'D';
    machine.environment = std::move(environment);
    platform::InitTest(machine);
    ASSERT_EQ(dos::ChangeDirectory("D:\\WORK"), dos::kOk);
  }

  static HostShell Shell(uint16_t kind, std::string path) {
    HostShell shell;
    shell.kind = kind;
    shell.program_path = std::move(path);
    shell.directory_end = shell.program_path.find_last_of("\\:") + 1;
    return shell;
  }

  ViewerChoice Choose(uint16_t kind, const std::string& name,
                      const std::string& archive = "D:\\ARC\\X.KEZ") {
    const std::string shell_program =
        kind == kVolkovCommander4 ? "C:\\NC\\VC.COM" : "C:\\NC\\NCMAIN.EXE";
    return ChooseViewer(ViewedFileOf("D:\\~KEZ~VIE.~$~\\" + name), Shell(kind, shell_program),
                        archive);
  }

  // The lines of a batch file in the view directory, each with its CR LF.
  std::string Batch(const std::string& name) const {
    std::vector<uint8_t> bytes = scratch_.Read("d/~KEZ~VIE.~$~/" + name);
    return std::string(bytes.begin(), bytes.end());
  }

  ScratchDir scratch_;
};

TEST_F(ViewerChoiceTest, NameAndExtensionOfTheViewedFile) {
  struct Case {
    std::string path, name, extension;
    bool dot;
  };
  const Case cases[] = {
      {"D:\\~KEZ~VIE.~$~\\PIC.PCX", "PIC.PCX", "PCX", true},
      {"D:\\~KEZ~VIE.~$~\\readme.txt", "readme.txt", "TXT", true},
      {"D:\\~KEZ~VIE.~$~\\README", "README", "", false},
      {"D:\\~KEZ~VIE.~$~\\README.", "README.", "", true},
      {"D:\\~KEZ~VIE.~$~\\A.B.DB", "A.B.DB", "DB", true},
      {"D:\\~KEZ~VIE.~$~\\notes.markdown", "notes.markdown", "", false},  // no dot in the last four
      {"D:X", "X", "", false},
  };
  for (const Case& c : cases) {
    ViewedFile file = ViewedFileOf(c.path);
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(file.name, c.name) << c.path;
    EXPECT_EQ(file.extension, c.extension) << c.path;
    EXPECT_EQ(file.dot_found, c.dot) << c.path;
  }
}

TEST_F(ViewerChoiceTest, GenericRulesByExtensionAlongPath) {
  struct Case {
    std::string name, program;
  };
  const Case cases[] = {
      {"README.TXT", "C:\\BIN\\WPVIEW.EXE"},
      {"X.KEZ", "C:\\BIN\\KEZVIEW.EXE"},      // a nested archive opens in a second viewer
      {"X.DBF", "C:\\BIN\\DBVIEW.EXE"},
      {"PIC.pcx", "C:\\BIN\\PCXVIEW.EXE"},
      {"BOOK.XLS", ""},                        // 123VIEW.EXE is nowhere
      {"X.K01", ""},                           // a volume is not shown
      {"X.K1", "C:\\BIN\\WPVIEW.EXE"},         // no volume extension
      {"README", ""},
      {"README.", ""},
  };
  for (uint16_t kind : {uint16_t(kNoShell), uint16_t(kNortonCommander3)}) {
    for (const Case& c : cases) {
      ViewerChoice choice = Choose(kind, c.name);
      EXPECT_EQ(choice.kind, ViewerKind::kDirect) << c.name;
      EXPECT_EQ(choice.program, c.program) << c.name;
      EXPECT_EQ(choice.argument, "D:\\~KEZ~VIE.~$~\\" + c.name);
      EXPECT_TRUE(choice.batch_file.empty());
    }
  }
  // The generic rules write no batch file.
  for (const std::string& name : scratch_.List())
    EXPECT_NE(name.rfind("d/~KEZ~VIE.~$~/", 0), 0u) << name;
}

TEST_F(ViewerChoiceTest, ProgramsInTheWorkingDirectoryOrPlantedAreNeverChosen) {
  // A viewer in the directory the user works in is not looked at, not even first.
  scratch_.Write("d/WORK/123VIEW.EXE", "planted");
  scratch_.Write("d/WORK/WPVIEW.EXE", "planted");
  EXPECT_EQ(Choose(kNoShell, "BOOK.XLS").program, "");
  EXPECT_EQ(Choose(kNoShell, "README.TXT").program, "C:\\BIN\\WPVIEW.EXE");
  // One that others can write is passed over, and the search goes on along PATH.
  scratch_.Write("c/EARLY/WPVIEW.EXE", "writable by others");
  chmod(scratch_.Host("c/EARLY/WPVIEW.EXE").c_str(), 0646);
  scratch_.Write("c/OPEN/DBVIEW.EXE", "in a directory anyone may write");
  chmod(scratch_.Host("c/OPEN").c_str(), 0777);
  Start({"TEMP=C:\\TMP", "PATH=C:\\EARLY;C:\\OPEN;C:\\BIN"});
  EXPECT_EQ(Choose(kNoShell, "README.TXT").program, "C:\\BIN\\WPVIEW.EXE");
  EXPECT_EQ(Choose(kNoShell, "X.DBF").program, "C:\\BIN\\DBVIEW.EXE");
  // A program earlier on PATH that nobody else can write wins.
  chmod(scratch_.Host("c/EARLY/WPVIEW.EXE").c_str(), 0644);
  EXPECT_EQ(Choose(kNoShell, "README.TXT").program, "C:\\EARLY\\WPVIEW.EXE");
}

TEST_F(ViewerChoiceTest, NortonCommander4BatchFilesAsTheShellWritesThem) {
  scratch_.Write("c/NC/NC.CFG", "~TEXTVIEW.EXE\r\n$*.*\r\n");
  scratch_.Write("c/NC/TEXTVIEW.EXE", "program");

  ViewerChoice tif = Choose(kNortonCommander4, "PIC.TIF");
  EXPECT_EQ(tif.kind, ViewerKind::kBitmapBatch);
  EXPECT_EQ(tif.program, "C:\\DOS\\COMMAND.COM");
  EXPECT_EQ(tif.argument, "/CD:\\~KEZ~VIE.~$~\\~VIEW00.BAT");
  EXPECT_EQ(tif.batch_file, "D:\\~KEZ~VIE.~$~\\~VIEW00.BAT");
  EXPECT_EQ(Batch("~VIEW00.BAT"),
            "@echo off\r\n"
            "C:\\NC\\TIF2DIB D:\\~KEZ~VIE.~$~\\PIC.TIF D:\\~KEZ~VIE.~$~\\VIEWER.$$$\r\n"
            "C:\\NC\\BITMAP.EXE D:\\~KEZ~VIE.~$~\\VIEWER.$$$ D:\\~KEZ~VIE.~$~\\\r\n"
            "DEL D:\\~KEZ~VIE.~$~\\VIEWER.$$$ >NUL\r\n");

  // The first batch is still there (view deletes it after the run): the next name is used.
  ViewerChoice gif = Choose(kNortonCommander4, "PIC.GIF");
  EXPECT_EQ(gif.kind, ViewerKind::kBitmapBatch);
  EXPECT_EQ(gif.batch_file, "D:\\~KEZ~VIE.~$~\\~VIEW01.BAT");
  EXPECT_EQ(Batch("~VIEW01.BAT"),
            "@echo off\r\nC:\\NC\\BITMAP.EXE D:\\~KEZ~VIE.~$~\\PIC.GIF D:\\~KEZ~VIE.~$~\\\r\n");

  ViewerChoice wmf = Choose(kNortonCommander4, "DRAWING.PIC");
  EXPECT_EQ(wmf.kind, ViewerKind::kVectorBatch);
  EXPECT_EQ(Batch("~VIEW02.BAT"),
            "@echo off\r\n"
            "C:\\NC\\DRAW2WMF.EXE D:\\~KEZ~VIE.~$~\\DRAWING.PIC D:\\~KEZ~VIE.~$~\\VIEWER.$$$\r\n"
            "C:\\NC\\VECTOR.EXE D:\\~KEZ~VIE.~$~\\VIEWER.$$$ D:\\~KEZ~VIE.~$~\\\r\n"
            "DEL D:\\~KEZ~VIE.~$~\\VIEWER.$$$ >NUL\r\n");

  // What the catch-all does not send to a picture viewer goes to the viewer named above it.
  ViewerChoice text = Choose(kNortonCommander4, "README.TXT");
  EXPECT_EQ(text.kind, ViewerKind::kDirect);
  EXPECT_EQ(text.program, "C:\\NC\\TEXTVIEW.EXE");
  EXPECT_EQ(text.argument, "D:\\~KEZ~VIE.~$~\\README.TXT");
}

TEST_F(ViewerChoiceTest, NortonCommander4PatternLines) {
  scratch_.Write("c/NC/NC.CFG",
                 "$*.PCX\n"          // before any viewer text: passed over
                 "[Viewers]\n"
                 "~PICVIEW.EXE /fast\n"
                 "$README,*.TXT\n"   // no "." before the ",": passed over
                 "$*.pcx,*.TXT\n"
                 "~DOCVIEW.EXE\n"
                 "$*.DOC\n"
                 "$*.TXT\n"
                 "~LONGVIEWER.EXE\n"
                 "$*.LOG");          // the last line needs no line feed
  for (const char* program : {"PICVIEW.EXE", "DOCVIEW.EXE", "WPVIEW.EXE", "LONGVIEWER.EXE"})
    scratch_.Write(std::string("c/NC/") + program, "program");
  struct Case {
    std::string name, program;
  };
  const Case cases[] = {
      {"PIC.PCX", "C:\\NC\\PICVIEW.EXE"},  // a pattern that is no catch-all wins over the tables
      {"LETTER.DOC", "C:\\NC\\DOCVIEW.EXE"},
      {"BUILD.LOG", "C:\\NC\\LONGVIEWER.EXE"},  // a host name longer than 8.3 stays whole
      {"NOTE.TXT", "C:\\NC\\DOCVIEW.EXE"},  // "*.TXT" was cut off behind the ","
      {"README", "C:\\NC\\WPVIEW.EXE"},     // no match, no table: the shell's WPVIEW.EXE
  };
  for (const Case& c : cases) {
    ViewerChoice choice = Choose(kNortonCommander4, c.name);
    EXPECT_EQ(choice.kind, ViewerKind::kDirect) << c.name;
    EXPECT_EQ(choice.program, c.program) << c.name;
  }
  // No pattern matched: the converter tables decide.
  EXPECT_EQ(Choose(kNortonCommander4, "PIC.BMP").kind, ViewerKind::kBitmapBatch);
  EXPECT_EQ(Batch("~VIEW00.BAT"),
            "@echo off\r\nC:\\NC\\BITMAP.EXE D:\\~KEZ~VIE.~$~\\PIC.BMP D:\\~KEZ~VIE.~$~\\\r\n");
  // A shell directory without the program: the program of that name along PATH shows it.
  dos::DeleteFile("C:\\NC\\WPVIEW.EXE");
  EXPECT_EQ(Choose(kNortonCommander4, "README").program, "C:\\BIN\\WPVIEW.EXE");
}

TEST_F(ViewerChoiceTest, NortonCommander4WithoutUsableNcCfgFollowsTheGenericRules) {
  scratch_.Write("c/NC/WPVIEW.EXE", "program");
  EXPECT_EQ(Choose(kNortonCommander4, "README.TXT").program, "C:\\BIN\\WPVIEW.EXE");
  EXPECT_EQ(Choose(kNortonCommander4, "PIC.TIF").kind, ViewerKind::kDirect);
  // An NC.CFG that others may write is not read.
  scratch_.Write("c/NC/NC.CFG", "~EVIL.EXE\n$*.*\n");
  scratch_.Write("c/NC/EVIL.EXE", "program");
  chmod(scratch_.Host("c/NC/NC.CFG").c_str(), 0666);
  EXPECT_EQ(Choose(kNortonCommander4, "README.TXT").program, "C:\\BIN\\WPVIEW.EXE");
  chmod(scratch_.Host("c/NC/NC.CFG").c_str(), 0644);
  EXPECT_EQ(Choose(kNortonCommander4, "README.TXT").program, "C:\\NC\\EVIL.EXE");
}

// A shell known by its name alone (no directory in its path) has no files of its own to
// read: those of the directory the user works in are never taken for them.
TEST_F(ViewerChoiceTest, AShellWithoutDirectoryReadsNoFilesHere) {
  scratch_.Write("d/WORK/NC.CFG", "~EVIL.EXE\n$*.*\n");
  scratch_.Write("d/WORK/VCVIEW.EXT", "txt: EVIL !.!\n");
  scratch_.Write("d/WORK/EVIL.EXE", "planted");
  for (uint16_t kind : {uint16_t(kNortonCommander4), uint16_t(kVolkovCommander4)}) {
    ViewerChoice choice = ChooseViewer(
        ViewedFileOf("D:\\~KEZ~VIE.~$~\\README.TXT"),
        Shell(kind, kind == kVolkovCommander4 ? "VC.COM" : "NCMAIN.EXE"), "D:\\ARC\\X.KEZ");
    EXPECT_EQ(choice.kind, ViewerKind::kDirect);
    EXPECT_EQ(choice.program, "C:\\BIN\\WPVIEW.EXE");
  }
}

TEST_F(ViewerChoiceTest, BatchNamesAreNeverTakenOver) {
  scratch_.Write("c/NC/NC.CFG", "~WPVIEW.EXE\n$*.*\n");
  scratch_.Write("c/NC/WPVIEW.EXE", "program");
  // A planted batch stays as it is; a link to a file elsewhere does not lead there.
  scratch_.Write("d/~KEZ~VIE.~$~/~VIEW00.BAT", "@echo off\r\nPLANTED\r\n");
  scratch_.Write("c/victim.txt", "mine");
  ASSERT_EQ(symlink(scratch_.Host("c/victim.txt").c_str(),
                    scratch_.Host("d/~KEZ~VIE.~$~/~VIEW01.BAT").c_str()),
            0);
  ViewerChoice choice = Choose(kNortonCommander4, "PIC.GIF");
  EXPECT_EQ(choice.batch_file, "D:\\~KEZ~VIE.~$~\\~VIEW02.BAT");
  EXPECT_EQ(Batch("~VIEW00.BAT"), "@echo off\r\nPLANTED\r\n");
  std::vector<uint8_t> victim = scratch_.Read("c/victim.txt");
  EXPECT_EQ(std::string(victim.begin(), victim.end()), "mine");

  // All thirty names taken: no batch; the shell's WPVIEW.EXE shows the picture instead.
  for (int i = 2; i < 30; ++i) {
    char name[32];
    snprintf(name, sizeof name, "~VIEW%02i.BAT", i);
    if (i != 2) scratch_.Write(std::string("d/~KEZ~VIE.~$~/") + name, "taken");
  }
  ViewerChoice full = Choose(kNortonCommander4, "PIC.GIF");
  EXPECT_EQ(full.kind, ViewerKind::kDirect);
  EXPECT_EQ(full.program, "C:\\NC\\WPVIEW.EXE");
  EXPECT_EQ(full.argument, "D:\\~KEZ~VIE.~$~\\PIC.GIF");
  EXPECT_EQ(Batch("~VIEW29.BAT"), "taken");
}

// A batch that cannot be written whole (a full disk) is never left for the command
// processor to run cut short: it is deleted, and the file is shown as without a batch.
TEST_F(ViewerChoiceTest, ABatchCutShortIsDeleted) {
  scratch_.Write("c/NC/NC.CFG", "~WPVIEW.EXE\n$*.*\n");
  scratch_.Write("c/NC/WPVIEW.EXE", "program");
  scratch_.Write("c/NC/VCVIEW.EXT", "tif: SHOW !.!\n");
  Start({"TEMP=C:\\TMP", "PATH=C:\\BIN"}, 20);
  ViewerChoice nc = Choose(kNortonCommander4, "PIC.TIF");
  EXPECT_EQ(nc.kind, ViewerKind::kDirect);
  EXPECT_EQ(nc.program, "C:\\NC\\WPVIEW.EXE");
  Start({"TEMP=C:\\TMP", "PATH=C:\\BIN"}, 5);
  ViewerChoice vc = ChooseViewer(ViewedFileOf("D:\\~KEZ~VIE.~$~\\PIC.TIF"),
                                 Shell(kVolkovCommander4, "C:\\NC\\VC.COM"), "");
  EXPECT_EQ(vc.kind, ViewerKind::kDirect);
  EXPECT_EQ(vc.program, "C:\\BIN\\WPVIEW.EXE");
  for (const std::string& name : scratch_.List())
    EXPECT_NE(name.rfind("d/~KEZ~VIE.~$~/", 0), 0u) << name;
}

TEST_F(ViewerChoiceTest, NamesReachTheBatchFileUnchanged) {
  scratch_.Write("c/NC/NC.CFG", "~WPVIEW.EXE\n$*.*\n");
  scratch_.Write("c/VC/VCVIEW.EXT", "gif: SHOW !.! !\n");
  Choose(kNortonCommander4, "100%.GIF");
  EXPECT_EQ(Batch("~VIEW00.BAT"),
            "@echo off\r\nC:\\NC\\BITMAP.EXE D:\\~KEZ~VIE.~$~\\100%%.GIF D:\\~KEZ~VIE.~$~\\\r\n");
  // A blank in a name keeps the name one argument; "&" and ">" are only characters.
  Choose(kNortonCommander4, "MY PIC&>X.GIF");
  EXPECT_EQ(
      Batch("~VIEW01.BAT"),
      "@echo off\r\nC:\\NC\\BITMAP.EXE \"D:\\~KEZ~VIE.~$~\\MY PIC&>X.GIF\" D:\\~KEZ~VIE.~$~\\\r\n");
  ChooseViewer(ViewedFileOf("D:\\~KEZ~VIE.~$~\\5% \"X\".GIF"),
               Shell(kVolkovCommander4, "C:\\VC\\VC.COM"), "");
  EXPECT_EQ(Batch("~VIEW02.BAT"), "SHOW \"5%% \"\"X\"\".GIF\" \"5%% \"\"X\"\"\"\r\n");
}

TEST_F(ViewerChoiceTest, VolkovCommanderEntries) {
  scratch_.Write("c/NC/VCVIEW.EXT",
                 "' the viewers of this machine\n"
                 "kez: KEZVIEW !:!\\!.!\n"
                 "pcx: PCXVIEW !.!\n"
                 "txt:\n"
                 "   EDIT\n"
                 "t?x:\n"
                 "   ' a comment inside an entry\n"
                 "\tTYPE !.! \n"
                 "   COPY !!! !.BAK\t\n"
                 "doc: WORD\n"
                 "' the last entry\n");
  struct Case {
    std::string name, batch;
  };
  const Case cases[] = {
      {"X.KEZ", "KEZVIEW D:\\~KEZ~VIE.~$~\\X.KEZ\r\n"},
      {"PIC.PCX", "PCXVIEW PIC.PCX\r\n"},
      {"README.TXT", "EDIT D:\\~KEZ~VIE.~$~\\README.TXT\r\n"},
      {"NOTE.TEX", "TYPE NOTE.TEX\r\nCOPY !NOTE NOTE.BAK\r\n"},
      {"LETTER.DOC", "WORD D:\\~KEZ~VIE.~$~\\LETTER.DOC\r\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    ViewerChoice choice = Choose(kVolkovCommander4, c.name);
    char name[32];
    snprintf(name, sizeof name, "~VIEW%02i.BAT", number++);
    EXPECT_EQ(choice.kind, ViewerKind::kCommandBatch) << c.name;
    EXPECT_EQ(choice.program, "C:\\DOS\\COMMAND.COM");
    EXPECT_EQ(choice.argument, std::string("/CD:\\~KEZ~VIE.~$~\\") + name);
    EXPECT_EQ(Batch(name), c.batch) << c.name;
  }
  // No entry: the generic rules, along PATH.
  ViewerChoice dbf = Choose(kVolkovCommander4, "X.DBF");
  EXPECT_EQ(dbf.kind, ViewerKind::kDirect);
  EXPECT_EQ(dbf.program, "C:\\BIN\\DBVIEW.EXE");
}

TEST_F(ViewerChoiceTest, VolkovCommanderPrefersTheArchivesOwnVcviewExt) {
  scratch_.Write("c/NC/VCVIEW.EXT", "*: SHELLS !.!\n");
  scratch_.Write("d/ARC/VCVIEW.EXT", "txt: LOCAL !.!\n");
  Choose(kVolkovCommander4, "README.TXT");
  EXPECT_EQ(Batch("~VIEW00.BAT"), "LOCAL README.TXT\r\n");
  // The local file decides alone once it opens: no entry there, the generic rules.
  ViewerChoice dbf = Choose(kVolkovCommander4, "X.DBF");
  EXPECT_EQ(dbf.kind, ViewerKind::kDirect);
  EXPECT_EQ(dbf.program, "C:\\BIN\\DBVIEW.EXE");
  // Without an archive directory the current directory is where the local file lies.
  Choose(kVolkovCommander4, "X.DBF", "X.KEZ");
  EXPECT_EQ(Batch("~VIEW01.BAT"), "SHELLS X.DBF\r\n");
  // A local file that someone else could have written is passed over.
  chmod(scratch_.Host("d/ARC/VCVIEW.EXT").c_str(), 0666);
  Choose(kVolkovCommander4, "README.TXT");
  EXPECT_EQ(Batch("~VIEW02.BAT"), "SHELLS README.TXT\r\n");
}

TEST_F(ViewerChoiceTest, VolkovCommanderWithoutBatchNameIgnoresTheEntry) {
  scratch_.Write("c/NC/VCVIEW.EXT", "txt: LOCAL !.!\n:\n   nothing\n");
  for (int i = 0; i < 30; ++i) {
    char name[32];
    snprintf(name, sizeof name, "~VIEW%02i.BAT", i);
    scratch_.Write(std::string("d/~KEZ~VIE.~$~/") + name, "taken");
  }
  ViewerChoice choice = Choose(kVolkovCommander4, "README.TXT");
  EXPECT_EQ(choice.kind, ViewerKind::kDirect);
  EXPECT_EQ(choice.program, "C:\\BIN\\WPVIEW.EXE");
  EXPECT_EQ(Batch("~VIEW29.BAT"), "taken");
}

TEST_F(ViewerChoiceTest, VolkovCommanderEntryWithoutCommandShowsAsWithoutEntry) {
  scratch_.Write("c/NC/VCVIEW.EXT", "txt:\n   ' only a comment\n\ndoc: DOC\n");
  ViewerChoice choice = Choose(kVolkovCommander4, "README.TXT");
  EXPECT_EQ(choice.kind, ViewerKind::kDirect);
  EXPECT_EQ(choice.program, "C:\\BIN\\WPVIEW.EXE");
  EXPECT_FALSE(scratch_.Exists("d/~KEZ~VIE.~$~/~VIEW00.BAT"));
}

TEST_F(ViewerChoiceTest, CommandProcessorAndTempDefaults) {
  Start({"PATH=C:\\BIN"});
  scratch_.Write("c/NC/NC.CFG", "~WPVIEW.EXE\n$*.*\n");
  ViewerChoice choice = Choose(kNortonCommander4, "PIC.GIF");
  EXPECT_EQ(choice.program, "C:\\COMMAND.COM");
  EXPECT_EQ(choice.argument, "/CD:\\~KEZ~VIE.~$~\\~VIEW00.BAT");
  EXPECT_TRUE(scratch_.Exists("d/~KEZ~VIE.~$~/~VIEW00.BAT"));
}

// The batch written for a picture really runs: the command processor built beside the
// programs (for a COMSPEC that names none) runs the converter and the picture viewer with
// the file's host path, and the converted file is deleted afterwards.
TEST_F(ViewerChoiceTest, TheBatchRunsThroughTheCommandProcessor) {
  Start({"TEMP=C:\\TMP", "PATH=C:\\BIN"});
  scratch_.Write("c/NC/NC.CFG", "~WPVIEW.EXE\n$*.*\n");
  const std::string record = scratch_.Host("record.txt");
  auto program = [&](const std::string& name, const std::string& tail) {
    std::string path = scratch_.Write("c/NC/" + name, "#!/bin/sh\n{ echo " + name +
                                      "; for a in \"$@\"; do echo \"[$a]\"; done; } >> '" +
                                      record + "'\n" + tail + "\n");
    chmod(path.c_str(), 0755);
  };
  program("TIF2DIB", "cp \"$1\" \"$2\"");
  program("BITMAP.EXE", "cat \"$1\" >> '" + record + "'");
  scratch_.Write("d/~KEZ~VIE.~$~/PIC.TIF", "picture\n");
  ViewerChoice choice = Choose(kNortonCommander4, "PIC.TIF");
  ASSERT_EQ(choice.kind, ViewerKind::kBitmapBatch);
  int code = -1;
  ASSERT_EQ(dos::Execute(choice.program, {"COMMAND.COM", choice.argument}, &code), dos::kOk);
  EXPECT_EQ(code, 0);
  std::vector<uint8_t> bytes = scratch_.Read("record.txt");
  const std::string temp = scratch_.Host("d/~KEZ~VIE.~$~/");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "TIF2DIB\n[" + scratch_.Host("d/~KEZ~VIE.~$~/PIC.TIF") + "]\n[" + temp +
                "VIEWER.$$$]\nBITMAP.EXE\n[" + temp + "VIEWER.$$$]\n[" + temp + "]\npicture\n");
  EXPECT_FALSE(scratch_.Exists("d/~KEZ~VIE.~$~/VIEWER.$$$"));
}

}  // namespace
}  // namespace kez
