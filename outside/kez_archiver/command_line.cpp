/*
 * Turns the words behind the program name into one Options value, or into nothing and a message
 * for the caller. ParseCommandLine takes the first word as the command and sorts the rest: words
 * that IsSwitch accepts go to ParseSwitch, which writes straight into the Options, and the others
 * are kept in order, the archive first. Whether a switch fits the command is judged only after all
 * words are read, so switches may stand before or after the names.
 */
#include "outside/kez_archiver/command_line.h"

#include <cctype>
#include <cstdlib>

#include "outside/kez_archiver/input_files.h"

namespace kez::archiver {
namespace {

// The smallest volume that holds a main header, a member header, some data and the end.
constexpr uint32_t kMinVolumeSize = 1024;

// Writes *size only on success. For example, "2k" loses its k and gives 2 * 1024 = 2048, while
// "4096M" comes to 4294967296, one more than 32 bits hold, and is refused.
bool ParseVolumeSize(std::string text, uint32_t* size) {
  uint64_t unit = 1;
  if (!text.empty()) {
    char last = char(std::toupper(static_cast<unsigned char>(text.back())));
    if (last == 'K') unit = 1024;
    if (last == 'M') unit = 1024 * 1024;
    if (unit != 1) text.pop_back();
  }
  // A lone K or M is empty by now. Ten digits are enough for 4294967295, and even 9999999999 times
  // the M unit stays far below the 64-bit limit, so the product can't wrap before the range check.
  if (text.empty() || text.size() > 10) return false;
  // strtoull by itself would skip leading blanks, take a sign and stop quietly at the first other
  // character.
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  uint64_t value = std::strtoull(text.c_str(), nullptr, 10) * unit;
  if (value < kMinVolumeSize || value > 0xFFFFFFFFu) return false;
  *size = uint32_t(value);
  return true;
}

// A lone "/" or "-" is an ordinary word. The length of at least 2 is what lets ParseSwitch read
// word[1].
bool IsSwitch(const std::string& word) {
  return word.size() >= 2 && (word[0] == '/' || word[0] == '-');
}

// Only the switch letter is folded to lower case; the value keeps its case, which matters for a
// password. A break leads to the shared "unknown switch" message, so "/m7" and "/rx" are reported
// that way, while cases with a message of their own return at once. A repeated switch overwrites:
// "/m0 /m3" leaves method 3.
bool ParseSwitch(const std::string& word, Options* o, std::string* error) {
  char letter = char(std::tolower(static_cast<unsigned char>(word[1])));
  std::string value = word.substr(2);
  switch (letter) {
    case 'm':
      if (value.size() != 1 || value[0] < '0' || value[0] > '4') break;
      o->method = value[0] - '0';
      return true;
    case 'j':
      if (value != "m" && value != "M") break;
      o->method = 1;  // "most compressed"
      o->never_store = true;
      return true;
    case 'r':
      if (!value.empty()) break;
      o->recurse = true;
      return true;
    case 'g':
      if (value.size() > 20) {
        *error = "a password has at most 20 characters";
        return false;
      }
      // /g alone gets here with an empty value; garble set beside an empty password is the state
      // in which TestOrExtractCommand calls AskPassword.
      o->garble = true;
      o->password = value;
      return true;
    case 't':
      if (!value.empty()) break;
      o->text = true;
      return true;
    case 'v':
      if (!ParseVolumeSize(value, &o->volume_size)) {
        *error = "bad volume size in " + word + " (at least 1024 bytes; K and M may follow)";
        return false;
      }
      return true;
    case 'z':
      if (value.empty()) break;
      o->comment_file = value;
      return true;
    case 'y':
      if (!value.empty()) break;
      o->overwrite = true;
      return true;
    case 'b':
      if (!value.empty()) break;
      o->bare = true;
      return true;
  }
  *error = "unknown switch " + word;
  return false;
}

}  // namespace

std::optional<Options> ParseCommandLine(const std::vector<std::string>& args, std::string* error) {
  error->clear();
  if (args.empty()) return std::nullopt;
  Options o;
  const std::string& command = args[0];
  if (command.size() != 1) {
    *error = "unknown command " + command;
    return std::nullopt;
  }
  switch (std::tolower(static_cast<unsigned char>(command[0]))) {
    case 'a':
      o.command = Command::kAdd;
      break;
    case 'l':
      o.command = Command::kList;
      break;
    case 't':
      o.command = Command::kTest;
      break;
    case 'd':
      o.command = Command::kDelete;
      break;
    case 'v':
      o.command = Command::kList;
      o.verbose = true;
      break;
    case 'x':
      o.command = Command::kExtract;
      break;
    case 'e':
      o.command = Command::kExtractFlat;
      break;
    case 'p':
      o.command = Command::kPrint;
      break;
    default:
      *error = "unknown command " + command;
      return std::nullopt;
  }
  std::vector<std::string> words;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty()) {
      // Most likely an unset variable in a script: taking it as "*.*" would pack or
      // pick far more than was meant.
      *error = "empty name on the command line";
      return std::nullopt;
    }
    if (IsSwitch(args[i])) {
      if (!ParseSwitch(args[i], &o, error)) return std::nullopt;
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) {
    *error = "no archive named";
    return std::nullopt;
  }
  o.archive = words[0];
  // Only the name part is searched for a dot: "DATA" becomes "DATA.KEZ", and "DATA.ARC" stays as
  // given.
  if (NamePart(o.archive).find('.') == std::string::npos) o.archive += ".KEZ";
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // back() needs a non-empty word, which the refusal of empty arguments above ensures.
    bool is_directory = w.back() == '\\' || w.back() == '/';
    bool extracts = o.command == Command::kExtract || o.command == Command::kExtractFlat;
    // For the other commands a word with a closing slash joins files like any other name.
    if (extracts && is_directory) {
      if (!o.destination.empty()) {
        *error = "more than one destination directory";
        return std::nullopt;
      }
      o.destination = w;
    } else {
      o.files.push_back(w);
    }
  }
  if (o.command == Command::kAdd && o.files.empty()) {
    *error = "no files to add";
    return std::nullopt;
  }
  // No separate "was given" flags are needed: an accepted /v leaves at least 1024 and an accepted
  // /z a non-empty name, so neither can be mistaken for its default.
  if (o.command != Command::kAdd &&
      (o.volume_size || !o.comment_file.empty() || o.text || o.recurse)) {
    *error = "/r, /t, /v and /z are switches of the a command";
    return std::nullopt;
  }
  // The v command is kList too, so verbose has to be tested to keep /b to l alone.
  if (o.bare && (o.command != Command::kList || o.verbose)) {
    *error = "/b is a switch of the l command";
    return std::nullopt;
  }
  return o;
}

