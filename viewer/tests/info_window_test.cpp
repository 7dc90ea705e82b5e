// The "Info about file" window of Shift+F1: every value at its row, column and width for
// members of every kind, the full stored name, and the start of a continued part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/tests/viewer_fixture.h"
#include "viewer/ui/info_window.h"

namespace kez::testing {
namespace {

using platform::test::SetIdleHook;

// A second member that sorts after the one shown, so that the cursor starts on that one.
constexpr const char* kLast = "ZZZZ.TXT";

class InfoWindowTest : public ViewerFixture {
 protected:
  // Opens an archive of the one member, shows its window and hands the screen to look.
  void Info(ArchiveBuilder builder, const std::function<void()>& look) {
    Machine(platform::TestMachine{});
    Open(builder.Build());
    Press(key::ShiftF(1));
    SetIdleHook([look] {
      SetIdleHook(nullptr);
      look();
      Press(key::kEnter);
    });
    Pump();
    EXPECT_EQ(g_dialog.mode, kModeNone);
    EXPECT_NE(Row(4).find(kLast), std::string::npos);  // the panel is back
  }
};

struct Cell {
  int column, row;
  std::string text;
};

void ExpectCells(const std::vector<Cell>& cells) {
  for (const Cell& c : cells)
    EXPECT_EQ(platform::test::ScreenRow(c.row).substr(size_t(c.column), c.text.size()), c.text)
        << "row " << c.row << " column " << c.column;
}

// A template line of the window (from column 5) with values written over it at their
// screen columns.
std::string Over(std::string line, std::initializer_list<std::pair<int, std::string>> values) {
  for (const auto& [column, text] : values) line.replace(size_t(column - 5), text.size(), text);
  return line;
}

TEST_F(InfoWindowTest, TheTemplateAndAPlainMemberWithAPath) {
  Info(ArchiveBuilder()
           .Stored("DIR\\SUB\\REPORT.TXT", std::string(250, 'r'))
           .Type(1)
           .Date(PackDosDateTime(2001, 7, 14, 10, 30, 20))
           .Flags(0x20 | 0x10)
           .With([](HeaderFields& f) {
             f.host_os = 2;
             f.archiver_version = 11;
             f.minimum_version = 1;
             f.original_size = 1000;
             f.file_crc = 0x0BADF00D;
           })
           .Stored(kLast, "x"),
       [] {
         EXPECT_NE(Row(3).find(" Info about file "), std::string::npos);
         EXPECT_NE(Row(4).find(" Filename including full path: "), std::string::npos);
         EXPECT_NE(Row(5).find(" DIR\\SUB\\REPORT.TXT "), std::string::npos) << Row(5);
         ExpectCells({
             {5, 7,
              Over("Original size :            Compressed size :            Ratio :      ",
                   {{21, "      1000"}, {50, "       250"}, {69, "0.250"}})},
             {5, 9,
              Over("        file,                           , modified                   ",
                   {{5, "Text   "}, {19, "stored"}, {57, "01-07-14 10:30:20"}})},
             {5, 11,
              Over("Archiver version :         Minimum version :            OS :         ",
                   {{24, " 11"}, {50, "  1"}, {68, "UNIX  "}})},
             {5, 13,
              Over("File is             ,               on other volume,                 ",
                   {{13, "not garbled"}, {27, "not continued"}, {61, "not continued"}})},
             {5, 15,
              Over("from other volume,                                   , CRC:         ,",
                   {{65, "0BADF00D"}})},
             {5, 17,
              Over("        with     translated path in filename.                        ",
                   {{5, "backup,"}})},
             {36, 20, "  OK"},
         });
         EXPECT_EQ(AttrAt(21, 7), Attr(kRoleInput));
         EXPECT_EQ(AttrAt(20, 7), Attr(kRoleBoxText));
         EXPECT_EQ(AttrAt(24, 15), Attr(kRoleBoxText));  // the blanked start position
       });
}

TEST_F(InfoWindowTest, MethodTypeFlagsAndContinuedParts) {
  struct Case {
    const char* what;
    ArchiveBuilder member;
    std::vector<Cell> cells;
  };
  const std::vector<Case> cases = {
      {"method 4, garbled",
       std::move(ArchiveBuilder().Stored("M4.BIN", "abc").Flags(0x01).With([](HeaderFields& f) {
         f.method = 4;
         f.host_os = 7;
       })),
       {{5, 9, "Binary "},
        {19, 9, "fastest compressed        ,"},
        {68, 11, "UNIX  "},
        {13, 13, "garbled     ,"},
        {5, 17, "        with not translated"}}},
      {"a directory",
       std::move(ArchiveBuilder().Stored("DOCS", "").Type(3)),
       {{5, 9, "Dir    "}, {19, 9, "stored"}, {5, 7, "Original size :          0"}}},
      {"a continued part",
       std::move(ArchiveBuilder().Stored("PART.DAT", "data").Flags(0x04).StartPosition(123456)),
       {{27, 13, "continued     on other volume,"},
        {61, 13, "continued    "},
        {5, 15, "from other volume, starting at position     123456   , CRC:"}}},
      {"a method past the names, a ratio of 10 or more",
       std::move(ArchiveBuilder().Stored("ODD.BIN", std::string(40, 'o')).With([](HeaderFields& f) {
         f.method = 7;
         f.file_type = 7;
         f.original_size = 3;
       })),
       {{5, 9, "Unknown"}, {19, 9, "slightly faster compressed,"}, {69, 7, "13.33"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder b = c.member;
    b.Stored(kLast, "x");
    Info(b, [&] { ExpectCells(c.cells); });
  }
}

TEST_F(InfoWindowTest, TheFullStoredNameIsShownWhole) {
  const std::string long_name =
      "PROJECTS\\2026\\A VERY LONG DIRECTORY NAME\\ANOTHER LEVEL\\AND ONE MORE\\"
      "THE FILE NAME ITSELF IS LONG TOO.TXT";
  ASSERT_GT(long_name.size(), 69u);
  Info(ArchiveBuilder().Stored(long_name, "x").Stored(kLast, "x"), [&] {
    EXPECT_EQ(Cells(5, 5, 69), long_name.substr(0, 69));
    EXPECT_NE(Row(6).find(long_name.substr(69)), std::string::npos) << Row(6);
    EXPECT_EQ(Cells(0, 7, 5),
              "   "
              "\xBA"
              " ");  // the box keeps its width
  });
  // A name of more than 12 characters without a path: the short name would be cut.
  Info(ArchiveBuilder().Stored("LONGFILENAME.TEXT", "x").Stored(kLast, "x"),
       [] { EXPECT_NE(Row(5).find(" LONGFILENAME.TEXT "), std::string::npos) << Row(5); });
  // Too long for two lines: the second shows the end.
  const std::string longer = std::string(150, 'D') + "\\END.TXT";
  const std::vector<std::string> lines = InfoLines(longer);
  EXPECT_EQ(lines[1], longer.substr(0, 69));
  EXPECT_EQ(lines[2], "..." + longer.substr(longer.size() - 66));
}

}  // namespace
}  // namespace kez::testing
