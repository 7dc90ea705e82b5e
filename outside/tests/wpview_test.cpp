// The WPVIEW.EXE stand-in on the test console: text, binary and hex views, scrolling and
// the pager keys, wide screens, search and its mark, long lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "outside/wpview/document.h"
#include "outside/wpview/text_viewer.h"
#include "platform/bios_keys.h"
#include "platform/machine.h"
#include "platform/test_console.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace test = platform::test;
using kez::testing::ScratchDir;
using kez::wpview::Document;

namespace key = bios::key;
constexpr uint16_t kEsc = key::kEsc, kF10 = key::F(10), kF4 = key::F(4), kF7 = key::F(7);
constexpr uint16_t kShiftF7 = key::ShiftF(7), kEnter = key::kEnter, kUp = key::kUp;
constexpr uint16_t kDown = key::kDown, kPageUp = key::kPgUp, kPageDown = key::kPgDn;
constexpr uint16_t kHome = key::kHome, kEnd = key::kEnd, kRight = key::kRight;

// A string_view made from a literal ends at the first zero byte, so content with zeros must come
// in as a std::string of stated length.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Covers the three decisions taken on raw bytes: binary or text, UTF-8 or code page, and where
// lines begin and end.
TEST(WpviewDocumentTest, TextBinaryAndLines) {
  using kez::wpview::IsUtf8Text;
  using kez::wpview::LooksBinary;
  // Tab, CR, LF, form feed and a closing Ctrl-Z all count as text, so no control is counted here.
  EXPECT_FALSE(LooksBinary(Bytes("plain\r\ntext\twith tabs\f\x1A")));
  // One zero byte is enough. Without the length 4 the string would end after "MZ" and pass as
  // text.
  EXPECT_TRUE(LooksBinary(Bytes(std::string("MZ\0\0", 4))));
  // No zero byte here, so the share decides: 5 controls in 8 bytes, and 5 * 10 is more than 8.
  EXPECT_TRUE(LooksBinary(Bytes("\x01\x02\x03\x04\x05 ab")));
  EXPECT_FALSE(LooksBinary(Bytes("\xC9\xCD\xBB box drawing of code page 437")));
  EXPECT_TRUE(IsUtf8Text(Bytes("caf\xC3\xA9")));
  // Pure ASCII reads the same either way, so it is not reported as UTF-8.
  EXPECT_FALSE(IsUtf8Text(Bytes("plain ascii")));
  // C9 announces one continuation byte, but CD is not one (its top bits are 11, not 10).
  EXPECT_FALSE(IsUtf8Text(Bytes("\xC9\xCD\xBB")));     // code page 437 frames
  // E2 announces two more bytes and only one is left.
  EXPECT_FALSE(IsUtf8Text(Bytes("cut \xE2\x95")));     // a character cut off at the end

  std::vector<size_t> starts;
  // The second line has a tab at column 0 (8 spaces) and one at column 9 (7 spaces, up to 16). The
  // last line needs conversion: the accented letter and the frame become single code page bytes,
  // the long dash a hyphen. The closing Ctrl-Z makes no line of its own.
  std::vector<std::string> lines = kez::wpview::SplitLines(
      Bytes("one\r\n\ta\tbc\n\ncaf\xC3\xA9 \xE2\x95\x94 \xE2\x80\x94\n\x1A"), true, &starts);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "        a       bc", "", "caf\x82 \xC9 -"}));
  // Starts are offsets in the raw file: "one" with its CR LF takes 5 bytes, and the tabs of the
  // next line count one byte each, so it ends at 11.
  EXPECT_EQ(starts, (std::vector<size_t>{0, 5, 11, 12}));
  // No bytes still make one empty line, so a document is never without a line.
  EXPECT_EQ(kez::wpview::SplitLines({}, false), (std::vector<std::string>{""}));
}

