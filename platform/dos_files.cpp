#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/directory_listing.h"
#include "platform/ems.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/test_files.h"

namespace dos {
namespace {

// As many handles as a DOS process has by default (FILES=20); 0 to 4 are the standard ones.
constexpr int kHandleCount = 20;
constexpr int kFirstFileHandle = 5;

enum class Kind : uint8_t { kClosed, kConsole, kNul, kEmsDevice, kFile };

// DOS kept disk buffers under every program; here each open file has a read-ahead block of
// its own, so that many small reads at nearby places cost one host read. Reads and writes go
// to the handle's own file pointer (pread/pwrite), so a read served from the block needs no
// host call at all. The block reads 64 KB ahead while most of what it reads is used, and
// less (down to 4 KB) while the file is read in places far apart, as when an archive's
// headers are read past large members.
constexpr size_t kReadAheadMax = 65536;
constexpr size_t kReadAheadMin = 4096;

struct OpenHandle {
  Kind kind = Kind::kClosed;
  int fd = -1;
  Access access = Access::kRead;
  bool date_set = false;  // a date set through 57h is put back on the file when it closes
  bool borrowed = false;  // the descriptor belongs to the layer's caller: close leaves it open
  bool raw = false;       // a console handle that writes bytes as they are (no code page)
  uint32_t date_time = 0;
  // Which host file this is, so that a write through any handle reaches every block that
  // holds a copy of what it changes.
  dev_t device = 0;
  ino_t inode = 0;
  off_t position = 0;  // the file pointer (42h)
  // The read-ahead block: bytes [block_start, block_start + block_fill) of the file, of
  // which block_used were handed out; the next block reads `ahead` bytes.
  std::vector<uint8_t> block;
  off_t block_start = 0;
  size_t block_fill = 0;
  size_t block_used = 0;
  size_t ahead = kReadAheadMax;
};

// The handle table and what is left of the injected byte budgets (-1: no limit).
struct FileState {
  std::array<OpenHandle, kHandleCount> handles;
  int64_t write_budget = -1;
  int64_t read_budget = -1;
  // Calls still to go, per kind, until the injected fault (0: none pending).
  std::array<int, size_t(platform::FileCall::kCount)> fail_in{};
};

FileState g_files;

// The state of the machine that runs now, which the layer starts first if none does.
FileState& CurrentFiles() {
  platform::internal::Current();
  return g_files;
}

// ---- Packed DOS date and time, local time ----

constexpr uint32_t kEarliestDate = uint32_t((1 << 5) | 1) << 16;  // 1980-01-01 00:00:00
constexpr uint32_t kLatestDate = uint32_t((127 << 9) | (12 << 5) | 31) << 16 |
                                 (23 << 11) | (59 << 5) | 29;      // 2107-12-31 23:59:58

uint32_t PackLocal(time_t t) {
  struct tm lt;
  if (!localtime_r(&t, &lt)) return kEarliestDate;
  int year = lt.tm_year + 1900;
  if (year < 1980) return kEarliestDate;
  if (year > 2107) return kLatestDate;
  uint32_t date = uint32_t((year - 1980) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
  uint32_t time = uint32_t(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
  return date << 16 | time;
}

// The host's local time conversion looks at the time zone file on every call; members of
// one archive mostly share a few dates, so the last conversion is kept.
time_t UnpackLocal(uint32_t date_time) {
  static uint32_t last_packed = 0;
  static time_t last_time = 0;
  if (date_time != 0 && date_time == last_packed) return last_time;
  struct tm lt = {};
  uint32_t date = date_time >> 16;
  uint32_t time = date_time & 0xFFFF;
  lt.tm_year = int((date >> 9) & 0x7F) + 80;
  lt.tm_mon = int((date >> 5) & 0x0F) - 1;
  lt.tm_mday = int(date & 0x1F);
  lt.tm_hour = int(time >> 11);
  lt.tm_min = int((time >> 5) & 0x3F);
  lt.tm_sec = int(time & 0x1F) * 2;
  lt.tm_isdst = -1;
  last_packed = date_time;
  last_time = mktime(&lt);
  return last_time;
}

bool SetModified(int fd, uint32_t date_time) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = UnpackLocal(date_time);
  times[1].tv_nsec = 0;
  return futimens(fd, times) == 0;
}

// ---- Paths and host errors ----

std::string ParentOf(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing name is "file not found" when its directory exists, else "path not found".
Error Missing(const std::string& host) {
  return IsDirectory(ParentOf(host)) ? kFileNotFound : kPathNotFound;
}

Error FromErrno(int error, const std::string& host) {
  switch (error) {
    case ENOENT: return Missing(host);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EXDEV: return kNotSameDevice;
    default: return kAccessDenied;
  }
}

Error Locate(std::string_view path, std::string* host) {
  std::optional<std::string> mapped = paths::ToHost(path);
  if (mapped) {
    *host = *mapped;
    return kOk;
  }
  bool unmapped_drive = path.size() >= 2 && path[1] == ':' && paths::DriveRoot(path[0]).empty();
  return unmapped_drive ? kPathNotFound : kFileNotFound;
}

// DOS has no place for write permission per user: a file is read-only when we cannot write
// it, or when nobody may (the owner bit is clear, which also holds for root).
bool IsReadOnly(const struct stat& st, const std::string& host) {
  return !(st.st_mode & S_IWUSR) || access(host.c_str(), W_OK) != 0;
}

uint16_t AttributesOf(const struct stat& st, const std::string& host) {
  uint16_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kDirectory;
  if (IsReadOnly(st, host)) attributes |= kReadOnly;
  return attributes;
}

// A name made on the host never holds a control character (00h-1Fh, 7Fh): listed in a
// terminal it would drive it. Only the last component is made; the others exist already.
bool HostableLeaf(std::string_view path) {
  size_t start = path.find_last_of("\\/:");
  std::string_view name = path.substr(start == std::string_view::npos ? 0 : start + 1);
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
}

// Character devices are found by their name in any directory and with any extension.
bool IsDevice(std::string_view path, std::string_view device) {
  size_t start = path.find_last_of("\\/:");
  std::string_view name = path.substr(start == std::string_view::npos ? 0 : start + 1);
  name = name.substr(0, name.find('.'));
  if (name.size() != device.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(uint8_t(name[i])) != device[i]) return false;
  }
  return true;
}

// ---- Handles ----

OpenHandle Opened(Kind kind, int fd, Access access) {
  OpenHandle h;
  h.kind = kind;
  h.fd = fd;
  h.access = access;
  return h;
}

OpenHandle* Get(Handle handle) {
  FileState& s = CurrentFiles();
  if (handle < 0 || handle >= kHandleCount) return nullptr;
  OpenHandle& h = s.handles[size_t(handle)];
  return h.kind == Kind::kClosed ? nullptr : &h;
}

int FreeSlot() {
  FileState& s = CurrentFiles();
  for (int i = kFirstFileHandle; i < kHandleCount; ++i) {
    if (s.handles[size_t(i)].kind == Kind::kClosed) return i;
  }
  return -1;
}

Error Install(OpenHandle entry, Handle* handle) {
  int slot = FreeSlot();
  if (slot < 0) {
    if (entry.fd >= 0 && !entry.borrowed) close(entry.fd);
    return kTooManyOpenFiles;
  }
  struct stat st;
  if (entry.kind == Kind::kFile && !entry.borrowed && fstat(entry.fd, &st) == 0) {
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
  }
  CurrentFiles().handles[size_t(slot)] = std::move(entry);
  *handle = slot;
  return kOk;
}

// ---- Read-ahead blocks ----

void DropBlock(OpenHandle* h) { h->block_fill = 0; }

// Bytes [from, to) of the file behind h changed (to = -1: everything from `from` on, as
// when the file is cut there): every block holding any of them, through whatever handle,
// is dropped.
void FileChanged(const OpenHandle& changed, off_t from, off_t to) {
  for (OpenHandle& other : CurrentFiles().handles) {
    if (other.kind != Kind::kFile || other.block_fill == 0) continue;
    if (other.device != changed.device || other.inode != changed.inode) continue;
    const off_t end = other.block_start + off_t(other.block_fill);
    if (end > from && (to < 0 || other.block_start < to)) DropBlock(&other);
  }
}

// Reads from the host at an explicit position, retrying when a signal interrupts.
ssize_t ReadAt(int fd, uint8_t* out, size_t n, off_t at) {
  ssize_t r;
  do r = pread(fd, out, n, at); while (r < 0 && errno == EINTR);
  return r;
}

// A block of which less than a quarter was used says the file is read in places far apart:
// the next block reads less ahead. A block used for the most part and read on right where
// it ends says the file is read in sequence: more.
void AdaptReadAhead(OpenHandle* h, off_t at) {
  if (h->block_fill == 0) return;
  if (h->block_used * 4 < h->block_fill) {
    h->ahead = std::max(h->ahead / 2, kReadAheadMin);
  } else if (at == h->block_start + off_t(h->block_fill)) {
    h->ahead = std::min(h->ahead * 2, kReadAheadMax);
  }
}

// Serves up to n bytes at the handle's file pointer: from the block where it holds them,
// else a large request straight from the host and a small one through a new block.
// Returns what arrived, or -1 when the host read failed at once.
ssize_t ReadThroughBlock(OpenHandle* h, uint8_t* out, size_t n) {
  const off_t at = h->position;
  if (h->block_fill != 0 && at >= h->block_start &&
      at < h->block_start + off_t(h->block_fill)) {
    const size_t offset = size_t(at - h->block_start);
    const size_t take = std::min(n, h->block_fill - offset);
    std::copy_n(h->block.data() + offset, take, out);
    h->block_used += take;
    return ssize_t(take);
  }
  if (n >= kReadAheadMax) return ReadAt(h->fd, out, n, at);
  if (h->block.empty()) h->block.resize(kReadAheadMax);
  AdaptReadAhead(h, at);
  DropBlock(h);
  const ssize_t r = ReadAt(h->fd, h->block.data(), std::max(h->ahead, n), at);
  if (r <= 0) return r;
  h->block_start = at;
  h->block_fill = size_t(r);
  const size_t take = std::min(n, size_t(r));
  std::copy_n(h->block.data(), take, out);
  h->block_used = take;
  return ssize_t(take);
}

Error OpenDevice(std::string_view path, Handle* handle, bool* is_device) {
  *is_device = true;
  if (IsDevice(path, "NUL")) return Install(Opened(Kind::kNul, -1, Access::kReadWrite), handle);
  if (IsDevice(path, "EMMXXXX0") && ems::DriverPresent()) {
    return Install(Opened(Kind::kEmsDevice, -1, Access::kReadWrite), handle);
  }
  *is_device = false;
  return kOk;
}

// Begins an open or a create: a device is opened at once (*done), a file gets its host
// path once a handle is known to be free.
Error BeginOpen(std::string_view path, Handle* handle, std::string* host, bool* done) {
  *handle = kNoHandle;
  Error device = OpenDevice(path, handle, done);
  if (*done) return device;
  if (Error e = Locate(path, host)) return e;
  return FreeSlot() < 0 ? kTooManyOpenFiles : kOk;
}

Error Create(std::string_view path, uint16_t attributes, bool exclusive, Handle* handle) {
  std::string host;
  bool done = false;
  Error begun = BeginOpen(path, handle, &host, &done);
  if (done || begun != kOk) return begun;
  if (platform::internal::InjectedFailure(platform::FileCall::kCreate)) return kAccessDenied;
  if (!HostableLeaf(path)) return kAccessDenied;
  struct stat st;
  if (!exclusive && stat(host.c_str(), &st) == 0 &&
      (S_ISDIR(st.st_mode) || IsReadOnly(st, host))) {
    return kAccessDenied;
  }
  // A new name is never made through a link someone left there, and never opens a file
  // that already exists.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
  flags |= exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC;
  int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) return exclusive && errno == EEXIST ? kFileExists : FromErrno(errno, host);
  platform::listing::ChangedEntry(host, false);
  if (attributes & kReadOnly && fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~mode_t(0222));
  if (Error e = Install(Opened(Kind::kFile, fd, Access::kReadWrite), handle)) return e;
  // Made empty: a handle that had the file open before holds nothing of it any more.
  FileChanged(*Get(*handle), 0, -1);
  return kOk;
}

Error WriteConsole(int fd, const void* buffer, size_t n, size_t* written, bool raw) {
  std::string text =
      raw ? std::string(static_cast<const char*>(buffer), n)
          : *paths::CodePageToUtf8(std::string_view(static_cast<const char*>(buffer), n));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  *written = done == text.size() ? n : 0;
  return kOk;
}

// ---- Directory search ----

// "*" matches the rest of the part; "?" one character or the end of the part.
bool PartMatches(std::string_view pattern, std::string_view text) {
  size_t i = 0;
  for (; i < pattern.size() && i < text.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;
    if (paths::UpperCase(pattern[i]) != paths::UpperCase(text[i])) return false;
  }
  if (i == text.size()) {
    for (; i < pattern.size(); ++i) {
      if (pattern[i] == '*') return true;
      if (pattern[i] != '?') return false;
    }
    return true;
  }
  return false;
}

std::pair<std::string_view, std::string_view> SplitName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name == "." || name == "..") return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool NameMatches(std::string_view pattern, std::string_view name) {
  auto [pattern_name, pattern_extension] = SplitName(pattern);
  auto [name_part, extension] = SplitName(name);
  return PartMatches(pattern_name, name_part) && PartMatches(pattern_extension, extension);
}

namespace {

Error NextMatch(FindData* data) {
  while (data->next_index < data->entries.size()) {
    const std::string& entry = data->entries[data->next_index++];
    if (data->at_drive_root && (entry == "." || entry == "..")) continue;
    std::optional<std::string> name = paths::Utf8InCodePageAlone(entry);
    const bool has_name = name.has_value();
    if (!NameMatches(data->pattern, has_name ? *name : paths::Utf8ToCodePageLossy(entry))) {
      continue;
    }
    std::string host = data->host_directory + (data->host_directory == "/" ? "" : "/") + entry;
    struct stat st;
    if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) continue;
    uint16_t attributes = AttributesOf(st, host);
    if (attributes & (kHidden | kSystem | kDirectory) & ~data->search_attributes) continue;
    if (!has_name) {
      data->passed_over.push_back(entry);
      continue;
    }
    data->attributes = uint8_t(attributes);
    data->date_time = PackLocal(st.st_mtime);
    data->full_size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    data->size = uint32_t(std::min<uint64_t>(data->full_size, 0xFFFFFFFF));
    data->name = *name;
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace

Error OpenFile(std::string_view path, Access access, Handle* handle) {
  std::string host;
  bool done = false;
  Error begun = BeginOpen(path, handle, &host, &done);
  if (done || begun != kOk) return begun;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return FromErrno(errno, host);
  // A named pipe or a socket cannot be read at a position, and opening a pipe would wait
  // until someone writes to it.
  if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return kAccessDenied;
  if (access != Access::kRead && IsReadOnly(st, host)) return kAccessDenied;
  if (platform::internal::InjectedFailure(platform::FileCall::kOpen)) return kAccessDenied;
  int flags = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FromErrno(errno, host);
  return Install(Opened(Kind::kFile, fd, access), handle);
}

Error CreateFile(std::string_view path, uint16_t attributes, Handle* handle) {
  return Create(path, attributes, false, handle);
}

Error CreateNewFile(std::string_view path, uint16_t attributes, Handle* handle) {
  return Create(path, attributes, true, handle);
}

Error OpenRawStandardOutput(Handle* handle) {
  OpenHandle entry = Opened(Kind::kConsole, 1, Access::kWrite);
  entry.raw = true;
  return Install(std::move(entry), handle);
}

Error CloseFile(Handle handle) {
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind == Kind::kFile) {
    if (h->date_set) SetModified(h->fd, h->date_time);
    if (!h->borrowed) close(h->fd);
  }
  *h = OpenHandle();
  return kOk;
}

Error ReadFile(Handle handle, void* buffer, size_t n, size_t* got) {
  *got = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->access == Access::kWrite) return kAccessDenied;
  if (h->kind == Kind::kConsole) {
    ssize_t r;
    do r = read(h->fd, buffer, n); while (r < 0 && errno == EINTR);
    if (r < 0) return kReadFault;
    *got = size_t(r);
    return kOk;
  }
  if (h->kind != Kind::kFile) return kOk;
  FileState& s = CurrentFiles();
  // The injected budget counts what the program receives, not what the block reads ahead.
  if (s.read_budget >= 0) n = size_t(std::min<int64_t>(int64_t(n), s.read_budget));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (*got < n) {
    ssize_t r = ReadThroughBlock(h, out + *got, n - *got);
    if (r < 0 && *got == 0) return kReadFault;
    if (r <= 0) break;
    *got += size_t(r);
    h->position += r;
  }
  if (s.read_budget >= 0) s.read_budget -= int64_t(*got);
  return kOk;
}

Error WriteFile(Handle handle, const void* buffer, size_t n, size_t* written) {
  *written = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->access == Access::kRead) return kAccessDenied;
  if (h->kind == Kind::kConsole) return WriteConsole(h->fd, buffer, n, written, h->raw);
  if (h->kind != Kind::kFile) {
    *written = n;
    return kOk;
  }
  if (n == 0) {
    if (ftruncate(h->fd, h->position) != 0) return kAccessDenied;
    FileChanged(*h, h->position, -1);
    return kOk;
  }
  FileState& s = CurrentFiles();
  if (s.write_budget >= 0) n = size_t(std::min<int64_t>(int64_t(n), s.write_budget));
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  const off_t start = h->position;
  Error result = kOk;
  while (*written < n) {
    ssize_t w = pwrite(h->fd, in + *written, n - *written, h->position);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && *written == 0 && errno != ENOSPC && errno != EDQUOT) {
      result = kWriteFault;
      break;
    }
    if (w <= 0) break;  // a full disk: the short count tells the caller
    *written += size_t(w);
    h->position += w;
  }
  // Even a failed write may have changed some bytes; no block keeps the old ones.
  FileChanged(*h, start, start + off_t(n));
  if (s.write_budget >= 0) s.write_budget -= int64_t(*written);
  return result;
}

