/*
 * Keeps up to sixteen directories in memory, each as a table from the folded code-page name to the
 * host names that fold to it, and answers lookups from there. A lookup stats the directory, takes
 * the held listing if its modification time still matches or reads the directory anew, then picks
 * among the names under the folded key. Reports of our own changes edit the same table and move
 * its times forward, so they have to come after the change on disk. All of it shares one global
 * state.
 */
#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/name_table.h"
#include "platform/paths.h"

namespace platform::listing {
namespace {

// Listings of this many directories at most; the one used longest ago goes first.
constexpr size_t kMaxListings = 16;

struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};
  struct timespec status_changed = {};
  uint64_t last_use = 0;
  NameTable names;
};

// uses counts lookups and serves as the clock for last_use, so the smallest last_use marks the
// listing to replace.
struct ListingState {
  std::vector<Listing> listings;
  uint64_t uses = 0;
};

ListingState g_listings;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folded code-page form of a host name, or nothing when it has none.
std::optional<std::string> FoldedHostName(std::string_view host_name) {
  std::optional<std::string> oem = paths::Utf8ToCodePage(host_name);
  // A host name without a code-page form gets no key, so Insert and Erase pass over it.
  if (!oem) return std::nullopt;
  for (char& c : *oem) c = paths::UpperCase(c);
  return oem;
}

std::string Folded(std::string_view oem) {
  std::string out(oem);
  for (char& c : out) c = paths::UpperCase(c);
  return out;
}

void Insert(Listing* l, std::string_view host_name) {
  if (host_name == "." || host_name == "..") return;
  std::optional<std::string> key = FoldedHostName(host_name);
  if (key) l->names.Insert(std::move(*key), host_name);
}

void Erase(Listing* l, std::string_view host_name) {
  std::optional<std::string> key = FoldedHostName(host_name);
  if (key) l->names.Erase(*key, host_name);
}

// Of the host names that fold to the code-page name: exact when it is one of them, else the
// first in byte order; nothing when there are none.
std::optional<std::string> Match(const Listing& l, std::string_view oem, std::string_view exact) {
  std::optional<std::string_view> best;
  bool exact_found = false;
  l.names.ForEach(Folded(oem), [&](std::string_view host) {
    if (host == exact) exact_found = true;
    if (!best || host < *best) best = host;
  });
  // The exact name wins over byte order. With "README" and "Readme" listed, exact "Readme" returns
  // itself, while exact "readme" returns "README", because 'E' (45h) sorts before 'e' (65h).
  if (exact_found) return std::string(exact);
  if (!best) return std::nullopt;
  return std::string(*best);
}

// Device and inode identify the directory, so a path and an open descriptor of the same directory
// share one listing.
Listing* Held(const struct stat& st) {
  for (Listing& l : g_listings.listings) {
    if (l.device == st.st_dev && l.inode == st.st_ino) return &l;
  }
  return nullptr;
}

// A fresh slot for the directory, taking the place of the listing used longest ago.
Listing* Slot(const struct stat& st) {
  std::vector<Listing>& all = g_listings.listings;
  Listing* slot = Held(st);
  if (!slot && all.size() < kMaxListings) slot = &all.emplace_back();
  if (!slot) {
    slot = &*std::min_element(all.begin(), all.end(), [](const Listing& a, const Listing& b) {
      return a.last_use < b.last_use;
    });
  }
  *slot = Listing();
  slot->device = st.st_dev;
  slot->inode = st.st_ino;
  return slot;
}

// Reads the directory (an open descriptor of it, which this takes over) into a listing.
Listing* Read(int own_fd, const struct stat& st) {
  DIR* dir = fdopendir(own_fd);
  if (!dir) {
    close(own_fd);
    return nullptr;
  }
  // The slot is taken only once the directory is open, so a failed open evicts nothing.
  Listing* l = Slot(st);
  // These times were taken before the reading began: a change during it that moves the
  // modification time makes the next lookup read again.
  l->modified = st.st_mtim;
  l->status_changed = st.st_ctim;
  while (dirent* entry = readdir(dir)) Insert(l, entry->d_name);
  // Closes own_fd too, which the stream owns since fdopendir.
  closedir(dir);
  return l;
}

std::optional<std::string> Find(Listing* l, std::string_view oem, std::string_view exact = {}) {
  l->last_use = ++g_listings.uses;
  return Match(*l, oem, exact);
}

// The valid listing of the directory, read again when the directory changed behind us.
template <typename Reopen>
Listing* Current(const struct stat& st, Reopen reopen) {
  Listing* l = Held(st);
  if (l && SameTime(l->modified, st.st_mtim)) return l;
  int fd = reopen();
  if (fd < 0) return nullptr;
  return Read(fd, st);
}

void Apply(const struct stat& st, std::string_view removed, std::string_view added) {
  Listing* l = Held(st);
  if (!l) return;
  if (!removed.empty()) Erase(l, removed);
  if (!added.empty()) Insert(l, added);
  // Without the new time the next lookup would take our own change for a foreign one and read the
  // whole directory again.
  l->modified = st.st_mtim;
  l->status_changed = st.st_ctim;
}

}  // namespace

std::optional<std::string> Find(int dir_fd, std::string_view oem, std::string_view exact,
                                bool* listed, bool* settled) {
  *listed = false;
  if (settled) *settled = false;
  struct stat st;
  if (fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  const Listing* held = Held(st);
  // Worked out before Current, which may refill this very slot, and before the status time is
  // overwritten below.
  const bool was_settled =
      held && SameTime(held->modified, st.st_mtim) && SameTime(held->status_changed, st.st_ctim);
  // Opening "." gives the reader a descriptor of its own to close; dir_fd stays open for the
  // caller.
  Listing* l = Current(st, [&] { return openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (!l) return std::nullopt;
  *listed = true;
  l->status_changed = st.st_ctim;
  if (settled) *settled = was_settled;
  return Find(l, oem, exact);
}

std::optional<std::string> FindIgnoringCase(const std::string& host_directory,
                                            std::string_view oem) {
  struct stat st;
  if (stat(host_directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  Listing* l =
      Current(st, [&] { return open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  return l ? Find(l, oem) : std::nullopt;
}

void Changed(int dir_fd, std::string_view removed, std::string_view added) {
  struct stat st;
  if (fstat(dir_fd, &st) == 0) Apply(st, removed, added);
}

void Changed(const std::string& host_directory, std::string_view removed, std::string_view added) {
  struct stat st;
  if (stat(host_directory.c_str(), &st) == 0) Apply(st, removed, added);
}

void ChangedEntry(const std::string& host_path, bool removed) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return;
  // "/a/b" splits into "/a" and "b"; for "/b" the slash is at 0 and the directory is the root.
  std::string directory = slash == 0 ? "/" : host_path.substr(0, slash);
  std::string_view name = std::string_view(host_path).substr(slash + 1);
  if (removed) {
    Changed(directory, name, {});
  } else {
    Changed(directory, {}, name);
  }
}

void ForgetAll() { g_listings = ListingState(); }

}  // namespace platform::listing
