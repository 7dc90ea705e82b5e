// The pieces of rename that work on bytes alone: a member's new name from the pattern and
// its old name, the check of a typed pattern, and the member header with its new name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

// The new name for an old one. Pattern and name split at their last "." into a name part
// and an extension part (an 8.3 name splits the same way, so host names longer than 8.3 keep
// every character); in each part "?" takes the old part's character at that place (nothing
// past its end), "*" takes the rest of the old part and ends the part, any other character
// stands for itself. The parts are joined by "." and a "." at the end is dropped. Letter
// case is that of the old name and of the pattern as typed.
std::string MapName(std::string_view pattern, std::string_view old_name);

// Whether a pattern can name files: no "\", "/", ":" and no control character.
bool IsNamePattern(std::string_view pattern);

// The header record of a member (id, size, basic header, CRC, extended headers) with the
// name that begins at its file-spec position replaced: old_name_length bytes out, new_name
// in, the comment and the extended headers moved behind it, the basic header size and the
// header CRC-32 made anew. Nothing else changes.
std::vector<uint8_t> RenamedHeader(std::span<const uint8_t> record, size_t old_name_length,
                                   std::string_view new_name);

}  // namespace kez
