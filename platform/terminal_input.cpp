/*
 * Turns a terminal's raw bytes into a queue of key words, shift changes, mouse states and protocol
 * answers. Feed appends to pending_ and runs Decode, which passes the undecoded tail, view_, to
 * DecodeOne in a loop. Each decoder returns the number of bytes it used, and 0 means the sequence
 * is unfinished and its bytes wait for the next Feed. Once Deadline has passed, Expire runs the
 * same path with complete set, so leftovers are taken as plain keys or dropped. Results collect in
 * decoded_ until Take removes them in order, while shift_, buttons_ and pasting_ carry state from
 * one sequence to the next.
 */
#include "platform/terminal_input.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/bios_data.h"
#include "platform/bios_keys.h"
#include "platform/code_pages.h"
#include "platform/console_internal.h"

namespace platform {
namespace {

// Modifier bits of xterm's "1;m" parameters and of the kitty protocol (m - 1).
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;
constexpr int kModCapsLock = 64;

// The second part of the modifier parameter. Only a release is told apart, so a repeat acts like
// another press.
constexpr int kEventRelease = 3;

namespace key = bios::key;

// The keys of the cursor block and the keypad: plain, with Ctrl, with Alt.
struct BlockKey {
  uint16_t plain, ctrl, alt;
};
constexpr BlockKey kUp{key::kUp, key::kCtrlUp, key::kAltUp};
constexpr BlockKey kDown{key::kDown, key::kCtrlDown, key::kAltDown};
constexpr BlockKey kLeft{key::kLeft, key::kCtrlLeft, key::kAltLeft};
constexpr BlockKey kRight{key::kRight, key::kCtrlRight, key::kAltRight};
constexpr BlockKey kHome{key::kHome, key::kCtrlHome, key::kAltHome};
constexpr BlockKey kEnd{key::kEnd, key::kCtrlEnd, key::kAltEnd};
constexpr BlockKey kPageUp{key::kPgUp, key::kCtrlPgUp, key::kAltPgUp};
constexpr BlockKey kPageDown{key::kPgDn, key::kCtrlPgDn, key::kAltPgDn};
constexpr BlockKey kInsert{key::kIns, key::kCtrlIns, key::kAltIns};
constexpr BlockKey kDelete{key::kDel, key::kCtrlDel, key::kAltDel};
// There is no word for Alt here; the 0 makes Key drop the event.
constexpr BlockKey kCentre{key::kCentre, key::kCtrlCentre, 0};

// Ctrl wins when Alt is held as well. Shift alone leaves the plain word.
uint16_t BlockKeyWord(const BlockKey& key, int modifiers) {
  if (modifiers & kModCtrl) return key.ctrl;
  if (modifiers & kModAlt) return key.alt;
  return key.plain;
}

// F1 to F12 with their modifiers.
uint16_t FunctionKey(int number, int modifiers) {
  // One modifier decides, in the order Alt, Ctrl, Shift. This differs from BlockKeyWord, where
  // Ctrl comes before Alt.
  if (modifiers & kModAlt) return key::AltF(number);
  if (modifiers & kModCtrl) return key::CtrlF(number);
  if (modifiers & kModShift) return key::ShiftF(number);
  return key::F(number);
}

// The keys that CSI and SS3 sequences share: the cursor block by its final letter, F1 to
// F4 by P to S. 0 for any other final.
uint16_t CursorOrFunctionKey(char final, int modifiers) {
  switch (final) {
    case 'A': return BlockKeyWord(kUp, modifiers);
    case 'B': return BlockKeyWord(kDown, modifiers);
    case 'C': return BlockKeyWord(kRight, modifiers);
    case 'D': return BlockKeyWord(kLeft, modifiers);
    case 'H': return BlockKeyWord(kHome, modifiers);
    case 'F': return BlockKeyWord(kEnd, modifiers);
    case 'E': return BlockKeyWord(kCentre, modifiers);
    // The letters count up from P, so 'R' gives 3 and therefore F3.
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, modifiers);
    default: return 0;
  }
}

// Alt with a character key: the key's scan code and no character; the digit row and the
// two keys right of it have codes of their own.
uint16_t AltKey(uint8_t character) {
  if (character >= '0' && character <= '9') return key::AltDigit(char(character));
  if (character == '-') return key::kAltMinus;
  if (character == '=') return key::kAltEquals;
  // The scan code goes in the high byte and the low byte stays 0. A scan code of 0 makes the whole
  // word 0, which Key ignores.
  return uint16_t(internal::ScanCodeOf(character) << 8);
}

// The keypad in application mode (ESC O x) and in the kitty protocol: the key words of
// the keypad's own keys. Gray + - * and / keep their character.
uint16_t KeypadCharacterKey(char32_t c) {
  switch (c) {
    case '+': return key::kGrayPlus;
    case '-': return key::kGrayMinus;
    case '*': return key::kGrayStar;
    case '/': return key::kGraySlash;
    case '.': return key::kKeypadPoint;
    case ',': return key::kKeypadComma;
    case '=': return key::kKeypadEquals;
    case '\r': return key::kEnter;
    default: break;
  }
  // Scan code above, digit below. Anything that is neither a digit nor listed above gives 0, no
  // key.
  if (c >= '0' && c <= '9') return uint16_t(key::kKeypadDigitScan[c - '0'] << 8 | c);
  return 0;
}

// The parameters of a control sequence: "1;5:3" is {{1}, {5, 3}}.
using Parameters = std::vector<std::vector<int>>;

// An empty position is kept as -1, so ";5" becomes {{-1}, {5}} and the later parameters keep their
// places. The result holds at least one parameter with one value even for empty text, which is
// what makes the back() calls valid. Characters other than digits and separators are skipped.
Parameters ParseParameters(std::string_view text) {
  Parameters parameters(1, std::vector<int>(1, -1));
  for (char c : text) {
    if (c == ';') {
      parameters.emplace_back(1, -1);
    } else if (c == ':') {
      parameters.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& value = parameters.back().back();
      if (value < 0) value = 0;
      // Digits past this limit are ignored: the largest value that can arise is 99999999, which
      // fits an int however long the run of digits is.
      if (value < 10000000) value = value * 10 + (c - '0');
    }
  }
  return parameters;
}

// Both a position beyond the end and one left empty (-1) give the fallback, so callers never see a
// negative number from the terminal.
int Parameter(const Parameters& p, size_t i, size_t j, int fallback) {
  if (i >= p.size() || j >= p[i].size() || p[i][j] < 0) return fallback;
  return p[i][j];
}

// The length of a UTF-8 sequence by its first byte. 0 marks a byte that cannot start one: a
// continuation byte (0x80 to 0xBF), 0xC0 and 0xC1, which could only begin overlong forms, and 0xF8
// and up.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 0;
  if (lead >= 0xC2) return 2;
  return 0;
}

}  // namespace

