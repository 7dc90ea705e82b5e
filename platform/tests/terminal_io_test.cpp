// The host console's two translators: terminal input into BIOS keys, shift bytes and mouse
// states, and video memory into terminal output (checked by feeding it to a terminal).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "platform/terminal_input.h"
#include "platform/terminal_render.h"
#include "platform/terminal_settings.h"
#include "tests/support/terminal_screen.h"

namespace {

using platform::TerminalDecoder;
using platform::TerminalInput;

std::string Describe(const TerminalInput& input) {
  char text[64];
  switch (input.kind) {
    case TerminalInput::Kind::kKey:
      std::snprintf(text, sizeof text, "%s %04X", input.pasted ? "paste" : "key", input.key);
      break;
    case TerminalInput::Kind::kShift:
      std::snprintf(text, sizeof text, "shift %02X", input.shift);
      break;
    case TerminalInput::Kind::kMouse:
      std::snprintf(text, sizeof text, "mouse %d,%d %d", input.column, input.row, input.buttons);
      break;
    case TerminalInput::Kind::kCtrlBreak: return "break";
    case TerminalInput::Kind::kSuspend: return "suspend";
    case TerminalInput::Kind::kKeyboardProtocol:
      std::snprintf(text, sizeof text, "protocol %d", input.key);
      break;
    case TerminalInput::Kind::kDeviceAttributes: return "attributes";
  }
  return text;
}

std::string Decode(const std::string& bytes, int codepage = 437,
                   TerminalDecoder::Terminal terminal = TerminalDecoder::Terminal::kXterm) {
  TerminalDecoder decoder(codepage, terminal);
  decoder.Feed(bytes, 0);
  decoder.Expire(1);
  std::string out;
  while (!decoder.Empty()) {
    if (!out.empty()) out += ", ";
    out += Describe(decoder.Take());
  }
  return out;
}

TEST(TerminalDecoderTest, KeysOfTheCommonTerminalsBecomeBiosKeyWords) {
  struct Case {
    const char* bytes;
    const char* expected;
  } cases[] = {
      // Function keys: xterm, VT220, the Linux console; with Shift in each form.
      {"\x1bOP", "key 3B00"}, {"\x1b[11~", "key 3B00"}, {"\x1b[[A", "key 3B00"},
      {"\x1b[[E", "key 3F00"}, {"\x1b[21~", "key 4400"}, {"\x1b[1;2P", "key 5400"},
      {"\x1bO2P", "key 5400"}, {"\x1b[15;2~", "key 5800"}, {"\x1b[21;2~", "key 5D00"},
      {"\x1b[25~", "key 5600"}, {"\x1b[34~", "key 5D00"}, {"\x1b[23~", "key 8500"},
      {"\x1b[1;3P", "key 6800"},
      // The cursor block, in normal and application cursor mode.
      {"\x1b[A", "key 4800"}, {"\x1bOA", "key 4800"}, {"\x1b[B", "key 5000"},
      {"\x1b[C", "key 4D00"}, {"\x1b[D", "key 4B00"}, {"\x1b[H", "key 4700"},
      {"\x1b[F", "key 4F00"}, {"\x1b[1~", "key 4700"}, {"\x1b[4~", "key 4F00"},
      {"\x1b[5~", "key 4900"}, {"\x1b[6~", "key 5100"}, {"\x1b[2~", "key 5200"},
      {"\x1b[3~", "key 5300"}, {"\x1b[1;5D", "key 7300"}, {"\x1b[1;5C", "key 7400"},
      {"\x1b[5;5~", "key 8400"},
      // The application keypad: Gray + - * keep their own scan codes.
      {"\x1bOk", "key 4E2B"}, {"\x1bOm", "key 4A2D"}, {"\x1bOj", "key 372A"},
      {"\x1bOM", "key 1C0D"}, {"\x1bOq", "key 4F31"},
      // Characters and control keys.
      {"a", "key 1E61"}, {"P", "key 1950"}, {"+", "key 0D2B"}, {"\r", "key 1C0D"},
      {"\n", "key 1C0D"}, {"\x7f", "key 0E08"}, {"\t", "key 0F09"}, {"\x1b[Z", "key 0F00"},
      {"\x01", "key 1E01"}, {"\xc3\xa9", "key 0082"}, {"\xe2\x94\x80", "key 00C4"},
      {"\xe2\x82\xac", ""},  // the euro sign has no byte in code page 437
      // Alt with a letter or digit, as Meta sends it.
      {"\x1bp", "key 1900"}, {"\x1bx", "key 2D00"}, {"\x1b" "1", "key 7800"},
      // Esc alone (after the wait), twice, and before a sequence.
      {"\x1b", "key 011B"}, {"\x1b\x1b", "key 011B, key 011B"},
      {"\x1b\x1b[A", "key 011B, key 4800"},
      // Ctrl-C is Ctrl-Break; Ctrl-Z where it was not a signal.
      {"\x03", "break"}, {"\x1a", "suspend"},
      // Answers to the layer's questions; focus reports are dropped.
      {"\x1b[?1u", "protocol 1"}, {"\x1b[?62;22c", "attributes"}, {"\x1b[I", ""},
      // Several in one read.
      {"ab\x1b[Bc", "key 1E61, key 3062, key 5000, key 2E63"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.bytes;
}

TEST(TerminalDecoderTest, KittyProtocolReportsShiftOnItsOwnAndIgnoresReleases) {
  struct Case {
    const char* bytes;
    const char* expected;
  } cases[] = {
      {"\x1b[57441;2u", "shift 02"},                        // left Shift down
      {"\x1b[57441;2u\x1b[57441;1:3u", "shift 02, shift 00"},
      {"\x1b[57447;2u\x1b[57441;2u", "shift 01, shift 03"},  // both Shift keys
      {"\x1b[57442;5u", "shift 04"},                        // Ctrl
      {"\x1b[97u", "key 1E61"},
      {"\x1b[97;1:3u", ""},                                 // a release
      {"\x1b[97:65;2u", "shift 02, key 1E41"},              // Shift+a with its shifted key
      {"\x1b[49:33;2u", "shift 02, key 0221"},              // Shift+1 is "!"
      {"\x1b[97;65u", "key 1E41"},                          // Caps Lock
      {"\x1b[112;3u", "shift 08, key 1900"},                // Alt+P
      {"\x1b[99;5u", "shift 04, break"},                    // Ctrl+C
      {"\x1b[122;5u", "shift 04, suspend"},                 // Ctrl+Z
      {"\x1b[27u", "key 011B"}, {"\x1b[13u", "key 1C0D"}, {"\x1b[127u", "key 0E08"},
      {"\x1b[57413u", "key 4E2B"}, {"\x1b[57412u", "key 4A2D"}, {"\x1b[57411u", "key 372A"},
      {"\x1b[57414u", "key 1C0D"}, {"\x1b[57399u", "key 5230"},
      {"\x1b[1;2:1P", "shift 02, key 5400"},                // Shift+F1 with an event type
      {"\x1b[1;1:3A", ""},                                  // Up released
      {"\x1b[233u", "key 0082"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.bytes;
}

TEST(TerminalDecoderTest, MouseReportsTrackBothButtonsAndMotion) {
  EXPECT_EQ(Decode("\x1b[<0;11;4M"), "mouse 10,3 1");
  EXPECT_EQ(Decode("\x1b[<0;11;4M\x1b[<2;11;4M\x1b[<32;12;4M\x1b[<0;12;4m\x1b[<2;12;4m"),
            "mouse 10,3 1, mouse 10,3 3, mouse 11,3 3, mouse 11,3 2, mouse 11,3 0");
  // Motion with no button down ends a press whose release was never reported.
  EXPECT_EQ(Decode("\x1b[<0;1;1M\x1b[<35;5;6M"), "mouse 0,0 1, mouse 4,5 0");
  // The middle button is not one the driver reports; the wheel steps the cursor keys.
  EXPECT_EQ(Decode("\x1b[<1;3;3M"), "mouse 2,2 0");
  EXPECT_EQ(Decode("\x1b[<64;3;3M\x1b[<65;3;3M"), "key 4800, key 5000");
  // The old report form: three bytes, each 32 above its value.
  EXPECT_EQ(Decode("\x1b[M *%\x1b[M#*%"), "mouse 9,4 1, mouse 9,4 0");
  // Shift (4) with a click is a held Shift until a report comes without it.
  EXPECT_EQ(Decode("\x1b[<4;3;3M\x1b[<4;3;3m\x1b[<35;4;3M"),
            "shift 02, mouse 2,2 1, mouse 2,2 0, shift 00, mouse 3,2 0");
  EXPECT_EQ(Decode("\x1b[<16;3;3M"), "shift 04, mouse 2,2 1");  // Ctrl
}

TEST(TerminalDecoderTest, LoneEscWaitsForTheRestAndSplitSequencesJoin) {
  TerminalDecoder decoder;
  decoder.Feed("\x1b", 10.0);
  EXPECT_TRUE(decoder.Empty());
  EXPECT_DOUBLE_EQ(decoder.Deadline(), 10.0 + TerminalDecoder::kEscapeWait);
  decoder.Expire(10.01);
  EXPECT_TRUE(decoder.Empty());
  decoder.Feed("[2", 10.02);
  decoder.Feed("1~", 10.03);
  ASSERT_FALSE(decoder.Empty());
  EXPECT_EQ(Describe(decoder.Take()), "key 4400");
  EXPECT_LT(decoder.Deadline(), 0);

  decoder.Feed("\x1b", 20.0);
  decoder.Expire(20.0 + TerminalDecoder::kEscapeWait);
  ASSERT_FALSE(decoder.Empty());
  EXPECT_EQ(Describe(decoder.Take()), "key 011B");

  // A UTF-8 character split across reads.
  decoder.Feed("\xc3", 30.0);
  EXPECT_TRUE(decoder.Empty());
  decoder.Feed("\xa9", 30.001);
  ASSERT_FALSE(decoder.Empty());
  EXPECT_EQ(Describe(decoder.Take()), "key 0082");
}

TEST(TerminalDecoderTest, BracketedPasteIsTextUpToItsEndMark) {
  struct Case {
    std::vector<std::string> reads;  // the bytes as separate reads
    const char* decoded;
  };
  const Case cases[] = {
      // Line ends, Esc, Ctrl-C and Tab inside a paste are no keys; after it keys are keys.
      {{"\x1b[200~a\rb\x1b\x03\t\x1b[201~c"}, "paste 1E61, paste 3062, key 2E63"},
      {{"\x1b[200~\xc3\xa9\x1b[201~\r"}, "paste 0082, key 1C0D"},
      // The end mark split across reads, and a key sequence inside the paste taken as text.
      {{"\x1b[200~x\x1b[2", "01~y"}, "paste 2D78, key 1579"},
      {{"\x1b[200~\x1b[A", "z\x1b[201~\x1b[A"}, "paste 1A5B, paste 1E41, paste 2C7A, key 4800"},
      // A paste never ended keeps the rest as text.
      {{"\x1b[200~q", "\x1b"}, "paste 1071"},
  };
  for (const Case& c : cases) {
    TerminalDecoder decoder;
    double now = 0;
    for (const std::string& read : c.reads) decoder.Feed(read, now += 0.001);
    decoder.Expire(now + 1);
    std::string out;
    while (!decoder.Empty()) {
      if (!out.empty()) out += ", ";
      out += Describe(decoder.Take());
    }
    EXPECT_EQ(out, c.decoded) << c.reads.front();
  }
}

TEST(TerminalDecoderTest, KeysOfTheLinuxConsoleAndRxvt) {
  using Terminal = TerminalDecoder::Terminal;
  EXPECT_EQ(TerminalDecoder::FromName("linux"), Terminal::kLinuxConsole);
  EXPECT_EQ(TerminalDecoder::FromName("rxvt-unicode-256color"), Terminal::kRxvt);
  EXPECT_EQ(TerminalDecoder::FromName("xterm-kitty"), Terminal::kXterm);
  EXPECT_EQ(TerminalDecoder::FromName(nullptr), Terminal::kXterm);
  // Shift+F1 to Shift+F10 as F11 to F20.
  for (Terminal terminal : {Terminal::kLinuxConsole, Terminal::kRxvt}) {
    EXPECT_EQ(Decode("\x1b[23~\x1b[24~\x1b[25~\x1b[34~", 437, terminal),
              "key 5400, key 5500, key 5600, key 5D00");
  }
  EXPECT_EQ(Decode("\x1b[23~\x1b[24;2~", 437, Terminal::kXterm), "key 8500, key 8800");
  // The Linux console's application keypad.
  EXPECT_EQ(Decode("\x1bOl\x1bOS\x1bOR\x1bOQ", 437, Terminal::kLinuxConsole),
            "key 4E2B, key 4A2D, key 372A, key 352F");
  EXPECT_EQ(Decode("\x1bOS", 437, Terminal::kXterm), "key 3E00");
  // A run of digits longer than any number: decoded, never a crash; the next key still comes.
  EXPECT_NE(Decode("\x1bO99999999999999999999P\x1bOA").find("key 4800"), std::string::npos);
}

TEST(TerminalDecoderTest, AnyByteSoupDecodesWithoutHarm) {
  std::mt19937 random(11);
  const std::string pieces[] = {"\x1b", "[", "<", "?", ";", ":", "0", "1", "9", "M", "m",
                                "u", "~", "O", "A", "\xc3", "\xa9", "\xe2", "a", "\x03"};
  for (int round = 0; round < 2000; ++round) {
    TerminalDecoder decoder;
    std::string bytes;
    int length = int(random() % 40);
    for (int i = 0; i < length; ++i) {
      bytes += random() % 4 ? pieces[random() % std::size(pieces)]
                            : std::string(1, char(random()));
    }
    size_t split = bytes.empty() ? 0 : random() % bytes.size();
    decoder.Feed(std::string_view(bytes).substr(0, split), 0);
    decoder.Feed(std::string_view(bytes).substr(split), 0.001);
    decoder.Expire(1);
    EXPECT_LT(decoder.Deadline(), 0) << "something left undecoded";
    while (!decoder.Empty()) {
      TerminalInput input = decoder.Take();
      if (input.kind == TerminalInput::Kind::kMouse) {
        EXPECT_GE(input.column, 0);
        EXPECT_GE(input.row, 0);
        EXPECT_LE(input.buttons, 3);
      }
    }
  }
}

TEST(TerminalDecoderTest, CodePageOfTheMachineIsUsedForCharacters) {
  EXPECT_EQ(Decode("\xd0\x96", 866), "key 0086");  // Cyrillic Zhe
  EXPECT_EQ(Decode("\xd0\x96", 437), "");
}

// Video memory of a given size, cell by cell.
struct Screen {
  int columns, rows;
  std::vector<uint8_t> cells;
  Screen(int c, int r) : columns(c), rows(r), cells(size_t(c * r * 2)) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void Put(int column, int row, uint8_t character, uint8_t attribute) {
    cells[size_t((row * columns + column) * 2)] = character;
    cells[size_t((row * columns + column) * 2 + 1)] = attribute;
  }
};

// The colour a terminal shows for a CGA colour number, as the renderer says it.
int AnsiColour(int cga) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[cga & 7] + (cga & 8);
}

void ExpectShows(const kez::testing::TerminalScreen& terminal, const Screen& screen) {
  const char32_t* upper = codepage::UpperHalf(437);
  for (int row = 0; row < screen.rows; ++row) {
    for (int column = 0; column < screen.columns; ++column) {
      uint8_t character = screen.cells[size_t((row * screen.columns + column) * 2)];
      uint8_t attribute = screen.cells[size_t((row * screen.columns + column) * 2 + 1)];
      const auto& cell = terminal.At(column, row);
      if (character >= 0x80) {
        ASSERT_EQ(cell.character, upper[character - 0x80]) << column << "," << row;
      } else if (character >= 0x20 && character < 0x7F) {
        ASSERT_EQ(cell.character, char32_t(character)) << column << "," << row;
      }
      ASSERT_EQ(cell.foreground, AnsiColour(attribute & 0x0F)) << column << "," << row;
      ASSERT_EQ(cell.background, AnsiColour(attribute >> 4)) << column << "," << row;
    }
  }
}

TEST(TerminalRendererTest, WhatTheTerminalShowsIsVideoMemoryAfterAnyRunOfChanges) {
  Screen screen(80, 30);
  kez::testing::TerminalScreen terminal(100, 30);  // wider: the screen sits at the left
  platform::TerminalRenderer renderer;
  std::mt19937 random(7);
  std::string out;
  renderer.Frame(screen.cells.data(), 80, 30, 30, 0, &out);
  terminal.Feed(out);
  ExpectShows(terminal, screen);
  for (int round = 0; round < 60; ++round) {
    int changes = int(random() % 200);
    for (int i = 0; i < changes; ++i) {
      screen.Put(int(random() % 80), int(random() % 30), uint8_t(0x20 + random() % 0xE0),
                 uint8_t(random()));
    }
    out.clear();
    renderer.Frame(screen.cells.data(), 80, 30, 30, 0, &out);
    terminal.Feed(out);
    ExpectShows(terminal, screen);
  }
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 30, 30, 0, &out);
  EXPECT_EQ(out, "");  // nothing changed: nothing sent
}

TEST(TerminalRendererTest, GlyphsOfTheControlCodesAndTheFramesAreTheFontsOwn) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0xC4, "─"}, {0xB3, "│"}, {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"},
      {0xCD, "═"}, {0xBA, "║"}, {0xC9, "╔"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"},
      {0xDB, "█"}, {0xDE, "▐"}, {0xFB, "√"}, {0x18, "↑"}, {0x19, "↓"}, {0x10, "►"},
      {0x11, "◄"}, {0x1E, "▲"}, {0x1F, "▼"}, {0x07, "•"}, {0x7F, "⌂"}, {0x00, " "},
  };
  for (const Case& c : cases) {
    Screen screen(80, 25);
    screen.Put(0, 0, c.byte, 0x07);
    platform::TerminalRenderer renderer;
    std::string out;
    renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
    kez::testing::TerminalScreen terminal(80, 25);
    terminal.Feed(out);
    EXPECT_EQ(terminal.Row(0).substr(0, std::string(c.utf8).size()), c.utf8) << int(c.byte);
  }
}

TEST(TerminalRendererTest, ChangedCellsGoInRunsAndACursorStepIsCheap) {
  Screen screen(80, 25);
  for (int row = 3; row < 22; ++row) {
    for (int column = 0; column < 80; ++column) {
      screen.Put(column, row, uint8_t("MEMBER.TXT    12345     678 0.550 26-12-23"[column % 42]),
                 0x1B);
    }
  }
  platform::TerminalRenderer renderer;
  std::string out;
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  // One cell: a cursor move, the colours, the character.
  screen.Put(40, 10, 'Z', 0x1B);
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  EXPECT_EQ(out, "\x1b[11;41H\x1b[96;44mZ");  // the last cell sent was grey on black
  // Two cells three apart: one run with the cells between them.
  screen.Put(10, 12, 'a', 0x1B);
  screen.Put(14, 12, 'b', 0x1B);
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  EXPECT_EQ(out,
            "\x1b[13;11Ha" +
                std::string(reinterpret_cast<const char*>(&screen.cells[(12 * 80 + 11) * 2]), 1) +
                std::string(1, char(screen.cells[(12 * 80 + 12) * 2])) +
                std::string(1, char(screen.cells[(12 * 80 + 13) * 2])) + "b");
  // A cursor step: the old cursor line plain again, the next one highlighted.
  for (int column = 0; column < 80; ++column) {
    screen.Put(column, 5, screen.cells[(5 * 80 + column) * 2], 0x30);
  }
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  for (int column = 0; column < 80; ++column) {
    screen.Put(column, 5, screen.cells[(5 * 80 + column) * 2], 0x1B);
    screen.Put(column, 6, screen.cells[(6 * 80 + column) * 2], 0x30);
  }
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  EXPECT_LT(out.size(), 200u);
}

TEST(TerminalRendererTest, ColoursAreTheCgaColoursInAnsiOrderOrTheirOwnValues) {
  Screen screen(80, 25);
  screen.Put(0, 0, 'a', 0x1E);  // yellow on blue
  screen.Put(1, 0, 'b', 0x30);  // black on cyan
  screen.Put(2, 0, 'c', 0x46);  // brown on red
  screen.Put(3, 0, 'd', 0x9F);  // white on the blink bit: a bright blue background
  platform::TerminalRenderer renderer;
  std::string out;
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  kez::testing::TerminalScreen terminal(80, 25);
  terminal.Feed(out);
  EXPECT_EQ(terminal.At(0, 0).foreground, 11);
  EXPECT_EQ(terminal.At(0, 0).background, 4);
  EXPECT_EQ(terminal.At(1, 0).foreground, 0);
  EXPECT_EQ(terminal.At(1, 0).background, 6);
  EXPECT_EQ(terminal.At(2, 0).foreground, 3);
  EXPECT_EQ(terminal.At(2, 0).background, 1);
  EXPECT_EQ(terminal.At(3, 0).foreground, 15);
  EXPECT_EQ(terminal.At(3, 0).background, 12);

  platform::TerminalRenderer true_colour({true, 437});
  out.clear();
  true_colour.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  kez::testing::TerminalScreen rgb(80, 25);
  rgb.Feed(out);
  using kez::testing::TerminalScreen;
  EXPECT_EQ(rgb.At(2, 0).foreground, TerminalScreen::kRgb | 0xAA5500);  // brown, not yellow
  EXPECT_EQ(rgb.At(0, 0).background, TerminalScreen::kRgb | 0x0000AA);
}

TEST(TerminalRendererTest, HardwareCursorShowsOnlyOnTheScreen) {
  Screen screen(80, 25);
  platform::TerminalRenderer renderer;
  std::string out;
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);  // below the last row: hidden
  kez::testing::TerminalScreen terminal(80, 25);
  terminal.Feed("\x1b[?25h");
  terminal.Feed(out);
  EXPECT_FALSE(terminal.cursor_visible());
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 7, 12, &out);
  terminal.Feed(out);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_row(), 7);
  EXPECT_EQ(terminal.cursor_column(), 12);
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 7, 12, &out);
  EXPECT_EQ(out, "");
  // After the terminal was lost (a resume), everything is written again.
  renderer.Invalidate();
  out.clear();
  renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
  EXPECT_GT(out.size(), 80u * 25u);
}

}  // namespace

