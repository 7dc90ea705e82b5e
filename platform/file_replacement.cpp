#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"

namespace replacement {
namespace {

// A fresh name beside the preferred one when that is taken: the same extension, so that a
// user who finds it left over by SIGKILL knows what it was.
std::string FreshName(std::string_view preferred) {
  static unsigned counter = unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr));
  const size_t dot = preferred.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? "" : preferred.substr(dot);
  char stem[16];
  std::snprintf(stem, sizeof stem, "~KEZ%04X", (counter += 0x9E37) & 0xFFFF);
  return stem + std::string(extension);
}

// The backup name beside the new file: the new file's name with its last character made
// "1" ("~KEZ~VIE.~_1"), as the viewer has always called it.
std::string BackupNameFor(const std::string& name) {
  std::string backup = name;
  if (!backup.empty()) backup.back() = '1';
  return backup;
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

void CloseHandle(File* f) {
  if (f->handle != dos::kNoHandle) platform::internal::CloseLentHandle(f->handle, f->fd);
  f->handle = dos::kNoHandle;
  CloseFd(&f->fd);
}

void Forget(int* token) {
  platform::ForgetTemporaryFile(*token);
  *token = -1;
}

void CloseAll(File* f) {
  CloseHandle(f);
  Forget(&f->name_token);
  Forget(&f->backup_token);
  CloseFd(&f->directory_fd);
  f->stage = Stage::kNone;
}

bool Injected(platform::FileCall call) { return platform::internal::InjectedFailure(call); }

// Creates the new file in the open directory: the preferred name when it is free, else a
// fresh one. Never through a link, never an existing file. Registered with the cleanup.
Result CreateNamed(std::string_view preferred, File* f) {
  if (Injected(platform::FileCall::kCreate)) return kCannotCreate;
  std::string name(preferred);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = openat(f->directory_fd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      f->fd = fd;
      f->name = name;
      f->name_token = platform::RegisterTemporaryFileAt(f->directory_fd, name);
      f->host_path = f->directory + (f->directory == "/" ? "" : "/") + name;
      if (platform::internal::LendHostFile(fd, dos::Access::kReadWrite, &f->handle) != dos::kOk) {
        unlinkat(f->directory_fd, name.c_str(), 0);
        CloseAll(f);
        return kCannotCreate;
      }
      return kOk;
    }
    if (errno != EEXIST) break;
    name = FreshName(preferred);
  }
  CloseFd(&f->directory_fd);
  return kCannotCreate;
}

Result OpenDirectory(const std::string& host_directory, File* f) {
  f->directory = host_directory;
  f->directory_fd = open(host_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f->directory_fd < 0) return errno == ENAMETOOLONG ? kNoHostPath : kCannotCreate;
  return kOk;
}

bool UserMayWrite(const struct stat& st, const char* host) {
  return (st.st_mode & S_IWUSR) && access(host, W_OK) == 0;
}

// Gives the old file a second name, the backup, and renames the new file over the old name.
// A hard link keeps the old name standing all along; a file system without links gets the
// rename pair, between whose steps the old file stands under the backup name alone.
Result SwapByBackupName(File* f) {
  std::string backup = BackupNameFor(f->name);
  bool linked = false;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) return kCannotSwap;
    if (linkat(f->directory_fd, f->target_name.c_str(), f->directory_fd, backup.c_str(), 0) == 0) {
      linked = true;
      break;
    }
    if (errno == EEXIST) {
      backup = BackupNameFor(FreshName(f->name));
      continue;
    }
    if (errno == ENAMETOOLONG || errno == ENOENT) return kCannotSwap;
    // No links here: the old file is renamed to the backup name (never over a file).
    if (renameat2(f->directory_fd, f->target_name.c_str(), f->directory_fd, backup.c_str(),
                  RENAME_NOREPLACE) == 0)
      break;
    if (errno != EEXIST) return kCannotSwap;
    backup = BackupNameFor(FreshName(f->name));
  }
  f->backup_name = backup;
  f->backup_token = platform::RegisterTemporaryFileAt(f->directory_fd, backup);
  if (renameat(f->directory_fd, f->name.c_str(), f->directory_fd, f->target_name.c_str()) != 0) {
    // A link is just dropped; after the first rename of the pair the old file goes back.
    if (linked) unlinkat(f->directory_fd, backup.c_str(), 0);
    else renameat(f->directory_fd, backup.c_str(), f->directory_fd, f->target_name.c_str());
    Forget(&f->backup_token);
    return kCannotSwap;
  }
  Forget(&f->name_token);
  return kOk;
}

}  // namespace

