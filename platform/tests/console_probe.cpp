// A small full-screen program for the pseudo-terminal tests of the host console: it takes
// the screen as the viewer does (mode check, a timer handler that reads keys and the mouse,
// the keyboard handler chained) and shows what reached it.
//
// Keys: F10 or Esc end it with exit code 0 and the vectors restored; "e" ends it with exit
// code 3 at once (the vectors still set); "a" aborts (a crash signal); "m" moves a highlight
// bar one row down (a cursor step of two 80-column rows).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bios_data.h"
#include "platform/bios_keys.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/real_memory.h"
#include "platform/video.h"

namespace {

struct Probe {
  bool quit = false;
  int exit_code = 0;
  uint16_t last_key = 0;
  int breaks = 0;
  int changes = 0;
  int bar = 5;
  uint16_t buttons_seen = 0;  // the buttons at the last tick
  int button_changes = 0;     // ticks that saw the buttons change
  dos::InterruptHandler old_keyboard = nullptr;
  dos::InterruptHandler old_tick = nullptr;
  dos::InterruptHandler old_break = nullptr;
};
Probe probe;

int Columns() { return realmem::PeekWord(bios::kDataSegment, bios::kColumns); }
int Rows() { return realmem::PeekByte(bios::kDataSegment, bios::kRowsMinusOne) + 1; }

void Put(int column, int row, const char* text, uint8_t attribute, int width = 0) {
  mouse::HidePointer();
  int length = int(std::strlen(text));
  if (width == 0) width = length;
  for (int i = 0; i < width && column + i < Columns(); ++i) {
    uint8_t* cell =
        realmem::At(bios::kColourVideoSegment, uint16_t((row * Columns() + column + i) * 2));
    cell[0] = i < length ? uint8_t(text[i]) : ' ';
    cell[1] = attribute;
  }
  mouse::ShowPointer();
}

void DrawStatus() {
  char line[81];
  std::snprintf(line, sizeof line, "PROBE cols=%d rows=%d changes=%d", Columns(), Rows(),
                probe.changes);
  Put(0, 0, line, 0x30, 80);
  std::snprintf(line, sizeof line, "last key %04X shift %02X breaks %d", probe.last_key,
                bios::ShiftFlags(), probe.breaks);
  Put(0, 1, line, 0x07, 80);
  mouse::Status state = mouse::GetState();
  std::snprintf(line, sizeof line, "mouse %d %d buttons %d seen %d", state.x, state.y,
                state.buttons, probe.button_changes);
  Put(0, 2, line, 0x07, 80);
}

void DrawBar(int row, bool highlighted) {
  char line[96];
  std::snprintf(line, sizeof line, "MEMBER%02d.TXT      12345      6789 0.550 26-12-23 10:20:30 "
                "1A2B3C4D A--W  B 2   ", row);
  line[80] = '\0';
  Put(0, row, line, highlighted ? 0x30 : 0x1B, 80);
}

void DrawAll() {
  for (int row = 0; row < Rows(); ++row) Put(0, row, "", 0x1B, 80);
  DrawStatus();
  // Frames, shades, the check mark and arrows, in code page 437.
  static const char kGlyphs[] = "\xDA\xC4\xBF\xB3\xC0\xD9\xB0\xB1\xB2\xFB\x18\x19\x10";
  Put(2, 3, kGlyphs, 0x1E);
  for (int row = 5; row < 12 && row < Rows() - 1; ++row) DrawBar(row, row == probe.bar);
  Put(0, Rows() - 1, "bottom", 0x07, 80);
}

void Keyboard(dos::InterruptRegisters& regs) {
  probe.old_keyboard(regs);
  DrawStatus();  // the shift byte may have changed
}

void Break(dos::InterruptRegisters&) { ++probe.breaks; }

void Tick(dos::InterruptRegisters&) {
  uint16_t buttons = mouse::GetState().buttons;
  if (buttons != probe.buttons_seen) ++probe.button_changes;
  probe.buttons_seen = buttons;
  uint16_t key = 0;
  if (bios::KeyAvailable(&key)) {
    bios::ReadKey();
    uint8_t character = uint8_t(key);
    if (character != 'm') probe.last_key = key;  // a step changes nothing else
    if (key == bios::key::F(10) || key == bios::key::kEsc) probe.quit = true;
    if (character == 'e') {
      std::exit(3);
    }
    if (character == 'a') std::abort();
    if (character == 'm' && probe.bar < 11) {
      DrawBar(probe.bar, false);
      ++probe.bar;
      DrawBar(probe.bar, true);
      return;
    }
  }
  DrawStatus();
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  uint8_t mode = realmem::PeekByte(bios::kDataSegment, bios::kVideoMode);
  if ((mode != 3 && mode != 2 && mode != 7) || Columns() != 80 || Rows() < 25) {
    std::printf("\nBad Video Mode!\n");
    return 1;
  }
  uint8_t row = 0, column = 0;
  bios::GetCursor(0, &row, &column);
  bios::SetCursor(0, uint8_t(Rows()), 0);
  probe.old_break = dos::GetVector(dos::kCtrlBreakInterrupt);
  dos::SetVector(dos::kCtrlBreakInterrupt, Break);
  probe.old_keyboard = dos::GetVector(dos::kKeyboardInterrupt);
  dos::SetVector(dos::kKeyboardInterrupt, Keyboard);
  uint16_t buttons = 0;
  if (mouse::Reset(&buttons)) {
    mouse::SetTextPointer(0xFFFF, 0x7700);
    mouse::SetVerticalRange(0, uint16_t((Rows() - 1) * 8 + 7));
    mouse::ShowPointer();
  }
  DrawAll();
  probe.old_tick = dos::GetVector(dos::kTimerTickInterrupt);
  dos::SetVector(dos::kTimerTickInterrupt, Tick);
  while (!probe.quit) {
    dos::ReleaseTimeSlice();
    if (dos::TakeScreenChange()) {
      ++probe.changes;
      DrawAll();
    }
  }
  dos::SetVector(dos::kTimerTickInterrupt, probe.old_tick);
  mouse::HidePointer();
  dos::SetVector(dos::kKeyboardInterrupt, probe.old_keyboard);
  dos::SetVector(dos::kCtrlBreakInterrupt, probe.old_break);
  bios::SetCursor(0, row, column);
  std::printf("probe done\n");
  return 0;
}
