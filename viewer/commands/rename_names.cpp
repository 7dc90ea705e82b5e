/*
 * Builds new member names and the headers that carry them, working on memory alone. The pattern is
 * checked first, then each old name is mapped through it, and the result is spliced into a copy of
 * the member's header record.
 */
#include "viewer/commands/rename_names.h"

#include <algorithm>

#include "archive/format.h"
#include "codec/crc32.h"

namespace kez {
namespace {

struct NameParts {
  std::string_view name;
  std::string_view extension;
};

NameParts Split(std::string_view text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

void MapPart(std::string_view pattern, std::string_view old, std::string* out) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') {
      if (old.size() > i) *out += old[i];
    } else if (pattern[i] == '*') {
      // Counts from the pattern's position, not the output's length: "AB*" on "README" gives
      // "ABADME".
      if (old.size() > i) out->append(old.substr(i));
      return;
    } else {
      *out += pattern[i];
    }
  }
}

}  // namespace

std::string MapName(std::string_view pattern, std::string_view old_name) {
  const NameParts p = Split(pattern);
  const NameParts o = Split(old_name);
  std::string result;
  MapPart(p.name, o.name, &result);
  result += '.';
  MapPart(p.extension, o.extension, &result);
  // "*" alone has no extension part, so "A.TXT" becomes "A." and then "A".
  if (result.ends_with('.')) result.pop_back();
  return result;
}

bool IsNamePattern(std::string_view pattern) {
  return std::none_of(pattern.begin(), pattern.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters.
    const uint8_t b = uint8_t(c);
    return c == '\\' || c == '/' || c == ':' || b < 0x20 || b == 0x7F;
  });
}

std::vector<uint8_t> RenamedHeader(std::span<const uint8_t> record, size_t old_name_length,
                                   std::string_view new_name) {
  // The record must hold old_name_length bytes from name_at on.
  constexpr size_t kBasic = 4;  // id and size in front of the basic header
  const uint8_t* basic = record.data() + kBasic;
  const size_t name_at = kBasic + basic[field::kFirstHeaderSize] +
                         Get16(basic + field::kFileSpecPosition);
  const uint16_t old_size = Get16(record.data() + 2);
  const uint16_t new_size = uint16_t(old_size - old_name_length + new_name.size());
  std::vector<uint8_t> out;
  out.reserve(record.size() - old_name_length + new_name.size());
  out.insert(out.end(), record.begin(), record.begin() + name_at);
  out.insert(out.end(), new_name.begin(), new_name.end());
  out.insert(out.end(), record.begin() + name_at + old_name_length, record.end());
  Put16(out.data() + 2, new_size);
  // The CRC covers the basic header only and sits right behind it, so it is computed after the
  // splice.
  Put32(out.data() + kBasic + new_size, Crc32(out.data() + kBasic, new_size));
  return out;
}

}  // namespace kez
