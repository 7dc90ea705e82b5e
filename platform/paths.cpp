#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/code_pages.h"
#include "platform/directory_listing.h"
#include "platform/platform_internal.h"

namespace paths {
namespace {

using Components = std::vector<std::string>;

struct Drive {
  std::string root;       // host directory, normalised, no trailing "/" (except "/" itself)
  Components root_parts;  // the same, split
  Components current;     // current directory below the root, host names
};

// Host characters that have no form in the code page, met in a name the program was given
// (its command line, a host path it was handed or typed), are held in control bytes that no
// DOS name has: the name then reaches the host whole, and a program that shows it shows the
// byte's glyph, a visible stand-in. The bytes that print as line ends, tab, bell, backspace,
// form feed, end of file and escape are never used.
constexpr uint8_t kHoldingBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0E, 0x0F,
                                     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                     0x18, 0x19, 0x1C, 0x1D, 0x1E, 0x1F};

// How a conversion to the code page treats characters without a form there.
enum class Held {
  kNo,     // they have none
  kKnown,  // those already held have their byte
  kMake,   // a character not yet held gets the next free byte
};

// The drive table, the current drive and the code page of DOS names.
struct PathState {
  std::map<char, Drive> drives;
  char current = 0;
  int codepage = 437;
  const char32_t* upper_half = nullptr;
  std::array<uint8_t, 256> fold{};  // byte -> its upper-case form in the code page
  std::vector<char32_t> held;       // held[i]: the character in kHoldingBytes[i]
};

PathState g_paths;

// The state of the machine that runs now, which the layer starts first if none does.
PathState& CurrentPaths() {
  platform::internal::Current();
  return g_paths;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Empty pieces are dropped, so leading, doubled and trailing slashes leave no component:
// "/home//ann/" gives {home, ann} and "/" gives an empty list.
Components SplitHost(std::string_view path) {
  Components parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) parts.emplace_back(path.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

std::string HostWorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return "/";
  // The buffer was made PATH_MAX long; without the cut its trailing NULs would become part of the
  // path.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// An absolute host path with ".", ".." and repeated "/" worked out, as components.
Components NormaliseHost(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty() || absolute[0] != '/') absolute = HostWorkingDirectory() + "/" + absolute;
  Components out;
  for (std::string& part : SplitHost(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." is worked out on the text alone, without following symbolic links, and at the root it
      // is ignored.
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  return out;
}

std::string JoinHost(const Components& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out;
}

// Whole components are compared, so /home/ann is no prefix of /home/anna. The size test comes
// first because std::equal would otherwise read past the end of a shorter path.
bool IsPrefix(const Components& prefix, const Components& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// ---- Code page ----

// Decodes one UTF-8 sequence at *i; false on a malformed, truncated or overlong one.
bool NextUtf8(std::string_view text, size_t* i, char32_t* c) {
  // The caller must ensure that *i lies inside the text. The lead byte gives the number of
  // continuation bytes, and a stray continuation byte or an invalid lead gives -1.
  uint8_t b = uint8_t(text[*i]);
  int extra = b < 0x80               ? 0
              : (b & 0xE0) == 0xC0   ? 1
              : (b & 0xF0) == 0xE0   ? 2
              : (b & 0xF8) == 0xF0   ? 3
                                     : -1;
  if (extra < 0 || *i + extra >= text.size()) return false;
  // The mask keeps the payload bits of the lead byte: 1Fh, 0Fh or 07h for one, two or three
  // further bytes. C3h A9h gives 03h, then 03h << 6 | 29h = E9h.
  char32_t value = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    uint8_t next = uint8_t(text[*i + k]);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  // A value below the minimum for its length is an overlong form. Surrogates and values above
  // 10FFFFh are no characters either.
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *i += extra + 1;
  *c = value;
  return true;
}

// The byte of the code page that stands for the character, or -1.
int ByteOf(const PathState& s, char32_t c) {
  // ASCII stands for itself in the pages used here; other characters need a search of the upper
  // half, where the lowest matching byte wins.
  if (c < 0x80) return int(c);
  for (int i = 0; i < 128; ++i) {
    if (s.upper_half[i] == c) return 0x80 + i;
  }
  return -1;
}

// Upper case of the letters the OEM pages hold (Latin, Greek, Cyrillic).
char32_t UpperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // F7h is the division sign, which sits among the lower-case letters but has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  // 3C2h, the final sigma, is left out because the code point 32 below it is unassigned.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // These Cyrillic letters lie 80 above their capitals, not 32: 451h becomes 401h.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0x100 && c <= 0x17F && (c & 1)) return c - 1;
  if (c == 0x192) return 0x191;
  return c;
}

// Needs upper_half to be set. A letter whose capital is not in the page folds to itself: in page
// 437, 82h (é) becomes 90h (É), but A0h (á) stays, since the page has no Á.
void BuildFoldTable(PathState* s) {
  for (int b = 0; b < 256; ++b) {
    char32_t c = b < 0x80 ? char32_t(b) : s->upper_half[b - 0x80];
    int upper = ByteOf(*s, UpperCase(c));
    s->fold[b] = uint8_t(upper < 0 ? b : upper);
  }
}

// The character a byte of a DOS name stands for.
char32_t CharacterOf(const PathState& s, uint8_t b) {
  if (b >= 0x80) return s.upper_half[b - 0x80];
  for (size_t i = 0; i < s.held.size(); ++i)
    if (kHoldingBytes[i] == b) return s.held[i];
  return b;
}

std::string ToUtf8(const PathState& s, std::string_view oem) {
  std::string out;
  out.reserve(oem.size());
  for (char ch : oem) codepage::AppendUtf8(CharacterOf(s, uint8_t(ch)), &out);
  return out;
}

// The byte that holds a character without a form in the code page, or -1.
int HeldByteOf(PathState& s, char32_t c, Held held) {
  if (held == Held::kNo) return -1;
  for (size_t i = 0; i < s.held.size(); ++i)
    if (s.held[i] == c) return kHoldingBytes[i];
  if (held != Held::kMake || s.held.size() >= std::size(kHoldingBytes)) return -1;
  s.held.push_back(c);
  // Listings read before know names with this character as having no form.
  platform::listing::ForgetAll();
  return kHoldingBytes[s.held.size() - 1];
}

// UTF-8 to the code page; characters without a form (and not held) become '?' when lossy,
// else the conversion fails.
bool ConvertUtf8(PathState& s, std::string_view utf8, bool lossy, Held held, std::string* out) {
  out->clear();
  out->reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    int b = -1;
    if (NextUtf8(utf8, &i, &c)) {
      b = ByteOf(s, c);
      if (b < 0) b = HeldByteOf(s, c, held);
    } else {
      ++i;
    }
    if (b < 0) {
      if (!lossy) return false;
      b = '?';
    }
    out->push_back(char(b));
  }
  return true;
}

std::optional<std::string> FromUtf8(PathState& s, std::string_view utf8, Held held) {
  std::string out;
  if (!ConvertUtf8(s, utf8, false, held, &out)) return std::nullopt;
  return out;
}

std::string FromUtf8Lossy(PathState& s, std::string_view utf8, Held held) {
  std::string out;
  ConvertUtf8(s, utf8, true, held, &out);
  return out;
}

// ---- DOS paths ----

struct Resolved {
  char drive = 0;
  Components parts;  // host names below the drive root
};

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// lstat does not follow a symbolic link, so a link whose target is gone still counts as an
// existing name.
bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

// A DOS name that ends in "." stands for the name without the dots ("README." is README).
std::string_view WithoutTrailingDots(std::string_view name) {
  // A name made of dots alone, or an empty one, is returned as it is; this also keeps back() below
  // from being called on an empty view.
  if (name.find_first_not_of('.') == std::string_view::npos) return name;
  while (name.back() == '.') name.remove_suffix(1);
  return name;
}

// The host name in the directory that a DOS name stands for: the name as written when it
// exists, else the first entry (in byte order) equal to it without regard to case.
std::optional<std::string> FindEntry(const PathState& s, const std::string& directory,
                                     std::string_view oem) {
  // The root already ends in "/", so adding another would give "//name".
  std::string prefix = directory == "/" ? "/" : directory + "/";
  std::string written = ToUtf8(s, oem);
  if (Exists(prefix + written)) return written;
  std::string_view bare = WithoutTrailingDots(oem);
  if (bare.size() != oem.size() && Exists(prefix + ToUtf8(s, bare))) return ToUtf8(s, bare);
  return platform::listing::FindIgnoringCase(directory, bare);
}

std::optional<Resolved> Resolve(std::string_view dos_path) {
  const PathState& s = CurrentPaths();
  Resolved out;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    out.drive = char(std::toupper(uint8_t(dos_path[0])));
    dos_path.remove_prefix(2);
  } else {
    out.drive = s.current;
  }
  auto drive = s.drives.find(out.drive);
  if (drive == s.drives.end()) return std::nullopt;
  if (dos_path.empty() || !IsSeparator(dos_path[0])) out.parts = drive->second.current;
  bool found = true;  // whether the directory built so far exists, so it can be searched
  size_t i = 0;
  while (i < dos_path.size()) {
    size_t end = i;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    std::string_view name = dos_path.substr(i, end - i);
    i = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    if (HasWildcard(name) || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> host;
    if (found) {
      Components full = drive->second.root_parts;
      full.insert(full.end(), out.parts.begin(), out.parts.end());
      host = FindEntry(s, JoinHost(full), name);
    }
    found = host.has_value();
    out.parts.push_back(host ? *host : ToUtf8(s, WithoutTrailingDots(name)));
  }
  return out;
}

std::string HostOf(const Resolved& r) {
  Components full = CurrentPaths().drives.at(r.drive).root_parts;
  full.insert(full.end(), r.parts.begin(), r.parts.end());
  return JoinHost(full);
}

// The drive whose directory is the longest prefix of the host path (the lowest letter on a
// tie), with the rest of the path below it.
std::optional<Resolved> OnDrive(const PathState& s, const Components& host) {
  std::optional<Resolved> best;
  size_t best_length = 0;
  for (const auto& [letter, drive] : s.drives) {
    if (!IsPrefix(drive.root_parts, host)) continue;
    // The test of best is needed because a root of "/" has length 0 and would otherwise be
    // rejected as no longer than best_length. With C: at / and H: at /home/ann, /home/ann/src
    // first matches C: with length 0, then H: with length 2, leaving {src}.
    if (best && drive.root_parts.size() <= best_length) continue;
    best = Resolved{letter, Components(host.begin() + drive.root_parts.size(), host.end())};
    best_length = drive.root_parts.size();
  }
  return best;
}

std::optional<std::string> DosForm(PathState& s, const Resolved& r, bool lossy, Held held) {
  std::string out{r.drive, ':'};
  if (r.parts.empty()) out += '\\';
  for (const std::string& part : r.parts) {
    std::string oem;
    if (!ConvertUtf8(s, part, lossy, held, &oem)) return std::nullopt;
    out += '\\' + oem;
  }
  return out;
}

}  // namespace

std::string DriveRoot(char letter) {
  const PathState& s = CurrentPaths();
  auto it = s.drives.find(char(std::toupper(uint8_t(letter))));
  return it == s.drives.end() ? "" : it->second.root;
}

char LastDrive() {
  const PathState& s = CurrentPaths();
  return s.drives.empty() ? 0 : s.drives.rbegin()->first;
}

std::optional<std::string> ToHost(std::string_view dos_path) {
  std::optional<Resolved> r = Resolve(dos_path);
  if (!r) return std::nullopt;
  return HostOf(*r);
}

std::optional<std::string> FromHost(std::string_view host_path) {
  PathState& s = CurrentPaths();
  std::optional<Resolved> r = OnDrive(s, NormaliseHost(host_path));
  if (!r) return std::nullopt;
  return DosForm(s, *r, false, Held::kMake);
}

std::optional<std::string> CodePageToUtf8(std::string_view oem) {
  return ToUtf8(CurrentPaths(), oem);
}

std::optional<std::string> Utf8ToCodePage(std::string_view utf8) {
  return FromUtf8(CurrentPaths(), utf8, Held::kKnown);
}

int HoldCharacter(char32_t c) {
  PathState& s = CurrentPaths();
  return ByteOf(s, c) >= 0 ? -1 : HeldByteOf(s, c, Held::kMake);
}

std::optional<std::string> Utf8InCodePageAlone(std::string_view utf8) {
  return FromUtf8(CurrentPaths(), utf8, Held::kNo);
}

char UpperCase(char oem) { return char(CurrentPaths().fold[uint8_t(oem)]); }

bool DecodeUtf8(std::string_view text, size_t* i, char32_t* c) { return NextUtf8(text, i, c); }

std::string Utf8ToCodePageLossy(std::string_view utf8) {
  return FromUtf8Lossy(CurrentPaths(), utf8, Held::kKnown);
}

namespace {

// An argument that begins with "/" and holds a second "/" is a host path, provided that its
// first component is a directory of the host: "/home/ann/a.kez" is one, while options run
// together as DOS users write them ("/c2/s3") stay options.
bool IsHostPath(std::string_view argument) {
  if (argument.empty() || argument[0] != '/') return false;
  const size_t second = argument.find('/', 1);
  if (second == std::string_view::npos) return false;
  struct stat st;
  const std::string top(argument.substr(0, second));
  // A top of length 1 is "/" itself, from an argument that begins with "//", and needs no test.
  return top.size() == 1 || (stat(top.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace

std::string TypedPath(std::string_view typed) {
  if (!typed.empty() && typed[0] == '/') {
    // The typed bytes are in the code page while FromHost takes UTF-8. If no drive holds the path,
    // or a name has no form in the page, the text is returned as typed.
    if (std::optional<std::string> host = CodePageToUtf8(typed))
      if (std::optional<std::string> dos = FromHost(*host)) return *dos;
  }
  return std::string(typed);
}

std::string TranslateArgument(std::string_view host_argument, bool* has_no_form) {
  PathState& s = CurrentPaths();
  if (has_no_form) *has_no_form = false;
  if (IsHostPath(host_argument)) {
    if (std::optional<std::string> dos = FromHost(host_argument)) {
      // "/srv/out/" names a directory as a destination: the separator behind it says so
      // and must survive, or the word becomes a name.
      if (host_argument.back() == '/' && dos->back() != '\\') *dos += '\\';
      return *dos;
    }
  }
  if (has_no_form) *has_no_form = FromUtf8(s, host_argument, Held::kNo) == std::nullopt;
  std::string out = FromUtf8Lossy(s, host_argument, Held::kMake);
  if (!out.empty() && out[0] != '/' && out[0] != '-')
    std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

char CurrentDrive() { return CurrentPaths().current; }

bool SelectCurrentDrive(char letter) {
  PathState& s = CurrentPaths();
  letter = char(std::toupper(uint8_t(letter)));
  if (!s.drives.count(letter)) return false;
  s.current = letter;
  return true;
}

std::optional<std::string> CurrentDirectory(char letter) {
  PathState& s = CurrentPaths();
  auto it = s.drives.find(char(std::toupper(uint8_t(letter))));
  if (it == s.drives.end()) return std::nullopt;
  std::optional<std::string> dos =
      DosForm(s, Resolved{it->first, it->second.current}, true, Held::kKnown);
  return dos->substr(2);
}

bool ChangeCurrentDirectory(std::string_view dos_path) {
  std::optional<Resolved> r = Resolve(dos_path);
  if (!r) return false;
  struct stat st;
  if (stat(HostOf(*r).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  CurrentPaths().drives.at(r->drive).current = r->parts;
  return true;
}

std::optional<DirectoryMark> MarkCurrentDirectory(char letter) {
  const PathState& s = CurrentPaths();
  letter = char(std::toupper(uint8_t(letter)));
  auto it = s.drives.find(letter);
  if (it == s.drives.end()) return std::nullopt;
  return DirectoryMark{letter, it->second.current};
}

bool ReturnToDirectory(const DirectoryMark& mark) {
  PathState& s = CurrentPaths();
  auto it = s.drives.find(mark.drive);
  if (it == s.drives.end()) return false;
  struct stat st;
  if (stat(HostOf(Resolved{mark.drive, mark.parts}).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  it->second.current = mark.parts;
  return true;
}

}  // namespace paths

namespace platform::internal {

void StartPaths(const Settings& settings) {
  paths::PathState& s = paths::g_paths;
  // A fresh record drops the drives and current directories of an earlier start, so nothing
  // carries over.
  s = paths::PathState();
  platform::listing::ForgetAll();
  s.codepage = settings.machine.codepage;
  s.upper_half = codepage::UpperHalf(s.codepage);
  // The assignment inside the call keeps codepage in step with the table when the requested page
  // is unknown.
  if (!s.upper_half) s.upper_half = codepage::UpperHalf(s.codepage = 437);
  paths::BuildFoldTable(&s);
  for (const auto& [given_letter, directory] : settings.machine.drives) {
    if (!std::isalpha(uint8_t(given_letter)) || directory.empty()) continue;
    char letter = char(std::toupper(uint8_t(given_letter)));
    paths::Drive drive;
    // realpath resolves symbolic links, so that the root can match the start of the working
    // directory, which getcwd also reports without links. It returns null for a directory that
    // does not exist; the drive is then mapped to the path as given.
    char* real = realpath(directory.c_str(), nullptr);
    drive.root_parts = paths::NormaliseHost(real ? real : directory);
    std::free(real);
    drive.root = paths::JoinHost(drive.root_parts);
    s.drives[letter] = std::move(drive);
  }
  // Every drive that holds the host working directory starts in it; the current drive is
  // the one that holds it deepest.
  paths::Components cwd = paths::NormaliseHost(paths::HostWorkingDirectory());
  for (auto& [letter, drive] : s.drives) {
    if (paths::IsPrefix(drive.root_parts, cwd)) {
      drive.current.assign(cwd.begin() + drive.root_parts.size(), cwd.end());
    }
  }
  std::optional<paths::Resolved> here = paths::OnDrive(s, cwd);
  // A zero setting stays zero and means no wish. An unmapped letter is passed over too, and the
  // choice falls to the drive holding the working directory, then to the lowest letter.
  char wanted = char(std::toupper(uint8_t(settings.machine.current_drive)));
  if (wanted && s.drives.count(wanted)) {
    s.current = wanted;
  } else if (here) {
    s.current = here->drive;
  } else if (!s.drives.empty()) {
    s.current = s.drives.begin()->first;
  }
}

std::string DriveTableSetting() {
  const paths::PathState& s = paths::CurrentPaths();
  std::string out;
  for (const auto& [letter, drive] : s.drives) {
    if (!out.empty()) out += ';';
    out += std::string{letter, '='} + drive.root;
  }
  for (char letter : {'C', 'H', 'T'}) {
    if (!s.drives.count(letter)) out += std::string(out.empty() ? "" : ";") + letter + "=";
  }
  return out;
}

std::string CurrentHostDirectory() {
  const paths::PathState& s = paths::CurrentPaths();
  if (!s.drives.count(s.current)) return "/";
  return paths::HostOf(paths::Resolved{s.current, s.drives.at(s.current).current});
}

std::vector<std::string> CurrentHostDirectories() {
  const paths::PathState& s = paths::CurrentPaths();
  std::vector<std::string> out;
  for (const auto& [letter, drive] : s.drives) {
    out.push_back(paths::HostOf(paths::Resolved{letter, drive.current}));
  }
  return out;
}

}  // namespace platform::internal
