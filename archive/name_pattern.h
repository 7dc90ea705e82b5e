// The "*" and "?" match of DOS file names, as Select, Unselect and Invert use it on the
// members' short names and the viewer choice uses it on its patterns. It works on the 8.3
// structure of a name: the name part and the extension part are matched separately. The
// layer's directory search (dos::NameMatches) and the modules (sfx/name_match.h) match by
// rules of their own, for reasons they give; name_pattern_test holds the three side by side.
#pragma once

#include <string_view>

namespace kez {

// True when the file name matches the pattern; neither holds a path. Each is split into a
// name part (before the first ".", at most its first 8 characters) and an extension part
// (after the first "." up to the next "." or the end, at most its first 3 characters; empty
// without a "."), and the parts are matched pairwise: "*" matches the rest of the part
// whatever follows it, "?" any one character, and also the end of the text part when the
// text ends there; other characters match regardless of ASCII case. Both strings end at
// their first NUL, if any.
bool NameMatch(std::string_view pattern, std::string_view file_name);

// The match of one part by the same rules (an extension against an extension mask, say).
bool NamePartMatch(std::string_view pattern, std::string_view text);

}  // namespace kez