// Only the beginning of the name is compared, so variants such as "rxvt-unicode" count as their
// family. A null or unknown name is treated as xterm.
TerminalDecoder::Terminal TerminalDecoder::FromName(const char* term) {
  if (!term) return Terminal::kXterm;
  std::string_view name(term);
  if (name.substr(0, 5) == "linux") return Terminal::kLinuxConsole;
  if (name.substr(0, 4) == "rxvt") return Terminal::kRxvt;
  return Terminal::kXterm;
}

TerminalDecoder::TerminalDecoder(int codepage, Terminal terminal)
    : codepage_(codepage), terminal_(terminal) {}

// An empty read returns before last_feed_ is touched, so it does not push back the deadline of a
// waiting sequence.
void TerminalDecoder::Feed(std::string_view bytes, double now) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_feed_ = now;
  Decode(false);
}

double TerminalDecoder::Deadline() const {
  return pending_.empty() ? -1 : last_feed_ + kEscapeWait;
}

// May be called at any time: it does nothing until the deadline is reached. The time must come
// from the same clock as the one given to Feed.
void TerminalDecoder::Expire(double now) {
  if (!pending_.empty() && now >= Deadline()) Decode(true);
}

// The caller must check Empty first, since front and pop_front on an empty deque are undefined.
TerminalInput TerminalDecoder::Take() {
  TerminalInput input = decoded_.front();
  decoded_.pop_front();
  return input;
}