Error SeekFile(Handle handle, int64_t offset, SeekFrom from, uint32_t* position) {
  *position = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kOk;
  off_t base = 0;
  if (from == SeekFrom::kCurrent) {
    base = h->position;
  } else if (from == SeekFrom::kEnd) {
    struct stat st;
    if (fstat(h->fd, &st) != 0) return kInvalidFunction;
    base = st.st_size;
  }
  const off_t result = base + off_t(offset);
  if (result < 0) return kInvalidFunction;
  h->position = result;
  *position = uint32_t(result);
  return kOk;
}

Error IoctlOutputStatus(Handle handle, uint8_t* status) {
  *status = 0;
  if (!Get(handle)) return kInvalidHandle;
  *status = 0xFF;
  return kOk;
}

Error GetFileDateTime(Handle handle, uint32_t* date_time) {
  *date_time = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kInvalidFunction;
  if (h->date_set) {
    *date_time = h->date_time;
    return kOk;
  }
  struct stat st;
  if (fstat(h->fd, &st) != 0) return kAccessDenied;
  *date_time = PackLocal(st.st_mtime);
  return kOk;
}

Error CommitFile(Handle handle) {
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kOk;
  if (platform::internal::InjectedFailure(platform::FileCall::kCommit)) return kWriteFault;
  int r;
  do r = fsync(h->fd); while (r != 0 && errno == EINTR);
  return r == 0 ? kOk : kWriteFault;
}

