/*
 * Cuts a command line into words in one left-to-right pass, with a single index that the loops
 * share, and matches words against keywords.
 */
#include "outside/command_processor/batch_line.h"

#include "platform/ascii_case.h"

namespace kez::command {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

using ascii::Upper;

}  // namespace

bool SameWord(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Upper(word[i]) != Upper(keyword[i])) return false;
  }
  return true;
}

BatchLine SplitBatchLine(std::string_view line) {
  BatchLine out;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '@') {
    out.quiet = true;
    ++i;
  }
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false, in_quotes = false;
    // A quote left open runs to the end of the line and takes the blanks with it; this is no
    // error.
    for (; i < line.size() && (in_quotes || !IsBlank(line[i])); ++i) {
      const char c = line[i];
      const bool doubled = i + 1 < line.size() && line[i + 1] == c;
      if (c == '%' && doubled) {
        word += '%';
        ++i;
      } else if (c == '"' && in_quotes && doubled) {
        word += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = !in_quotes;
        // Set even when nothing stands between the quotes: "" alone gives an empty word marked as
        // quoted, whereas an unquoted word has at least one character.
        quoted = true;
      } else {
        word += c;
      }
    }
    out.words.push_back(std::move(word));
    out.quoted.push_back(quoted);
  }
  return out;
}

}  // namespace kez::command
