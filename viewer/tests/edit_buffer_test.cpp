// The line editor's editing on its own, event by event, with no screen: what the text
// becomes, where the insertion point stands and what the field shows.
#include "viewer/ui/edit_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kez {
namespace {

Event Char(char c) { return Event{kEventCharacter, uint8_t(c)}; }
Event Key(uint16_t k) { return Event{kEventKey, k}; }
Event Click(uint16_t cell) { return Event{kEventPaint, cell}; }

TEST(EditBuffer, EditsByEvent) {
  struct Case {
    const char* start;
    size_t width, capacity;
    std::vector<Event> events;
    std::string text;
    size_t position;
    std::string shown;
  } cases[] = {
      // The first character replaces the text; later ones insert at the point.
      {"OLD.TXT", 12, 12, {Char('a'), Char('b')}, "ab", 2, "ab"},
      // Any first event but a character keeps the text.
      {"OLD.TXT", 12, 12, {Key(kKeyEnd), Char('X')}, "OLD.TXTX", 8, "OLD.TXTX"},
      {"OLD", 12, 12, {Key(kKeyRight), Char('X')}, "OXLD", 2, "OXLD"},
      // The capacity cuts what is typed.
      {"", 3, 3, {Char('a'), Char('b'), Char('c'), Char('d')}, "abc", 3, "abc"},
      {"ABC", 3, 3, {Key(kKeyHome), Char('x')}, "xAB", 1, "xAB"},
      // Backspace and Del at the ends do nothing.
      {"ABC", 12, 12, {Key(kKeyBackspace), Key(kKeyDel)}, "BC", 0, "BC"},
      {"ABC", 12, 12, {Key(kKeyEnd), Key(kKeyDel), Key(kKeyBackspace)}, "AB", 2, "AB"},
      {"ABC", 12, 12, {Key(kKeyLeft), Key(kKeyRight), Key(kKeyRight)}, "ABC", 2, "ABC"},
      // Words end at blanks, dots, backslashes and the like.
      {"C:\\DIR\\FILE.TXT", 20, 20, {Key(kKeyCtrlRight)},
       "C:\\DIR\\FILE.TXT", 1, "C:\\DIR\\FILE.TXT"},
      {"C:\\DIR\\FILE.TXT", 20, 20, {Key(kKeyEnd), Key(kKeyCtrlLeft), Key(kKeyCtrlLeft)},
       "C:\\DIR\\FILE.TXT", 7, "C:\\DIR\\FILE.TXT"},
      // A click puts the point on the cell, or behind the text's end.
      {"ABCDEF", 12, 12, {Click(3)}, "ABCDEF", 3, "ABCDEF"},
      {"ABC", 12, 12, {Click(9)}, "ABC", 3, "ABC"},
      // A text longer than the field shows its end and scrolls with the point.
      {"0123456789", 4, 40, {}, "0123456789", 10, "789"},
      {"0123456789", 4, 40, {Key(kKeyHome)}, "0123456789", 0, "0123"},
      {"0123456789", 4, 40, {Key(kKeyHome), Click(2), Char('x')}, "01x23456789", 3, "01x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " width " + std::to_string(c.width));
    EditBuffer edit(c.start, c.width, c.capacity);
    for (const Event& e : c.events) EXPECT_TRUE(edit.Take(e));
    EXPECT_EQ(edit.text(), c.text);
    EXPECT_EQ(edit.position(), c.position);
    EXPECT_EQ(std::string(edit.Shown()), c.shown);
    EXPECT_LE(edit.CursorColumn(), c.width);
  }
}

TEST(EditBuffer, OtherEventsChangeNothing) {
  EditBuffer edit("KEEP", 12, 12);
  EXPECT_FALSE(edit.Take(Event{kEventNavigate, kNavUp}));
  EXPECT_TRUE(edit.Take(Char('!')));  // no longer the first: it inserts
  EXPECT_EQ(edit.text(), "!KEEP");
}

}  // namespace
}  // namespace kez
