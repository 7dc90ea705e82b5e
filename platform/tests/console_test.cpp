// The console of the test back end: video memory and the data area, the BIOS keyboard,
// the mouse driver and its drawn pointer, interrupt vectors and stepped ticks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/bios_keys.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/real_memory.h"
#include "platform/test_console.h"
#include "platform/video.h"

namespace {

namespace test = platform::test;
using dos::InterruptHandler;
using dos::InterruptRegisters;

uint8_t DataByte(uint16_t offset) { return realmem::PeekByte(bios::kDataSegment, offset); }
uint16_t DataWord(uint16_t offset) { return realmem::PeekWord(bios::kDataSegment, offset); }
// The count is kept as two words, low word first, so 0x00AF at kTickCount and 0x0018 two bytes on
// read as 0x001800AF. The cast comes before the shift so that the high word moves up in unsigned
// 32-bit arithmetic.
uint32_t TickCount() {
  return DataWord(bios::kTickCount) | uint32_t(DataWord(bios::kTickCount + 2)) << 16;
}

// Writes straight to video memory, past any BIOS call, with two bytes to a cell: column 5, row 5
// lands at (5 * 80 + 5) * 2 = 810. The row width is fixed at 80 and the segment is the colour one,
// so use it only on 80-column colour machines.
void PutCell(int column, int row, char character, uint8_t attribute) {
  uint8_t* cell = realmem::At(bios::kColourVideoSegment, uint16_t((row * 80 + column) * 2));
  cell[0] = uint8_t(character);
  cell[1] = attribute;
}

// Builds a fresh machine through InitTest, so vectors, screen and data area set up before the call
// are replaced. A fixture test that needs another size calls it again after SetUp; the plain TEST
// cases have to call it themselves.
void Start(int columns = 80, int rows = 25, bool mouse = true) {
  platform::TestMachine machine;
  machine.screen_columns = columns;
  machine.screen_rows = rows;
  machine.mouse = mouse;
  platform::InitTest(machine);
}

// What the program's handlers saw, in order.
struct Trace {
  std::vector<std::string> events;
  // Must hold the previous vector before ChainingKeyboard is installed, because that handler calls
  // through it without a null check.
  InterruptHandler old_keyboard = nullptr;
};
Trace trace;

// Chains first, so that a delivered key is already in the BIOS buffer when the handler looks. An
// empty buffer afterwards is taken to mean that a shift change arrived. KeyAvailable only peeks,
// which leaves the key for Tick to remove.
void ChainingKeyboard(InterruptRegisters& regs) {
  trace.old_keyboard(regs);
  uint16_t key = 0;
  trace.events.push_back(bios::KeyAvailable(&key) ? "09 key " + std::to_string(key)
                                                  : "09 shift " +
                                                        std::to_string(bios::ShiftFlags()));
}
void SwallowingKeyboard(InterruptRegisters&) { trace.events.push_back("09 swallowed"); }
// Takes at most one key per tick and records "1C" with or without it, so the trace also shows how
// many ticks reached the program. The value comes from the peek; ReadKey is called just to remove
// it.
void Tick(InterruptRegisters&) {
  uint16_t key = 0;
  if (bios::KeyAvailable(&key)) {
    bios::ReadKey();
    trace.events.push_back("1C key " + std::to_string(key));
  } else {
    trace.events.push_back("1C");
  }
}
void Break(InterruptRegisters&) { trace.events.push_back("1B"); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trace is a global that outlives each test, so events and a saved handler from the test
    // before would otherwise still be there.
    trace = Trace();
    Start();
  }
};

