#include "platform/confined_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/directory_listing.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/ready_outputs.h"

namespace confined {
namespace {

// Every directory below the destination is opened by one component relative to the one
// before, without following a link. openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) would
// resolve a whole path at once, but each component has to be matched without regard to case
// and possibly made anyway, so one openat per component with O_NOFOLLOW is the same work and
// holds on every kernel. A name holds no "/" (both separators split it), so a single
// component never walks anywhere by itself.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> Split(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > i) parts.push_back(name.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

// A DOS name that ends in "." stands for the name without the dots, as the layer holds.
std::string_view WithoutTrailingDots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

Result FromCreateErrno(int error) {
  return error == ENAMETOOLONG || error == EILSEQ ? kNameNotHostable : kCannotCreate;
}

// What stands under a host name in dir: a link, a directory, something else, or nothing.
enum class Standing { kNothing, kLink, kDirectory, kOther };

Standing WhatStands(int dir, const std::string& host_name) {
  struct stat st;
  if (fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Standing::kNothing;
  if (S_ISLNK(st.st_mode)) return Standing::kLink;
  if (S_ISDIR(st.st_mode)) return Standing::kDirectory;
  return Standing::kOther;
}

// The host name under which a component exists in dir: as written, else the entry that
// matches without regard to case. written is the component's host form. The directory's
// listing answers both (one look at the directory's time instead of a search of it per
// name); a listing that is stale within the host's time resolution can only make a name
// look absent, and then the exclusive create, the link without replacing or the open
// without following links still refuses what stands there. *settled as listing::Find says
// (false when the directory could not be listed); *was_listed whether it could.
std::optional<std::string> Existing(int dir, std::string_view oem, const std::string& written,
                                    bool* settled = nullptr, bool* was_listed = nullptr) {
  bool listed = false;
  std::optional<std::string> found = platform::listing::Find(dir, oem, written, &listed, settled);
  if (was_listed) *was_listed = listed;
  if (listed) return found;
  if (WhatStands(dir, written) != Standing::kNothing) return written;
  return std::nullopt;
}

// Opens the directory component beneath dir, making it when it is missing; *next gets the
// new descriptor and *host_name the name it has on the host. prefix is the host path of dir
// relative to the destination.
Result Step(Destination& dest, int dir, std::string_view oem, const std::string& prefix, int* next,
            std::string* host_name) {
  *next = -1;
  std::string_view bare = WithoutTrailingDots(oem);
  std::string written = *paths::CodePageToUtf8(bare);
  std::optional<std::string> name = Existing(dir, bare, written);
  if (!name) {
    if (mkdirat(dir, written.c_str(), 0777) == 0) {
      platform::listing::Changed(dir, {}, written);
      dest.made.push_back(prefix + written);
    } else if (errno != EEXIST) {
      return FromCreateErrno(errno);
    }
    name = written;
  }
  *host_name = *name;
  *next = openat(dir, name->c_str(), kDirectoryFlags);
  if (*next >= 0) return kOk;
  switch (WhatStands(dir, *name)) {
    case Standing::kLink: return kLinkInTheWay;
    case Standing::kOther: return kFileInTheWay;
    default: return kCannotCreate;
  }
}

// Whether every component can become a host name; checked before anything is made, so a
// refused name leaves no directories behind.
bool AllHostable(const std::vector<std::string_view>& parts) {
  for (std::string_view part : parts) {
    if (!IsHostableComponent(part)) return false;
    if (paths::CodePageToUtf8(WithoutTrailingDots(part))->size() > NAME_MAX) return false;
  }
  return !parts.empty();
}

// Walks the directory components beneath the destination; *dir gets the last one. It is the
// destination's own descriptor when there are no components (*owned false), else a new one
// that the caller closes.
Result Walk(Destination& dest, const std::vector<std::string_view>& parts, std::string* prefix,
            int* dir, bool* owned) {
  *dir = dest.fd;
  *owned = false;
  for (std::string_view part : parts) {
    int next = -1;
    std::string host_name;
    Result r = Step(dest, *dir, part, *prefix, &next, &host_name);
    if (*owned) close(*dir);
    *dir = next;
    *owned = next >= 0;
    if (r != kOk) return r;
    *prefix += host_name + "/";
  }
  return kOk;
}

// A fresh temporary name beside the output; the exclusive create decides whether it is free.
std::string TemporaryName() {
  static unsigned counter = unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr));
  char name[16];
  std::snprintf(name, sizeof name, "~KZ%05X.TMP", (counter += 0x9E37) & 0xFFFFF);
  return name;
}

// The output file without a name in dir (O_TMPFILE): nothing can be planted under it, and
// it vanishes with the descriptor however the program ends, even by SIGKILL. -1 where the
// file system has no such files.
int CreateUnnamed(int dir) {
  if (!platform::internal::Current().machine.unnamed_files) return -1;
  return openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// Ends the making of files ahead for the destination.
void StopReady(Destination* dest) {
  platform::StopReadyOutputs(dest->ready.get());
  dest->ready.reset();
}

// Outputs in one directory after which the next ones are made ahead: a run that writes a few
// files gains nothing from a thread, one that writes thousands gains a quarter of its time.
constexpr int kReadyAfter = 8;

// A nameless file made ahead in the destination's own directory, or -1 (none ready yet, or
// the run has made too few outputs so far to want them). settled: nobody else changed the
// directory since our last look. When someone did (made it read-only, removed it, ...), the
// files made before may no longer be what a create now would give: they are dropped and this
// output is created as it always was, so that a refusal shows at the same member and in the
// same words as without files made ahead. A directory that cannot be listed (no read
// permission) gives no look to check them against: none are made for it for the rest of the
// run, as every output would drop the files made and have the helper make as many again.
int TakeReady(Destination& dest, bool listed, bool settled) {
  if (!platform::internal::Current().machine.unnamed_files) return -1;
  if (!listed) {
    StopReady(&dest);
    dest.outputs = kReadyAfter;  // and not started again
    return -1;
  }
  if (!dest.ready && ++dest.outputs == kReadyAfter)
    dest.ready = platform::StartReadyOutputs(dest.fd);
  if (!settled) {
    platform::DropReadyOutputs(dest.ready.get());
    return -1;
  }
  return platform::TakeReadyOutput(dest.ready.get());
}

// The output file under a fresh temporary name in dir, created exclusively; -1 on failure.
int CreateNamed(int dir, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = TemporaryName();
    int fd = openat(dir, temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed output a name in its directory; fails with EEXIST, never replacing.
// Linking by descriptor needs a privilege; the descriptor's entry in /proc does not.
int LinkUnnamed(const OutputFile& out, const char* name) {
  if (linkat(out.file_fd, "", out.directory_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", out.file_fd);
  return linkat(AT_FDCWD, proc, out.directory_fd, name, AT_SYMLINK_FOLLOW);
}

// An unnamed output that is to replace a file: it gets a temporary name first, which the
// rename then puts over the old file.
bool NameUnnamed(OutputFile* out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName();
    if (LinkUnnamed(*out, temp.c_str()) == 0) {
      out->temp_name = temp;
      out->cleanup_token = platform::RegisterTemporaryFileAt(out->directory_fd, temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Closes what an output holds and empties it.
void Release(OutputFile* out) {
  if (out->file_fd >= 0) platform::CloseReadyOutputLater(out->closer.get(), out->file_fd);
  out->file_fd = -1;
  if (out->owns_directory) CloseIfOpen(&out->directory_fd);
  *out = OutputFile();
}

std::string JoinDos(const std::string& directory, std::string_view relative) {
  std::string out = directory;
  for (char c : relative) out += c == '/' ? '\\' : c;
  return out;
}

}  // namespace

const char* Describe(Result result) {
  switch (result) {
    case kOk: return "done";
    case kLinkInTheWay: return "a symbolic link stands in the way";
    case kNameNotHostable: return "a name that this system cannot hold";
    case kFileInTheWay: return "a file stands where a directory of its path must be";
    case kDirectoryInTheWay: return "a directory of that name is in the way";
    case kExists: return "exists";
    case kNoDestination: return "the destination directory is not there";
    case kCannotCreate: return "can't create it";
    case kCannotReplace: return "can't put it in place";
  }
  return "failed";
}

std::string RelativeName(std::string_view stored, bool* dropped) {
  bool changed = false;
  if (stored.size() >= 2 && stored[1] == ':') {
    stored.remove_prefix(2);
    changed = true;
  }
  std::string out;
  for (std::string_view part : Split(stored)) {
    if (part == "." || part == "..") {
      changed = true;
      continue;
    }
    if (!out.empty()) out += '\\';
    out += part;
  }
  // Leading, doubled or trailing separators are dropped too.
  if (out.size() != stored.size()) changed = true;
  if (dropped) *dropped = changed;
  return out;
}

bool IsHostableComponent(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  if (WithoutTrailingDots(component).empty()) return false;
  for (char c : component) {
    uint8_t b = uint8_t(c);
    if (b < 0x20 || b == 0x7F || IsSeparator(c)) return false;
  }
  return true;
}

Result OpenDestination(std::string_view dos_directory, bool create, Destination* dest) {
  CloseDestination(dest);
  dest->dos_path = std::string(dos_directory);
  if (!dest->dos_path.empty() && !IsSeparator(dest->dos_path.back()) &&
      dest->dos_path.back() != ':') {
    dest->dos_path += '\\';
  }
  // The directory itself: trailing separators go, except for a root ("\\", "D:\\"); the
  // current directory of a drive ("D:", or nothing at all) is its ".".
  std::string lookup(dos_directory);
  while (lookup.size() > 1 && IsSeparator(lookup.back()) && lookup[lookup.size() - 2] != ':') {
    lookup.pop_back();
  }
  if (lookup.empty() || lookup.back() == ':') lookup += '.';
  std::optional<std::string> host = paths::ToHost(lookup);
  if (!host) return kNoDestination;
  // The destination's own path is the user's: it may lead through links.
  dest->fd = open(host->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dest->fd >= 0) return kOk;
  if (!create || errno != ENOENT) return kNoDestination;
  size_t slash = host->rfind('/');
  std::string parent = slash == 0 ? "/" : host->substr(0, slash);
  dest->parent_fd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  dest->own_name = host->substr(slash + 1);
  if (dest->parent_fd < 0 || mkdirat(dest->parent_fd, dest->own_name.c_str(), 0777) != 0) {
    CloseDestination(dest);
    return kNoDestination;
  }
  platform::listing::Changed(dest->parent_fd, {}, dest->own_name);
  dest->created = true;
  dest->fd = openat(dest->parent_fd, dest->own_name.c_str(), kDirectoryFlags);
  if (dest->fd < 0) {
    CloseDestination(dest);
    return kNoDestination;
  }
  return kOk;
}

void CloseDestination(Destination* dest) {
  StopReady(dest);  // before the directory it makes files in is closed
  CloseIfOpen(&dest->fd);
  CloseIfOpen(&dest->parent_fd);
  *dest = Destination();
}

Result MakeDirectories(Destination& dest, std::string_view relative) {
  std::vector<std::string_view> parts = Split(relative);
  if (!AllHostable(parts)) return kNameNotHostable;
  std::string prefix;
  int dir = -1;
  bool owned = false;
  Result r = Walk(dest, parts, &prefix, &dir, &owned);
  if (owned) close(dir);
  return r;
}

void RemoveCreatedDirectories(Destination* dest) {
  for (auto it = dest->made.rbegin(); it != dest->made.rend(); ++it) {
    // Reached again component by component, never through a link.
    std::string_view path = *it;
    int dir = fcntl(dest->fd, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    for (size_t slash = path.find('/'); dir >= 0 && slash != std::string_view::npos;
         slash = path.find('/', start)) {
      std::string part(path.substr(start, slash - start));
      int next = openat(dir, part.c_str(), kDirectoryFlags);
      close(dir);
      dir = next;
      start = slash + 1;
    }
    if (dir < 0) continue;
    std::string last(path.substr(start));
    if (unlinkat(dir, last.c_str(), AT_REMOVEDIR) == 0) platform::listing::Changed(dir, last, {});
    close(dir);
  }
  dest->made.clear();
  if (dest->created && dest->parent_fd >= 0 &&
      unlinkat(dest->parent_fd, dest->own_name.c_str(), AT_REMOVEDIR) == 0) {
    platform::listing::Changed(dest->parent_fd, dest->own_name, {});
    dest->created = false;
  }
}

Result CreateOutput(Destination& dest, std::string_view relative, bool replace, OutputFile* out) {
  *out = OutputFile();
  std::vector<std::string_view> parts = Split(relative);
  if (!AllHostable(parts)) return kNameNotHostable;
  std::string_view leaf = WithoutTrailingDots(parts.back());
  parts.pop_back();
  std::string prefix;
  int dir = -1;
  bool owned = false;
  Result r = Walk(dest, parts, &prefix, &dir, &owned);
  auto give_up = [&](Result result) {
    if (owned) close(dir);
    return result;
  };
  if (r != kOk) return give_up(r);
  std::string written = *paths::CodePageToUtf8(leaf);
  bool settled = false, listed = false;
  std::optional<std::string> existing = Existing(dir, leaf, written, &settled, &listed);
  if (existing) {
    if (WhatStands(dir, *existing) == Standing::kDirectory) return give_up(kDirectoryInTheWay);
    if (!replace) return give_up(kExists);
  }
  int fd = owned ? -1 : TakeReady(dest, listed, settled);
  const bool made_ahead = fd >= 0;
  if (fd < 0) fd = CreateUnnamed(dir);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && dest.ready) {
    // The files made ahead may be what used the descriptors up: give them back and try again.
    StopReady(&dest);
    fd = CreateUnnamed(dir);
  }
  std::string temp;
  if (fd < 0) fd = CreateNamed(dir, &temp);
  if (fd < 0) return give_up(FromCreateErrno(errno));
  out->directory_fd = dir;
  out->owns_directory = owned;
  out->file_fd = fd;
  out->made_ahead = made_ahead;
  if (!owned) out->closer = dest.ready;
  out->temp_name = temp;
  out->final_name = existing ? *existing : written;
  out->existed = existing.has_value();
  out->replace = replace;
  if (!temp.empty()) out->cleanup_token = platform::RegisterTemporaryFileAt(dir, temp);
  out->dos_path = JoinDos(dest.dos_path, relative);
  // The handle writes through the output's own descriptor, which stays open for the
  // date, the attributes and the link when the handle is closed.
  if (platform::internal::LendHostFile(fd, dos::Access::kReadWrite, &out->handle) != dos::kOk) {
    AbandonOutput(out);
    return kCannotCreate;
  }
  return kOk;
}

Result CommitOutput(OutputFile* out, uint32_t dos_date_time, uint16_t attributes) {
  platform::internal::CloseLentHandle(out->handle, out->file_fd);
  out->handle = dos::kNoHandle;
  if (dos_date_time != 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = platform::internal::UnpackDosDateTime(dos_date_time);
    times[1].tv_nsec = 0;
    futimens(out->file_fd, times);
  } else if (out->made_ahead) {
    // The host's time of a file made ahead would be when it was made, not when it was written.
    futimens(out->file_fd, nullptr);
  }
  struct stat st;
  if ((attributes & dos::kReadOnly) && fstat(out->file_fd, &st) == 0) {
    fchmod(out->file_fd, st.st_mode & ~mode_t(0222));
  }
  const char* final_name = out->final_name.c_str();
  Result result = kOk;
  if (out->temp_name.empty() && !out->existed) {
    // The usual case: a new name, linked to the finished file at once (never replacing).
    if (LinkUnnamed(*out, final_name) == 0) {
      platform::listing::Changed(out->directory_fd, {}, out->final_name);
      Release(out);
      return kOk;
    }
    if (errno != EEXIST || !out->replace) {
      result = errno == EEXIST ? kExists : kCannotReplace;
      AbandonOutput(out);
      return result;
    }
  }
  if (out->temp_name.empty() && !NameUnnamed(out)) {
    AbandonOutput(out);
    return kCannotReplace;
  }
  const char* temp = out->temp_name.c_str();
  int renamed = renameat2(out->directory_fd, temp, out->directory_fd, final_name,
                          out->replace ? 0 : RENAME_NOREPLACE);
  if (renamed != 0 && !out->replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without RENAME_NOREPLACE: link() never replaces either.
    renamed = linkat(out->directory_fd, temp, out->directory_fd, final_name, 0);
    if (renamed == 0) unlinkat(out->directory_fd, temp, 0);
  }
  if (renamed != 0) {
    result = errno == EEXIST ? kExists : kCannotReplace;
    AbandonOutput(out);
    return result;
  }
  platform::listing::Changed(out->directory_fd, out->temp_name, out->final_name);
  platform::ForgetTemporaryFile(out->cleanup_token);
  Release(out);
  return result;
}

void AbandonOutput(OutputFile* out) {
  platform::internal::CloseLentHandle(out->handle, out->file_fd);
  if (out->directory_fd >= 0 && !out->temp_name.empty() &&
      unlinkat(out->directory_fd, out->temp_name.c_str(), 0) == 0) {
    platform::listing::Changed(out->directory_fd, out->temp_name, {});
  }
  platform::ForgetTemporaryFile(out->cleanup_token);
  Release(out);
}

}  // namespace confined
