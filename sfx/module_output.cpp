#include "sfx/module_output.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sfx/dos_time.h"
#include "sfx/module_console.h"

namespace sfx {

// Room for a host name made from a stored name of up to 2,600 code page bytes.
constexpr size_t kHostNameSize = 3 * 2600 + 4;

struct OutputState {
  int dir_fd = -1;           // the directory that holds the file
  char leaf[kHostNameSize];  // host name of the file in it
  int fd = -1;               // the temporary file while it is written
  char temp[32];
};

namespace {

OutputState g_state;

// The target being written, for the signal handler.
OutputState* g_open_target = nullptr;
// What else a signal must clean up (Midge's installation program).
void (*g_also_on_signal)() = nullptr;

void OnSignal(int signal_number) {
  if (g_also_on_signal) g_also_on_signal();
  DiscardAllOutputs();
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int OpenDestination(const char* destination) {
  if (!*destination) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char host[4096];
  size_t n = strlen(destination);
  if (n >= sizeof host) return -1;
  for (size_t i = 0; i <= n; ++i) host[i] = destination[i] == '\\' ? '/' : destination[i];
  // The destination is the user's own choice: it may be reached through links, and it is
  // made when it is missing.
  int fd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  for (size_t i = 1; i <= n; ++i) {
    if (host[i] != '/' && host[i] != 0) continue;
    char saved = host[i];
    host[i] = 0;
    mkdir(host, 0777);
    host[i] = saved;
  }
  return open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A name that does not exist as written is looked for without regard to case, as DOS
// would find it: an existing "readme.txt" is the member "README.TXT". The exact name wins.
void MatchExisting(int dir_fd, char* host, size_t size) {
  struct stat st;
  if (fstatat(dir_fd, host, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
  int listing = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) close(listing);
    return;
  }
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, host) == 0 && strlen(e->d_name) < size) {
      strcpy(host, e->d_name);
      break;
    }
  }
  closedir(d);
}

// A ".." anywhere in the name refuses it before any directory of it is made, so that a
// refused member leaves nothing behind in the destination.
bool ClimbsOut(const char* relative) {
  for (const char* p = relative; (p = strstr(p, "..")) != nullptr; p += 2) {
    if ((p == relative || IsSeparator(p[-1])) && (!p[2] || IsSeparator(p[2]))) return true;
  }
  return false;
}

}  // namespace

void WatchSignals(void (*also)()) {
  if (also) g_also_on_signal = also;
  static bool watching = false;
  if (watching) return;
  watching = true;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int s : signals) ::signal(s, OnSignal);
}