Error SetFileDateTime(Handle handle, uint32_t date_time) {
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kInvalidFunction;
  if (!SetModified(h->fd, date_time)) return kAccessDenied;
  h->date_set = true;
  h->date_time = date_time;
  return kOk;
}

Error DeleteFile(std::string_view path) {
  std::string host;
  if (Error e = Locate(path, &host)) return e;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return FromErrno(errno, host);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (!S_ISLNK(st.st_mode) && IsReadOnly(st, host)) return kAccessDenied;
  if (unlink(host.c_str()) != 0) return FromErrno(errno, host);
  platform::listing::ChangedEntry(host, true);
  return kOk;
}

Error RenameFile(std::string_view from, std::string_view to) {
  if (!HostableLeaf(to)) return kAccessDenied;
  std::string host_from, host_to;
  if (Error e = Locate(from, &host_from)) return e;
  if (Error e = Locate(to, &host_to)) return e;
  struct stat st;
  if (lstat(host_from.c_str(), &st) != 0) return FromErrno(errno, host_from);
  if (platform::internal::InjectedFailure(platform::FileCall::kRename)) return kAccessDenied;
  if (host_from == host_to) {
    // The new name differs from the old one in case only: it is made as written.
    size_t start = to.find_last_of("\\/:");
    std::string_view name = to.substr(start == std::string_view::npos ? 0 : start + 1);
    host_to = ParentOf(host_from) + (ParentOf(host_from) == "/" ? "" : "/") +
              *paths::CodePageToUtf8(name);
    if (host_to == host_from) return kOk;
  }
  // DOS never replaces an existing file by renaming onto it.
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return kAccessDenied;
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno, host_to);
    if (lstat(host_to.c_str(), &st) == 0) return kAccessDenied;
    if (rename(host_from.c_str(), host_to.c_str()) != 0) return FromErrno(errno, host_to);
  }
  platform::listing::ChangedEntry(host_from, true);
  platform::listing::ChangedEntry(host_to, false);
  return kOk;
}

