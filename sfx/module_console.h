// The console of the modules and ZU: the program's own texts, names and comments from the
// archive, and Y/N answers.
#pragma once

#include <cstddef>

namespace sfx {

// The program's own text, as it stands.
void Print(const char* text);
// A name or a comment from the archive: code page bytes shown as UTF-8, control bytes as
// the glyphs DOS shows for them (a comment keeps its line breaks and tabs), so that an
// archive cannot send the terminal commands. Every name and comment reaches the console
// through here.
void PrintArchiveText(const char* text, bool comment);
// The progress mark printed after each written window.
void PrintProgressMark();
// Prints "[Y/N] " and waits for Y or N (either case), which is echoed. On a terminal the
// key is read without echo; otherwise standard input is read, and its end answers N.
// end_line: the line ends after the answer (a question in the middle of a member's line
// leaves it open for what follows).
bool AskYesNo(bool end_line = true);
// The bell and a blank line before ZU's errors.
void PrintError(const char* first, const char* second = nullptr);

// Code page bytes as UTF-8 into out (at most 3 bytes per byte plus the NUL), for the host
// names of the modules' output files.
void ToUtf8(const char* text, char* out, size_t out_size);

}  // namespace sfx