TEST(WpviewDocumentTest, LinesAreFoundInAnyOrderThroughTheIndex) {
  // 300 lines of different lengths: lines are looked for far apart, backwards and on from
  // the last one, and every offset finds the line it lies in.
  std::string text;
  std::vector<size_t> starts;
  for (int i = 0; i < 300; ++i) {
    starts.push_back(text.size());
    text += "line " + std::to_string(i) + std::string(size_t(i % 7), '.') + "\n";
  }
  text += "last, no line end";
  starts.push_back(text.size() - 17);
  const std::vector<uint8_t> bytes = Bytes(text);
  std::unique_ptr<kez::wpview::LineSource> lines = kez::wpview::FileLines(bytes, false);
  ASSERT_EQ(lines->Count(), 301u);
  // The order works the index, which marks every 64th line, and the remembered line. 64 lies on a
  // mark, and 63 after it must go back to mark 0. 129 and 130 go on from the line before, and 300
  // to 0 jumps across the whole text.
  for (size_t i : {300, 0, 64, 63, 65, 299, 128, 129, 130, 5, 200, 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines->Start(i), starts[i]);
    EXPECT_EQ(lines->Line(i), i == 300 ? "last, no line end"
                                       : "line " + std::to_string(i) + std::string(i % 7, '.'));
  }
  // Steps of 37 bytes meet the lines at differing places. The line found must start at or before
  // the offset and the next one after it; the last line has no next one to compare.
  for (size_t offset = 0; offset < bytes.size(); offset += 37) {
    const size_t line = lines->LineOf(offset);
    EXPECT_LE(starts[line], offset) << offset;
    if (line + 1 < starts.size()) {
      EXPECT_GT(starts[line + 1], offset) << offset;
    }
  }
}

// Runs the viewer on a document; before each step (and once at the end) the screen is
// taken down as text, then the step scripts its keys. Esc ends the run after the last.
class WpviewTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(80, 25); }

  // A test that needs another size calls this again after SetUp. The scratch directory becomes
  // drive D:, which is where Load looks for the files it writes.
  void Start(int columns, int rows) {
    platform::TestMachine machine;
    machine.drives = {{'C', "/"}, {'D', scratch_.path()}};
    machine.screen_columns = columns;
    machine.screen_rows = rows;
    platform::InitTest(machine);
  }

  // Writes the file through the host and reads it back by its DOS path, so the real loading code
  // runs. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  Document Load(const std::string& name, std::string_view content) {
    scratch_.Write(name, content);
    Document document;
    std::string error;
    EXPECT_TRUE(kez::wpview::LoadDocument("D:\\" + name, &document, &error)) << error;
    return document;
  }

  using Screen = std::vector<std::string>;
  // With n steps a run gives n + 1 screens, and screens[i] shows the effect of the first i steps.
  // Only rows 0 to 24 are taken, whatever the screen's height. A viewer that ignores the leave key
  // gets it again and adds a screen, which the tests' checks of the count catch.
  std::vector<Screen> Run(const Document& document, std::vector<std::function<void()>> steps,
                          int* result = nullptr, uint16_t leave = kEsc) {
    std::vector<Screen> screens;
    size_t next = 0;
    // The hook holds references to locals of this call, so it must not run once Run has returned.
    test::SetIdleHook([&] {
      Screen screen;
      for (int row = 0; row < 25; ++row) screen.push_back(test::ScreenRow(row));
      screens.push_back(screen);
      // Cleared each time, so after the run the attributes are those of the final screen, after
      // the last step.
      attributes_.clear();
      for (int column = 0; column < 80; ++column)
        attributes_.push_back(test::ScreenAttribute(column, 1));
      if (next < steps.size()) {
        steps[next++]();
      } else {
        test::PressKey(leave);
      }
    });
    int code = kez::wpview::RunViewer(document);
    if (result) *result = code;
    return screens;
  }

  // Up to 999 every line is 9 bytes with its line feed, so line n begins at byte 9 * (n - 1). The
  // hex view test relies on that.
  static std::string Numbered(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
      char line[32];
      snprintf(line, sizeof line, "Line %03d\n", i);
      text += line;
    }
    return text;
  }

  ScratchDir scratch_;
  std::vector<uint8_t> attributes_;  // of row 1 at the last screen taken
};

