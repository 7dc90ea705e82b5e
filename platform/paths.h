// How DOS paths meet the host: the drive table, the current drive and directory, lookup
// without regard to case, and the code page of DOS names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paths {

// The host directory that a drive letter ("C") stands for, or empty when it is not mapped.
std::string DriveRoot(char letter);
// The highest mapped drive letter ("last drive").
char LastDrive();

// Turns a DOS path into a host path. Components that do not exist as written are looked up
// without regard to case (exact match first); missing components keep the name as written.
// A name that ends in "." stands for the name without the dots, as on DOS. Names are
// converted from the code page to UTF-8. Returns nothing when the drive is not mapped or a
// name holds a wildcard ("*", "?").
std::optional<std::string> ToHost(std::string_view dos_path);

// Turns a host path into a DOS path on the drive whose directory is its longest prefix
// ("/home/ann/src" -> "H:\src" when H: is /home/ann). Names keep their case, so the DOS
// path leads back to the very same file; characters without a form in the code page are
// held (below). Returns nothing when no more characters can be held.
std::optional<std::string> FromHost(std::string_view host_path);

// The current drive letter; selecting an unmapped drive fails and changes nothing.
char CurrentDrive();
bool SelectCurrentDrive(char letter);
// The current directory of a drive in DOS form with its leading "\" ("\SRC\KEZ"), or
// nothing when the drive is not mapped. Names without a form in the code page show as "?".
std::optional<std::string> CurrentDirectory(char letter);
// Makes the directory the current directory of its drive (the current drive stays);
// false when the drive is not mapped or the path is no directory.
bool ChangeCurrentDirectory(std::string_view dos_path);

// A drive's current directory as the layer holds it, so that a program that changes it
// for a while can make it current again exactly: its DOS text is no way back, since it may
// show "?" for a name that has no form in the code page.
struct DirectoryMark {
  char drive = 0;
  std::vector<std::string> parts;  // host names below the drive's directory
};
std::optional<DirectoryMark> MarkCurrentDirectory(char letter);
// Makes the marked directory the current directory of its drive again; false (and nothing
// changes) when the drive is no longer mapped or the directory is gone.
bool ReturnToDirectory(const DirectoryMark& mark);

// Code page conversion of one name or path (bytes in the OEM code page <-> UTF-8).
//
// A host character without a form in the code page, met in a name the program was given
// (an argument of its command line, a host path FromHost turns into a DOS path, so also a
// host path typed into an editor), is held in a control byte that no DOS name has (01h to
// 1Fh but for those of line ends, tab, bell, backspace, form feed, end of file and escape),
// 22 different characters at most per run. Such a name reaches the host whole, whatever
// characters it has; on the screen the byte shows as its glyph, a visible stand-in.
// CodePageToUtf8 turns held bytes back into their characters, Utf8ToCodePage uses the
// bytes of characters already held; Utf8InCodePageAlone knows none (a directory search
// passes such names over, so that they never become names inside an archive).
std::optional<std::string> CodePageToUtf8(std::string_view oem);
std::optional<std::string> Utf8ToCodePage(std::string_view utf8);
std::optional<std::string> Utf8InCodePageAlone(std::string_view utf8);
// The byte that holds a character without a form in the code page, held now if it is not
// yet; -1 when the code page has the character or no more can be held. Typed and pasted
// characters come this way, so that a name typed into an editor is held as well.
int HoldCharacter(char32_t c);
// Decodes one UTF-8 sequence at *i (moving *i behind it); false on a malformed, truncated
// or overlong one (*i unchanged).
bool DecodeUtf8(std::string_view text, size_t* i, char32_t* c);
// The upper-case form of a byte of the code page (also its accented and Cyrillic letters);
// names are compared through it wherever case does not count.
char UpperCase(char oem);
// UTF-8 to the code page for texts that are no names (messages, variables): "?" for each character
// that has no form in the code page.
std::string Utf8ToCodePageLossy(std::string_view utf8);

// An argument of the host command line as the program receives it: an argument that begins
// with "/" and holds a second "/" is a host path and becomes a DOS path (when its first
// component is a host directory, so that "/c2/s3" stays two options); in any other
// argument that does not begin with "/" or "-", "/" becomes "\"; options stay unchanged.
// A host path that ends in "/" keeps a "\" at its end (a destination directory).
// Characters without a form in the code page are held (below; "?" when no more can be)
// and *has_no_form is set: a program that puts names into an archive refuses such a word.
std::string TranslateArgument(std::string_view host_argument, bool* has_no_form = nullptr);

// A path typed into one of the programs' editors (code page bytes): one that begins with
// "/" is a host path and becomes the DOS path on its drive; any other stays as typed.
std::string TypedPath(std::string_view typed);

}  // namespace paths
