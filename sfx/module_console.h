// The console of the modules and ZU: the program's own texts, names and comments from the
// archive, and Y/N answers.
#pragma once

#include <cstddef>
#include <cstdio>

namespace sfx {

// The program's own text, as it stands.
void Print(const char* text);
// A name or a comment from the archive: code page bytes shown as UTF-8, control bytes as
// the glyphs DOS shows for them (a comment keeps its line breaks and tabs), so that an
// archive cannot send the terminal commands. Every name and comment reaches the console
// through here.
void PrintArchiveText(const char* text, bool comment, FILE* to = stdout);
// A host path from the command line (the archive, the destination, an output): UTF-8 as the
// host holds it, shown as it is, control characters as glyphs.
void PrintHostText(const char* text, FILE* to = stdout);
// The progress mark printed after each written window.
void PrintProgressMark();
// Whether standard output is a terminal: the progress marks are for a person watching.
bool OutputIsTerminal();
// Prints "[Y/N] " and waits for Y or N (either case), which is echoed. On a terminal the
// key is read without echo; otherwise standard input is read, and its end gives at_end:
// a script that gives no answers gets the answer that loses nothing (N to an overwrite, Y
// to making a directory). end_line: the line ends after the answer (a question in the
// middle of a member's line leaves it open for what follows).
bool AskYesNo(bool end_line = true, bool at_end = false);
// Flushes standard output; false when what was printed could not all be written (a full
// disk, a closed pipe), which the caller reports: a list cut short is not a finished list.
bool OutputWritten();
// A message that ends or mars the run, on standard error (after what standard output holds
// so far); its bell ("\a") rings only when standard error is a terminal.
void PrintFailure(const char* text);
// ZU's errors: a blank line and the bell, then the text and the name, on standard error.
void PrintError(const char* first, const char* second = nullptr);

// Whether KEZ_CODEPAGE is unset or names a page these programs know (437, 850, 866).
bool CodePageKnown();
// A word of the command line (UTF-8) in the code page of the archive's names; false when a
// character has no form there (or out is too small), so that no name can match it.
bool ToCodePage(const char* utf8, char* out, size_t out_size);

// Code page bytes as UTF-8 into out (at most 3 bytes per byte plus the NUL), for the host
// names of the modules' output files.
void ToUtf8(const char* text, char* out, size_t out_size);

}  // namespace sfx
