// The text window on the test console: scroll bars and marks for texts around the window's
// size, the keys and their limits, drag scrolling by zone, line ends, and the comment
// windows of F4 and Shift+F4.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "viewer/commands/comments.h"
#include "viewer/tests/viewer_fixture.h"
#include "viewer/ui/box_input.h"
#include "viewer/ui/text_window.h"

namespace kez::testing {
namespace {

using platform::test::MouseButtons;
using platform::test::MouseTo;
using platform::test::SetIdleHook;
using platform::test::Wait;

constexpr uint8_t kLeftMark = 0xAE, kRightMark = 0xAF, kTrack = 176, kThumb = 178;

// A text of lines of the given lengths, every character telling its line and column apart
// from any other place, so that a screen row shows where the window stands.
std::string Lines(std::initializer_list<int> lengths) {
  std::string text;
  uint32_t seed = 7;
  for (int length : lengths) {
    if (!text.empty() || seed != 7) text += '\r';
    for (int c = 0; c < length; ++c) {
      seed = seed * 1103515245u + 12345u;
      text += char('!' + (seed >> 16) % 90);
    }
  }
  return text;
}
std::string ManyLines(int count, int length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += '\r';
    uint32_t seed = uint32_t(i) * 2654435761u + 1;
    for (int c = 0; c < length; ++c) {
      seed = seed * 1103515245u + 12345u;
      text += char('!' + (seed >> 16) % 90);
    }
  }
  return text;
}

// The lines of a text without their CRs.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\r') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

class TextWindowTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    Open(NumberedArchive(2));
  }

  // Shows the text; when the scripted input is used up, look runs and Enter closes.
  int Show(const std::string& text, const std::function<void()>& look) {
    SetIdleHook([look] {
      SetIdleHook(nullptr);
      look();
      Press(key::kEnter);
    });
    static constexpr std::string_view kOk[] = {"  OK"};
    return TextWindow("Test", kOk, text);
  }

  // The first shown line and column, found by what the first text row shows.
  struct Position {
    int v = -1, h = -1;
  };
  // origin: where the box's 80 columns begin on a wider screen.
  static Position Where(const std::string& text, int origin = 0) {
    const std::vector<std::string> lines = Split(text);
    const std::string shown = Cells(10 + origin, 4, 60);
    for (size_t v = 0; v < lines.size(); ++v)
      for (size_t h = 0; h <= lines[v].size(); ++h) {
        std::string expected = lines[v].substr(h, 60);
        expected.resize(60, ' ');
        if (expected == shown) return {int(v), int(h)};
      }
    return {};
  }
  static uint8_t At(int column, int row) { return uint8_t(Row(row)[size_t(column)]); }
};