Error GetFileAttributes(std::string_view path, uint16_t* attributes) {
  *attributes = 0;
  std::string host;
  if (Error e = Locate(path, &host)) return e;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return FromErrno(errno, host);
  *attributes = AttributesOf(st, host);
  return kOk;
}

Error SetFileAttributes(std::string_view path, uint16_t attributes) {
  std::string host;
  if (Error e = Locate(path, &host)) return e;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return FromErrno(errno, host);
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kReadOnly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
  if (mode == (st.st_mode & 07777)) return kOk;
  return chmod(host.c_str(), mode) == 0 ? kOk : kAccessDenied;
}

Error MakeDirectory(std::string_view path) {
  if (!HostableLeaf(path)) return kAccessDenied;
  std::string host;
  if (Error e = Locate(path, &host)) return e == kFileNotFound ? kPathNotFound : e;
  if (mkdir(host.c_str(), 0777) == 0) {
    platform::listing::ChangedEntry(host, false);
    return kOk;
  }
  return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
}

Error RemoveDirectory(std::string_view path) {
  std::string host;
  if (Error e = Locate(path, &host)) return e == kFileNotFound ? kPathNotFound : e;
  for (const std::string& current : platform::internal::CurrentHostDirectories()) {
    if (current == host) return kCurrentDirectory;
  }
  if (rmdir(host.c_str()) == 0) {
    platform::listing::ChangedEntry(host, true);
    return kOk;
  }
  return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
}