TEST_F(ConsoleTest, DataAreaAndVideoMemoryFollowTheMachine) {
  struct Case {
    int columns, rows;
    uint8_t mode;
    uint16_t crt;
    uint16_t segment;
    // The page size is the screen's bytes rounded up to a multiple of 4096: 80 * 25 * 2 = 4000
    // gives 0x1000, while 80 * 43 * 2 = 6880 and 80 * 50 * 2 = 8000 both give 0x2000.
    uint16_t page_bytes;
  } cases[] = {
      {80, 25, 3, 0x3D4, 0xB800, 0x1000},
      {80, 50, 3, 0x3D4, 0xB800, 0x2000},
      {80, 43, 7, 0x3B4, 0xB000, 0x2000},
      {40, 25, 1, 0x3D4, 0xB800, 0x1000},
  };
  for (const Case& c : cases) {
    platform::TestMachine machine;
    machine.screen_columns = c.columns;
    machine.screen_rows = c.rows;
    machine.video_mode = c.mode;
    machine.crt_port = c.crt;
    platform::InitTest(machine);
    EXPECT_EQ(DataByte(bios::kVideoMode), c.mode);
    EXPECT_EQ(DataWord(bios::kColumns), c.columns);
    EXPECT_EQ(DataByte(bios::kRowsMinusOne), c.rows - 1);
    EXPECT_EQ(DataWord(bios::kCrtPort), c.crt);
    EXPECT_EQ(DataByte(bios::kActivePage), 0);
    EXPECT_EQ(DataWord(bios::kPageStart), 0);
    EXPECT_EQ(DataWord(bios::kPageSize), c.page_bytes);
    // The screen starts blank on light grey, in the segment of the mode.
    EXPECT_EQ(realmem::PeekWord(c.segment, uint16_t((c.columns * c.rows - 1) * 2)), 0x0720);
    // The high byte is the attribute and the low byte the character, so 0x4F41 is "A" in 0x4F.
    // Writing it at column 2 of the bottom row checks that the row length follows c.columns, also
    // for 40 columns.
    realmem::PokeWord(c.segment, uint16_t((c.columns * (c.rows - 1) + 2) * 2), 0x4F41);
    EXPECT_EQ(test::ScreenRow(c.rows - 1).substr(0, 4), "  A ");
    EXPECT_EQ(test::ScreenAttribute(2, c.rows - 1), 0x4F);
    EXPECT_EQ(test::ScreenRow(c.rows), "");
  }
}

TEST_F(ConsoleTest, VideoModeSetClearsTheScreenAndKeepsTheRowsTheAdapterCanShow) {
  Start(80, 50);
  PutCell(5, 5, 'X', 0x1E);
  bios::SetCursor(0, 7, 9);
  bios::SetVideoMode(0x83);  // bit 7: keep video memory
  EXPECT_EQ(test::ScreenRow(5)[5], 'X');
  // Mode 2 without bit 7 blanks the screen and homes the cursor but leaves the 50 rows in place.
  // Row and column start at 1 below so that the zeros must come from GetCursor.
  bios::SetVideoMode(2);
  EXPECT_EQ(DataByte(bios::kVideoMode), 2);
  EXPECT_EQ(DataByte(bios::kRowsMinusOne), 49);
  EXPECT_EQ(test::ScreenRow(5), std::string(80, ' '));
  EXPECT_EQ(test::ScreenAttribute(5, 5), 0x07);
  uint8_t row = 1, column = 1;
  bios::GetCursor(0, &row, &column);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  // A colour adapter has no mode 7; the mode in force stays.
  bios::SetVideoMode(7);
  EXPECT_EQ(DataByte(bios::kVideoMode), 2);

  platform::TestMachine mono;
  mono.video_mode = 7;
  mono.crt_port = 0x3B4;
  platform::InitTest(mono);
  bios::SetVideoMode(3);
  EXPECT_EQ(DataByte(bios::kVideoMode), 7);
}

TEST_F(ConsoleTest, CursorIsKeptPerPageAndMayLeaveTheScreen) {
  bios::SetCursor(0, 25, 0);  // off the screen: hidden
  bios::SetCursor(3, 4, 79);
  uint8_t row = 0, column = 0;
  bios::GetCursor(0, &row, &column);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(column, 0);
  bios::GetCursor(3, &row, &column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 79);
  // Each page has one word, row in the high byte and column in the low byte. Page 3 is therefore
  // at offset 3 * 2 = 6, and row 4, column 79 reads 0x044F.
  EXPECT_EQ(DataWord(uint16_t(bios::kCursorPositions + 6)), 0x044F);
}

