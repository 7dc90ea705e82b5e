// The modules' match of a member's name against a pattern of the command line, which ZU also
// uses for the archive names it is given.
#pragma once

namespace sfx {

// "*" matches up to the next "." or the end, "?" one character other than "." (or none at
// the end), a "." in the pattern also the end of a name without one, other characters
// without regard to ASCII case. It does not split the name: the modules carry no library,
// and this walk is the least code that matches as they always have. So it differs from the
// viewer's 8.3 match (archive/name_pattern.h) and from the directory search's, which
// splits at the last dot (dos::NameMatches): "*.TXT" does not match "A.B.TXT" here.
bool NameMatches(const char* pattern, const char* name);

}  // namespace sfx