TEST(TerminalSettingsTest, ConventionsOfTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    bool colour_wanted, colour_shown, true_colour, mouse, classic_width;
  };
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}}, true, true, false, true, false},
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, false, true, false, true, false},
      {{{"NO_COLOR", ""}}, true, true, false, true, false},  // empty: not set
      {{{"TERM", "xterm-mono"}}, false, false, false, true, false},
      {{{"TERM", "vt100"}}, false, false, false, true, false},
      {{{"TERM", "linux-m"}}, false, false, false, true, false},
      {{{"TERM", "vte"}}, true, true, false, true, false},
      {{{"COLORTERM", "truecolor"}}, true, true, true, true, false},
      {{{"COLORTERM", "24bit"}}, true, true, true, true, false},
      {{{"COLORTERM", "truecolor"}, {"KEZ_COLORS", "16"}}, true, true, false, true, false},
      {{{"KEZ_COLORS", "24bit"}}, true, true, true, true, false},
      {{{"KEZ_MOUSE", "off"}}, true, true, false, false, false},
      {{{"KEZ_MOUSE", "on"}}, true, true, false, true, false},
      {{{"KEZ_WIDTH", "80"}}, true, true, false, true, true},
      {{{"KEZ_WIDTH", "132"}}, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variables.front().first + std::string("=") + c.variables.front().second);
    const platform::TerminalSettings s = platform::ReadTerminalSettings(
        [&](const char* name) -> std::optional<std::string> {
          for (const auto& [n, v] : c.variables)
            if (std::string(n) == name) return std::string(v);
          return std::nullopt;
        });
    EXPECT_EQ(s.colour_wanted, c.colour_wanted);
    EXPECT_EQ(s.colour_shown, c.colour_shown);
    EXPECT_EQ(s.true_colour, c.true_colour);
    EXPECT_EQ(s.mouse, c.mouse);
    EXPECT_EQ(s.classic_width, c.classic_width);
  }
}