// The keys are captured by value, since the step runs later, from the idle hook, when the argument
// is gone.
auto Press(std::vector<uint16_t> keys) {
  return [keys] {
    for (uint16_t key : keys) test::PressKey(key);
  };
}

TEST_F(WpviewTest, ScrollsByLineAndPageHomeAndEnd) {
  Document document = Load("README.TXT", Numbered(100));
  int code = -1;
  std::vector<Screen> screens =
      Run(document, {Press({kDown}), Press({kPageDown}), Press({kEnd}), Press({kDown}),
                     Press({kUp, kPageUp}), Press({kHome}), Press({kUp})},
          &code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(screens.size(), 8u);
  struct Expect {
    std::string first, last;
  };
  // Of 25 rows the top one is the status line and the bottom one the key bar, which leaves 23 for
  // text. Page Down goes from 2 to 25; End puts 100 - 23 + 1 = 78 on top, where Down changes
  // nothing. Up and Page Up then give 78 - 1 - 23 = 54, and Up at the start stays at 1.
  const Expect expected[] = {
      {"Line 001", "Line 023"}, {"Line 002", "Line 024"}, {"Line 025", "Line 047"},
      {"Line 078", "Line 100"}, {"Line 078", "Line 100"}, {"Line 054", "Line 076"},
      {"Line 001", "Line 023"}, {"Line 001", "Line 023"},
  };
  for (size_t i = 0; i < screens.size(); ++i) {
    EXPECT_EQ(screens[i][1].substr(0, 8), expected[i].first) << i;
    EXPECT_EQ(screens[i][23].substr(0, 8), expected[i].last) << i;
  }
  EXPECT_EQ(screens[0][0].substr(0, 12), " README.TXT ");
  EXPECT_NE(screens[0][0].find("Line 1 of 100"), std::string::npos) << screens[0][0];
  // The status line counts by the top line shown, not by the last one.
  EXPECT_NE(screens[3][0].find("Line 78 of 100"), std::string::npos) << screens[3][0];
  EXPECT_EQ(screens[0][24].substr(0, 8), "1       ");
  EXPECT_NE(screens[0][24].find("4Hex"), std::string::npos);
  EXPECT_NE(screens[0][24].find("10Quit"), std::string::npos);
}

// The keys of a pager do what the viewer's own keys do: Space and b page, G and g go to the
// end and the start, / searches and n finds the next match, q leaves.
TEST_F(WpviewTest, PagerKeys) {
  Document document = Load("HAY.TXT", Numbered(60) + "a needle\n" + Numbered(30) + "needle two\n");
  int code = -1;
  // The leaving key is a BIOS key code: the scan code 10h in the high byte, the ASCII code 71h in
  // the low one.
  std::vector<Screen> screens = Run(
      document,
      {[] { test::TypeText(" "); }, [] { test::TypeText("b"); }, [] { test::TypeText("G"); },
       [] { test::TypeText("g"); },
       [] {
         test::TypeText("/needle");
         test::PressKey(kEnter);
       },
       [] { test::TypeText("n"); }},
      &code, uint16_t(0x1071) /* q */);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(screens.size(), 7u);
  // The end: the last page, which begins with the second count's ninth line.
  const std::string first_rows[] = {"Line 001", "Line 024", "Line 001", "Line 009",
                                    "Line 001", "a needle", "Line 009"};
  for (size_t i = 0; i < screens.size(); ++i)
    EXPECT_EQ(screens[i][1].substr(0, 8), first_rows[i]) << i;
  EXPECT_EQ(screens[6][23].substr(0, 10), "needle two");
}

// A wide screen (a wide terminal) is used to its last column: text wraps there, not at 80.
TEST_F(WpviewTest, UsesTheWholeWidthOfAWideScreen) {
  // SetUp has already made an 80-column machine; this one takes its place before the file is
  // loaded.
  Start(132, 25);
  Document document = Load("LONG.TXT", std::string(200, 'a') + "\nnext\n");
  std::vector<Screen> screens = Run(document, {});
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0][1], std::string(132, 'a'));
  // 200 characters fill one row of 132 and leave 68; the remaining 64 columns are blank.
  EXPECT_EQ(screens[0][2], std::string(68, 'a') + std::string(64, ' '));
  EXPECT_EQ(screens[0][3].substr(0, 5), "next ");
  EXPECT_NE(screens[0][24].find("10Quit"), std::string::npos);
}