// The text is one literal that lives as long as the program, so the caller must not free it. Its
// switches, method range and exit codes are written out by hand and have to follow ParseSwitch and
// the kExit constants.
const char* UsageText() {
  return "KEZ archiver\n"
         "Usage: KEZ.EXE command [switches] archive[.KEZ] [files...] [!list]\n"
         "Commands:\n"
         "  a  add files to the archive (a member of the same name is replaced);\n"
         "     !LIST names a list file of names or patterns, one a line, in order\n"
         "  d  delete the named members\n"
         "  l  list the members\n"
         "  v  list verbosely: one line a member in fixed columns (below), its\n"
         "     comment on lines of its own that begin with blanks\n"
         "  t  test every member's CRC-32\n"
         "  x  extract with stored paths, into the current directory or into the\n"
         "     directory given as a word ending in \\ (or /)\n"
         "  e  extract without paths: every file by its name alone\n"
         "  p  print the members' data to standard output (messages go to\n"
         "     standard error)\n"
         "Switches:\n"
         "  /m0 .. /m4  method: 0 stored, 1 most compressed (default), 2, 3, 4 fastest;\n"
         "              a file that does not get smaller is stored\n"
         "  /jm         most compressed, never stored\n"
         "  /r          recurse into directories, storing relative paths\n"
         "  /gPASSWORD  garble with the password (t and x need it too); /g alone asks\n"
         "              for it. Garbling hides the data from a casual look only: it is\n"
         "              no encryption\n"
         "  /t          store as text (CR LF lines kept as LF; extraction writes CR LF)\n"
         "  /vSIZE      split into volumes of at most SIZE bytes (K or M may follow)\n"
         "  /zFILE      take the archive comment from FILE\n"
         "  /y          x, e: replace existing files\n"
         "  /b          l: the stored names alone, one full path a line, \"/\" between\n"
         "              its parts, nothing else\n"
         "Names after the archive choose members; * and ? match as on DOS.\n"
         "The columns of v (counted from 1): 1-10 date YYYY-MM-DD, 12-19 time,\n"
         "21 type (B binary, T text, D directory, V volume label), 23-26 attributes\n"
         "(A, S, H, R or W), 28-37 original size, 39-48 packed size, 50 method,\n"
         "52-59 CRC-32, 61-63 flags (G garbled, < continued from the last volume,\n"
         "> continued on the next; - where not), 65 on the stored name with \"/\".\n"
         "Exit codes: 0 done, 1 bad command line, 2 an error (named on standard\n"
         "error, also a name that matches no member).\n";
}

}  // namespace kez::archiver
