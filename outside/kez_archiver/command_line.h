// The archiver's command line: KEZ.EXE COMMAND [SWITCHES] ARCHIVE [FILES...]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kez::archiver {

// a, d, l and v, t, x, e (extract without paths), p (print to standard output).
enum class Command { kAdd, kDelete, kList, kTest, kExtract, kExtractFlat, kPrint };

struct Options {
  Command command = Command::kList;
  int method = 1;                  // /mN
  bool never_store = false;        // /jm: packed even when packing does not pay
  bool recurse = false;            // /r
  bool garble = false;             // /g
  std::string password;            // /gPASSWORD, or asked for when /g stands alone
  bool text = false;               // /t
  uint32_t volume_size = 0;        // /vSIZE; 0: one archive
  std::string comment_file;        // /zFILE
  bool overwrite = false;          // /y: x and e replace existing files
  bool bare = false;               // l /b: the stored names alone, one a line
  bool verbose = false;            // v: the list in its fixed columns, with comments
  std::string archive;             // DOS path; ".KEZ" added when the name has no extension
  std::vector<std::string> files;  // a: inputs; l/t/x: member names to take (empty: all)
  std::string destination;         // x, e: a word ending in "\" or "/"
};

// Parses the arguments behind the program name. Returns nothing and sets *error (empty for
// "no arguments": show the usage) when the command line is not understood.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& args, std::string* error);

// The usage text.
const char* UsageText();

}  // namespace kez::archiver