// Input already decoded stays in the queue, and no kShift entry is made for the cleared shift
// byte.
void TerminalDecoder::Reset() {
  pending_.clear();
  shift_ = 0;
  buttons_ = 0;
  pasting_ = false;
}

// With complete set no decoder returns 0, so the loop runs until pending_ is used up. Without it
// the loop stops at the first unfinished sequence and keeps its bytes.
void TerminalDecoder::Decode(bool complete) {
  size_t used = 0;
  while (used < pending_.size()) {
    view_ = std::string_view(pending_).substr(used);
    size_t n = DecodeOne(complete);
    if (n == 0) break;
    used += n;
  }
  // view_ points into pending_, so it is emptied before erase moves the bytes under it.
  view_ = std::string_view();
  pending_.erase(0, used);
}

size_t TerminalDecoder::DecodeOne(bool complete) {
  // This test comes first because inside a paste even Esc and control bytes lose their usual
  // meaning.
  if (pasting_) return DecodePasted(complete);
  uint8_t b = uint8_t(view_[0]);
  if (b == 0x1B) return DecodeEscape(complete);
  if (b >= 0x80) return DecodeUtf8(complete);
  if (b < 0x20 || b == 0x7F) {
    ControlCharacter(b);
  } else {
    Character(b);
  }
  return 1;
}

// Inside a bracketed paste every byte is text until the end mark: printable characters
// (UTF-8 in the code page) become pasted keys, and control characters are dropped, so a
// pasted line end or Esc never ends the editor the text goes into.
size_t TerminalDecoder::DecodePasted(bool complete) {
  static constexpr std::string_view kEndMark = "\x1b[201~";
  uint8_t b = uint8_t(view_[0]);
  if (b == 0x1B) {
    if (view_.substr(0, kEndMark.size()) == kEndMark) {
      pasting_ = false;
      return kEndMark.size();
    }
    // Part of the end mark may still be on its way.
    if (!complete && view_.size() < kEndMark.size() &&
        kEndMark.substr(0, view_.size()) == view_) {
      return 0;
    }
    // Any other Esc is dropped by itself and what follows is read as text: a pasted ESC [ A leaves
    // the characters "[A".
    return 1;
  }
  if (b >= 0x80) return DecodeUtf8(complete);
  if (b >= 0x20 && b < 0x7F) Character(b);
  return 1;
}

// Each key goes into the queue through here. A word of 0 stands for no key, which lets the lookup
// functions above return 0 without their callers testing it. The pasted mark is taken from the
// state at this moment.
void TerminalDecoder::Key(uint16_t key) {
  if (key == 0) return;
  TerminalInput input;
  input.kind = TerminalInput::Kind::kKey;
  input.key = key;
  input.pasted = pasting_;
  decoded_.push_back(input);
}

void TerminalDecoder::Character(uint8_t character) {
  // Characters from 0x80 up get no scan code: the word is the code page byte itself.
  Key(character < 0x80 ? internal::CharacterKey(character) : uint16_t(character));
}

