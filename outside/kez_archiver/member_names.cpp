/*
 * Matches stored member names against the patterns of a command and checks that a name is a plain
 * relative path. A pattern is split behind its last separator: the directory part must be equal,
 * the rest goes to the wildcard match. Select marks the patterns as members pass, so Unmatched has
 * its answer only after the last member.
 */
#include "outside/kez_archiver/member_names.h"

#include <algorithm>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/paths.h"

namespace kez::archiver {

bool SameName(const std::string& a, const std::string& b) {
  auto norm = [](char c) { return c == '/' ? '\\' : paths::UpperCase(c); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return norm(x) == norm(y); });
}

bool MemberMatches(const std::string& pattern, const std::string& name) {
  size_t p = FileSpecPosition(pattern), n = FileSpecPosition(name);
  // A pattern without a directory matches in every directory: "*.C" takes "SRC\A.C", while
  // "LIB\*.C" does not, as "LIB\" differs from "SRC\".
  if (p > 0 && !SameName(pattern.substr(0, p), name.substr(0, n))) return false;
  // Members are chosen as the directory search chooses files: they are host names too.
  return dos::NameMatches(std::string_view(pattern).substr(p), std::string_view(name).substr(n));
}

bool NamedMembers::Select(const std::string& name) {
  if (patterns_.empty()) return true;
  bool selected = false;
  // No early exit: A.C must mark both "A.C" and "*.C", or Unmatched could report the second.
  for (size_t i = 0; i < patterns_.size(); ++i)
    if (MemberMatches(patterns_[i], name)) selected = found_[i] = true;
  return selected;
}

std::vector<std::string> NamedMembers::Unmatched() const {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < patterns_.size(); ++i)
    if (!found_[i]) unmatched.push_back(patterns_[i]);
  return unmatched;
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
  // With <=, a trailing separator still gives an empty last part: for "A\" start reaches 2, the
  // size, and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty()) {
      *why = "empty path component";
      return false;
    }
    // Refuses ".", ".." and longer runs of dots; "..A" passes.
    if (part.find_first_not_of('.') == std::string::npos) {
      *why = "\"" + part + "\" in the path";
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace kez::archiver
