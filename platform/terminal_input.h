// Reads what a terminal sends: VT and xterm key sequences (also the Linux console's and the
// application keypad's), the kitty keyboard protocol, SGR mouse reports and the terminal's
// answers to the layer's questions, and turns them into BIOS key words, shift bytes and
// mouse states.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

struct TerminalInput {
  enum class Kind {
    kKey,               // key: a BIOS key word
    kShift,             // shift: the new shift byte (kitty protocol key events)
    kMouse,             // column, row (cells, from 0), buttons (bit 0 left, bit 1 right),
                        // motion
    kCtrlBreak,         // Ctrl-C
    kSuspend,           // Ctrl-Z where the terminal did not make it a signal
    kKeyboardProtocol,  // the terminal answered the kitty keyboard protocol query; key:
                        // the flags in force
    kDeviceAttributes,  // the terminal answered the device attributes query
  };
  Kind kind = Kind::kKey;
  uint16_t key = 0;
  uint8_t shift = 0;
  int column = 0;
  int row = 0;
  uint16_t buttons = 0;
  bool motion = false;  // a mouse move (no button changed)
  bool pasted = false;  // a key: a character of a bracketed paste, text and never a command
};

class TerminalDecoder {
 public:
  // The terminals whose keys differ from xterm's: the Linux console and rxvt send Shift+F1
  // and Shift+F2 as F11 and F12 (which then stand for those); the Linux console's keypad
  // sends + - * / as ESC O l, S, R, Q in application mode.
  enum class Terminal { kXterm, kLinuxConsole, kRxvt };
  static Terminal FromName(const char* term);  // the value of TERM, or nullptr

  explicit TerminalDecoder(int codepage = 437, Terminal terminal = Terminal::kXterm);

  // A character typed or pasted that the code page has no form for goes to hold (the layer's
  // name holding, paths.h): the byte it answers, when it answers one, becomes a key of scan
  // code 0, as a character typed on the keypad with Alt has. Without one, or when it answers
  // -1, the character is dropped.
  void SetHolder(int (*hold)(char32_t)) { hold_ = hold; }

  // Bytes from the terminal, read at time now (seconds, any clock).
  void Feed(std::string_view bytes, double now);
  // A lone Esc cannot be told from the start of a sequence until a moment has passed with
  // nothing behind it; after that it is the Esc key. Returns the time at which an
  // unfinished sequence is taken as it is, or a negative value when nothing waits.
  double Deadline() const;
  void Expire(double now);

  bool Empty() const { return decoded_.empty(); }
  TerminalInput Take();

  // Forgets the state of the keys and buttons (the terminal was given back and taken anew).
  void Reset();

  static constexpr double kEscapeWait = 0.05;

 private:
  void Decode(bool complete);
  size_t DecodeOne(bool complete);  // bytes used at the front of view_, 0: need more
  size_t DecodeEscape(bool complete);
  size_t DecodeCsi(size_t end);
  size_t DecodeSs3(bool complete);
  size_t DecodeUtf8(bool complete);
  void Key(uint16_t key);
  void Character(uint8_t character);
  void ControlCharacter(uint8_t byte);
  void KittyKey(uint32_t code, uint32_t shifted, int modifiers, int event);
  void Mouse(int code, int x, int y, bool release);
  void Modifiers(int modifiers);
  size_t DecodePasted(bool complete);

  void CharacterWithoutForm(char32_t c);

  int codepage_;
  int (*hold_)(char32_t) = nullptr;
  Terminal terminal_;
  std::string pending_;
  std::string_view view_;  // what is left of pending_ while it is decoded
  double last_feed_ = 0;
  uint8_t shift_ = 0;     // as the kitty protocol reported it
  uint16_t buttons_ = 0;  // as the mouse reports said
  bool pasting_ = false;  // between the terminal's marks of a bracketed paste
  std::deque<TerminalInput> decoded_;
};

}  // namespace platform