TEST_F(WpviewTest, F10AlsoLeaves) {
  Document document = Load("A.TXT", "short\n");
  int code = -1;
  std::vector<Screen> screens = Run(document, {}, &code, kF10);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0][1].substr(0, 6), "short ");
  // Rows below the end of the text are blank over the whole width.
  EXPECT_EQ(screens[0][2], std::string(80, ' '));
}

TEST_F(WpviewTest, CodePageTextShownAsItIs) {
  // C9 followed by CD is not valid UTF-8, so the bytes are taken as code page text and reach the
  // screen unchanged.
  Document cp437 = Load("BOX.TXT", "\xC9\xCD\xBB\n\xBA\t\xBA\n");
  std::vector<Screen> screens = Run(cp437, {});
  EXPECT_EQ(screens[0][1].substr(0, 4), "\xC9\xCD\xBB ");
  // The frame byte takes one column, so the tab after it adds 7 spaces.
  EXPECT_EQ(screens[0][2].substr(0, 10), "\xBA       \xBA ");
  // UTF-8 text is turned into the code page and said so.
  Document utf8 = Load("CAFE.TXT", "caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90 \xE2\x82\xAC\n");
  screens = Run(utf8, {});
  // The euro sign is not in the code page and has no plain form in the viewer's table, so it shows
  // as a question mark.
  EXPECT_EQ(screens[0][1].substr(0, 10), "caf\x82 \xC9\xCD ? ");
  EXPECT_NE(screens[0][0].find("CAFE.TXT (UTF-8)"), std::string::npos);
}

TEST_F(WpviewTest, BinaryFilesOpenInTheHexView) {
  // The length is given because of the zero bytes, and those zeros also make the file binary. 16
  // header bytes and 12 of text are 28, or 1C hexadecimal, the size on the status line.
  std::string content("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0hello world\n", 28);
  Document document = Load("PROG.EXE", content);
  std::vector<Screen> screens = Run(document, {Press({kF4}), Press({kF4})});
  ASSERT_EQ(screens.size(), 3u);
  // A full row is 76 columns: 10 for the offset, 50 for the hex digits with their gaps, 16 for the
  // characters. The length is passed since the characters include zeros.
  EXPECT_EQ(screens[0][1].substr(0, 76),
            std::string("00000000: 4D 5A 90 00 03 00 00 00  04 00 00 00 FF FF 00 00  "
                        "MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0",
                        76));
  // The second row has only 12 bytes; blanks stand in for the missing four.
  EXPECT_EQ(screens[0][2].substr(0, 50), "00000010: 68 65 6C 6C 6F 20 77 6F  72 6C 64 0A    ");
  EXPECT_NE(screens[0][0].find("Offset 00000000 of 0000001C"), std::string::npos) << screens[0][0];
  EXPECT_NE(screens[0][24].find("4Text"), std::string::npos);
  // F4 shows the bytes as text, and back.
  EXPECT_EQ(screens[1][1].substr(0, 2), "MZ");
  EXPECT_EQ(screens[2][1].substr(0, 9), "00000000:");
}

TEST_F(WpviewTest, HexViewKeepsThePlace) {
  Document document = Load("LONG.TXT", Numbered(200));  // 9 bytes a line
  std::vector<Screen> screens = Run(document, {Press({kPageDown, kPageDown, kF4}), Press({kF4})});
  EXPECT_EQ(screens[1][0].substr(0, 10), " LONG.TXT ");
  // Line 47 begins at byte 414 = 0x19E, in the row at 0x190; back in the text, the line
  // that holds that row's first byte (line 45, bytes 396 to 404) is at the top.
  EXPECT_EQ(screens[1][1].substr(0, 9), "00000190:");
  EXPECT_EQ(screens[2][1].substr(0, 8), "Line 045");
}

