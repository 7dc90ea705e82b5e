#include "archive/name_pattern.h"

#include "platform/ascii_case.h"

namespace kez {

namespace {

constexpr size_t kNamePart = 8;
constexpr size_t kExtensionPart = 3;

struct NameParts {
  std::string_view name;
  std::string_view extension;
};

NameParts Split(std::string_view s) {
  s = s.substr(0, s.find('\0'));
  const size_t dot = s.find('.');
  NameParts parts;
  parts.name = s.substr(0, dot).substr(0, kNamePart);
  if (dot != std::string_view::npos) {
    std::string_view after = s.substr(dot + 1);
    parts.extension = after.substr(0, after.find('.')).substr(0, kExtensionPart);
  }
  return parts;
}

}  // namespace

bool NamePartMatch(std::string_view p, std::string_view t) {
  size_t n = 0;
  for (; n < p.size() && n < t.size(); ++n) {
    if (p[n] == '*') return true;
    if (p[n] != '?' && ascii::Upper(p[n]) != ascii::Upper(t[n])) return false;
  }
  // One has ended: a "?" may stand for the end of the text, and only the first pattern
  // character after it is looked at.
  if (n == p.size()) return n == t.size();
  return p[n] == '?' || p[n] == '*';
}

bool NameMatch(std::string_view pattern, std::string_view file_name) {
  const NameParts p = Split(pattern);
  const NameParts t = Split(file_name);
  return NamePartMatch(p.name, t.name) && NamePartMatch(p.extension, t.extension);
}

}  // namespace kez
