// The archive name as the viewer opens it: upper case, a trailing "." meaning "no
// extension", and ".KEZ" added to a name without one.
#pragma once

#include <string>
#include <string_view>

namespace kez {

// Upper case; a last "." is removed; otherwise ".KEZ" is appended when the file-name part
// (behind the last "\" or ":") has no ".".
std::string NormaliseArchiveName(std::string_view name);

// The position just behind the last "\" or ":" of a path (0 when it has neither).
size_t FileNamePartAt(std::string_view path);

}  // namespace kez