int ResolveOutput(OutputTarget& t, const char* destination, const char* relative,
                  DirectoryQuestion ask, bool directory) {
  t.exists = false;
  t.state = &g_state;
  OutputState& target = g_state;
  target.dir_fd = OpenDestination(destination);
  if (target.dir_fd < 0) return kOutputDirFailed;
  if (IsSeparator(relative[0]) || strchr(relative, ':') || ClimbsOut(relative))
    return kOutputUnsafe;

  // The path as shown in the directory question: destination, then the components so far.
  static char shown[kHostNameSize + 4096];
  snprintf(shown, sizeof shown, "%s", destination);
  const char* p = relative;
  for (;;) {
    const char* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    size_t len = size_t(end - p);
    char component[2601];
    if (len >= sizeof component) return kOutputUnsafe;
    memcpy(component, p, len);
    component[len] = 0;
    bool last = !*end;
    if (last && directory && (len == 0 || strcmp(component, ".") == 0)) return kOutputReady;
    if (last && !directory) {
      if (len == 0 || strcmp(component, ".") == 0) return kOutputUnsafe;
      ToUtf8(component, target.leaf, sizeof target.leaf);
      MatchExisting(target.dir_fd, target.leaf, sizeof target.leaf);
      break;
    }
    p = last ? end : end + 1;
    if (len == 0 || strcmp(component, ".") == 0) continue;
    char host[kHostNameSize];
    ToUtf8(component, host, sizeof host);
    MatchExisting(target.dir_fd, host, sizeof host);
    size_t shown_len = strlen(shown);
    snprintf(shown + shown_len, sizeof shown - shown_len, "%s\\", component);
    int next = openat(target.dir_fd, host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (ask && !ask(shown)) return kOutputDirRefused;
      if (mkdirat(target.dir_fd, host, 0777) != 0 && errno != EEXIST) return kOutputDirFailed;
      next = openat(target.dir_fd, host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0 && errno == ENOTDIR) {
      struct stat st;
      bool link =
          fstatat(target.dir_fd, host, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return link ? kOutputUnsafe : kOutputInTheWay;
    }
    if (next < 0) return errno == ELOOP ? kOutputUnsafe : kOutputDirFailed;
    close(target.dir_fd);
    target.dir_fd = next;
    if (last) return kOutputReady;
  }
  struct stat st;
  if (fstatat(target.dir_fd, target.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return kOutputInTheWay;
    t.exists = true;
    // Nib has no switch that compares dates (U, N, F): it spares itself the conversion.
    if (KEZ_SFX_LEVEL != 1) t.existing_time = DosTime(st.st_mtime);
  }
  return kOutputReady;
}

namespace {

// A fresh temporary name beside the final one, for the exclusive create or link to decide.
void NextTemporaryName(OutputState& target) {
  static unsigned counter = 0;
  snprintf(target.temp, sizeof target.temp, ".~kez%05u.%u~", unsigned(getpid() % 100000),
           counter++);
}

// The finished unnamed file gets a temporary name, for the rename to put it in place (a
// link never replaces, a rename may). The descriptor's entry in /proc links it without
// the privilege that linking by descriptor needs.
bool NameUnnamed(OutputState& target) {
  char proc[40];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", target.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    NextTemporaryName(target);
    if (linkat(AT_FDCWD, proc, target.dir_fd, target.temp, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  target.temp[0] = 0;
  return false;
}

}  // namespace

bool CreateOutput(OutputTarget& t) {
  OutputState& target = *t.state;
  WatchSignals(nullptr);
  t.written = 0;
  // Without a name where the file system allows it: however the program ends, SIGKILL
  // included, the kernel drops an unfinished file, and nothing can be planted under it.
  target.temp[0] = 0;
  target.fd = openat(target.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (target.fd >= 0) {
    g_open_target = &target;
    return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    NextTemporaryName(target);
    target.fd = openat(target.dir_fd, target.temp,
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target.fd >= 0) {
      g_open_target = &target;
      return true;
    }
    if (errno != EEXIST) break;
  }
  target.temp[0] = 0;
  return false;
}

bool WriteOutput(OutputTarget& t, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t k = write(t.state->fd, data, n);
    if (k <= 0) return false;
    data += k;
    n -= size_t(k);
    t.written += uint64_t(k);
  }
  return true;
}

bool CommitOutput(OutputTarget& t, uint32_t dos_time, uint16_t attributes) {
  OutputState& target = *t.state;
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = 0666 & ~mask;
  if (attributes & 0x01) mode &= ~mode_t(0222);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = HostTime(dos_time);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  bool ok = fchmod(target.fd, mode) == 0 && futimens(target.fd, times) == 0;
  if (ok && !target.temp[0]) ok = NameUnnamed(target);
  ok = close(target.fd) == 0 && ok;
  target.fd = -1;
  if (ok) ok = renameat(target.dir_fd, target.temp, target.dir_fd, target.leaf) == 0;
  if (!ok && target.temp[0]) unlinkat(target.dir_fd, target.temp, 0);
  g_open_target = nullptr;
  return ok;
}

namespace {
void Discard(OutputState& target) {
  if (target.fd >= 0) {
    close(target.fd);
    target.fd = -1;
    if (target.temp[0]) unlinkat(target.dir_fd, target.temp, 0);
  }
  g_open_target = nullptr;
}
}  // namespace

void DiscardOutput(OutputTarget& t) {
  if (t.state) Discard(*t.state);
}

void ReleaseTarget(OutputTarget& t) {
  if (!t.state) return;
  if (t.state->dir_fd >= 0) close(t.state->dir_fd);
  t.state->dir_fd = -1;
}

void DiscardAllOutputs() {
  if (g_open_target) Discard(*g_open_target);
}

}  // namespace sfx
