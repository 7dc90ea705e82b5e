// The boxes on the test console: message boxes answered by keyboard and mouse, the line
// editor, shadows at the widths where they change, the progress box and its cancel prompt.
#include <gtest/gtest.h>

#include <string>

#include "viewer/tests/viewer_fixture.h"
#include "viewer/ui/box_input.h"

namespace kez::testing {
namespace {

class DialogTest : public ViewerFixture {
 protected:
  int Ask(std::initializer_list<std::string_view> buttons, int esc, int focus) {
    const std::string_view lines[] = {"Question?"};
    const std::vector<std::string_view> b(buttons);
    return MessageBox(5, "Q", lines, b, esc, focus);
  }
};

TEST_F(DialogTest, MessageBoxByKeyboard) {
  Open(NumberedArchive(3));
  struct Case {
    std::vector<uint16_t> keys;
    int esc, focus, expected;
  };
  const Case cases[] = {
      {{key::kEnter}, 1, 2, 2},
      {{key::kRight, key::kRight, key::kEnter}, 1, 1, 3},
      {{key::kRight, key::kRight, key::kRight, key::kEnter}, 1, 1, 1},  // wraps
      {{key::kLeft, key::kEnter}, 1, 1, 3},
      {{key::kEsc}, 2, 1, 2},
      {{key::kEsc}, 0, 1, 3},  // 0 is the last button
      {{key::kEsc}, 4, 1, 1},  // taken modulo the count
      {{'a', key::kUp, key::kEnter}, 1, 1, 1},  // letters and Up do nothing
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) Press(k);
    EXPECT_EQ(Ask({" Yes", "  No", "Cancel"}, c.esc, c.focus), c.expected);
    EXPECT_EQ(g_dialog.mode, kModeNone);
  }
  // One button: Right keeps it focused, Esc chooses it.
  Press(key::kRight);
  Press(key::kEsc);
  EXPECT_EQ(Ask({"  OK"}, 1, 1), 1);
}

TEST_F(DialogTest, BoxDrawingAndFocus) {
  Open(NumberedArchive(3));
  Press(key::kRight);
  platform::test::SetIdleHook([] {
    // W = 30 (three buttons), left 25; the button row is 8, the first button at 29.
    EXPECT_EQ(Cells(25, 5, 30), std::string(30, ' '));
    EXPECT_EQ(Cells(25, 6, 30), "   \xC9" + std::string(9, '\xCD') + " Q " +
                                    std::string(10, '\xCD') + "\xBB   ");
    EXPECT_EQ(Cells(25, 7, 30), "   \xBA" + std::string(6, ' ') + "Question?" +
                                    std::string(7, ' ') + "\xBA   ");
    EXPECT_EQ(Cells(25, 8, 30), "   \xBA Yes     No   Cancel  \xBA   ");
    EXPECT_EQ(AttrAt(29, 8), 0x70);  // not focused
    EXPECT_EQ(AttrAt(36, 8), 0x30);  // focused after Right
    Press(key::kEnter);
    platform::test::SetIdleHook(nullptr);
  });
  EXPECT_EQ(Ask({" Yes", "  No", "Cancel"}, 1, 1), 2);
}

TEST_F(DialogTest, MessageBoxByMouse) {
  Machine(platform::TestMachine{}, true);
  Open(NumberedArchive(3));
  using platform::test::MouseButtons;
  using platform::test::MouseTo;
  // A left click on " No" (columns 36 to 41 of row 8).
  MouseTo(37, 8);
  MouseButtons(1);
  MouseButtons(0);
  EXPECT_EQ(Ask({" Yes", "  No", "Cancel"}, 1, 1), 2);
  // A left click outside the box answers with the Esc button.
  MouseTo(5, 20);
  MouseButtons(1);
  MouseButtons(0);
  EXPECT_EQ(Ask({" Yes", "  No", "Cancel"}, 3, 1), 3);
  // Pressed outside, moved back into the box before the release: nothing; then a right
  // click anywhere chooses the focused button.
  MouseTo(5, 20);
  MouseButtons(1);
  MouseTo(30, 7);
  MouseButtons(0);
  MouseButtons(2);
  MouseButtons(0);
  EXPECT_EQ(Ask({" Yes", "  No", "Cancel"}, 3, 1), 1);
  // Pressed on a button and released off it: nothing.
  MouseTo(30, 8);
  MouseButtons(1);
  MouseTo(38, 8);
  MouseButtons(0);
  Press(key::kEnter);
  EXPECT_EQ(Ask({" Yes", "  No", "Cancel"}, 3, 2), 2);
}

TEST_F(DialogTest, LineEditorEditing) {
  Open(NumberedArchive(3));
  struct Case {
    std::string proposed;
    std::vector<uint16_t> keys;
    std::string typed;  // after the keys
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {"HELLO", {}, "x", 12, "x"},  // a character first replaces the proposal
      {"HELLO", {key::kEnd}, "AB", 12, "HELLOAB"},
      {"HELLO", {key::kHome, key::kRight, key::kDel}, "", 12, "HLLO"},
      {"HELLO", {key::kEnd, key::kBackspace, key::kBackspace}, "", 12, "HEL"},
      {"ABCDEFGHIJKL", {key::kHome}, "Z", 12, "ZABCDEFGHIJK"},  // the last falls off
      {"ONE TWO.THREE", {key::kEnd, key::kCtrlLeft}, "X", 20, "ONE TWO.XTHREE"},
      {"ONE TWO.THREE", {key::kEnd, key::kCtrlLeft, key::kCtrlLeft}, "X", 20, "ONE XTWO.THREE"},
      {"ONE TWO", {key::kHome, key::kCtrlRight}, "X", 20, "ONEX TWO"},
      {"ONE  TWO", {key::kHome, key::kCtrlRight, key::kCtrlRight}, "X", 20, "ONE  TWOX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed + " " + c.expected);
    for (uint16_t k : c.keys) Press(k);
    Type(c.typed);
    Press(key::kEnter);
    std::string buffer = c.proposed;
    const std::string_view lines[] = {"Edit it"};
    EXPECT_EQ(LineEditor(5, "Edit", lines, c.width, &buffer, false), 0);
    EXPECT_EQ(buffer, c.expected);
    EXPECT_EQ(g_dialog.mode, kModeNone);
  }
  std::string buffer = "KEEP";
  Press(key::kEsc);
  const std::string_view lines[] = {"Edit it"};
  EXPECT_EQ(LineEditor(5, "Edit", lines, 12, &buffer, false), 1);
  EXPECT_EQ(buffer, "KEEP");
}

TEST_F(DialogTest, LineEditorFieldMaskedAndLong) {
  Open(NumberedArchive(3));
  const std::string_view lines[] = {"Password"};
  // Width 12 asks for (12 / 7 + 1) = 2 buttons' worth, 23 cells; the field starts at
  // (80 - 23) / 2 + 5 = 33 on the button row 8.
  std::string secret = "abc";
  Press(key::kEnd);
  platform::test::SetIdleHook([] {
    EXPECT_EQ(Cells(33, 8, 12), "***         ");
    EXPECT_EQ(AttrAt(33, 8), 0x30);
    Press(key::kEnter);
    platform::test::SetIdleHook(nullptr);
  });
  EXPECT_EQ(LineEditor(5, "Key", lines, 12, &secret, true), 0);
  EXPECT_EQ(secret, "abc");

  // A path longer than its field shows its end and is kept whole.
  std::string path = "C:\\" + std::string(90, 'D') + "\\ARCHIVE.KEZ";
  const std::string original = path;
  const std::string_view prompt[] = {
      "Please edit the full archive name or enter, if the name is OK"};
  platform::test::SetIdleHook([&] {
    // W = 79 (ten buttons' worth for 68 cells): the field starts at column 5.
    const std::string field = Cells(5, 8, 68);
    EXPECT_EQ(field.substr(field.size() - 13), "\\ARCHIVE.KEZ ") << field;
    Press(key::kEnter);
    platform::test::SetIdleHook(nullptr);
  });
  EXPECT_EQ(LineEditor(5, "Read new archive", prompt, 68, &path, false, 4095), 0);
  EXPECT_EQ(path, original);
}

TEST_F(DialogTest, LineEditorMouseClickMovesTheInsertionPoint) {
  Machine(platform::TestMachine{}, true);
  Open(NumberedArchive(3));
  using platform::test::MouseButtons;
  using platform::test::MouseTo;
  const std::string_view lines[] = {"Edit it"};
  // Field at column 33 of row 8 (width 12): a click on the third character.
  Press(key::kEnd);  // not a character: the text stays
  MouseTo(35, 8);
  MouseButtons(1);
  MouseButtons(0);
  Type("X");
  Press(key::kEnter);
  std::string buffer = "ABCD";
  EXPECT_EQ(LineEditor(5, "Edit", lines, 12, &buffer, false), 0);
  EXPECT_EQ(buffer, "ABXCD");
  // A left click outside the box is Esc; a right click is Enter.
  MouseTo(2, 20);
  MouseButtons(1);
  MouseButtons(0);
  EXPECT_EQ(LineEditor(5, "Edit", lines, 12, &buffer, false), 1);
  MouseButtons(2);
  MouseButtons(0);
  EXPECT_EQ(LineEditor(5, "Edit", lines, 12, &buffer, false), 0);
}

TEST_F(DialogTest, ShadowAtWidths77_78And80) {
  Open(NumberedArchive(3));
  struct Case {
    int width, right_shadow;
  };
  for (const Case& c : {Case{77, 2}, Case{78, 1}, Case{80, 0}}) {
    SCOPED_TRACE(c.width);
    DrawPanel(0);
    const std::string line(size_t(c.width - 10), 'L');
    const std::string_view lines[] = {line};
    static constexpr std::string_view kOk[] = {"  OK"};
    Press(key::kEnter);
    MessageBox(5, "T", lines, kOk, 1, 1);
    const int left = (80 - c.width) / 2;
    const int right = left + c.width;  // first column right of the box
    for (int row = 6; row <= 10; ++row) {
      for (int i = 0; i < c.right_shadow; ++i) {
        EXPECT_EQ(AttrAt(right + i, row), 0x07) << row;
      }
    }
    if (right < 80) {
      EXPECT_EQ(AttrAt(right, 5), 0x1B);  // the top margin casts none
    }
    // The row below: from left + 1, W - 1 + s cells.
    EXPECT_EQ(AttrAt(left + 1, 11), 0x07);
    EXPECT_EQ(AttrAt(left + c.width - 1 + c.right_shadow, 11), 0x07);
    EXPECT_EQ(AttrAt(left, 11), 0x1B);
    EXPECT_EQ(Row(11)[size_t(left + 1)], ' ');  // characters stay
  }
  // A box whose bottom margin is on row 23 casts no shadow on the key bar.
  DrawPanel(0);
  const std::string_view lines[] = {"low"};
  static constexpr std::string_view kOk[] = {"  OK"};
  Press(key::kEnter);
  MessageBox(18, "T", lines, kOk, 1, 1);
  EXPECT_EQ(AttrAt(41, 24), 0x30);
}

TEST_F(DialogTest, ProgressBoxAndCancelCheck) {
  Open(NumberedArchive(3));
  const std::string_view lines[] = {"Testing", "A.TXT"};
  const ProgressGeometry g = ProgressBox(5, "Testing", lines, 200, 50);
  // W = the title's 7 + 12 = 19, left 30.
  EXPECT_EQ(g.bar_width, 9);
  EXPECT_EQ(g.bar_column, 35);
  EXPECT_EQ(Cells(35, g.bar_row, 9), "\xDB\xDB\xB0\xB0\xB0\xB0\xB0\xB0\xB0");
  EXPECT_EQ(Cells(36, g.bar_row + 1, 6), "Cancel");
  EXPECT_EQ(AttrAt(36, g.bar_row + 1), 0x30);
  ProgressUpdate(200, 200, g);
  EXPECT_EQ(Cells(35, g.bar_row, 9), std::string(9, '\xDB'));
  // Nothing pending: 0 at once.
  EXPECT_EQ(CancelCheck("Cancel Testing", "Canceled during testing, continue or cancel testing?"),
            0);
  // Esc in the progress box, then "Contin" in the prompt.
  Press(key::kEsc);
  Press(key::kEnter);
  EXPECT_EQ(CancelCheck("Cancel Testing", "Canceled during testing, continue or cancel testing?"),
            1);
  EXPECT_EQ(g_dialog.mode, kModeNone);
  // Enter on the progress box's "Cancel", then "Cancel" in the prompt.
  ProgressBox(5, "Testing", lines, 200, 50);
  Press(key::kEnter);
  Press(key::kRight);
  Press(key::kEnter);
  EXPECT_EQ(CancelCheck("Cancel Testing", "Canceled during testing, continue or cancel testing?"),
            2);
}

TEST_F(DialogTest, CtrlBreakEmptiesTheQueue) {
  Open(NumberedArchive(3));
  PushEvent(kEventDialogEnd, 2);
  platform::test::CtrlBreak();
  platform::test::StepTicks(1);
  Event e;
  EXPECT_FALSE(PopEvent(&e));
}

TEST(EventQueue, HoldsFifteenAndDropsTheOldest) {
  FlushEvents();
  for (uint16_t i = 0; i < 20; ++i) PushEvent(kEventCharacter, i);
  Event e;
  std::vector<uint16_t> got;
  while (PopEvent(&e)) got.push_back(e.value);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front(), 5);
  EXPECT_EQ(got.back(), 19);
}

}  // namespace
}  // namespace kez::testing

namespace kez::testing {
namespace {

TEST_F(DialogTest, TextWindowPressScrollsByZone) {
  Machine(platform::TestMachine{}, true);
  Open(NumberedArchive(3));
  static constexpr std::string_view kLines[] = {"some text"};
  static constexpr std::string_view kOk[] = {"  OK"};
  SetTextWindowScrolls(true);
  OpenBox(2, "Comment", kLines, kOk, 1, 1);
  platform::test::MouseTo(60, 16);
  platform::test::MouseButtons(1);
  platform::test::StepTicks(2);
  EXPECT_EQ(g_box_mouse.text_zone, 6 + 2);
  platform::test::MouseTo(20, 5);  // another zone
  platform::test::StepTicks(1);
  EXPECT_EQ(g_box_mouse.text_zone, 0);
  platform::test::MouseTo(5, 5);  // out of the text area: the press ends
  platform::test::MouseButtons(0);
  platform::test::StepTicks(2);
  std::vector<uint16_t> values;
  Event e;
  while (PopEvent(&e))
    if (e.type == kEventKey) values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<uint16_t>{kKeyTextPress, kKeyTextRelease}));
  CloseOpenBox();
  SetTextWindowScrolls(false);
}

}  // namespace
}  // namespace kez::testing