// Also serves Ctrl with a letter from KittyKey. Ctrl-C and Ctrl-Z become entries of their own kind
// instead of key words.
void TerminalDecoder::ControlCharacter(uint8_t b) {
  TerminalInput input;
  switch (b) {
    case 0x03: input.kind = TerminalInput::Kind::kCtrlBreak; decoded_.push_back(input); return;
    case 0x1A: input.kind = TerminalInput::Kind::kSuspend; decoded_.push_back(input); return;
    case 0x0D:
    case 0x0A: Key(key::kEnter); return;
    case 0x09: Key(key::kTab); return;
    case 0x08:
    case 0x7F: Key(key::kBackspace); return;
    case 0x00: Key(key::kCtrlTwo); return;  // Ctrl+Space, as Ctrl+2
    case 0x1C: Key(key::kCtrlBackslash); return;
    case 0x1D: Key(key::kCtrlRightBracket); return;
    case 0x1E: Key(key::kCtrlSix); return;
    case 0x1F: Key(key::kCtrlMinus); return;
    default: break;
  }
  // Ctrl with a letter: byte 1 is Ctrl+A, so the word holds the scan code of 'a' above and 1
  // below. 0x1B never comes here from DecodeOne, which takes it as the start of an escape
  // sequence.
  if (b <= 0x1A) Key(uint16_t(internal::ScanCodeOf(uint8_t('a' + b - 1)) << 8 | b));
}

size_t TerminalDecoder::DecodeUtf8(bool complete) {
  size_t length = Utf8Length(uint8_t(view_[0]));
  if (length == 0) return 1;  // a stray byte
  // When time is up, a character cut short is dropped whole.
  if (view_.size() < length) return complete ? view_.size() : 0;
  // The shift leaves just the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For C3 A9 that is 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
  char32_t c = uint8_t(view_[0]) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = uint8_t(view_[i]);
    // The byte that broke the sequence is not counted, so it is decoded afresh and an Esc there
    // still starts its own sequence.
    if ((next & 0xC0) != 0x80) return i;  // broken: skip what was read
    c = c << 6 | (next & 0x3F);
  }
  int byte = codepage::ByteOf(codepage_, c);
  // Bytes below 0x20 are left out, so text never turns into a control key here. A negative answer
  // means the code page lacks the character.
  if (byte >= 0x20) Character(uint8_t(byte));
  else if (byte < 0) CharacterWithoutForm(c);
  return length;
}

void TerminalDecoder::CharacterWithoutForm(char32_t c) {
  const int held = hold_ ? hold_(c) : -1;
  // The accepted answers are 1 to 0x1F. The high byte stays 0, unlike the words ControlCharacter
  // builds for Ctrl with a letter.
  if (held > 0 && held < 0x20) Key(uint16_t(held));
}

// Tells apart a lone Esc, CSI, SS3 and Alt with a key, which all begin with the same byte. While
// more bytes could change the meaning it returns 0, and when complete is set it settles for the
// shorter reading.
size_t TerminalDecoder::DecodeEscape(bool complete) {
  size_t size = view_.size();
  if (size == 1) {
    if (!complete) return 0;
    Key(key::kEsc);
    return 1;
  }
  uint8_t c = uint8_t(view_[1]);
  if (c == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (size >= 3 && view_[2] == '[') {
      if (size < 4) {
        if (!complete) return 0;
        // Nothing more came, so this was Alt+[ followed by a typed '['; only two bytes are used
        // and the second '[' is read next.
        Key(AltKey('['));
        return 2;
      }
      char f = view_[3];
      if (f >= 'A' && f <= 'E') Key(FunctionKey(f - 'A' + 1, 0));
      return 4;
    }
    size_t end = 2;
    while (end < size) {
      uint8_t b = uint8_t(view_[end]);
      if (b >= 0x40 && b <= 0x7E) break;
      // The offending byte is left unread: after ESC [ 1 ESC three bytes go and the new Esc begins
      // again.
      if (b < 0x20 || b > 0x7E) return end;  // broken off: drop what came so far
      ++end;
    }
    if (end == size) {
      // Without a final byte by now this is no real sequence. Dropping just the Esc keeps pending_
      // from growing while it waits, and the rest is read as ordinary characters.
      if (size > 64) return 1;
      if (!complete) return 0;
      Key(AltKey('['));
      return 2;
    }
    // Only an M directly after ESC [ is this report; with parameters before it the sequence goes
    // to DecodeCsi.
    if (view_[end] == 'M' && end == 2) {
      // An old-style mouse report: three bytes follow, each 32 more than its value.
      if (size < 6) return complete ? size : 0;
      int code = uint8_t(view_[3]) - 32;
      int x = uint8_t(view_[4]) - 32;
      int y = uint8_t(view_[5]) - 32;
      // Button value 3 without the motion bit is a release that does not say which button, so
      // Mouse clears them all.
      Mouse(code, x, y, (code & 3) == 3 && !(code & 32));
      return 6;
    }
    return DecodeCsi(end);
  }
  if (c == 'O') return DecodeSs3(complete);
  // A terminal sends Alt with a character as Esc and that character. '[' and 'O' were handled
  // above because they also open sequences.
  if (c >= 0x20 && c <= 0x7E) {
    Key(AltKey(c));
    return 2;
  }
  if (c == 0x7F) {
    Key(key::kAltBackspace);
    return 2;
  }
  if (c == 0x0D) {
    Key(key::kAltEnter);
    return 2;
  }
  // Only the Esc is used, so ESC ESC [ A gives the Esc key and then the Up key.
  Key(key::kEsc);  // Esc, then whatever came after it
  return 1;
}

