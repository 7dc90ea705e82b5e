#include "platform/keyboard.h"

#include "platform/bios_data.h"
#include "platform/console_internal.h"
#include "platform/real_memory.h"

namespace bios {
namespace {

// What the keyboard "port" holds when the layer raises 09h: the BIOS's handler takes it
// from here, as a DOS BIOS reads port 60h. The buffer itself and the shift byte live in the
// data area, where programs may look at them.
struct KeyboardPort {
  enum class Holds { kNothing, kKey, kShift } holds = Holds::kNothing;
  uint16_t key = 0;
  uint8_t shift = 0;
};

KeyboardPort g_port;

uint16_t Head() { return realmem::PeekWord(kDataSegment, kKeyBufferHead); }
uint16_t Tail() { return realmem::PeekWord(kDataSegment, kKeyBufferTail); }

uint16_t NextSlot(uint16_t offset) {
  offset = uint16_t(offset + 2);
  return offset >= kKeyBufferEnd ? kKeyBufferStart : offset;
}

// A full buffer drops the key (the BIOS beeps).
void PutKey(uint16_t key) {
  uint16_t tail = Tail();
  uint16_t next = NextSlot(tail);
  if (next == Head()) return;
  realmem::PokeWord(kDataSegment, tail, key);
  realmem::PokeWord(kDataSegment, kKeyBufferTail, next);
}

void EmptyBuffer() { realmem::PokeWord(kDataSegment, kKeyBufferHead, Tail()); }

void RaiseKeyboard() {
  dos::InterruptRegisters regs;
  platform::internal::RaiseInterrupt(dos::kKeyboardInterrupt, regs);
  g_port = KeyboardPort();  // a handler that did not chain has swallowed it
}

}  // namespace

bool KeyAvailable(uint16_t* key) {
  platform::internal::Current();
  if (Head() == Tail()) return false;
  if (key) *key = realmem::PeekWord(kDataSegment, Head());
  return true;
}

uint16_t ReadKey() {
  platform::internal::Current();
  uint16_t head = Head();
  if (head == Tail()) return 0;
  uint16_t key = realmem::PeekWord(kDataSegment, head);
  realmem::PokeWord(kDataSegment, kKeyBufferHead, NextSlot(head));
  return key;
}

uint8_t ShiftFlags() { return realmem::PeekByte(kDataSegment, kShiftFlags); }

// Scan codes of the keys of a US keyboard for the characters 20h to 7Eh (shifted
// characters share their key's code).
constexpr uint8_t kScanOfCharacter[0x5F] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C,
    0x34, 0x35,                                                  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // 0-9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                    // :;<=>?@
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // A-Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                          // [\]^_`
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // a-z
    0x1A, 0x2B, 0x1B, 0x29,                                      // {|}~
};

}  // namespace bios

namespace platform::internal {

uint8_t ScanCodeOf(uint8_t character) {
  if (character < 0x20 || character > 0x7E) return 0;
  return bios::kScanOfCharacter[character - 0x20];
}

uint16_t CharacterKey(uint8_t character) {
  return uint16_t(ScanCodeOf(character) << 8 | character);
}

void StartKeyboard() {
  using namespace bios;
  g_port = KeyboardPort();
  realmem::PokeWord(kDataSegment, kKeyBufferHead, kKeyBufferStart);
  realmem::PokeWord(kDataSegment, kKeyBufferTail, kKeyBufferStart);
  realmem::PokeByte(kDataSegment, kShiftFlags, 0);
}

void KeyboardInput(uint16_t bios_key) {
  bios::g_port = {bios::KeyboardPort::Holds::kKey, bios_key, 0};
  bios::RaiseKeyboard();
}

void ShiftInput(uint8_t shift_flags) {
  bios::g_port = {bios::KeyboardPort::Holds::kShift, 0, shift_flags};
  bios::RaiseKeyboard();
}

bool KeyboardBufferHasRoom() { return bios::NextSlot(bios::Tail()) != bios::Head(); }

int KeyboardBufferKeys() {
  int bytes = int(bios::Tail()) - int(bios::Head());
  if (bytes < 0) bytes += bios::kKeyBufferEnd - bios::kKeyBufferStart;
  return bytes / 2;
}

void CtrlBreakInput() {
  bios::EmptyBuffer();
  dos::InterruptRegisters regs;
  RaiseInterrupt(dos::kCtrlBreakInterrupt, regs);
}

void BiosKeyboardHandler(dos::InterruptRegisters&) {
  using bios::KeyboardPort;
  KeyboardPort taken = bios::g_port;
  bios::g_port = KeyboardPort();
  switch (taken.holds) {
    case KeyboardPort::Holds::kKey: bios::PutKey(taken.key); break;
    case KeyboardPort::Holds::kShift:
      realmem::PokeByte(bios::kDataSegment, bios::kShiftFlags, taken.shift);
      break;
    case KeyboardPort::Holds::kNothing: break;
  }
}

}  // namespace platform::internal
