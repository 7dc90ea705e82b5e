/*
 * Compares stored member names with each other and with command-line patterns, and decides which
 * names may become paths on extraction. Matching splits off the directory part, which has to be
 * equal, then tests name and extension separately. Letter case and the kind of slash make no
 * difference.
 */
#include "outside/kez_archiver/member_names.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kez::archiver {
namespace {

// The cast matters: std::toupper is undefined for negative values other than EOF.
char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// One part (name or extension) against its part of a pattern.
bool PartMatches(std::string_view pattern, std::string_view text) {
  size_t at = 0;
  for (char c : pattern) {
    // Ends the comparison, so whatever follows the star is ignored: "A*B" also takes "AXC".
    if (c == '*') return true;
    if (c == '?') {
      if (at < text.size()) ++at;
      continue;
    }
    if (at == text.size() || Upper(c) != Upper(text[at])) return false;
    ++at;
  }
  return at == text.size();
}

// A name proper split at its last ".": the name and the extension (empty without a ".").
bool NameProperMatches(std::string_view pattern, std::string_view name) {
  // "*.*" also takes names without a dot, but "*" alone has an empty extension and does not take
  // "A.TXT".
  size_t p = pattern.rfind('.'), n = name.rfind('.');
  std::string_view p_ext = p == std::string_view::npos ? "" : pattern.substr(p + 1);
  std::string_view n_ext = n == std::string_view::npos ? "" : name.substr(n + 1);
  return PartMatches(pattern.substr(0, p), name.substr(0, n)) && PartMatches(p_ext, n_ext);
}

}  // namespace

// NameKey folds names by the same rule; change both together.
bool SameName(const std::string& a, const std::string& b) {
  auto norm = [](char c) {
    return c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return norm(x) == norm(y); });
}

bool MemberMatches(const std::string& pattern, const std::string& name) {
  size_t p = FileSpecPosition(pattern), n = FileSpecPosition(name);
  // A pattern without a path matches in every directory; "DOCS\*.TXT" takes "DOCS\A.TXT" but not
  // "DOCS\SUB\A.TXT".
  if (p > 0 && !SameName(pattern.substr(0, p), name.substr(0, n))) return false;
  return NameProperMatches(std::string_view(pattern).substr(p), std::string_view(name).substr(n));
}

uint16_t FileSpecPosition(const std::string& stored) {
  size_t cut = stored.find_last_of("\\/");
  return uint16_t(cut == std::string::npos ? 0 : cut + 1);
}

bool IsSafeMemberName(const std::string& name, std::string* why) {
  if (name.empty()) {
    *why = "empty name";
    return false;
  }
  if (name.find(':') != std::string::npos) {
    *why = "drive letter in the name";
    return false;
  }
  if (name[0] == '\\' || name[0] == '/') {
    *why = "absolute path";
    return false;
  }
  size_t start = 0;
  // The "<=" makes a trailing separator yield an empty last part, so "DIR\" is refused; callers
  // strip it from directory names first.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty()) {
      *why = "empty path component";
      return false;
    }
    if (part.find_first_not_of('.') == std::string::npos) {
      *why = "\"" + part + "\" in the path";
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace kez::archiver