TEST_F(ConsoleTest, EachTickDeliversOneScriptedItemThroughTheKeyboardInterruptBeforeTheTick) {
  trace.old_keyboard = dos::GetVector(dos::kKeyboardInterrupt);
  dos::SetVector(dos::kKeyboardInterrupt, ChainingKeyboard);
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  test::PressKey(bios::key::F(1));
  test::SetShift(bios::kLeftShift);
  test::Wait(1);
  test::TypeText("ab");
  EXPECT_FALSE(test::ScriptEmpty());
  // Five items are scripted (F1, Shift, the wait, "a" and "b"), one per tick, so the sixth pass
  // shows a tick after the script has run out.
  for (int i = 0; i < 6; ++i) dos::ServiceInterrupts();
  EXPECT_TRUE(test::ScriptEmpty());
  std::vector<std::string> expected = {
      "09 key 15104", "1C key 15104",                 // F1
      "09 shift 2",   "1C",                           // left Shift down
      "1C",                                           // a tick with no input
      "09 key 7777",  "1C key 7777",                 // "a" is 1E61h
      "09 key 12386", "1C key 12386",                // "b" is 3062h
      "1C",
  };
  EXPECT_EQ(trace.events, expected);
  EXPECT_EQ(bios::ShiftFlags(), bios::kLeftShift);
  EXPECT_EQ(DataByte(bios::kShiftFlags), bios::kLeftShift);
  // Tick does not call the handler it replaced, yet the count reaches 6: counting does not depend
  // on the program chaining the timer vector.
  EXPECT_EQ(TickCount(), 6u);
}

TEST_F(ConsoleTest, KeyboardHandlerThatDoesNotChainKeepsKeysFromTheBuffer) {
  dos::SetVector(dos::kKeyboardInterrupt, SwallowingKeyboard);
  test::PressKey(bios::key::kEsc);
  test::StepTicks(1);
  EXPECT_EQ(trace.events, std::vector<std::string>{"09 swallowed"});
  EXPECT_FALSE(bios::KeyAvailable(nullptr));
}

TEST_F(ConsoleTest, BiosBufferHoldsFifteenKeysInOrderAndDropsTheRest) {
  // One key per tick puts "a" to "q" through the keyboard interrupt. The first fifteen, "a" to
  // "o", stay in the buffer; "p" and "q" find it full and are lost without disturbing the older
  // keys.
  for (int i = 0; i < 17; ++i) test::PressKey(uint16_t(0x1E00 + 'a' + i));
  test::StepTicks(17);
  uint16_t peek = 0;
  ASSERT_TRUE(bios::KeyAvailable(&peek));
  EXPECT_EQ(peek, 0x1E00 + 'a');
  ASSERT_TRUE(bios::KeyAvailable(&peek));  // looking does not take it
  EXPECT_EQ(peek, 0x1E00 + 'a');
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bios::ReadKey(), 0x1E00 + 'a' + i) << i;
  EXPECT_FALSE(bios::KeyAvailable(&peek));
  // Reading an empty buffer returns 0 here instead of waiting for a key.
  EXPECT_EQ(bios::ReadKey(), 0);
  // The ring wraps: keys keep coming in order after the buffer was full once.
  test::TypeText("xyz");
  test::StepTicks(3);
  EXPECT_EQ(bios::ReadKey(), 0x2D78);
  EXPECT_EQ(bios::ReadKey(), 0x1579);
  EXPECT_EQ(bios::ReadKey(), 0x2C7A);
}

TEST_F(ConsoleTest, CtrlBreakEmptiesTheBufferAndRaisesItsVector) {
  dos::SetVector(dos::kCtrlBreakInterrupt, Break);
  test::TypeText("ab");
  // Both letters must be in the buffer before the break arrives, or the empty buffer at the end
  // would prove nothing. The timer vector is not hooked, so "1B" is the sole event.
  test::StepTicks(2);
  test::CtrlBreak();
  test::StepTicks(1);
  EXPECT_EQ(trace.events, std::vector<std::string>{"1B"});
  EXPECT_FALSE(bios::KeyAvailable(nullptr));
}

TEST_F(ConsoleTest, TickCountWrapsAtMidnight) {
  // 0x001800AF is the last tick of the day. One more makes 0x001800B0, or 1,573,040 ticks, at
  // which the count returns to 0 and the byte at 0x0070 is set to mark the passed midnight.
  realmem::PokeWord(bios::kDataSegment, bios::kTickCount, 0x00AF);
  realmem::PokeWord(bios::kDataSegment, bios::kTickCount + 2, 0x0018);
  test::StepTicks(1);
  EXPECT_EQ(TickCount(), 0u);
  EXPECT_EQ(DataByte(0x0070), 1);
}