TEST_F(WpviewTest, SearchFindsShowsAndGoesOn) {
  std::string text = Numbered(60) + "a Needle here\n" + Numbered(30) + "the last NEEDLE\n";
  Document document = Load("HAY.TXT", text);
  std::vector<Screen> screens = Run(
      document,
      {[] {
         test::PressKey(kF7);
         test::TypeText("needle");
       },
       Press({kEnter}), Press({kShiftF7}), Press({kShiftF7}), Press({kF7, kEsc})});
  ASSERT_EQ(screens.size(), 6u);
  EXPECT_NE(screens[1][0].find("Search for: needle"), std::string::npos) << screens[1][0];
  // Found: the line comes into view, its match marked.
  EXPECT_EQ(screens[2][1], "a Needle here" + std::string(67, ' '));
  // The last line cannot come to the top: the screen ends with it.
  EXPECT_EQ(screens[3][23].substr(0, 15), "the last NEEDLE");
  EXPECT_NE(screens[4][0].find("Not found: needle"), std::string::npos) << screens[4][0];
  EXPECT_EQ(screens[4][23].substr(0, 15), "the last NEEDLE");
  EXPECT_EQ(screens[5][23].substr(0, 15), "the last NEEDLE");  // Esc leaves the prompt alone
  EXPECT_EQ(screens[5][0].find("Not found"), std::string::npos);
}

TEST_F(WpviewTest, TheMatchIsMarked) {
  Document document = Load("HAY.TXT", "one needle\n");
  Run(document, {[] {
                   test::PressKey(kF7);
                   test::TypeText("NEEDLE");
                   test::PressKey(kEnter);
                 }});
  ASSERT_EQ(attributes_.size(), 80u);
  // "needle" takes columns 4 to 9. They carry 0x30, and the columns on both sides keep 0x1B, so
  // the mark is exactly as long as the match.
  EXPECT_EQ(attributes_[3], 0x1B);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(attributes_[size_t(i)], 0x30) << i;
  EXPECT_EQ(attributes_[10], 0x1B);
}

TEST_F(WpviewTest, LongLinesWrapOrScrollSideways) {
  Document document = Load("WIDE.TXT", std::string(100, 'a') + "END\nnext\n");
  std::vector<Screen> screens =
      Run(document, {Press({kDown}), Press({kUp, key::F(2)}),
                     Press(std::vector<uint16_t>(30, kRight)), Press({key::F(2)})});
  ASSERT_EQ(screens.size(), 5u);
  // Wrapped at first: the line goes on in the next row.
  EXPECT_EQ(screens[0][1], std::string(80, 'a'));
  EXPECT_EQ(screens[0][2].substr(0, 24), std::string(20, 'a') + "END ");
  EXPECT_EQ(screens[0][3].substr(0, 5), "next ");
  EXPECT_NE(screens[0][24].find("2Unwrap"), std::string::npos);
  EXPECT_NE(screens[1][0].find("Line 1 of 2"), std::string::npos)
      << screens[1][0];  // a row down, same line
  EXPECT_EQ(screens[1][1].substr(0, 4), "aaaa");
  // Unwrapped (F2): one row a line, Right scrolls sideways.
  EXPECT_EQ(screens[2][2].substr(0, 5), "next ");
  EXPECT_NE(screens[2][24].find("2Wrap "), std::string::npos);
  // 30 presses of Right shift the view by 30 columns, so screen column 68 shows character 98: the
  // last two of the 100 letters, then END.
  EXPECT_EQ(screens[3][1].substr(68, 12), "aaEND       ");
  EXPECT_NE(screens[3][0].find("Col 31"), std::string::npos);
  // Wrapped again: the place stays, the sideways scroll is gone.
  EXPECT_EQ(screens[4][1], std::string(80, 'a'));
}