Error ChangeDirectory(std::string_view path) {
  return paths::ChangeCurrentDirectory(path) ? kOk : kPathNotFound;
}

Error GetCurrentDirectory(uint8_t drive, std::string* directory) {
  directory->clear();
  char letter = drive == 0 ? paths::CurrentDrive() : char('A' + drive - 1);
  if (drive > 26) return kInvalidDrive;
  std::optional<std::string> current = paths::CurrentDirectory(letter);
  if (!current) return kInvalidDrive;
  *directory = current->substr(1);
  return kOk;
}

uint8_t GetCurrentDrive() {
  char letter = paths::CurrentDrive();
  return letter ? uint8_t(letter - 'A') : 0;
}

uint8_t SelectDrive(uint8_t drive) {
  if (drive < 26) paths::SelectCurrentDrive(char('A' + drive));
  char last = paths::LastDrive();
  return last ? uint8_t(last - 'A' + 1) : 0;
}

Error FindFirst(std::string_view pattern, uint16_t attributes, FindData* data) {
  *data = FindData();
  size_t split = pattern.find_last_of("\\/:");
  std::string_view directory = split == std::string_view::npos ? "" : pattern.substr(0, split + 1);
  data->pattern = std::string(pattern.substr(directory.size()));
  data->search_attributes = attributes;
  // A search for the volume label alone: the host has none.
  if (attributes == kVolumeLabel) return kNoMoreFiles;
  std::string host;
  if (Locate(directory.empty() ? std::string_view(".") : directory, &host) != kOk ||
      !IsDirectory(host)) {
    return kPathNotFound;
  }
  data->host_directory = host;
  std::string_view drive =
      directory.size() >= 2 && directory[1] == ':' ? directory.substr(0, 1) : "";
  data->at_drive_root = host == paths::DriveRoot(drive.empty() ? paths::CurrentDrive() : drive[0]);
  DIR* dir = opendir(host.c_str());
  if (!dir) return kPathNotFound;
  while (dirent* entry = readdir(dir)) data->entries.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(data->entries.begin(), data->entries.end());
  return NextMatch(data);
}

