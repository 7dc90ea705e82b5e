// The test back end's console: scripted keys and mouse in, video memory out.
//
// Time is virtual: every call of dos::ServiceInterrupts or dos::ReleaseTimeSlice runs
// exactly one tick. Within a tick, the next scripted input item (if any) is delivered first
// (a key or shift change through vector 09h, a Ctrl-Break through 1Bh, a mouse change into
// the driver's state, press and release counts), then the 1Ch handler runs. When
// ReleaseTimeSlice finds nothing scripted, the idle hook runs; it may script more input. The
// default hook fails the test loudly (with the screen as text on standard error) and ends
// the program, since a program waiting on an empty script would otherwise wait for ever.
// InitTest starts with an empty script and the default hook.
//
// As on the host, while a program handler sits at 1Ch and the screen is smaller than
// 80 x 25, ticks run no handler and scripted items are used up without effect (the host
// shows a notice then and throws input away).
//
// The mouse pointer is drawn into video memory by the driver, so ScreenRow and
// ScreenAttribute see it where it is shown (after mouse::Reset it sits in the middle of the
// screen: column 40, row 12 on 80 x 25).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::test {

// Scripted input, delivered in order, one item per tick.
void PressKey(uint16_t bios_key);         // a key word; typed text: one item per character
void TypeText(const std::string& text);   // characters as key words, with the scan code of
                                          // their key on a US keyboard ("a" is 1E61h)
void SetShift(uint8_t shift_flags);       // the shift byte changes (through 09h)
void CtrlBreak();
void MouseTo(int column, int row);        // the pointer moves to a cell
void MouseButtons(uint16_t buttons);      // bit 0 left, bit 1 right, at the pointer's cell
void Wait(int ticks);                     // that many ticks with no input
bool ScriptEmpty();

// Runs ticks now, as if the program had waited that long (scripted items are delivered one
// per tick as usual; the idle hook does not run).
void StepTicks(int ticks);

void SetIdleHook(std::function<void()> hook);

// The active page as text: a row's characters as code page bytes, and the attribute of a
// cell. Row and column count from 0.
std::string ScreenRow(int row);
uint8_t ScreenAttribute(int column, int row);
// Whether a program owns the screen: a handler of its own is at 1Ch (on the host the
// terminal is taken then).
bool ScreenOwned();
// What the host back end would send to a terminal to show the active page as it is now,
// since the last call (the first call after InitTest, and after ResizeScreen: all of it),
// for measuring what a screen change costs.
std::string TerminalOutput();
// The terminal is resized: the data area follows, the mouse range becomes the new screen,
// and dos::TakeScreenChange reports it once the size is 80 x 25 or more.
void ResizeScreen(int columns, int rows);

}  // namespace platform::test