TEST_F(WpviewTest, SearchShowsTheWrappedRowOfTheMatch) {
  Document document =
      Load("HAY.TXT", Numbered(50) + std::string(100, 'x') + "needle\n" + Numbered(50));
  // The match lies past column 80 of a line of 106 characters, so showing the line's first row
  // would not show it.
  std::vector<Screen> screens = Run(document, {[] {
                                      test::PressKey(kF7);
                                      test::TypeText("needle");
                                      test::PressKey(kEnter);
                                    }});
  ASSERT_EQ(screens.size(), 2u);
  // The second row of the wrapped line comes to the top: 100 - 80 = 20 letters, then the match in
  // columns 20 to 25.
  EXPECT_EQ(screens[1][1].substr(0, 27), std::string(20, 'x') + "needle ");
  EXPECT_EQ(attributes_[19], 0x1B);
  EXPECT_EQ(attributes_[20], 0x30);
  EXPECT_EQ(attributes_[25], 0x30);
  EXPECT_EQ(attributes_[26], 0x1B);
  EXPECT_NE(screens[1][0].find("Line 51 of 101"), std::string::npos) << screens[1][0];
}

TEST_F(WpviewTest, FollowsTheTerminalsSize) {
  Document document = Load("README.TXT", Numbered(100));
  std::vector<std::string> bottom;
  int step = 0;
  // Run takes only rows 0 to 24, so this test needs a hook of its own to reach rows 38 and 39.
  // Each call is one step: resize, read the bottom rows and press End, then read the top row and
  // leave.
  test::SetIdleHook([&] {
    if (step == 0) {
      test::ResizeScreen(80, 40);
      test::Wait(1);
    } else if (step == 1) {
      bottom = {test::ScreenRow(38), test::ScreenRow(39)};
      test::PressKey(kEnd);
    } else if (step == 2) {
      bottom.push_back(test::ScreenRow(1));
      test::PressKey(kEsc);
    }
    ++step;
  });
  kez::wpview::RunViewer(document);
  ASSERT_EQ(bottom.size(), 3u);
  EXPECT_EQ(bottom[0].substr(0, 8), "Line 038");
  EXPECT_EQ(bottom[1].substr(0, 6), "1     ");
  // The last page starts at 100 - 38 + 1 = 63.
  EXPECT_EQ(bottom[2].substr(0, 8), "Line 063");  // 38 lines a page now
}

TEST_F(WpviewTest, FixedLinesStayWhileTheRestScrolls) {
  std::vector<std::string> lines = {"HEADING", "-------"};
  for (int i = 1; i <= 98; ++i) {
    char line[16];
    snprintf(line, sizeof line, "row %03d", i);
    lines.push_back(line);
  }
  Document table = kez::wpview::LinesDocument("T.DBF", lines, {});
  table.fixed_lines = 2;
  // The two fixed lines leave 21 of the 23 text rows to scroll. Page Down therefore goes from row
  // 1 to 22, and End puts 98 - 21 + 1 = 78 below the heading.
  std::vector<Screen> screens = Run(table, {Press({kPageDown}), Press({kEnd}),
                                            [] {
                                              test::PressKey(kHome);
                                              test::PressKey(kF7);
                                              test::TypeText("ROW 050");
                                              test::PressKey(kEnter);
                                            }});
  ASSERT_EQ(screens.size(), 4u);
  const char* third[] = {"row 001", "row 022", "row 078", "row 050"};
  for (size_t i = 0; i < screens.size(); ++i) {
    EXPECT_EQ(screens[i][1].substr(0, 7), "HEADING") << i;
    EXPECT_EQ(screens[i][2].substr(0, 7), "-------") << i;
    EXPECT_EQ(screens[i][3].substr(0, 7), third[i]) << i;
  }
  EXPECT_EQ(screens[2][23].substr(0, 7), "row 098");
  // Fixed lines are left out of the count: 98 rows, not 100 lines.
  EXPECT_NE(screens[3][0].find("Line 50 of 98"), std::string::npos) << screens[3][0];
}

TEST_F(WpviewTest, RefusesASmallScreen) {
  Start(40, 25);
  Document document = Load("A.TXT", "x\n");
  // The viewer must return 1 without waiting for a key, so a call of this hook is itself the
  // failure.
  test::SetIdleHook([] { FAIL() << "the viewer waited for keys on a screen it cannot use"; });
  EXPECT_EQ(kez::wpview::RunViewer(document), 1);
}

}  // namespace