Error FindNext(FindData* data) { return NextMatch(data); }

Error GetFileLength64(Handle handle, uint64_t* length) {
  *length = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kOk;
  struct stat st;
  if (fstat(h->fd, &st) != 0) return kAccessDenied;
  *length = uint64_t(st.st_size);
  return kOk;
}

Error GetFileLength(Handle handle, uint32_t* length) {
  uint64_t full = 0;
  Error e = GetFileLength64(handle, &full);
  *length = uint32_t(std::min<uint64_t>(full, 0xFFFFFFFF));
  return e;
}

namespace {

// The part of CopyFileBytes that goes through memory, for file systems that cannot copy
// between the two files themselves. Returns kReadFault or kWriteFault as the side that
// failed, kOk when all n bytes were copied.
Error CopyThroughMemory(int from, off_t* in, int to, off_t* out, uint64_t n, uint64_t* done) {
  constexpr size_t kPiece = 1 << 20;
  std::vector<uint8_t> piece(size_t(std::min<uint64_t>(n, kPiece)));
  while (*done < n) {
    const ssize_t r =
        ReadAt(from, piece.data(), size_t(std::min<uint64_t>(n - *done, kPiece)), *in);
    if (r <= 0) return kReadFault;
    for (ssize_t put = 0; put < r;) {
      const ssize_t w = pwrite(to, piece.data() + put, size_t(r - put), *out);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return kWriteFault;
      put += w;
      *out += w;
      *done += uint64_t(w);
    }
    *in += r;
  }
  return kOk;
}

}  // namespace