// Reads ESC O, an optional modifier number and a final letter. ESC O 5 P gives modifiers 4, which
// is Ctrl, and so Ctrl+F1; without digits the modifiers are 0.
size_t TerminalDecoder::DecodeSs3(bool complete) {
  size_t size = view_.size();
  size_t end = 2;
  while (end < size && view_[end] >= '0' && view_[end] <= '9') ++end;
  if (end == size) {
    if (!complete) return 0;
    Key(AltKey('O'));
    return 2;
  }
  // The modifier number, capped: a run of digits from line noise must not overflow.
  int number = 0;
  for (size_t i = 2; i < end; ++i)
    if (number < 10000000) number = number * 10 + (view_[i] - '0');
  int modifiers = std::max(0, number - 1);
  char f = view_[end];
  if (terminal_ == Terminal::kLinuxConsole) {
    // The two strings pair up by position. This must come before CursorOrFunctionKey, which would
    // take S, R and Q for F4, F3 and F2.
    std::string_view keypad = "lSRQ";
    size_t at = keypad.find(f);
    if (at != std::string_view::npos) {
      Key(KeypadCharacterKey(char32_t("+-*/"[at])));
      return end + 1;
    }
  }
  if (uint16_t key = CursorOrFunctionKey(f, modifiers)) {
    Key(key);
    return end + 1;
  }
  switch (f) {
    case 'j': Key(KeypadCharacterKey('*')); break;
    case 'k': Key(KeypadCharacterKey('+')); break;
    case 'm': Key(KeypadCharacterKey('-')); break;
    case 'o': Key(KeypadCharacterKey('/')); break;
    case 'n': Key(KeypadCharacterKey('.')); break;
    case 'l': Key(KeypadCharacterKey(',')); break;
    case 'X': Key(KeypadCharacterKey('=')); break;
    case 'M': Key(key::kEnter); break;
    default:
      // The letters p to y stand for 0 to 9, so 's' is 3.
      if (f >= 'p' && f <= 'y') Key(KeypadCharacterKey(char32_t('0' + (f - 'p'))));
      break;
  }
  return end + 1;
}