TEST_F(ConsoleTest, VectorsStartWithTheLayersHandlersAndComeBack) {
  InterruptHandler keyboard = dos::GetVector(dos::kKeyboardInterrupt);
  InterruptHandler tick = dos::GetVector(dos::kTimerTickInterrupt);
  InterruptHandler critical = dos::GetVector(dos::kCriticalErrorInterrupt);
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(tick, nullptr);
  ASSERT_NE(critical, nullptr);
  // The layer's own critical-error answer fails the call.
  InterruptRegisters regs;
  regs.ax = 0x1A00;
  critical(regs);
  // The answer comes back in the low byte of ax, so the high byte is masked off before the
  // comparison.
  EXPECT_EQ(regs.ax & 0xFF, 3);
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  EXPECT_EQ(dos::GetVector(dos::kTimerTickInterrupt), Tick);
  dos::SetVector(dos::kTimerTickInterrupt, tick);
  test::StepTicks(2);
  EXPECT_TRUE(trace.events.empty());
  EXPECT_EQ(TickCount(), 2u);
  // A new machine starts with the layer's handlers again.
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  Start();
  EXPECT_EQ(dos::GetVector(dos::kTimerTickInterrupt), tick);
}

TEST_F(ConsoleTest, WaitingOnAnEmptyScriptRunsTheIdleHookWhichMayScriptMore) {
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  int idle_calls = 0;
  // The hook scripts Enter while the second ReleaseTimeSlice is waiting, and that same call
  // delivers it. The trace thus holds Up (0x4800 = 18432), Enter (0x1C0D = 7181) and then the bare
  // tick from ServiceInterrupts, which does not call the hook.
  test::SetIdleHook([&] {
    ++idle_calls;
    test::PressKey(bios::key::kEnter);
  });
  test::PressKey(bios::key::kUp);
  dos::ReleaseTimeSlice();  // the script has a key: no idle call
  EXPECT_EQ(idle_calls, 0);
  dos::ReleaseTimeSlice();
  EXPECT_EQ(idle_calls, 1);
  dos::ServiceInterrupts();  // never idle: it only runs the due tick
  EXPECT_EQ(idle_calls, 1);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"1C key 18432", "1C key 7181", "1C"}));
}

TEST(ConsoleDeathTest, WaitingOnAnEmptyScriptWithoutAHookEndsTheProgramLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The machine is started inside the statement because the check runs in a child process. The
  // pattern wants the message and, on some later line, row 3 of a screen dump with the "Q" in it;
  // (.|\n)* lets the match cross lines.
  EXPECT_DEATH(
      {
        Start();
        PutCell(0, 3, 'Q', 0x07);
        dos::ReleaseTimeSlice();
      },
      "script is empty(.|\n)*  3.Q");
}

// The cell as the program would read it back from video memory.
uint16_t Cell(int column, int row) {
  return realmem::PeekWord(bios::kColourVideoSegment, uint16_t((row * 80 + column) * 2));
}

TEST_F(ConsoleTest, MousePointerIsDrawnWithItsMasksWhileShownAndPutBackWhenHiddenOrMoved) {
  uint16_t buttons = 0;
  ASSERT_TRUE(mouse::Reset(&buttons));
  // Reset reports the number of buttons through its argument, not which ones are down.
  EXPECT_EQ(buttons, 2);
  // After a reset the pointer is hidden in the middle of the screen.
  mouse::Status state = mouse::GetState();
  // Positions are in units of 8 per cell, so column 40, row 12 is at 320, 96.
  EXPECT_EQ(state.x, 320);
  EXPECT_EQ(state.y, 96);
  PutCell(40, 12, 'M', 0x1B);
  PutCell(10, 3, 'N', 0x30);
  EXPECT_EQ(Cell(40, 12), 0x1B4D);

  mouse::SetTextPointer(0xFFFF, 0x7700);
  mouse::ShowPointer();
  // The cell is ANDed with the first mask and XORed with the second: 0x1B4D & 0xFFFF ^ 0x7700 =
  // 0x6C4D. The show count goes from -1 after the reset to 0, and the pointer is drawn at 0.
  EXPECT_EQ(Cell(40, 12), 0x6C4D);  // character kept, colours inverted
  mouse::ShowPointer();             // already shown: stays at count 0
  mouse::HidePointer();
  EXPECT_EQ(Cell(40, 12), 0x1B4D);
  mouse::HidePointer();  // count -2 now: one show is not enough
  mouse::ShowPointer();
  EXPECT_EQ(Cell(40, 12), 0x1B4D);
  mouse::ShowPointer();
  EXPECT_EQ(Cell(40, 12), 0x6C4D);

  // Scripted moves take effect at a tick. The old cell must get its own contents back before the
  // new one is inverted: 0x304E ^ 0x7700 = 0x474E.
  test::MouseTo(10, 3);
  test::StepTicks(1);
  EXPECT_EQ(Cell(40, 12), 0x1B4D);
  EXPECT_EQ(Cell(10, 3), 0x474E);
  // The pressed shape: a check mark on inverted colours, as the viewer asks for.
  mouse::SetTextPointer(0xFF00, 0x77FB);
  EXPECT_EQ(Cell(10, 3), 0x47FB);
  EXPECT_EQ(test::ScreenAttribute(10, 3), 0x47);
  EXPECT_EQ(uint8_t(test::ScreenRow(3)[10]), 251);
  mouse::HidePointer();
  EXPECT_EQ(Cell(10, 3), 0x304E);
}

