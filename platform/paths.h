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
// Names are converted from the code page to UTF-8. Returns nothing when the drive is not
// mapped or a name has no host form.
std::optional<std::string> ToHost(std::string_view dos_path);

// Turns a host path into a DOS path on the drive whose directory is its longest prefix
// ("/home/ann/src" -> "H:\SRC" when H: is /home/ann). Returns nothing when a name has no
// form in the code page.
std::optional<std::string> FromHost(std::string_view host_path);

// Code page conversion of one name or path (bytes in the OEM code page <-> UTF-8).
std::optional<std::string> CodePageToUtf8(std::string_view oem);
std::optional<std::string> Utf8ToCodePage(std::string_view utf8);

// An argument of the host command line as the program receives it: an argument that begins
// with "/" and holds a second "/" is a host path and becomes a DOS path; in any other
// argument that does not begin with "/" or "-", "/" becomes "\"; options stay unchanged.
std::string TranslateArgument(std::string_view host_argument);

}  // namespace paths