TEST_F(TextWindowTest, ScrollBarsAppearOnlyForTextBeyondTheWindow) {
  struct Case {
    std::string text;
    bool vertical, horizontal;
  };
  const Case cases[] = {
      {"", false, false},
      {ManyLines(15, 60), false, false},
      {ManyLines(16, 10), true, false},
      {ManyLines(3, 61), false, true},
      {ManyLines(40, 100), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    Show(c.text, [&] {
      EXPECT_EQ(At(71, 5), c.vertical ? 24 : 0xBA);
      EXPECT_EQ(At(71, 17), c.vertical ? 25 : 0xBA);
      EXPECT_EQ(At(71, 6), c.vertical ? kThumb : 0xBA);
      EXPECT_EQ(At(71, 16), c.vertical ? kTrack : 0xBA);
      EXPECT_EQ(At(11, 19), c.horizontal ? 27 : 205);
      EXPECT_EQ(At(68, 19), c.horizontal ? 26 : 205);
      EXPECT_EQ(At(12, 19), c.horizontal ? kThumb : 205);
      EXPECT_EQ(At(8, 19), 204);
      EXPECT_EQ(At(71, 19), 185);
      EXPECT_EQ(At(70, 4), c.horizontal ? kRightMark : ' ');
      const std::vector<std::string> lines = Split(c.text);
      for (int row = 4; row <= 18; ++row) {
        std::string expected = size_t(row - 4) < lines.size() ? lines[size_t(row - 4)] : "";
        expected = expected.substr(0, 60);
        expected.resize(60, ' ');
        EXPECT_EQ(Cells(10, row, 60), expected) << "row " << row;
      }
    });
  }
}

TEST_F(TextWindowTest, KeysScrollWithinTheLimits) {
  struct Case {
    std::string text;
    std::vector<uint16_t> keys;
    int v, h;
  };
  const std::string sixteen = ManyLines(16, 10), long_line = Lines({100, 5});
  const std::string forty = ManyLines(40, 100);
  const Case cases[] = {
      {sixteen, {key::kPgDn}, 1, 0},  // Page Down stops at L - 15
      {sixteen, {key::kDown, key::kDown, key::kDown}, 1, 0},
      {sixteen, {key::kDown, key::kUp, key::kUp}, 0, 0},
      {ManyLines(15, 10), {key::kDown, key::kPgDn, key::kEnd}, 0, 0},
      {long_line, {key::kRight, key::kRight, key::kRight}, 0, 3},
      {long_line, std::vector<uint16_t>(45, key::kRight), 0, 40},
      {long_line, {key::kRight, key::kLeft, key::kLeft}, 0, 0},
      {forty, {key::kPgDn, key::kPgDn}, 25, 0},  // 14 + 14, but not past 25
      {forty, {key::kPgDn, key::kPgDn, key::kPgUp}, 11, 0},
      {forty, {key::kPgDn, key::kPgUp}, 0, 0},  // from below 15 back to the start
      {forty, {key::kEnd}, 25, 0},
      {forty, {key::kRight, key::kDown, key::kHome}, 0, 0},
      {forty, {key::kRight, key::kRight, key::kEnd}, 25, 0},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) Press(k);
    Show(c.text, [&] {
      const Position p = Where(c.text);
      EXPECT_EQ(p.v, c.v) << c.keys.size() << " keys";
      EXPECT_EQ(p.h, c.h) << c.keys.size() << " keys";
    });
  }
}

TEST_F(TextWindowTest, MarksAndThumbsFollowTheColumns) {
  // A 100-character line over a short one: the left mark stands on both rows while the
  // text is scrolled right, the right mark only where a line goes on.
  const std::string text = Lines({100, 5});
  struct Case {
    int rights;
    uint8_t left_mark, right_mark;
    int thumb;
  };
  const Case cases[] = {
      {0, ' ', kRightMark, 12},
      {20, kLeftMark, kRightMark, 20 * 56 / 40 + 12},
      {40, kLeftMark, ' ', 67},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.rights; ++i) Press(key::kRight);
    Show(text, [&] {
      EXPECT_EQ(At(9, 4), c.left_mark) << c.rights;
      EXPECT_EQ(At(9, 5), c.left_mark) << c.rights;
      EXPECT_EQ(At(9, 6), ' ');  // no line there
      EXPECT_EQ(At(70, 4), c.right_mark) << c.rights;
      EXPECT_EQ(At(70, 5), ' ');
      EXPECT_EQ(At(c.thumb, 19), kThumb) << c.rights;
      if (c.rights >= 5) {
        EXPECT_EQ(Cells(10, 5, 60), std::string(60, ' '));  // shorter than h: blank
      }
    });
  }
  // The vertical thumb: v * 11 / (L - 15) + 6, never below row 16.
  const std::string forty = ManyLines(40, 10);
  for (int downs : {0, 10, 25}) {
    for (int i = 0; i < downs; ++i) Press(key::kDown);
    Show(forty, [&] {
      EXPECT_EQ(At(71, std::min(downs * 11 / 25 + 6, 16)), kThumb) << downs;
      EXPECT_EQ(At(71, downs == 0 ? 7 : 6), kTrack);
    });
  }
}