Error CopyFileBytes(Handle from, Handle to, uint32_t n, uint32_t* copied) {
  *copied = 0;
  OpenHandle* src = Get(from);
  OpenHandle* dst = Get(to);
  if (!src || !dst) return kInvalidHandle;
  if (src->kind != Kind::kFile || dst->kind != Kind::kFile) return kInvalidFunction;
  if (src->access == Access::kWrite || dst->access == Access::kRead) return kAccessDenied;
  FileState& s = CurrentFiles();
  // The injected budgets cut the copy short where a plain read or write would have been.
  uint64_t want = n;
  Error short_by_budget = kOk;
  if (s.read_budget >= 0 && uint64_t(s.read_budget) < want) {
    want = uint64_t(s.read_budget);
    short_by_budget = kReadFault;
  }
  if (s.write_budget >= 0 && uint64_t(s.write_budget) < want) {
    want = uint64_t(s.write_budget);
    short_by_budget = kWriteFault;
  }
  off_t in = src->position;
  off_t out = dst->position;
  const off_t out_start = out;
  uint64_t done = 0;
  Error result = kOk;
  while (done < want) {
    const ssize_t r = copy_file_range(src->fd, &in, dst->fd, &out, size_t(want - done), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      result = kReadFault;  // the source ended
      break;
    }
    if (r < 0) {
      // No copy between these files here (another file system, an old kernel), or a
      // failure whose side the host does not tell: memory copies the rest and knows it.
      result = CopyThroughMemory(src->fd, &in, dst->fd, &out, want - done, &done);
      break;
    }
    done += uint64_t(r);
  }
  src->position = in;
  dst->position = out;
  if (out > out_start) FileChanged(*dst, out_start, out);
  // The disk starts writing a large copy now, while the next piece is copied: a rewritten
  // archive is flushed before it goes in, and that flush then finds little left to do
  // (1 GiB in pieces of 8 MB: 0.65-0.83 s instead of 0.79-0.92 s, copy and flush). Small
  // copies are left to the flush: starting each on its own costs more than it saves
  // (renaming 65,535 members of 200 bytes took 0.85 s instead of 0.24 s).
  constexpr off_t kWriteBackFrom = 1 << 20;
  if (out - out_start >= kWriteBackFrom)
    sync_file_range(dst->fd, out_start, out - out_start, SYNC_FILE_RANGE_WRITE);
  if (s.read_budget >= 0) s.read_budget -= int64_t(done);
  if (s.write_budget >= 0) s.write_budget -= int64_t(done);
  *copied = uint32_t(done);
  if (result == kOk && done < n) result = short_by_budget;
  return result;
}