// Decodes a whole control sequence whose final byte is at view_[end], and always uses end + 1
// bytes, known or not. The order matters: private prefixes are dealt with first, then the shift
// byte is brought up to date, and only then are releases dropped.
size_t TerminalDecoder::DecodeCsi(size_t end) {
  char prefix = 0;
  size_t start = 2;
  if (std::string_view("<=>?").find(view_[2]) != std::string_view::npos) {
    prefix = view_[2];
    start = 3;
  }
  char final = view_[end];
  Parameters p = ParseParameters(view_.substr(start, end - start));
  // The parameter is one more than the modifier bits: "1;5" gives 4, Ctrl. When it is missing the
  // fallback of 1 gives no modifiers.
  int modifiers = std::max(0, Parameter(p, 1, 0, 1) - 1);
  int event = Parameter(p, 1, 1, 1);
  TerminalInput answer;
  if (prefix == '<') {
    if (final == 'M' || final == 'm') {
      // Here the final letter tells press (M) from release (m), and a release still names its
      // button, so Mouse clears only that one.
      Mouse(Parameter(p, 0, 0, 0), Parameter(p, 1, 0, 1), Parameter(p, 2, 0, 1), final == 'm');
    }
    return end + 1;
  }
  if (prefix == '?') {
    if (final == 'u') {
      answer.kind = TerminalInput::Kind::kKeyboardProtocol;
      answer.key = uint16_t(Parameter(p, 0, 0, 0));
    }
    if (final == 'c') answer.kind = TerminalInput::Kind::kDeviceAttributes;
    if (final == 'u' || final == 'c') decoded_.push_back(answer);
    return end + 1;
  }
  if (prefix) return end + 1;
  // An explicit event type only comes from the kitty protocol, whose modifiers are exact.
  if (p.size() > 1 && p[1].size() > 1) Modifiers(modifiers);
  // Dropped after the modifiers were taken over, so the shift byte is right even when the event
  // gives no key.
  if (event == kEventRelease) return end + 1;
  if (uint16_t key = CursorOrFunctionKey(final, modifiers)) {
    Key(key);
    return end + 1;
  }
  switch (final) {
    case 'Z': Key(key::kShiftTab); break;
    case 'u':
      // The first parameter may carry two codes: "97:65" is the key 'a' with 'A' as its shifted
      // form. A shifted code of 0 means none was sent.
      KittyKey(uint32_t(Parameter(p, 0, 0, 0)), uint32_t(Parameter(p, 0, 1, 0)), modifiers,
               event);
      break;
    case '~': {
      int number = Parameter(p, 0, 0, 0);
      switch (number) {
        case 1: case 7: Key(BlockKeyWord(kHome, modifiers)); break;
        case 4: case 8: Key(BlockKeyWord(kEnd, modifiers)); break;
        case 2: Key(BlockKeyWord(kInsert, modifiers)); break;
        case 3: Key(BlockKeyWord(kDelete, modifiers)); break;
        case 5: Key(BlockKeyWord(kPageUp, modifiers)); break;
        case 6: Key(BlockKeyWord(kPageDown, modifiers)); break;
        // The numbers skip 16 and 22, so the amount subtracted grows by one with each group: 15 is
        // F5, 17 is F6, 21 is F10 and 23 is F11.
        case 11: case 12: case 13: case 14: case 15:
          Key(FunctionKey(number - 10, modifiers));
          break;
        case 17: case 18: case 19: case 20: case 21:
          Key(FunctionKey(number - 11, modifiers));
          break;
        case 23: case 24:
          // On these terminals a bare 23 or 24 is Shift+F1 or Shift+F2; with a modifier it is F11
          // or F12 as elsewhere.
          if (terminal_ != Terminal::kXterm && modifiers == 0) {
            Key(FunctionKey(number - 22, kModShift));
          } else {
            Key(FunctionKey(number - 12, modifiers));
          }
          break;
        // Shift+F3 to Shift+F10 where the terminal sends them as F13 and up (the Linux
        // console, rxvt), whose Shift+F1 and Shift+F2 come as F11 and F12.
        case 25: case 26: Key(FunctionKey(number - 22, kModShift)); break;
        case 28: case 29: Key(FunctionKey(number - 23, kModShift)); break;
        case 31: case 32: case 33: case 34: Key(FunctionKey(number - 24, kModShift)); break;
        // The rest of pending_ already goes to DecodePasted, since DecodeOne looks at this flag
        // for each item.
        case 200: pasting_ = true; break;  // a bracketed paste begins
        default: break;
      }
      break;
    }
    default: break;  // focus reports and the like
  }
  return end + 1;
}

