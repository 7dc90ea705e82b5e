// The case of the ASCII letters alone, for the comparisons that must not fold the code
// page's other letters: the 8.3 name match, option letters, batch commands, and the modules'
// name match.
#pragma once

namespace ascii {

// Local to each file that includes it, as the little-endian readers of archive/layout.h:
// the modules built for size keep the code they had with a local helper.
static constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace ascii
