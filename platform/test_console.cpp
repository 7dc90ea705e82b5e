#include "platform/test_console.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/console_internal.h"
#include "platform/mouse.h"
#include "platform/terminal_render.h"

namespace platform::test {
namespace {

struct ScriptItem {
  // The kind decides what value holds: a key word, a shift byte or a button mask. Column and row
  // count only for kMouseTo.
  enum class Kind { kKey, kShift, kCtrlBreak, kMouseTo, kMouseButtons, kWait } kind;
  uint16_t value = 0;
  int column = 0;
  int row = 0;
};

// The test console: the script still to deliver and what runs when it is empty.
struct TestConsole {
  std::deque<ScriptItem> script;
  std::function<void()> idle_hook;
  uint16_t buttons = 0;  // what the script has held down
  // Where the script put the pointer, which may lie outside the driver's range (a terminal
  // larger than the screen); -1 before the first move: where the driver has it.
  int x = -1;
  int y = -1;
  TerminalRenderer renderer;  // what the host would have sent so far
};

TestConsole g_console;

void DumpScreen() {
  int rows = internal::ScreenRows();
  for (int row = 0; row < rows; ++row) {
    std::string text = ScreenRow(row);
    for (char& c : text) {
      // Control bytes and bytes from 7Fh up become dots, so the dump cannot disturb the terminal
      // it is printed on.
      if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '.';
    }
    std::fprintf(stderr, "%3d|%s|\n", row, text.c_str());
  }
}

// A program that waits on an empty script would wait for ever: say so, show the screen it
// waits on, and end.
void FailOnIdle() {
  std::fprintf(stderr,
               "test console: the program waits for input, but the script is empty "
               "(script more input or set an idle hook). The screen:\n");
  DumpScreen();
  std::abort();
}

bool ScreenTooSmall() {
  return internal::ScreenColumns() < 80 || internal::ScreenRows() < 25;
}

bool ProgramOwnsTicks() {
  return dos::GetVector(dos::kTimerTickInterrupt) !=
         internal::DefaultHandler(dos::kTimerTickInterrupt);
}

void Deliver(const ScriptItem& item) {
  using Kind = ScriptItem::Kind;
  switch (item.kind) {
    case Kind::kKey: internal::KeyboardInput(item.value); break;
    case Kind::kShift: internal::ShiftInput(uint8_t(item.value)); break;
    case Kind::kCtrlBreak: internal::CtrlBreakInput(); break;
    case Kind::kMouseTo: {
      g_console.x = item.column * 8;
      g_console.y = item.row * 8;
      internal::MouseInput(g_console.x, g_console.y, g_console.buttons);
      break;
    }
    case Kind::kMouseButtons: {
      g_console.buttons = item.value;
      mouse::Status now = mouse::GetState();
      internal::MouseInput(g_console.x < 0 ? now.x : g_console.x,
                           g_console.y < 0 ? now.y : g_console.y, item.value);
      break;
    }
    case Kind::kWait: break;
  }
}

// One tick: the next scripted item, then 1Ch. While a program owns a screen smaller than
// 80 x 25 the host shows a notice and throws input away; so does this console.
void OneTick() {
  // Settled before delivery, so a handler that changes the vector or the screen affects the next
  // tick, not this one.
  bool held_back = ProgramOwnsTicks() && ScreenTooSmall();
  if (!g_console.script.empty()) {
    // Copied, because pop_front destroys the element. A held-back item leaves the script too.
    ScriptItem item = g_console.script.front();
    g_console.script.pop_front();
    if (!held_back) Deliver(item);
  }
  if (!held_back) internal::RunTick();
}

void Add(ScriptItem item) { g_console.script.push_back(item); }

}  // namespace

void PressKey(uint16_t bios_key) { Add({ScriptItem::Kind::kKey, bios_key}); }

void TypeText(const std::string& text) {
  for (char c : text) PressKey(internal::CharacterKey(uint8_t(c)));
}

void SetShift(uint8_t shift_flags) { Add({ScriptItem::Kind::kShift, shift_flags}); }

void CtrlBreak() { Add({ScriptItem::Kind::kCtrlBreak}); }

void MouseTo(int column, int row) { Add({ScriptItem::Kind::kMouseTo, 0, column, row}); }

void MouseButtons(uint16_t buttons) { Add({ScriptItem::Kind::kMouseButtons, buttons}); }

void Wait(int ticks) {
  for (int i = 0; i < ticks; ++i) Add({ScriptItem::Kind::kWait});
}

bool ScriptEmpty() { return g_console.script.empty(); }

void StepTicks(int ticks) {
  internal::Current();
  for (int i = 0; i < ticks; ++i) OneTick();
}

void SetIdleHook(std::function<void()> hook) {
  // An empty hook brings back the failing default, so TestConsoleService has something to call.
  g_console.idle_hook = hook ? std::move(hook) : std::function<void()>(FailOnIdle);
}

std::string ScreenRow(int row) {
  int columns = internal::ScreenColumns();
  if (row < 0 || row >= internal::ScreenRows()) return std::string();
  // A cell is two bytes, character first: row 2 of an 80-column screen starts at byte 320.
  const uint8_t* cells = internal::ActivePageCells() + row * columns * 2;
  std::string text(size_t(columns), ' ');
  for (int column = 0; column < columns; ++column) text[size_t(column)] = char(cells[column * 2]);
  return text;
}

uint8_t ScreenAttribute(int column, int row) {
  int columns = internal::ScreenColumns();
  if (row < 0 || row >= internal::ScreenRows() || column < 0 || column >= columns) return 0;
  // The attribute follows the character: column 5, row 1 at 80 columns is byte 171.
  return internal::ActivePageCells()[(row * columns + column) * 2 + 1];
}

bool ScreenOwned() {
  internal::Current();
  return ProgramOwnsTicks();
}

std::string TerminalOutput() {
  internal::Current();
  int row = 0, column = 0;
  internal::ActiveCursor(&row, &column);
  std::string out;
  // The renderer remembers what it sent, so a second call on an unchanged screen returns an empty
  // string.
  g_console.renderer.Frame(internal::ActivePageCells(), internal::ScreenColumns(),
                           internal::ScreenRows(), row, column, &out);
  return out;
}

void ResizeScreen(int columns, int rows) {
  internal::Current();
  // The renderer notices a new size by itself; this forces a full frame even when the size stays
  // the same.
  g_console.renderer.Invalidate();
  internal::SetScreenSize(columns, rows);
  internal::MouseScreenChanged();
  if (!ScreenTooSmall()) internal::NoteScreenChange();
}

}  // namespace platform::test

namespace platform::internal {

HostDisplay TestDisplay(const Settings& settings) {
  HostDisplay display;
  display.columns = settings.machine.screen_columns;
  display.rows = settings.machine.screen_rows;
  display.colour = settings.machine.colour_display;
  return display;
}

void StartTestConsole(const Settings& settings) {
  const TestMachine& m = settings.machine;
  StartVideo(m.video_mode, m.screen_columns, m.screen_rows, m.crt_port);
  StartKeyboard();
  StartMouse(m.mouse);
  test::g_console = test::TestConsole();
  RenderOptions render;
  render.codepage = m.codepage;
  render.colour_wanted = m.colour_display;
  test::g_console.renderer = TerminalRenderer(render);
  test::g_console.idle_hook = test::FailOnIdle;
}

void TestConsoleService(bool wait) {
  // The hook runs before the tick, so input it scripts is delivered within this same call.
  if (wait && test::g_console.script.empty()) {
    std::function<void()> hook = test::g_console.idle_hook;  // it may set another
    hook();
  }
  test::OneTick();
}

}  // namespace platform::internal