Error RenameReplacing(std::string_view from, std::string_view to) {
  if (!HostableLeaf(to)) return kAccessDenied;
  std::string host_from, host_to;
  if (Error e = Locate(from, &host_from)) return e;
  if (Error e = Locate(to, &host_to)) return e;
  struct stat st;
  if (lstat(host_to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  if (platform::internal::InjectedFailure(platform::FileCall::kRename)) return kAccessDenied;
  if (rename(host_from.c_str(), host_to.c_str()) != 0) return FromErrno(errno, host_to);
  platform::listing::ChangedEntry(host_from, true);
  platform::listing::ChangedEntry(host_to, false);
  return kOk;
}

}  // namespace dos

namespace platform::internal {

dos::Error LendHostFile(int fd, dos::Access access, dos::Handle* handle) {
  *handle = dos::kNoHandle;
  dos::OpenHandle entry = dos::Opened(dos::Kind::kFile, fd, access);
  // A file made just now for one output: no other handle holds a block of it, so it needs
  // no identity for FileChanged (0, 0 only ever drops blocks needlessly, never keeps one).
  entry.borrowed = true;
  return dos::Install(std::move(entry), handle);
}

void CloseLentHandle(dos::Handle handle, int fd) {
  dos::OpenHandle* h = dos::Get(handle);
  if (h && h->kind == dos::Kind::kFile && h->borrowed && h->fd == fd) dos::CloseFile(handle);
}

time_t UnpackDosDateTime(uint32_t date_time) { return dos::UnpackLocal(date_time); }

bool InjectedFailure(platform::FileCall call) {
  int& left = dos::g_files.fail_in[size_t(call)];
  if (left <= 0) return false;
  return --left == 0;
}

void DropReadAheadBlocks() {
  for (dos::OpenHandle& h : dos::g_files.handles) dos::DropBlock(&h);
}

void StartFiles(const Settings& settings) {
  dos::FileState& s = dos::g_files;
  for (dos::OpenHandle& h : s.handles) {
    if (h.kind == dos::Kind::kFile) close(h.fd);
  }
  s = dos::FileState();
  for (int i = 0; i < 3; ++i) {
    s.handles[size_t(i)] = dos::Opened(dos::Kind::kConsole, i, dos::Access::kReadWrite);
  }
  s.handles[3] = dos::Opened(dos::Kind::kNul, -1, dos::Access::kReadWrite);  // AUX
  s.handles[4] = dos::Opened(dos::Kind::kNul, -1, dos::Access::kReadWrite);  // PRN
  if (settings.test) {
    s.write_budget = settings.machine.write_fault_after;
    s.read_budget = settings.machine.read_fault_after;
  }
}

}  // namespace platform::internal

namespace platform::test {

void FailFileCall(FileCall call, int nth) { dos::g_files.fail_in[size_t(call)] = nth; }
void LimitFileReads(int64_t bytes) { dos::g_files.read_budget = bytes; }
void LimitFileWrites(int64_t bytes) { dos::g_files.write_budget = bytes; }

}  // namespace platform::test
