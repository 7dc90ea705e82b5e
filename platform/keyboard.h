// BIOS keyboard services (interrupt 16h). Keys are BIOS key words: scan code in the high
// byte, character in the low byte (F1 3B00h, Up 4800h, Enter 1C0Dh, Esc 011Bh, Gray + 4E2Bh,
// Shift+F1 5400h, Alt+P 1900h, Ctrl+Left 7300h, ...).
//
// The host back end decodes the terminal's input (VT and xterm sequences, the application
// keypad, modified function keys, the kitty keyboard protocol where the terminal offers it)
// into key words. Each key reaches the BIOS keyboard buffer through the keyboard interrupt
// (09h, interrupts.h): the layer calls the handler installed at vector 09h, and the BIOS's
// own handler there (the one a program chains to) puts the key into the buffer and updates
// the shift byte at 0040:0017. Ctrl-C is Ctrl-Break (vector 1Bh), never a kill; Ctrl-Z
// suspends (interrupts.h). Keys wait in the layer while the BIOS buffer is full, up to a
// type-ahead of some dozens; what comes beyond it is dropped, as a DOS keyboard drops keys
// while its buffer is full. A bracketed paste arrives as its characters (never as Enter,
// Esc or another control key), a long path's worth of them. The shift byte changes on its own only
// where the terminal reports the Shift keys (the kitty keyboard protocol, the Linux console);
// elsewhere Shift+F1 comes as 5400h with the shift byte unchanged. The Linux console and rxvt send
// Shift+F1 and Shift+F2 as F11 and F12: there those keys are taken for Shift+F1 and Shift+F2.
#pragma once

#include <cstdint>

namespace bios {

// 01h: true when a key waits in the buffer; *key receives it without taking it.
bool KeyAvailable(uint16_t* key);
// 00h: takes the next key from the buffer; 0 when the buffer is empty (a program that must
// wait for a key waits through dos::ReleaseTimeSlice).
uint16_t ReadKey();
// 02h: the shift byte.
uint8_t ShiftFlags();

}  // namespace bios
