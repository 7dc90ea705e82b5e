// The reports of F6 and Shift+F6: the database read back by a dBASE III reader of the
// test's own (written from the file layout, not from the writer), the list file's bytes,
// the output names, the questions, and cancels and failed writes that leave no file and
// never touch the report they were to replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/sort.h"
#include "viewer/commands/reports.h"
#include "viewer/tests/command_fixture.h"

namespace kez::testing {
namespace {

// --- a dBASE III reader ----------------------------------------------------------------------

struct DbfField {
  // At most 11 bytes in the file, ended early by a zero byte.
  std::string name;
  char type = 0;
  int length = 0;
  // Offset of the field inside a record. The deletion mark takes byte 0, so the first field is at
  // 1.
  int displacement = 0;
  int decimals = 0;
};

// A database file as ReadDbf decoded it. The header's claims (count, header_length, record_length)
// are kept apart from what was really found (records, size), so a test can compare the two.
struct Dbf {
  int version = 0;
  // The year is in full: the file stores it less 1900, and ReadDbf adds that again.
  int year = 0, month = 0, day = 0;
  uint32_t count = 0;
  int header_length = 0;
  int record_length = 0;
  std::vector<DbfField> fields;
  // Keyed by field name, with the values' padding blanks kept, because the tests check the fill as
  // well.
  std::vector<std::map<std::string, std::string>> records;
  std::vector<char> deletion_marks;
  bool ends_with_eof = false;
  size_t size = 0;
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  // Starts at the highest byte, since the file is little-endian. The bytes 01 02 give 2, then 2 *
  // 256 + 1 = 513. The caller sees to it that at + n lies inside b, and n may be 4 at most.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

Dbf ReadDbf(const std::vector<uint8_t>& b) {
  Dbf d;
  d.size = b.size();
  // The smallest header is 32 fixed bytes and the 0x0D that ends the field list. ADD_FAILURE does
  // not leave the function, hence the return, which hands back an empty Dbf.
  if (b.size() < 33) {
    ADD_FAILURE() << "too short for a dBASE header: " << b.size();
    return d;
  }
  d.version = b[0];
  d.year = b[1] + 1900;
  d.month = b[2];
  d.day = b[3];
  d.count = Le(b, 4, 4);
  d.header_length = int(Le(b, 8, 2));
  d.record_length = int(Le(b, 10, 2));
  size_t at = 32;
  // Descriptors are 32 bytes each, starting at offset 32, and 0x0D where the next one would begin
  // ends the list.
  while (at < b.size() && b[at] != 0x0D) {
    DbfField f;
    for (size_t i = 0; i < 11 && b[at + i]; ++i) f.name += char(b[at + i]);
    f.type = char(b[at + 11]);
    f.displacement = b[at + 12];
    f.length = b[at + 16];
    f.decimals = b[at + 17];
    d.fields.push_back(f);
    at += 32;
  }
  EXPECT_EQ(at + 1, size_t(d.header_length)) << "the descriptors end right before the records";
  at = size_t(d.header_length);
  // Stops at a record that does not fit whole, so a cut file gives fewer records than its header
  // counts. Tests compare records.size() with count to notice that.
  for (uint32_t r = 0; r < d.count && at + size_t(d.record_length) <= b.size(); ++r) {
    d.deletion_marks.push_back(char(b[at]));
    std::map<std::string, std::string> record;
    size_t field_at = at + 1;
    for (const DbfField& f : d.fields) {
      record[f.name] =
          std::string(b.begin() + long(field_at), b.begin() + long(field_at) + f.length);
      field_at += size_t(f.length);
    }
    // The deletion mark and the field lengths together must fill the record exactly; otherwise
    // each following record would be read shifted.
    EXPECT_EQ(field_at - at, size_t(d.record_length));
    d.records.push_back(record);
    at += size_t(d.record_length);
  }
  // True only if exactly one byte, 0x1A, follows the last record. The size is compared first, so
  // b[at] is not read past the end.
  d.ends_with_eof = at + 1 == b.size() && b[at] == 0x1A;
  return d;
}

// --- the fixture -----------------------------------------------------------------------------

class ReportTest : public CommandTest {
 protected:
  std::vector<uint8_t> File(const std::string& name) const { return dir_.Read(name); }
  std::string Text(const std::string& name) const {
    const std::vector<uint8_t> b = dir_.Read(name);
    return {b.begin(), b.end()};
  }
  // The cursor matters only when nothing is selected: its member then sets the width of the
  // COMMENT field.
  void Database(uint16_t cursor = 0) { DatabaseCommand(dialogs_, panel_, cursor); }
  void List() { ListCommand(dialogs_, panel_); }
  // Opens the archive and sorts it by names, as the panel shows it.
  void OpenSorted(const ArchiveImage& image, const std::string& name = "A.KEZ") {
    Open(image, name);
    // Sorting reorders the records in the store, so an index taken before this call may mean
    // another member afterwards. The tests look indexes up with IndexOf once the archive is
    // sorted.
    ASSERT_TRUE(SortRecords(g_archive.member_count, 1));
  }
  uint16_t IndexOf(const std::string& short_name) {
    for (uint16_t i = 0; i < g_archive.member_count; ++i)
      if (RecordAddress(i)->short_name == short_name) return i;
    // Reports the missing name but still returns an index, so the test runs on with member 0 and
    // is marked as failed.
    ADD_FAILURE() << short_name;
    return 0;
  }
};

// Four members in archive order GAMMA, BETA, DELTA, ALPHA; the panel shows them by name.
ArchiveImage FourMembers() {
  // Comment, Date, Type and the other calls apply to the member of the last Stored. The dates and
  // flags differ, so that a value written to the wrong row or column shows up.
  return ArchiveBuilder()
      .Stored("GAMMA.DAT", "ggg")
      .Comment(std::string(200, 'c'))  // 170 or more: does not widen COMMENT, is cut
      .Date(PackDosDateTime(1999, 12, 31, 23, 59, 58))
      .Stored("DIR\\BETA.TXT", std::string(250, 'b'))
      .Comment("second")
      .Type(1)
      .Attributes(0x21)
      .Flags(0x01 | 0x04)
      .Date(PackDosDateTime(2001, 7, 14, 10, 30, 20))
      .With([](HeaderFields& f) {
        // Claims 1000 bytes for 250 stored ones, which gives the ratio 0.250. The set CRC starts
        // with a zero digit, so lost leading zeros would be seen.
        f.original_size = 1000;
        f.file_crc = 0x0BADF00D;
      })
      .Stored("DELTA.DAT", "d")
      .Comment("twelve chars")  // not selected: its width does not count
      .Stored("ALPHA.BIN", "abc")
      .Attributes(0x06)
      .StartPosition(4096)
      .With([](HeaderFields& f) {
        f.method = 3;
        f.file_crc = 0x12345678;
      })
      .Date(PackDosDateTime(2020, 2, 29, 0, 0, 0))
      .Build();
}

TEST_F(ReportTest, DatabaseHoldsTheSelectedMembersInThePanelsOrder) {
  OpenSorted(FourMembers());
  // DELTA.DAT is left out on purpose: its comment of 12 characters would widen COMMENT if members
  // that are not selected counted.
  Select({IndexOf("GAMMA.DAT"), IndexOf("BETA.TXT"), IndexOf("ALPHA.BIN")});
  Database();
  const Dbf d = ReadDbf(File("A.DBF"));
  EXPECT_EQ(d.version, 3);
  EXPECT_EQ(d.year, 1990);
  EXPECT_EQ(d.month, 9);
  EXPECT_EQ(d.day, 13);
  // 32 fixed bytes, 15 descriptors of 32 bytes and the 0x0D: 32 + 480 + 1 = 513.
  EXPECT_EQ(d.header_length, 513);
  const int w = 6;  // "second"
  // The 72 are the deletion mark and the 71 bytes of the 14 fields before COMMENT: 12 + 10 + 10 +
  // 5 + 8 + 8 + 8 + 4 and six of one byte.
  EXPECT_EQ(d.record_length, 72 + w);
  const struct {
    const char* name;
    char type;
    int length;
  } fields[] = {{"FILENAME", 'C', 12}, {"ORIGSIZE", 'N', 10}, {"COMPSIZE", 'N', 10},
                {"RATIO", 'C', 5},     {"DATE", 'D', 8},      {"TIME", 'C', 8},
                {"CRC", 'C', 8},       {"ATTR", 'C', 4},      {"T", 'C', 1},
                {"P", 'C', 1},         {"M", 'C', 1},         {"G", 'C', 1},
                {"V", 'C', 1},         {"X", 'C', 1},         {"COMMENT", 'C', w}};
  ASSERT_EQ(d.fields.size(), 15u);
  // Starts behind the deletion mark and grows by each length, so the fields must lie next to each
  // other without gaps.
  int displacement = 1;
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(d.fields[i].name, fields[i].name);
    EXPECT_EQ(d.fields[i].type, fields[i].type) << fields[i].name;
    EXPECT_EQ(d.fields[i].length, fields[i].length) << fields[i].name;
    EXPECT_EQ(d.fields[i].displacement, displacement) << fields[i].name;
    EXPECT_EQ(d.fields[i].decimals, 0);
    displacement += fields[i].length;
  }
  ASSERT_EQ(d.count, 3u);
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_TRUE(d.ends_with_eof);
  EXPECT_EQ(d.size, 513 + 3 * size_t(72 + w) + 1);
  using Row = std::map<std::string, std::string>;
  // Rows are in the panel's order by name, not in archive order. ATTR shows one letter per DOS
  // attribute: 0x06 is system and hidden, giving "-SHW", and 0x21 is archive and read-only, giving
  // "A--R". GAMMA's 200 characters of comment are cut to the 6 that "second" asks for.
  const Row expected[] = {
      {{"FILENAME", "ALPHA.BIN   "},
       {"ORIGSIZE", "         3"},
       {"COMPSIZE", "         3"},
       {"RATIO", "1.000"},
       {"DATE", "20200229"},
       {"TIME", "00:00:00"},
       {"CRC", "12345678"},
       {"ATTR", "-SHW"},
       {"T", "B"},
       {"P", " "},
       {"M", "3"},
       {"G", " "},
       {"V", " "},
       {"X", "X"},
       {"COMMENT", "      "}},
      {{"FILENAME", "BETA.TXT    "},
       {"ORIGSIZE", "      1000"},
       {"COMPSIZE", "       250"},
       {"RATIO", "0.250"},
       {"DATE", "20010714"},
       {"TIME", "10:30:20"},
       {"CRC", "0BADF00D"},
       {"ATTR", "A--R"},
       {"T", "T"},
       {"P", "+"},
       {"M", "0"},
       {"G", "G"},
       {"V", "V"},
       {"X", " "},
       {"COMMENT", "second"}},
      {{"FILENAME", "GAMMA.DAT   "},
       {"ORIGSIZE", "         3"},
       {"COMPSIZE", "         3"},
       {"RATIO", "1.000"},
       {"DATE", "19991231"},
       {"TIME", "23:59:58"},
       {"ATTR", "A--W"},
       {"T", "B"},
       {"P", " "},
       {"M", "0"},
       {"G", " "},
       {"V", " "},
       {"X", " "},
       {"COMMENT", "cccccc"}},
  };
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(d.deletion_marks[r], ' ');
    // Only the fields named in the expected row are compared; GAMMA's row names no CRC, so that
    // one is not looked at.
    for (const auto& [field, value] : expected[r])
      EXPECT_EQ(d.records[r].at(field), value) << "record " << r << " " << field;
  }
  // Neither the archive nor the selection changed.
  EXPECT_EQ(Selected().size(), 3u);
  EXPECT_TRUE(Titles().empty()) << Titles()[0];
}

TEST_F(ReportTest, DatabaseValuesBeyondTheFieldsOfOld) {
  // A ratio of 10 or more keeps its one digit before the point; sizes of 2 GB and more are
  // no negative numbers.
  OpenSorted(ArchiveBuilder()
                 .Stored("GROWN.BIN", std::string(40, 'g'))
                 .With([](HeaderFields& f) { f.original_size = 3; })
                 .Stored("HUGE.BIN", "h")
                 .With([](HeaderFields& f) { f.original_size = 3000000000u; })
                 .Build());
  Select({0, 1});
  Database();
  const Dbf d = ReadDbf(File("A.DBF"));
  ASSERT_EQ(d.records.size(), 2u);
  // 40 / 3 is about 13.3, which does not fit the five characters with three decimals, so the
  // largest value that fits is written.
  EXPECT_EQ(d.records[0].at("RATIO"), "9.999");
  EXPECT_EQ(d.records[0].at("COMPSIZE"), "        40");
  // Above 2147483647, the largest signed 32-bit number, and just filling the ten digits of the
  // field.
  EXPECT_EQ(d.records[1].at("ORIGSIZE"), "3000000000");
  EXPECT_EQ(d.records[1].at("RATIO"), "0.000");
}

TEST_F(ReportTest, WithoutASelectionTheDatabaseHasOnlyItsHeader) {
  struct Case {
    const char* cursor;
    int record_length;
  };
  const Case cases[] = {
      {"DELTA.DAT", 72 + 12},
      {"GAMMA.DAT", 72 + 1},  // a comment of 170 or more does not count
      {"ALPHA.BIN", 72 + 1},  // nor does none
  };
  for (const Case& c : cases) {
    OpenSorted(FourMembers());
    // Removes the file of the round before; otherwise the command would first ask whether to write
    // over it.
    std::filesystem::remove(dir_.Host("A.DBF"));
    Database(IndexOf(c.cursor));
    const std::vector<uint8_t> bytes = File("A.DBF");
    const Dbf d = ReadDbf(bytes);
    // The 513 bytes of the header and the closing 0x1A, with no record between them.
    EXPECT_EQ(bytes.size(), 514u) << c.cursor;
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(d.record_length, c.record_length) << c.cursor;
    // COMMENT is one character wide at least, even when the cursor's member has no comment or one
    // too long to count.
    EXPECT_EQ(d.fields.back().length, c.record_length - 72);
    EXPECT_TRUE(d.ends_with_eof);
  }
}

TEST_F(ReportTest, ListHoldsTheWholeFileNamesWithCrLf) {
  OpenSorted(ArchiveBuilder()
                 .Stored("SRC\\LONGFILENAME.TEXT", "x")
                 .Stored("B.TXT", "b")
                 .Stored("A\\B\\C.DAT", "c")
                 .Stored("UNSEL.TXT", "u")
                 .Build(),
             "SET.KEZ");
  // The third member is looked up by its short name, which holds only the first 12 characters of
  // LONGFILENAME.TEXT. The list must still give the full name, so it cannot be made from the short
  // one.
  Select({IndexOf("B.TXT"), IndexOf("C.DAT"), IndexOf("LONGFILENAME")});
  List();
  // In the panel's order (B.TXT, C.DAT, LONGFILENAME, the short name's cut): the file-name
  // part in full.
  EXPECT_EQ(Text("SET.LST"), "B.TXT\r\nC.DAT\r\nLONGFILENAME.TEXT\r\n");
  // Nothing selected: an empty file.
  for (uint16_t i = 0; i < g_archive.member_count; ++i) RecordAddress(i)->selected = 0;
  dialogs_.answers = {1};  // " Over"
  List();
  EXPECT_EQ(Text("SET.LST"), "");
}

TEST_F(ReportTest, OutputNames) {
  struct Case {
    const char* archive;
    const char* extension;
    const char* report;
  };
  // The part from the last "." of the file name is replaced. A dot before the last backslash
  // belongs to a directory, so "C:\DIR.X\ARCHIVE" gets the extension added. Where nothing stands
  // before the dot, as in ".KEZ", the base becomes "N".
  const Case cases[] = {
      {"C:\\WORK\\A.KEZ", ".DBF", "C:\\WORK\\A.DBF"},
      {"C:\\WORK\\A.K01", ".LST", "C:\\WORK\\A.LST"},
      {"C:\\WORK\\A.B.EXE", ".DBF", "C:\\WORK\\A.B.DBF"},
      {"C:\\WORK\\.KEZ", ".DBF", "C:\\WORK\\N.DBF"},
      {".KEZ", ".LST", "N.LST"},
      {"C:\\DIR.X\\ARCHIVE", ".DBF", "C:\\DIR.X\\ARCHIVE.DBF"},  // the dot of a directory
      {"NOEXT", ".LST", "NOEXT.LST"},
      {"D:ARC.KEZ", ".DBF", "D:ARC.DBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportName(c.archive, c.extension), c.report) << c.archive;
  // A path far beyond the 64 characters of old is held whole.
  const std::string deep = "C:\\" + std::string(300, 'D') + "\\ARC.KEZ";
  // 3 + 300 + 8 = 311 characters; the last four, ".KEZ", give way to ".DBF", so the length stays
  // 311.
  EXPECT_EQ(ReportName(deep, ".DBF"), deep.substr(0, deep.size() - 4) + ".DBF");
}

TEST_F(ReportTest, AnOldReportIsReplacedOnlyWhenTheNewOneIsComplete) {
  struct Case {
    const char* what;
    bool database;
    // Bytes that can be written before writing fails. With all four members selected COMMENT is 12
    // wide and a record 84 bytes, so 100 falls in the header of 513 and 600 three bytes into the
    // second record.
    int64_t write_fault_after;  // -1: none
    // The first answer goes to the "Exist" question, the second to the cancel prompt or the error
    // box. In the prompt 1 is "Contin" and 2 is "Cancel".
    std::deque<int> answers;
    std::deque<bool> cancels;
    bool replaced;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"Cancel at the question", true, -1, {2}, {}, false, {"Exist"}},
      {"Over", true, -1, {1}, {}, true, {"Exist"}},
      {"Over, then cancelled while writing",
       true,
       -1,
       {1, 2},
       {false, true},
       false,
       {"Exist", "Cancel"}},
      {"Over, cancel prompt answered Contin", false, -1, {1, 1}, {true}, true, {"Exist", "Cancel"}},
      {"Over, the header write fails", true, 100, {1, 1}, {}, false, {"Exist", "Error"}},
      {"Over, a record write fails", true, 600, {1, 1}, {}, false, {"Exist", "Error"}},
      {"Over, a list line fails", false, 6, {1, 1}, {}, false, {"Exist", "Error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TestMachine machine;
    // The fault has to be set before Start, which takes the machine over.
    machine.write_fault_after = c.write_fault_after;
    Start(machine);
    for (const char* old : {"A.DBF", "A.LST"}) std::filesystem::remove(dir_.Host(old));
    OpenSorted(FourMembers());
    Select({0, 1, 2, 3});
    const std::string name = c.database ? "A.DBF" : "A.LST";
    // Known text in place of a real report, so the check below can tell by content alone whether
    // it was replaced.
    dir_.Write(name, "the old report");
    dialogs_.answers = c.answers;
    dialogs_.cancels = c.cancels;
    c.database ? Database() : List();
    EXPECT_EQ(Titles(), c.titles);
    // Compares both ways: the old text must be gone after a complete report and still be there
    // after a cancel or a failed write.
    EXPECT_EQ(Text(name) != "the old report", c.replaced);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{name})) << "no temporary file is left";
    const std::vector<BoxCall> errors = Boxes("Error");
    if (!errors.empty()) {
      EXPECT_EQ(errors[0].lines[0], "Can't write to the output file! Disk is full?");
    }
  }
}

TEST_F(ReportTest, ACancelledOrFailedNewReportLeavesNoFile) {
  struct Case {
    const char* what;
    bool database;
    int64_t write_fault_after;
    std::deque<bool> cancels;
    // The row of the error box also tells where writing failed: 4 for the database header, 5 for a
    // record or a list line.
    int error_row;  // 0: cancelled
  };
  const Case cases[] = {
      {"database cancelled", true, -1, {true}, 0},
      {"list cancelled", false, -1, {false, false, true}, 0},
      {"database header fails", true, 10, {}, 4},
      {"database record fails", true, 550, {}, 5},
      {"list line fails", false, 3, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TestMachine machine;
    machine.write_fault_after = c.write_fault_after;
    Start(machine);
    OpenSorted(FourMembers());
    Select({0, 1, 2, 3});
    dialogs_.answers = {2};  // "Cancel" at the cancel prompt, or at the write error
    dialogs_.cancels = c.cancels;
    // The partial file is gone before the user reads of the failure.
    dialogs_.on_box = [this](const BoxCall& b) {
      if (b.title == "Error") {
        EXPECT_TRUE(Outputs().empty());
      }
    };
    c.database ? Database() : List();
    // Taken off again so that the hook is not called for boxes outside this command.
    dialogs_.on_box = nullptr;
    EXPECT_TRUE(Outputs().empty()) << Outputs()[0];
    if (c.error_row) {
      ASSERT_EQ(Boxes("Error").size(), 1u);
      EXPECT_EQ(Boxes("Error")[0].row, c.error_row);
    } else {
      ASSERT_EQ(Boxes("Cancel").size(), 1u);
      const BoxCall b = Boxes("Cancel")[0];
      EXPECT_EQ(b.row, 8);
      EXPECT_EQ(b.lines[0], c.database
                                ? "Canceled during making DBF file, continue or cancel making?"
                                : "Canceled during making LST file, continue or cancel making?");
      EXPECT_EQ(b.buttons, (std::vector<std::string>{"Contin", "Cancel"}));
      // Esc means "Contin" here, so a stray key does not throw the report away.
      EXPECT_EQ(b.esc_button, 1);
    }
  }
}

TEST_F(ReportTest, TheBoxesOfAReport) {
  OpenSorted(FourMembers());
  Select({0});
  Database();
  List();
  // Finds the first progress box with this title among the recorded ones; a missing one fails the
  // test under that title.
  const auto progress = [&](const std::string& title) {
    for (const BoxCall& b : dialogs_.boxes)
      if (b.kind == "progress" && b.title == title) return b;
    ADD_FAILURE() << title;
    return BoxCall{};
  };
  EXPECT_EQ(progress("Making DataBase").row, 4);
  EXPECT_EQ(progress("Making DataBase").lines[0], " Writing DBF DataBase file ");
  EXPECT_EQ(progress("Making List file").lines[0], " Writing .LST List file ");
  dialogs_.boxes.clear();
  // Both reports exist by now, so each command asks once, and 2 is "Cancel".
  dialogs_.answers = {2, 2};
  Database();
  List();
  ASSERT_EQ(Boxes("Exist").size(), 2u);
  EXPECT_EQ(Boxes("Exist")[0].lines[0], "DataBase file already exist! Write over it?");
  EXPECT_EQ(Boxes("Exist")[1].lines[0], "List file .LST already exist! Write over it?");
  EXPECT_EQ(Boxes("Exist")[0].row, 5);
  EXPECT_EQ(Boxes("Exist")[0].buttons, (std::vector<std::string>{" Over", "Cancel"}));
  EXPECT_EQ(Boxes("Exist")[0].esc_button, 2);
  // A directory where the report goes: it cannot be opened.
  std::filesystem::remove(dir_.Host("A.DBF"));
  std::filesystem::create_directory(dir_.Host("A.DBF"));
  dialogs_.boxes.clear();
  // The directory counts as an existing file: the first answer is " Over", the second closes the
  // error that follows.
  dialogs_.answers = {1, 1};
  Database();
  ASSERT_EQ(Boxes("Error").size(), 1u);
  EXPECT_EQ(Boxes("Error")[0].lines[0], "Can't open DataBase file");
  // A link planted where a new report goes is never written through.
  std::filesystem::remove(dir_.Host("A.LST"));
  // The link's target does not exist. Opening the report through the link would create PLANTED,
  // which is why the check below looks for that name.
  std::filesystem::create_symlink(dir_.Host("PLANTED"), dir_.Host("A.LST"));
  dialogs_.boxes.clear();
  dialogs_.answers = {1, 1};
  List();
  EXPECT_FALSE(std::filesystem::exists(dir_.Host("PLANTED")));
  ASSERT_EQ(Boxes("Error").size(), 1u);
  EXPECT_EQ(Boxes("Error")[0].lines[0], "Can't open List file");
  // An archive named like its report, or reached through a link of that name, is never
  // written over.
  for (const bool link : {false, true}) {
    // In the first round the archive itself is called B.DBF, the very name its report would get.
    // In the second B.DBF is a link to B.KEZ, so comparing names alone would not notice that both
    // are one file.
    OpenSorted(FourMembers(), link ? "B.KEZ" : "B.DBF");
    if (link) {
      // B.DBF is still there from the first round and has to go before the link can take its name.
      std::filesystem::remove(dir_.Host("B.DBF"));
      std::filesystem::create_symlink(dir_.Host("B.KEZ"), dir_.Host("B.DBF"));
    }
    // Read before the command runs, from the real archive and not through the link.
    const std::vector<uint8_t> before = File(link ? "B.KEZ" : "B.DBF");
    dialogs_.boxes.clear();
    dialogs_.answers = {1};
    Database();
    EXPECT_EQ(File(link ? "B.KEZ" : "B.DBF"), before) << link;
    ASSERT_EQ(Boxes("Error").size(), 1u) << link;
    EXPECT_EQ(Boxes("Error")[0].lines[0], "Error - The file is the archive being read");
  }
}

}  // namespace
}  // namespace kez::testing
