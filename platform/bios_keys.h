// BIOS key words by name: the scan code in the high byte, the character in the low byte (0
// for a key that has none). The terminal decoder makes them, the programs switch on them and
// the tests press them, all by these names.
#pragma once

#include <cstdint>

namespace bios::key {

constexpr uint8_t ScanCode(uint16_t key) { return uint8_t(key >> 8); }
constexpr uint8_t Character(uint16_t key) { return uint8_t(key); }

inline constexpr uint16_t kEsc = 0x011B;
inline constexpr uint16_t kEnter = 0x1C0D;
inline constexpr uint16_t kCtrlEnter = 0x1C0A;
inline constexpr uint16_t kAltEnter = 0x1C00;
inline constexpr uint16_t kTab = 0x0F09;
inline constexpr uint16_t kShiftTab = 0x0F00;
inline constexpr uint16_t kBackspace = 0x0E08;
inline constexpr uint16_t kCtrlBackspace = 0x0E7F;
inline constexpr uint16_t kAltBackspace = 0x0E00;

// The cursor block and the keypad's cursor keys (the centre key 5 only on the keypad).
inline constexpr uint16_t kUp = 0x4800, kCtrlUp = 0x8D00, kAltUp = 0x9800;
inline constexpr uint16_t kDown = 0x5000, kCtrlDown = 0x9100, kAltDown = 0xA000;
inline constexpr uint16_t kLeft = 0x4B00, kCtrlLeft = 0x7300, kAltLeft = 0x9B00;
inline constexpr uint16_t kRight = 0x4D00, kCtrlRight = 0x7400, kAltRight = 0x9D00;
inline constexpr uint16_t kHome = 0x4700, kCtrlHome = 0x7700, kAltHome = 0x9700;
inline constexpr uint16_t kEnd = 0x4F00, kCtrlEnd = 0x7500, kAltEnd = 0x9F00;
inline constexpr uint16_t kPgUp = 0x4900, kCtrlPgUp = 0x8400, kAltPgUp = 0x9900;
inline constexpr uint16_t kPgDn = 0x5100, kCtrlPgDn = 0x7600, kAltPgDn = 0xA100;
inline constexpr uint16_t kIns = 0x5200, kCtrlIns = 0x9200, kAltIns = 0xA200;
inline constexpr uint16_t kDel = 0x5300, kCtrlDel = 0x9300, kAltDel = 0xA300;
inline constexpr uint16_t kCentre = 0x4C00, kCtrlCentre = 0x8F00;

// The gray keys of the keypad keep their characters.
inline constexpr uint16_t kGrayPlus = 0x4E2B;
inline constexpr uint16_t kGrayMinus = 0x4A2D;
inline constexpr uint16_t kGrayStar = 0x372A;
inline constexpr uint16_t kGraySlash = 0x352F;
inline constexpr uint16_t kKeypadPoint = 0x532E;
inline constexpr uint16_t kKeypadComma = 0x332C;
inline constexpr uint16_t kKeypadEquals = 0x0D3D;
// The keypad's digits: the scan codes of the cursor keys they share, with the character.
inline constexpr uint8_t kKeypadDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                 0x4C, 0x4D, 0x47, 0x48, 0x49};

// Control characters typed with Ctrl and a key that is no letter.
inline constexpr uint16_t kCtrlTwo = 0x0300;  // also Ctrl+Space
inline constexpr uint16_t kCtrlBackslash = 0x2B1C;
inline constexpr uint16_t kCtrlRightBracket = 0x1B1D;
inline constexpr uint16_t kCtrlSix = 0x071E;
inline constexpr uint16_t kCtrlMinus = 0x0C1F;

inline constexpr uint16_t kAltP = 0x1900;
inline constexpr uint16_t kCtrlN = 0x310E;
// Alt with the digit row and the two keys right of it have scan codes of their own.
constexpr uint16_t AltDigit(char digit) {
  return uint16_t((digit == '0' ? 0x81 : 0x78 + digit - '1') << 8);
}
inline constexpr uint16_t kAltMinus = 0x8200;
inline constexpr uint16_t kAltEquals = 0x8300;

// F1 to F12, alone and with Shift, Ctrl or Alt.
constexpr uint16_t F(int n) { return uint16_t((n <= 10 ? 0x3B + n - 1 : 0x85 + n - 11) << 8); }
constexpr uint16_t ShiftF(int n) {
  return uint16_t((n <= 10 ? 0x54 + n - 1 : 0x87 + n - 11) << 8);
}
constexpr uint16_t CtrlF(int n) { return uint16_t((n <= 10 ? 0x5E + n - 1 : 0x89 + n - 11) << 8); }
constexpr uint16_t AltF(int n) { return uint16_t((n <= 10 ? 0x68 + n - 1 : 0x8B + n - 11) << 8); }

// The number 1 to 10 of F1 to F10 (of Shift+F1 to Shift+F10), 0 for any other key word.
constexpr int FunctionNumber(uint16_t key) {
  return key >= F(1) && key <= F(10) && Character(key) == 0 ? ScanCode(key) - ScanCode(F(1)) + 1
                                                             : 0;
}
constexpr int ShiftFunctionNumber(uint16_t key) {
  return key >= ShiftF(1) && key <= ShiftF(10) && Character(key) == 0
             ? ScanCode(key) - ScanCode(ShiftF(1)) + 1
             : 0;
}

}  // namespace bios::key
