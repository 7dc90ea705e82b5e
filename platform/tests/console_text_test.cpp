// Names and comments reach the terminal as UTF-8 with every control byte shown, never as
// bytes that drive the terminal.
#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"

namespace {

// Selects the code page by starting a new machine, so it has to come before the conversions it is
// meant for.
void StartWith(int codepage) {
  platform::TestMachine machine;
  machine.codepage = codepage;
  platform::InitTest(machine);
}

// Bytes from 80h up are let through, since in UTF-8 they are parts of longer characters. With
// lines_allowed, newline and tab pass too, as Text keeps them.
bool DrivesTheTerminal(const std::string& text, bool lines_allowed) {
  for (char c : text) {
    // Plain char may be signed; without the cast, bytes from 80h up would be negative and count as
    // below 20h.
    const unsigned char b = static_cast<unsigned char>(c);
    if (lines_allowed && (c == '\n' || c == '\t')) continue;
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

TEST(ConsoleTextTest, ControlBytesShowAsTheirGlyphs) {
  StartWith(437);
  struct Case {
    std::string oem;
    std::string name;
    std::string text;
  };
  // Text turns CR LF into a plain newline but shows a lone CR as a note, while Name shows both
  // bytes. The string with a zero byte needs its length given, or it would end after "a".
  const Case cases[] = {
      {"README.TXT", "README.TXT", "README.TXT"},
      {"na\x8bve", "naïve", "naïve"},
      {"\"payload.exe\"\x1b[1K\r  README.TXT", "\"payload.exe\"←[1K♪  README.TXT",
       "\"payload.exe\"←[1K♪  README.TXT"},
      {"\x1b]0;owned\x07\x1b[2J", "←]0;owned•←[2J", "←]0;owned•←[2J"},
      {"line 1\r\nline 2\nend\tx", "line 1♪◙line 2◙end○x", "line 1\nline 2\nend\tx"},
      {std::string("a\0b\x7f", 4), "a␀b⌂", "a␀b⌂"},
      {"\x9b[31m", "¢[31m", "¢[31m"},  // 9Bh is a letter of the page, never a CSI
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console_text::Name(c.oem), c.name);
    EXPECT_EQ(console_text::Text(c.oem), c.text);
    EXPECT_FALSE(DrivesTheTerminal(console_text::Name(c.oem), false));
    EXPECT_FALSE(DrivesTheTerminal(console_text::Text(c.oem), true));
  }
}

TEST(ConsoleTextTest, TheCodePageInForceDecidesTheLetters) {
  StartWith(866);
  EXPECT_EQ(console_text::Name("\x8f\xe0\xa8\xa2\xa5\xe2\x1b"), "Привет←");
  StartWith(850);
  EXPECT_EQ(console_text::Name("\x9b"), "ø");
}

TEST(ConsoleTextTest, HostNamesKeepTheirLettersAndLoseTheirControls) {
  StartWith(437);
  EXPECT_EQ(console_text::HostName("ja\xe2\x82\xac.txt"), "ja€.txt");  // no form in 437
  EXPECT_EQ(console_text::HostName("a\x1b[2Jb"), "a←[2Jb");
  // The literal is split because a hex escape would otherwise take in the digits "31" after it.
  EXPECT_EQ(console_text::HostName("c1\xc2\x9b" "31m"), "c1�31m");   // U+009B, a CSI
  EXPECT_EQ(console_text::HostName("bad\xff\xfe"), "bad��");
  EXPECT_FALSE(DrivesTheTerminal(console_text::HostName("\x07\x7f\r\n"), false));
}

}  // namespace
