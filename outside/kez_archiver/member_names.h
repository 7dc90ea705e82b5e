// Stored member names: comparing them, and deciding whether one may become a path below
// the extraction directory.
#pragma once

#include <string>
#include <vector>

namespace kez::archiver {

// Names compared as DOS does: without regard to case, "\" and "/" alike.
bool SameName(const std::string& a, const std::string& b);

// Whether a member name is one that the user named: a pattern without a path matches the
// name proper behind the member's path, a pattern with a path the whole name, its path
// compared as SameName does. The name proper matches as the directory search matches names
// (dos::NameMatches): "*" takes the rest of the name or of the extension, "?" one character
// or none at the end, so "*.*" matches every name and "*" only names without an extension.
bool MemberMatches(const std::string& pattern, const std::string& name);

// The member names the user gave a command, and which of them matched a member so far, for
// the "no such member" complaints at the end.
class NamedMembers {
 public:
  explicit NamedMembers(const std::vector<std::string>& patterns)
      : patterns_(patterns), found_(patterns.size()) {}
  // Whether the member is one the user named (every member is when no name was given).
  bool Select(const std::string& name);
  // The names given that matched no member.
  std::vector<std::string> Unmatched() const;

 private:
  const std::vector<std::string>& patterns_;
  std::vector<bool> found_;
};

// The offset of the file name proper behind the name's directory path.
uint16_t FileSpecPosition(const std::string& stored);

// A name is extracted only when it stays below the destination: no drive letter (no ":"),
// no leading "\" or "/", no empty component and no component of dots alone ("..", "."). On
// refusal *why says what is wrong.
bool IsSafeMemberName(const std::string& name, std::string* why);

}  // namespace kez::archiver
