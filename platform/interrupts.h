// Interrupt vectors and the hardware events behind them.
//
// A handler is a function registered at a vector (DOS 25h); 35h returns the one in force.
// At start every vector holds the layer's own handler (the BIOS's or DOS's), so a program
// that chains calls what it got from GetVector. The layer calls the handlers from the
// program's own thread, never from a signal handler or another thread, whenever the program
// services interrupts or waits:
//   09h  for every key (and every change of the shift keys) taken from the terminal;
//   1Bh  for Ctrl-Break (Ctrl-C on the terminal), after the BIOS emptied its key buffer;
//   1Ch  for every timer tick that is due, 18.2 a second; the tick count at 0040:006C
//        counts them. On the host it also runs as soon as input is there for it (a key in
//        the BIOS buffer, a mouse change), once per service call, so that a program whose
//        tick handler takes the input answers a key at once; those calls leave the count
//        alone, so what a program times by the count keeps its pace;
//   24h  on a critical error; the handler's answer is regs.ax & 0xFF (0 = ignore).
// A program that waits for input calls ReleaseTimeSlice, which sleeps until a tick is due
// or input arrives: an idle program takes no measurable processor time. On the host,
// ServiceInterrupts between two ticks returns at once, so a busy program may call it as often
// as it likes; ticks that fell due while the program did not call are run, up to 18 at once
// (the rest are lost, as with interrupts off). Handlers never nest: a service call from
// within a handler does nothing.
//
// The host back end owns the terminal (raw input, the alternate screen, mouse reporting,
// the cursor hidden) from the moment a program handler is set at vector 1Ch until the
// vector is set back to the one GetVector returned before; it gives the terminal back in
// its modes as they were on every way out: normal exit, any exit code, a crash signal,
// SIGTERM, SIGHUP. Ctrl-Z gives the terminal back, suspends, and on resume takes it again
// and shows video memory anew. When the terminal is resized the data area follows; below
// 80 x 25 the layer shows a one-line notice in place of the screen and delivers no ticks
// (input meanwhile is thrown away) until the terminal is large enough again. A terminal
// resized while the program did not own it is measured again when it takes it.
//
// The layer's own handlers: 09h the BIOS's (keys into the buffer, the shift byte), 24h
// DOS's non-interactive answer "fail" (3), every other vector a handler that does nothing.
#pragma once

#include <cstdint>

namespace dos {

struct InterruptRegisters {
  uint16_t ax = 0;
};
using InterruptHandler = void (*)(InterruptRegisters& regs);

inline constexpr uint8_t kKeyboardInterrupt = 0x09;
inline constexpr uint8_t kCtrlBreakInterrupt = 0x1B;
inline constexpr uint8_t kTimerTickInterrupt = 0x1C;
inline constexpr uint8_t kCriticalErrorInterrupt = 0x24;

// 35h, 25h. Setting nullptr sets the layer's own handler back.
InterruptHandler GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptHandler handler);

// Runs what is due now, without waiting: terminal input through 09h and 1Bh, due ticks
// through 1Ch, then shows the changed cells of video memory.
void ServiceInterrupts();
// Int 2Fh function 1680h: gives up the processor until a tick is due or input arrives, then
// does what ServiceInterrupts does.
void ReleaseTimeSlice();

// True once after the terminal's size changed (the data area already says the new size)
// or the terminal was taken back after a suspend, so that the program draws its screen anew.
bool TakeScreenChange();

}  // namespace dos
