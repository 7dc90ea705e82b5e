// Names and comments from archives on the console of the command-line programs.
//
// A member name or an archive comment is hostile input: ESC sequences in it would retitle,
// clear or rewrite the user's terminal ("payload.exe" ESC "[1K" CR "README.TXT" would list as
// "README.TXT"), and its code-page bytes are no UTF-8 ("na" 8Bh "ve" must show as "naïve").
// Every console program turns such texts into UTF-8 through this service before printing
// them, and shows every control byte visibly, as the code page's own glyph (the one DOS
// shows for it on screen: 1Bh is "←", 0Dh "♪", 07h "•", 7Fh "⌂"; 00h shows as "␀"):
//
//   std::printf("  %s  OK\n", console_text::Name(member.name).c_str());
//   std::fputs(console_text::Text(archive_comment).c_str(), stdout);
//
// A message that holds a name is converted as a whole (the program's own words are ASCII and
// come through unchanged). The result never holds a byte below 20h except where Text keeps a
// line break or a tab, so nothing printed through it can drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace console_text {

// One line: code-page bytes as UTF-8, every control byte (00h-1Fh, 7Fh) as its glyph.
std::string Name(std::string_view oem);

// Several lines (a comment): CR LF and LF end a line ("\n"), a tab stays a tab; every other
// control byte, a lone CR included, shows as its glyph. A missing last line end is not added.
std::string Text(std::string_view oem);

// A host name (UTF-8, as the host file system holds it) for the console, as when a program
// names a file it leaves out: control characters show as their glyphs, C1 controls and
// bytes that are no UTF-8 as "�".
std::string HostName(std::string_view utf8);

}  // namespace console_text
