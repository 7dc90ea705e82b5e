// The input that waits in the layer: bounded as a keyboard's buffer is, a paste kept whole,
// mouse moves merged, Ctrl-Break throwing the keys before it away.
#include "platform/type_ahead.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TerminalInput;
using platform::TypeAhead;
using Kind = TerminalInput::Kind;

// The kind is left at its default, which these tests count on being a key.
TerminalInput Key(uint16_t key, bool pasted = false) {
  TerminalInput input;
  input.key = key;
  input.pasted = pasted;
  return input;
}

// The motion flag decides merging: only a report with it set can replace the one before, so a
// press or release stays an entry of its own.
TerminalInput Mouse(int column, uint16_t buttons, bool motion) {
  TerminalInput input;
  input.kind = Kind::kMouse;
  input.column = column;
  input.buttons = buttons;
  input.motion = motion;
  return input;
}

TerminalInput Of(Kind kind) {
  TerminalInput input;
  input.kind = kind;
  return input;
}

// What waits, in order: k<key> p<key> m<column>/<buttons> s b.
std::string Drain(TypeAhead& waiting) {
  std::string out;
  while (!waiting.Empty()) {
    // This is a reference into the queue, so everything needed is read from it before Pop removes
    // the entry.
    const TerminalInput& input = waiting.Front();
    if (!out.empty()) out += ' ';
    switch (input.kind) {
      case Kind::kKey: out += (input.pasted ? "p" : "k") + std::to_string(input.key); break;
      case Kind::kMouse:
        out += "m" + std::to_string(input.column) + "/" + std::to_string(input.buttons);
        break;
      case Kind::kShift: out += "s" + std::to_string(input.shift); break;
      case Kind::kCtrlBreak: out += "b"; break;
      default: out += "?"; break;
    }
    waiting.Pop();
  }
  return out;
}

TEST(TypeAheadTest, TypedKeysBeyondTheBoundAreDroppedAPasteIsKeptWhole) {
  TypeAhead waiting;
  size_t kept = 0;
  // Push returns a bool, so the sum counts the accepted keys. Equal keys in a row are not merged:
  // 32 of the 600 stay.
  for (int i = 0; i < 600; ++i) kept += waiting.Push(Key(0x5000));
  EXPECT_EQ(kept, TypeAhead::kTypedKeys);
  EXPECT_FALSE(waiting.Push(Key(0x4400)));  // F10 behind a full type-ahead goes too
  // Pasted keys have their own count, so they still go in while the typed ones are at their bound.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(waiting.Push(Key(uint16_t('a' + i % 26), true)));
  EXPECT_EQ(waiting.Pasted(), 200u);
  size_t pasted_more = 0;
  // With 200 already waiting, 3896 of these 3946 pushes fit and the last 50 return false.
  for (size_t i = 200; i < TypeAhead::kPastedKeys + 50; ++i)
    pasted_more += waiting.Push(Key('x', true));
  EXPECT_EQ(waiting.Pasted(), TypeAhead::kPastedKeys);
  EXPECT_EQ(pasted_more, TypeAhead::kPastedKeys - 200);

  // As the BIOS takes keys, room comes back.
  waiting.Pop();
  // The entry just popped was a typed key, since those went in first. That takes the typed count
  // from 32 to 31, and this key fills it again; popping a pasted key would not have made room.
  EXPECT_TRUE(waiting.Push(Key(0x4400)));
  EXPECT_EQ(waiting.Typed(), TypeAhead::kTypedKeys);
}

TEST(TypeAheadTest, MergingAndCtrlBreak) {
  struct Case {
    const char* what;
    std::vector<TerminalInput> pushed;
    const char* waits;
  };
  TerminalInput shift_on = Of(Kind::kShift);
  shift_on.shift = 2;
  // In the first case column 2 replaces column 1. Column 4 is a move, but the entry before it is a
  // press, so it is added, and column 5 then replaces it. In the last case the second Ctrl-Break
  // finds one already at the back and adds nothing.
  const Case cases[] = {
      {"moves with the same buttons merge",
       {Mouse(1, 0, true), Mouse(2, 0, true), Mouse(3, 1, false), Mouse(4, 1, true),
        Mouse(5, 1, true), Mouse(6, 0, false)},
       "m2/0 m3/1 m5/1 m6/0"},
      {"a key between two moves keeps both", {Mouse(1, 0, true), Key(7), Mouse(2, 0, true)},
       "m1/0 k7 m2/0"},
      {"shift changes in a row: the last", {Of(Kind::kShift), shift_on, Key(9)}, "s2 k9"},
      {"Ctrl-Break drops the keys before it, typed and pasted, not the mouse",
       {Key(1), Mouse(4, 1, false), Key(2, true), Of(Kind::kCtrlBreak), Of(Kind::kCtrlBreak),
        Key(3)},
       "m4/1 b k3"},
  };
  for (const Case& c : cases) {
    TypeAhead waiting;
    for (const TerminalInput& input : c.pushed) waiting.Push(input);
    EXPECT_EQ(Drain(waiting), c.waits) << c.what;
  }
}

TEST(TypeAheadTest, AFloodOfMouseReportsKeepsTheNewestButtons) {
  TypeAhead waiting;
  // None of these is a move, so none merge. Once 64 wait, each further report overwrites the
  // newest one.
  for (int i = 0; i < 1000; ++i) waiting.Push(Mouse(i % 80, uint16_t(i % 2), false));
  // The loop ends at i = 999, column 39 with button 1 down, so this release must get in although
  // the queue is full.
  waiting.Push(Mouse(79, 0, false));
  size_t count = 0;
  TerminalInput last;
  while (!waiting.Empty()) {
    last = waiting.Front();
    waiting.Pop();
    ++count;
  }
  EXPECT_LE(count, TypeAhead::kMouseReports);
  EXPECT_EQ(last.buttons, 0);
  EXPECT_EQ(last.column, 79);
}

}  // namespace