TEST_F(ConsoleTest, PressAndReleaseDataCountPerButtonSinceTheLastCall) {
  ASSERT_TRUE(mouse::Reset(nullptr));
  test::MouseTo(5, 6);
  test::MouseButtons(1);  // left down at (5, 6)
  test::MouseTo(7, 8);
  test::MouseButtons(3);  // right down at (7, 8)
  test::MouseButtons(2);  // left up at (7, 8)
  test::MouseButtons(0);
  test::MouseButtons(1);  // left down again
  // Seven items are scripted and five ticks run, which stops after the left button went up. The
  // right release and the second left press stay in the script for the later StepTicks(2).
  test::StepTicks(5);
  mouse::Status state = mouse::GetState();
  EXPECT_EQ(state.buttons, 2);
  EXPECT_EQ(state.x, 56);
  EXPECT_EQ(state.y, 64);

  // PressData takes a button index, 0 for left and 1 for right, whereas MouseButtons takes a bit
  // mask, 1 and 2. The position is that of the press, (5 * 8, 6 * 8) = (40, 48), although the
  // pointer has since moved to (56, 64).
  mouse::ButtonData left = mouse::PressData(0);
  EXPECT_EQ(left.buttons, 2);
  EXPECT_EQ(left.count, 1);
  EXPECT_EQ(left.x, 40);
  EXPECT_EQ(left.y, 48);
  EXPECT_EQ(mouse::PressData(0).count, 0);  // taken
  mouse::ButtonData right = mouse::PressData(1);
  EXPECT_EQ(right.count, 1);
  EXPECT_EQ(right.x, 56);
  mouse::ButtonData released = mouse::ReleaseData(0);
  EXPECT_EQ(released.count, 1);
  EXPECT_EQ(released.y, 64);
  EXPECT_EQ(mouse::ReleaseData(1).count, 0);

  test::StepTicks(2);
  EXPECT_EQ(mouse::ReleaseData(1).count, 1);
  left = mouse::PressData(0);
  EXPECT_EQ(left.count, 1);
  EXPECT_EQ(left.buttons, 1);
  EXPECT_EQ(mouse::PressData(7).count, 0);  // no such button
}

TEST_F(ConsoleTest, VerticalRangeKeepsThePointerInside) {
  Start(80, 50);
  ASSERT_TRUE(mouse::Reset(nullptr));
  EXPECT_EQ(mouse::GetState().y, 200);
  // Narrowing the range pulls the pointer in immediately, from 200 to 24 * 8 + 7 = 199. Later
  // moves are clamped as well: row 49 would be 392 and also ends at 199.
  mouse::SetVerticalRange(0, 24 * 8 + 7);
  EXPECT_EQ(mouse::GetState().y, 199);
  test::MouseTo(79, 49);
  test::StepTicks(1);
  EXPECT_EQ(mouse::GetState().x, 632);
  EXPECT_EQ(mouse::GetState().y, 199);
  test::MouseTo(100, 0);  // past the right edge: the last column
  test::StepTicks(1);
  EXPECT_EQ(mouse::GetState().x, 639);
}

TEST(ConsoleNoMouseTest, WithoutADriverTheMouseCallsDoNothing) {
  Start(80, 25, false);
  // Starts at a nonzero value so that the 0 checked below must have been written by Reset.
  uint16_t buttons = 9;
  EXPECT_FALSE(mouse::Reset(&buttons));
  EXPECT_EQ(buttons, 0);
  PutCell(40, 12, 'M', 0x1B);
  mouse::ShowPointer();
  test::MouseButtons(1);
  test::StepTicks(1);
  EXPECT_EQ(Cell(40, 12), 0x1B4D);
  EXPECT_EQ(mouse::GetState().buttons, 0);
  EXPECT_EQ(mouse::PressData(0).count, 0);
}