TEST_F(TextWindowTest, LfSwitchesToTheHighlightedColourAndTakesNoColumn) {
  // 59 characters and two switches: no horizontal bar.
  const std::string line = "See your manual \nKEZVIEW.DOC\n" + std::string(32, 'x');
  Show(line, [&] {
    EXPECT_EQ(Cells(10, 4, 59), "See your manual KEZVIEW.DOC" + std::string(32, 'x'));
    EXPECT_EQ(AttrAt(10, 4), Attr(kRoleBoxText));
    EXPECT_EQ(AttrAt(26, 4), Attr(kRoleInput));
    EXPECT_EQ(AttrAt(36, 4), Attr(kRoleInput));
    EXPECT_EQ(AttrAt(37, 4), Attr(kRoleBoxText));
    EXPECT_EQ(At(11, 19), 205);
    EXPECT_EQ(At(70, 4), ' ');
  });
}

TEST_F(TextWindowTest, LineEndsBecomeSingleCrs) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\nb", "a\rb"},
      {"a\r\nb", "a\rb"},
      {"a\n\rb", "a\rb"},
      {"a\rb", "a\rb"},
      {"a\r\rb", "a\r\rb"},
      {"a\n\nb", "a\r\rb"},
      {"a\r\n\r\nb", "a\r\rb"},
      {"a\n\r\n\rb", "a\r\rb"},
      {"a\r\n\nb", "a\r\rb"},
      {"\n", "\r"},
      {std::string("a\0\nb", 4), "a"},
      {"x\tz\x1b", "x\tz\x1b"},  // other bytes are kept
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseLineEnds(c.in), c.out) << c.in;
}

TEST_F(TextWindowTest, ButtonsCloseTheWindow) {
  static constexpr std::string_view kTwo[] = {"  OK", "Manual"};
  struct Case {
    std::vector<uint16_t> keys;
    int chosen;
  };
  const Case cases[] = {
      {{key::kEnter}, 1},
      {{key::kEsc}, 1},
      {{key::kRight, key::kEnter}, 2},
      {{key::kRight, key::kEsc}, 1},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) Press(k);
    EXPECT_EQ(TextWindow("Help", kTwo, ManyLines(30, 10)), c.chosen);
    EXPECT_EQ(g_dialog.mode, kModeNone);
    EXPECT_FALSE(g_box_mouse.text_window_scrolls);
  }
}

class TextWindowMouseTest : public TextWindowTest {
 protected:
  void SetUp() override {
    Machine(platform::TestMachine{}, true);
    Open(NumberedArchive(2));
  }
  // A left press at the cell held for six ticks, then three ticks after the release: the
  // drag that the zone tests queue before the window opens.
  void HoldAt(int column, int row) {
    MouseTo(column, row);
    MouseButtons(1);
    Wait(6);
    MouseButtons(0);
    Wait(3);
  }
};

TEST_F(TextWindowMouseTest, DragScrollsByZoneAStepPerTick) {
  const std::string text = ManyLines(40, 100);
  // Down and right from the lower right zone, one step right away and one a tick.
  HoldAt(60, 17);
  Show(text, [&] {
    const Position p = Where(text);
    EXPECT_GE(p.v, 4);
    EXPECT_LE(p.v, 9);
    EXPECT_EQ(p.h, p.v);  // the corner moves both ways
  });
  // Up from the top zone never goes past the first line; a move into the middle zone
  // keeps scrolling, there in no direction.
  for (int i = 0; i < 3; ++i) Press(key::kDown);
  MouseTo(40, 5);
  MouseButtons(1);
  Wait(8);
  MouseTo(40, 12);
  Wait(8);
  MouseButtons(0);
  Show(text, [&] { EXPECT_EQ(Where(text).v, 0); });
  // Only the row part counts in the right middle zone: right, as far as the line goes.
  MouseTo(60, 12);
  MouseButtons(1);
  Wait(50);
  MouseButtons(0);
  Show(text, [&] {
    const Position p = Where(text);
    EXPECT_EQ(p.v, 0);
    EXPECT_EQ(p.h, 40);
  });
}