// Brings shift_ in line with the modifiers of a report and queues a kShift entry only when
// something changed. The modifiers do not say which Shift is down: a side already known is kept,
// otherwise the left one is assumed.
void TerminalDecoder::Modifiers(int modifiers) {
  uint8_t shift = shift_;
  if (!(modifiers & kModShift)) {
    shift &= uint8_t(~(bios::kLeftShift | bios::kRightShift));
  } else if (!(shift & (bios::kLeftShift | bios::kRightShift))) {
    shift |= bios::kLeftShift;
  }
  if (modifiers & kModCtrl) {
    shift |= bios::kCtrl;
  } else {
    shift &= uint8_t(~bios::kCtrl);
  }
  if (modifiers & kModAlt) {
    shift |= bios::kAlt;
  } else {
    shift &= uint8_t(~bios::kAlt);
  }
  if (shift == shift_) return;
  shift_ = shift;
  TerminalInput input;
  input.kind = TerminalInput::Kind::kShift;
  input.shift = shift;
  decoded_.push_back(input);
}

// Handles one key event of the kitty protocol. Modifier keys change the shift byte alone; for
// other keys the modifiers are taken over first, so a kShift entry comes before the key it applies
// to.
void TerminalDecoder::KittyKey(uint32_t code, uint32_t shifted, int modifiers, int event) {
  // The modifier keys themselves: the shift byte follows each press and release.
  uint8_t bit = 0;
  switch (code) {
    case 57441: bit = bios::kLeftShift; break;
    case 57447: bit = bios::kRightShift; break;
    case 57442: case 57448: bit = bios::kCtrl; break;
    case 57443: case 57449: bit = bios::kAlt; break;
    default: break;
  }
  if (bit) {
    // The key code names the side, so a press of the right Shift is recorded as such, and
    // Modifiers keeps it while later keys report Shift.
    uint8_t shift = event == kEventRelease ? uint8_t(shift_ & ~bit) : uint8_t(shift_ | bit);
    if (shift != shift_) {
      shift_ = shift;
      TerminalInput input;
      input.kind = TerminalInput::Kind::kShift;
      input.shift = shift;
      decoded_.push_back(input);
    }
    return;
  }
  Modifiers(modifiers);
  if (event == kEventRelease) return;
  switch (code) {
    case 27: Key(key::kEsc); return;
    case 13:
      Key(modifiers & kModCtrl  ? key::kCtrlEnter
          : modifiers & kModAlt ? key::kAltEnter
                                : key::kEnter);
      return;
    case 9: Key(modifiers & kModShift ? key::kShiftTab : key::kTab); return;
    case 8:
    case 127:
      // Alt comes before Ctrl here, while for Enter above Ctrl comes first.
      Key(modifiers & kModAlt    ? key::kAltBackspace
          : modifiers & kModCtrl ? key::kCtrlBackspace
                                 : key::kBackspace);
      return;
    case 57409: Key(KeypadCharacterKey('.')); return;
    case 57410: Key(KeypadCharacterKey('/')); return;
    case 57411: Key(KeypadCharacterKey('*')); return;
    case 57412: Key(KeypadCharacterKey('-')); return;
    case 57413: Key(KeypadCharacterKey('+')); return;
    case 57414: Key(key::kEnter); return;
    case 57415: Key(KeypadCharacterKey('=')); return;
    case 57416: Key(KeypadCharacterKey(',')); return;
    case 57417: Key(BlockKeyWord(kLeft, modifiers)); return;
    case 57418: Key(BlockKeyWord(kRight, modifiers)); return;
    case 57419: Key(BlockKeyWord(kUp, modifiers)); return;
    case 57420: Key(BlockKeyWord(kDown, modifiers)); return;
    case 57421: Key(BlockKeyWord(kPageUp, modifiers)); return;
    case 57422: Key(BlockKeyWord(kPageDown, modifiers)); return;
    case 57423: Key(BlockKeyWord(kHome, modifiers)); return;
    case 57424: Key(BlockKeyWord(kEnd, modifiers)); return;
    case 57425: Key(BlockKeyWord(kInsert, modifiers)); return;
    case 57426: Key(BlockKeyWord(kDelete, modifiers)); return;
    case 57427: Key(BlockKeyWord(kCentre, modifiers)); return;
    default: break;
  }
  if (code >= 57399 && code <= 57408) {
    // The codes run in the order of the digits: 57401 is '2'.
    Key(KeypadCharacterKey(char32_t('0' + (code - 57399))));
    return;
  }
  // Controls, and the private-use range where the protocol puts keys without a text.
  if (code < 0x20 || code >= 0xE000) return;
  bool letter = code >= 'a' && code <= 'z';
  if (modifiers & kModCtrl) {
    if (code == 'c') {
      TerminalInput input;
      input.kind = TerminalInput::Kind::kCtrlBreak;
      decoded_.push_back(input);
    } else if (code == 'z') {
      TerminalInput input;
      input.kind = TerminalInput::Kind::kSuspend;
      decoded_.push_back(input);
    } else if (letter) {
      // Makes the control byte of the letter, 'a' giving 1, so Ctrl with h, i, j or m arrives as
      // Backspace, Tab, Enter and Enter.
      ControlCharacter(uint8_t(code - 'a' + 1));
    }
    return;
  }
  if (modifiers & kModAlt) {
    if (code < 0x7F) Key(AltKey(uint8_t(code)));
    return;
  }
  char32_t c = code;
  if (modifiers & kModShift) {
    // The terminal's own shifted code is preferred because it follows the keyboard layout; without
    // one only a to z can be shifted here.
    if (shifted) {
      c = shifted;
    } else if (letter) {
      c = code - 'a' + 'A';
    }
  }
  // Caps Lock flips the case after Shift was applied, so both together give 'a' again. The c <
  // 0x80 test keeps the argument within the range isalpha accepts.
  if ((modifiers & kModCapsLock) && c < 0x80 && std::isalpha(int(c))) c ^= 0x20;
  int byte = codepage::ByteOf(codepage_, c);
  if (byte >= 0x20) Character(uint8_t(byte));
  else if (byte < 0) CharacterWithoutForm(c);
}