Result CreateBeside(std::string_view target, std::string_view preferred_name, File* f) {
  Abandon(f);
  std::optional<std::string> host = paths::ToHost(target);
  if (!host) return kNoHostPath;
  // The file itself, behind any links: its directory gets the new file.
  char resolved[PATH_MAX];
  if (!realpath(host->c_str(), resolved)) return errno == ENAMETOOLONG ? kNoHostPath : kNotAFile;
  struct stat st;
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return kNotAFile;
  if (!UserMayWrite(st, resolved)) return kReadOnly;
  const std::string real(resolved);
  const size_t slash = real.rfind('/');
  if (Result r = OpenDirectory(slash == 0 ? "/" : real.substr(0, slash), f)) return r;
  f->target_name = real.substr(slash + 1);
  f->mode = unsigned(st.st_mode & 07777);
  if (Result r = CreateNamed(preferred_name, f)) return r;
  // The group as the old file had it, where the user may give it; the owner is the user.
  [[maybe_unused]] const int group_kept = fchown(f->fd, uid_t(-1), st.st_gid);
  f->stage = Stage::kWriting;
  return kOk;
}

Result CreateIn(std::string_view dos_directory, std::string_view preferred_name,
                std::string_view mode_of, File* f) {
  Abandon(f);
  std::optional<std::string> host = paths::ToHost(dos_directory);
  if (!host) return kCannotCreate;
  std::string directory = *host;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (Result r = OpenDirectory(directory, f)) return r;
  struct stat st;
  std::optional<std::string> model = paths::ToHost(mode_of);
  if (model && stat(model->c_str(), &st) == 0) f->mode = unsigned(st.st_mode & 07777);
  if (Result r = CreateNamed(preferred_name, f)) return r;
  f->stage = Stage::kOwnFile;
  return kOk;
}

Result Complete(File* f) {
  if (f->fd < 0) return kCannotFlush;
  if (fchmod(f->fd, mode_t(f->mode)) != 0) return kCannotFlush;
  if (Injected(platform::FileCall::kCommit)) return kCannotFlush;
  int r;
  do r = fsync(f->fd); while (r != 0 && errno == EINTR);
  return r == 0 ? kOk : kCannotFlush;
}

Result Exchange(File* f) {
  if (f->stage != Stage::kWriting) return kCannotSwap;
  if (Injected(platform::FileCall::kRename)) return kCannotSwap;
  if (platform::internal::Current().machine.exchange_names &&
      renameat2(f->directory_fd, f->name.c_str(), f->directory_fd, f->target_name.c_str(),
                RENAME_EXCHANGE) == 0) {
    // The registration of the new file's name now guards the old file: a signal leaves
    // the new one.
    f->backup_name = f->name;
    std::swap(f->backup_token, f->name_token);
    f->stage = Stage::kSwapped;
    return kOk;
  }
  const bool exchange_refused = errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP;
  if (platform::internal::Current().machine.exchange_names && exchange_refused)
    return kCannotSwap;
  if (Result r = SwapByBackupName(f)) return r;
  f->stage = Stage::kSwapped;
  return kOk;
}

Result ExchangeBack(File* f) {
  if (f->stage != Stage::kSwapped) return kCannotSwap;
  CloseHandle(f);
  Result result = kOk;
  if (Injected(platform::FileCall::kRename)) {
    result = kCannotSwap;
  } else if (f->backup_name == f->name) {
    // The names were exchanged: exchanged again, the new file is under its own name.
    if (renameat2(f->directory_fd, f->name.c_str(), f->directory_fd, f->target_name.c_str(),
                  RENAME_EXCHANGE) == 0) {
      unlinkat(f->directory_fd, f->name.c_str(), 0);
    } else {
      result = kCannotSwap;
    }
  } else if (renameat(f->directory_fd, f->backup_name.c_str(), f->directory_fd,
                      f->target_name.c_str()) != 0) {
    result = kCannotSwap;
  }
  if (result != kOk) {
    // The new file stays under the old name, complete, and the old one under the backup
    // name: neither is removed, not even by a signal.
    Forget(&f->backup_token);
  }
  CloseAll(f);
  return result;
}

void DropBackup(File* f) {
  if (f->stage == Stage::kSwapped) unlinkat(f->directory_fd, f->backup_name.c_str(), 0);
  CloseAll(f);
}

void Abandon(File* f) {
  switch (f->stage) {
    case Stage::kSwapped:
      ExchangeBack(f);
      return;
    case Stage::kWriting:
    case Stage::kOwnFile:
      CloseHandle(f);
      unlinkat(f->directory_fd, f->name.c_str(), 0);
      break;
    case Stage::kNone:
      break;
  }
  CloseAll(f);
}

void Unguard(File* f) { Forget(&f->name_token); }

void Keep(File* f) {
  CloseHandle(f);
  Forget(&f->name_token);
  CloseAll(f);
}

Result PutInPlace(File* f, std::string_view host_name) {
  if (f->stage != Stage::kOwnFile || host_name.empty()) return kCannotSwap;
  if (Injected(platform::FileCall::kRename)) return kCannotSwap;
  const std::string name(host_name);
  if (renameat(f->directory_fd, f->name.c_str(), f->directory_fd, name.c_str()) != 0)
    return kCannotSwap;
  f->name = name;
  Keep(f);
  return kOk;
}

}  // namespace replacement