TEST_F(TextWindowMouseTest, DragStartsOnlyInsideTheTextAndItsRightMarkColumn) {
  const std::string text = ManyLines(40, 100);
  struct Case {
    int column, row;
    bool scrolls_down, scrolls_right;
  };
  const Case cases[] = {
      {9, 17, false, false},   // the left mark column
      {71, 17, false, false},  // the right frame with the vertical bar
      {40, 3, false, false},   // the row above the text
      {40, 19, false, false},  // the separator below the text
      {10, 18, true, false},   // the text's lower left corner
      {70, 4, false, true},    // the right mark column on the first row
      {70, 18, true, true},    // the right mark column on the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.column << "," << c.row);
    HoldAt(c.column, c.row);
    Show(text, [&] {
      const Position p = Where(text);
      ASSERT_GE(p.v, 0);
      EXPECT_EQ(p.v > 0, c.scrolls_down);
      EXPECT_EQ(p.h > 0, c.scrolls_right);
    });
  }
}

TEST_F(TextWindowMouseTest, OnAWideScreenTheWindowAndItsZonesMoveWithTheBox) {
  platform::TestMachine machine;
  machine.screen_columns = 132;
  Machine(machine, true);
  Open(NumberedArchive(2));
  const int origin = (132 - 80) / 2;
  const std::string text = ManyLines(40, 100);
  // The lower right zone, 26 columns further right than on 80 columns.
  HoldAt(60 + origin, 17);
  Show(text, [&] {
    const Position p = Where(text, origin);
    EXPECT_GE(p.v, 4);
    EXPECT_EQ(p.h, p.v);
    EXPECT_EQ(uint8_t(Row(19)[size_t(8 + origin)]), 204);
    EXPECT_EQ(uint8_t(Row(4)[size_t(9 + origin)]), kLeftMark);
  });
}

TEST_F(TextWindowMouseTest, AClickOnOkClosesAndAPressOnTextThatCannotScrollDoesNothing) {
  // "  OK" is the one button, centred on the button row 20.
  MouseTo(20, 10);  // text area, but the text fits
  MouseButtons(1);
  MouseButtons(0);
  MouseTo(38, 20);
  MouseButtons(1);
  MouseButtons(0);
  static constexpr std::string_view kOk[] = {"  OK"};
  EXPECT_EQ(TextWindow("Test", kOk, "short"), 1);
  EXPECT_EQ(g_dialog.mode, kModeNone);
}

// The comment windows through the main loop's keys.
class CommentWindowTest : public ViewerFixture {};

TEST_F(CommentWindowTest, F4AndShiftF4ShowTheCommentsWithTheirLineEndsMadeSingle) {
  const uint16_t kF4 = key::F(4), kShiftF4 = key::ShiftF(4);
  Open(ArchiveBuilder()
           .MainComment("Archive line 1\r\nArchive line 2")
           .Stored("A.TXT", "a")
           .Comment("first\nsecond\n\rthird")
           .Stored("B.TXT", "b")
           .Build());
  struct Case {
    std::vector<uint16_t> keys;
    std::string title;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{kF4}, "Comment of the archive", {"Archive line 1", "Archive line 2", ""}},
      {{kShiftF4}, "Comment of the file A.TXT", {"first", "second", "third", ""}},
      {{key::kDown, kShiftF4}, "Comment of the file B.TXT", {""}},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) Press(k);
    SetIdleHook([&] {
      SetIdleHook(nullptr);
      EXPECT_NE(Row(3).find(" " + c.title + " "), std::string::npos) << Row(3);
      for (size_t i = 0; i < c.rows.size(); ++i) {
        std::string expected = c.rows[i];
        expected.resize(60, ' ');
        EXPECT_EQ(Cells(10, 4 + int(i), 60), expected) << c.title;
      }
      Press(key::kEnter);
    });
    Pump();
    // Closed, and the panel is back.
    EXPECT_EQ(g_dialog.mode, kModeNone);
    EXPECT_NE(Row(3).find("A.TXT"), std::string::npos);
    Press(key::kHome);
    Pump();
  }
}

}  // namespace
}  // namespace kez::testing