void TerminalDecoder::Mouse(int code, int x, int y, bool release) {
  // The report says which of Shift (4), Alt (8) and Ctrl (16) are held: with a click they
  // count as held keys, as when the keyboard reports them.
  Modifiers((code & 4 ? kModShift : 0) | (code & 8 ? kModAlt : 0) | (code & 16 ? kModCtrl : 0));
  if (code & 64) {  // the wheel turns the list a line at a time
    if (!release && (code & 3) == 0) Key(kUp.plain);
    if (!release && (code & 3) == 1) Key(kDown.plain);
    // Wheel reports end here for any direction, so they never touch buttons_ or queue a mouse
    // state.
    return;
  }
  int button = code & 3;
  // From the report's numbering to the bits of buttons_: left (0) is bit value 1, right (2) is 2.
  // The middle button and "none" (3) have no bit.
  uint16_t bit = button == 0 ? 1 : button == 2 ? 2 : 0;
  if (code & 32) {
    if (button == 3) {
      buttons_ = 0;  // moving with no button down: any release we missed is done
    } else {
      // A move with a button down sets its bit again, which makes up for a press that was not
      // seen.
      buttons_ |= bit;
    }
  } else if (release) {
    buttons_ = button == 3 ? 0 : uint16_t(buttons_ & ~bit);
  } else {
    buttons_ |= bit;
  }
  TerminalInput input;
  input.kind = TerminalInput::Kind::kMouse;
  // Reports count cells from 1, the queue from 0. The old-style form can give values below 1,
  // which are held at 0.
  input.column = std::max(0, x - 1);
  input.row = std::max(0, y - 1);
  input.buttons = buttons_;
  input.motion = (code & 32) != 0;
  decoded_.push_back(input);
}

}  // namespace platform
