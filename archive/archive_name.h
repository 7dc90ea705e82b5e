// The archive name as the viewer opens it: upper case, a trailing "." meaning "no
// extension", and ".KEZ" added to a name without one.
#pragma once

#include <string>
#include <string_view>

namespace kez {

// Upper case; a last "." is removed; otherwise ".KEZ" is appended when the file-name part
// (behind the last "\" or ":") has no ".".
std::string NormaliseArchiveName(std::string_view name);

// The name the viewer opens: as NormaliseArchiveName, except that a name whose file-name
// part has no "." and that names an existing file as it is given (any case) is opened as
// it is: ".KEZ" is added only when there is no such file, so "noext" opens the file
// noext, and "arc" still opens ARC.KEZ.
std::string ArchiveNameToOpen(std::string_view name);

// The position just behind the last "\" or ":" of a path (0 when it has neither).
size_t FileNamePartAt(std::string_view path);

}  // namespace kez