TEST_F(ConsoleTest, ResizeUpdatesTheDataAreaAndIsReportedOnce) {
  ASSERT_TRUE(mouse::Reset(nullptr));
  EXPECT_FALSE(dos::TakeScreenChange());
  // A resize acts at once, without a tick. TakeScreenChange clears the report as it returns it, so
  // the second call gives false.
  test::ResizeScreen(80, 60);
  EXPECT_EQ(DataByte(bios::kRowsMinusOne), 59);
  EXPECT_EQ(DataWord(bios::kColumns), 80);
  EXPECT_TRUE(dos::TakeScreenChange());
  EXPECT_FALSE(dos::TakeScreenChange());
  test::MouseTo(0, 59);
  test::StepTicks(1);
  EXPECT_EQ(mouse::GetState().y, 59 * 8);  // the range follows the screen

  // Too tall for video memory: the rows stop where a page no longer fits.
  test::ResizeScreen(80, 300);
  // Rows of 160 bytes in 32 KB of colour video memory: 32768 / 160 leaves room for 204 whole rows,
  // stored as 203 because the data area keeps rows minus one.
  EXPECT_EQ(DataByte(bios::kRowsMinusOne), 203);
}

TEST_F(ConsoleTest, BelowEightyByTwentyFiveAnOwnedScreenGetsNoTicksAndLosesInput) {
  // Hooking the timer vector is what makes the screen owned, and the size limit applies to that
  // state. While it is too small the change is not reported either, until the return to 80x25.
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  test::ResizeScreen(70, 20);
  EXPECT_FALSE(dos::TakeScreenChange());
  EXPECT_EQ(DataWord(bios::kColumns), 70);
  EXPECT_EQ(DataByte(bios::kRowsMinusOne), 19);
  test::PressKey(bios::key::F(1));
  test::StepTicks(3);
  // The key is taken from the script but not delivered, which is why the tick after the resize
  // records a bare "1C" with no key.
  EXPECT_TRUE(test::ScriptEmpty());
  EXPECT_TRUE(trace.events.empty());
  EXPECT_EQ(TickCount(), 0u);
  test::ResizeScreen(80, 25);
  EXPECT_TRUE(dos::TakeScreenChange());
  test::StepTicks(1);
  EXPECT_EQ(trace.events, std::vector<std::string>{"1C"});
}

TEST_F(ConsoleTest, OwnershipAndTerminalOutputFollowTheProgram) {
  EXPECT_FALSE(test::ScreenOwned());
  dos::InterruptHandler own = dos::GetVector(dos::kTimerTickInterrupt);
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  EXPECT_TRUE(test::ScreenOwned());
  bios::SetCursor(0, 25, 0);  // off the screen, as a program that owns it puts it
  // The first call returns a full repaint and each later one just what changed since, so this
  // output has to be taken before the single-cell check.
  std::string first = test::TerminalOutput();
  EXPECT_GT(first.size(), 80u * 25u);  // the whole screen
  EXPECT_EQ(test::TerminalOutput(), "");
  PutCell(3, 4, '\xC4', 0x07);
  // Terminal positions count from 1 with the row first, so column 3, row 4 becomes 5;4. Byte 0xC4
  // of code page 437 is the horizontal line U+2500, sent as UTF-8 E2 94 80.
  EXPECT_EQ(test::TerminalOutput(), "\x1b[5;4H\xe2\x94\x80");
  test::ResizeScreen(80, 30);
  EXPECT_GT(test::TerminalOutput().size(), 80u * 30u);
  // Ownership depends on whose handler is in the timer vector, so putting the layer's own one back
  // gives the screen up.
  dos::SetVector(dos::kTimerTickInterrupt, own);
  EXPECT_FALSE(test::ScreenOwned());
}

// A handler that waits inside a tick must not run the ticks again (interrupts are off
// while a handler runs).
int nested_ticks = 0;
void NestingTick(InterruptRegisters&) {
  ++nested_ticks;
  // This inner call has to return without running a tick; otherwise the handler would enter itself
  // without end and the count would pass 1.
  dos::ServiceInterrupts();
}

TEST_F(ConsoleTest, HandlersDoNotNest) {
  dos::SetVector(dos::kTimerTickInterrupt, NestingTick);
  nested_ticks = 0;
  dos::ServiceInterrupts();
  EXPECT_EQ(nested_ticks, 1);
}

}  // namespace
