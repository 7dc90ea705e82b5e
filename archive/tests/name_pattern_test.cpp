#include "archive/name_pattern.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kez {
namespace {

using namespace std::string_view_literals;

TEST(NameMatchTest, PatternsAgainstNames) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      // "*.*" matches every name, also one without an extension or with an empty one.
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*.*", "README.", true},
      {"*.*", "", true},
      // Case is ignored for ASCII letters only.
      {"*.TXT", "readme.txt", true},
      {"*.TXT", "README.DOC", false},
      {"*.txt", "README.TXT", true},
      {"\x82*.*", "\x90X.TXT", false},
      {"\x82*.*", "\x82X.TXT", true},
      // "?" matches one character, and the end of the text part.
      {"A?C.*", "ABC.EXE", true},
      {"A?C.*", "AXC", true},
      {"A?C.*", "AC.EXE", false},
      {"AB?", "AB", true},
      {"AB?C", "AB", true},  // only the first pattern character after the text's end counts
      {"AB?", "ABCD", false},
      {"AB", "ABC", false},
      {"ABC", "AB", false},
      {"AB*", "AB", true},
      // "*" matches the rest of the part, whatever follows it in the pattern.
      {"A*B", "AXYZ", true},
      {"A*B.T*X", "A.TOP", true},
      {"*", "ANYTHING", true},
      {"*", "ANYTHING.TXT", false},  // no "." in the pattern: an empty extension part
      {"README", "README", true},
      {"README", "README.TXT", false},
      {"README.", "README", true},
      // Parts are cut to 8 and 3 characters before matching.
      {"ABCDEFGHIJ", "ABCDEFGHZZ", true},
      {"ABCDEFGHIJ", "ABCDEFGZZZ", false},
      {"X.TXTA", "X.TXTB", true},
      {"X.TXT", "X.TXTLONG", true},
      // The extension ends at the next ".".
      {"ARC.TAR", "ARC.TAR.GZ", true},
      {"ARC.TAR.*", "ARC.TAR", true},
      {"ARC.GZ", "ARC.TAR.GZ", false},
      // Empty pattern parts match only empty text parts.
      {"", "", true},
      {"", "A", false},
      {".TXT", "X.TXT", false},
      {".TXT", ".TXT", true},
      {"?.?", "A", true},
      // A string ends at its first NUL.
      {"A.TXT\0ZZ"sv, "A.TXT", true},
      {"A.TXT", "A.TXT\0DOC"sv, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatch(c.pattern, c.name), c.matches) << '"' << c.pattern << "\" / \"" << c.name << '"';
  }
}

}  // namespace
}  // namespace kez
