// How the console's service groups (video, keyboard, mouse, interrupts) and its two back
// ends (the host terminal and the test console) reach each other. Only the layer's own files
// include this.
#pragma once

#include <cstdint>

#include "platform/host_display.h"
#include "platform/interrupts.h"
#include "platform/platform_internal.h"

namespace platform::internal {

// --- video.cpp -------------------------------------------------------------------------

// The largest screen whose page fits in the 32 KB of video memory at B800h (or B000h).
inline constexpr int kVideoMemoryBytes = 0x8000;
int MaxScreenRows(int columns);

// Sets up the data area and video memory for a screen of that mode and size on an adapter
// whose CRT controller sits at crt_port (03D4h colour: modes 2 and 3; 03B4h monochrome:
// mode 7).
void StartVideo(uint8_t mode, int columns, int rows, uint16_t crt_port);
// The terminal changed size: the data area follows (video memory keeps its bytes).
void SetScreenSize(int columns, int rows);
int ScreenColumns();  // from the data area
int ScreenRows();
// The cells of the active page: columns x rows words, character byte first.
uint8_t* ActivePageCells();
// The cursor of the active page; row past the last row when it is hidden.
void ActiveCursor(int* row, int* column);

// --- keyboard.cpp ----------------------------------------------------------------------

void StartKeyboard();
// The keyboard's data port: what the BIOS's 09h handler takes when the layer raises 09h.
// Each call raises 09h once.
void KeyboardInput(uint16_t bios_key);
void ShiftInput(uint8_t shift_flags);
// True when the BIOS buffer has room for another key.
bool KeyboardBufferHasRoom();
// How many keys wait in the BIOS buffer.
int KeyboardBufferKeys();
// Ctrl-Break: the BIOS empties its buffer, then raises 1Bh.
void CtrlBreakInput();
// The key word of a typed character: the scan code of its key on a US keyboard (0 for a
// character no key has), the character in the low byte.
uint8_t ScanCodeOf(uint8_t character);
uint16_t CharacterKey(uint8_t character);
// The BIOS's own handler at vector 09h.
void BiosKeyboardHandler(dos::InterruptRegisters& regs);

// --- mouse.cpp -------------------------------------------------------------------------

void StartMouse(bool present);
// The mouse moved to a pixel position (clamped to the driver's range) with these buttons
// down: the driver's state, press and release data and the drawn pointer follow.
void MouseInput(int x, int y, uint16_t buttons);
// The screen's size changed: the pointer is taken off the old screen and the driver's
// range becomes the whole new screen.
void MouseScreenChanged();

// --- interrupts.cpp --------------------------------------------------------------------

void StartInterrupts();
// Calls the handler at a vector.
void RaiseInterrupt(uint8_t number, dos::InterruptRegisters& regs);
// One timer tick: the count at 0040:006C advances (wrapping at midnight) and 1Ch runs.
void RunTick();
// 1Ch runs for input that came between ticks; the count stays.
void RaiseTimerForInput();
// The layer's own handler at a vector.
dos::InterruptHandler DefaultHandler(uint8_t number);
// The back end noticed a new size or a resume: dos::TakeScreenChange reports it once.
void NoteScreenChange();

// --- test_console.cpp ------------------------------------------------------------------

void StartTestConsole(const Settings& settings);
HostDisplay TestDisplay(const Settings& settings);
// One tick of virtual time; with wait, the idle hook runs first when the script is empty.
void TestConsoleService(bool wait);

// --- terminal_host.cpp -----------------------------------------------------------------

// Measures the terminal and sets up video, keyboard and mouse as the host presents them.
void StartHostConsole(const Settings& settings);
HostDisplay HostConsoleDisplay();
// Runs the due ticks and input; with wait, sleeps first until a tick is due or input comes.
void HostConsoleService(bool wait);
// A handler other than the layer's own was set at 1Ch (take the terminal) or the layer's
// own was set back (give it back).
void HostTimerVectorChanged(bool program_handler);

}  // namespace platform::internal
