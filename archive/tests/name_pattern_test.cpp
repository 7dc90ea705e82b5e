// The 8.3 name match by its rules, and beside it the tree's other two matches of names.
#include "archive/name_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/machine.h"
#include "sfx/name_match.h"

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
    EXPECT_EQ(NameMatch(c.pattern, c.name), c.matches)
        << '"' << c.pattern << "\" / \"" << c.name << '"';
  }
}

// The tree's three name matches side by side, each row what the three say: the viewer's 8.3
// match of member names (Select and the viewer choice), the layer's directory search (which
// KEZ.EXE's member choice shares), and the modules' walk (which ZU shares). Where they
// differ they differ on purpose; the comments say why.
TEST(NameMatchTest, TheThreeMatchesSideBySide) {
  platform::InitTest(platform::TestMachine{});  // the code page for the search's case
  struct Case {
    const char* pattern;
    const char* name;
    bool viewer, search, module;
  } cases[] = {
      // Where they agree.
      {"*.*", "README.TXT", true, true, true},
      {"*.*", "README", true, true, true},
      {"*.TXT", "readme.txt", true, true, true},
      {"*.TXT", "README.DOC", false, false, false},
      {"A?C.*", "ABC.EXE", true, true, true},
      {"A?C.*", "AC.EXE", false, false, false},
      {"AB?", "AB", true, true, true},
      {"*", "README.TXT", false, false, false},
      {"README.", "README", true, true, true},
      // A name of several dots: the viewer's extension is what follows the first dot, the
      // search's what follows the last (host names), the modules' "*" stops at a dot.
      {"*.TXT", "A.B.TXT", false, true, false},
      {"*.B", "A.B.TXT", true, false, false},
      // Only the viewer cuts to 8.3: its member names are DOS short names.
      {"ABCDEFGHIJ", "ABCDEFGHZZ", true, false, false},
      {"X.TXT", "X.TXTLONG", true, false, false},
      // The viewer looks at one pattern character after the end of a part alone.
      {"AB?C", "AB", true, false, false},
      // A "*" inside a part: the viewer and the search take the rest of the part whatever
      // follows it, the modules' walk goes on with the pattern after it from the next dot.
      {"A*B", "AXYZ", true, true, false},
      {"A*.TXT", "AB.TXT", true, true, true},
      // Case: the search folds the code page's letters (host names are written in it), the
      // others ASCII letters alone.
      {"\x82*.*", "\x90X.TXT", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(NameMatch(c.pattern, c.name), c.viewer);
    EXPECT_EQ(dos::NameMatches(c.pattern, c.name), c.search);
    EXPECT_EQ(sfx::NameMatches(c.pattern, c.name), c.module);
  }
}

}  // namespace
}  // namespace kez