// Without colours the B&W scheme's attributes become the terminal's own normal, bold and
// reverse text and no colour is sent; a scheme with colours keeps them unless the terminal
// shows none.
TEST(TerminalRendererTest, BlackGreyAndWhiteBecomePlainTextWhenNoColourIsWanted) {
  struct Case {
    uint8_t attribute;
    bool wanted, shown;
    bool bold, reverse, coloured;
  };
  const Case cases[] = {
      {0x07, false, true, false, false, false}, {0x0F, false, true, true, false, false},
      {0x70, false, true, false, true, false},  {0x7F, false, true, true, true, false},
      {0x1B, false, true, false, false, true},  // Color 1 chosen on purpose
      {0x1B, false, false, true, false, false}, {0x30, false, false, false, true, false},
      {0x70, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.attribute));
    Screen screen(80, 25);
    screen.Put(0, 0, 'x', 0x07);
    screen.Put(1, 0, 'a', c.attribute);
    platform::RenderOptions options;
    options.colour_wanted = c.wanted;
    options.colour_shown = c.shown;
    platform::TerminalRenderer renderer(options);
    std::string out;
    renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
    kez::testing::TerminalScreen terminal(80, 25);
    terminal.Feed(out);
    const auto& cell = terminal.At(1, 0);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.reverse, c.reverse);
    EXPECT_EQ(cell.foreground != -1 || cell.background != -1, c.coloured);
    // Back to a cell with colours after plain text: none of the plain text's looks stays.
    if (!c.shown) continue;
    screen.Put(1, 0, 'a', 0x1E);
    out.clear();
    renderer.Frame(screen.cells.data(), 80, 25, 25, 0, &out);
    terminal.Feed(out);
    EXPECT_FALSE(terminal.At(1, 0).bold);
    EXPECT_FALSE(terminal.At(1, 0).reverse);
    EXPECT_EQ(terminal.At(1, 0).foreground, 11);
    EXPECT_EQ(terminal.At(1, 0).background, 4);
  }
}

// A typed or pasted character the code page has no form for goes to the holder; the byte it
// answers is a key of scan code 0. Without a holder, or when it answers none, it is dropped.
TEST(TerminalDecoderTest, CharactersWithoutAFormGoToTheHolder) {
  TerminalDecoder decoder;
  decoder.SetHolder([](char32_t c) { return c == U'\u017D' ? 0x01 : -1; });
  decoder.Feed("a\u017D\u2603\x1b[200~\u017D\x1b[201~", 0);
  decoder.Expire(1);
  std::string out;
  while (!decoder.Empty()) {
    if (!out.empty()) out += ", ";
    out += Describe(decoder.Take());
  }
  EXPECT_EQ(out, "key 1E61, key 0001, paste 0001");
  EXPECT_EQ(Decode("\u017D"), "");
}
