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

#include "platform/ems.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"

namespace dos {
namespace {

// As many handles as a DOS process has by default (FILES=20); 0 to 4 are the standard ones.
constexpr int kHandleCount = 20;
constexpr int kFirstFileHandle = 5;

enum class Kind : uint8_t { kClosed, kConsole, kNul, kEmsDevice, kFile };

struct OpenHandle {
  Kind kind = Kind::kClosed;
  int fd = -1;
  Access access = Access::kRead;
  bool date_set = false;  // a date set through 57h is put back on the file when it closes
  uint32_t date_time = 0;
};

// The handle table and what is left of the injected byte budgets (-1: no limit).
struct FileState {
  std::array<OpenHandle, kHandleCount> handles;
  int64_t write_budget = -1;
  int64_t read_budget = -1;
};

FileState g_files;

FileState& S() {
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

time_t UnpackLocal(uint32_t date_time) {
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
  return mktime(&lt);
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

OpenHandle* Get(Handle handle) {
  FileState& s = S();
  if (handle < 0 || handle >= kHandleCount) return nullptr;
  OpenHandle& h = s.handles[size_t(handle)];
  return h.kind == Kind::kClosed ? nullptr : &h;
}

int FreeSlot() {
  FileState& s = S();
  for (int i = kFirstFileHandle; i < kHandleCount; ++i) {
    if (s.handles[size_t(i)].kind == Kind::kClosed) return i;
  }
  return -1;
}

Error Install(OpenHandle entry, Handle* handle) {
  int slot = FreeSlot();
  if (slot < 0) {
    if (entry.fd >= 0) close(entry.fd);
    return kTooManyOpenFiles;
  }
  S().handles[size_t(slot)] = entry;
  *handle = slot;
  return kOk;
}

Error OpenDevice(std::string_view path, Handle* handle, bool* is_device) {
  *is_device = true;
  if (IsDevice(path, "NUL")) return Install(OpenHandle{Kind::kNul, -1, Access::kReadWrite}, handle);
  if (IsDevice(path, "EMMXXXX0") && ems::DriverPresent()) {
    return Install(OpenHandle{Kind::kEmsDevice, -1, Access::kReadWrite}, handle);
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
  if (attributes & kReadOnly && fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~mode_t(0222));
  return Install(OpenHandle{Kind::kFile, fd, Access::kReadWrite}, handle);
}

Error WriteConsole(int fd, const void* buffer, size_t n, size_t* written) {
  std::string text = *paths::CodePageToUtf8(std::string_view(static_cast<const char*>(buffer), n));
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

bool NameMatches(std::string_view pattern, std::string_view name) {
  auto [pattern_name, pattern_extension] = SplitName(pattern);
  auto [name_part, extension] = SplitName(name);
  return PartMatches(pattern_name, name_part) && PartMatches(pattern_extension, extension);
}

Error NextMatch(FindData* data) {
  while (data->next_index < data->entries.size()) {
    const std::string& entry = data->entries[data->next_index++];
    if (data->at_drive_root && (entry == "." || entry == "..")) continue;
    std::optional<std::string> name = paths::Utf8ToCodePage(entry);
    if (!name || !NameMatches(data->pattern, *name)) continue;
    std::string host = data->host_directory + (data->host_directory == "/" ? "" : "/") + entry;
    struct stat st;
    if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) continue;
    uint16_t attributes = AttributesOf(st, host);
    if (attributes & (kHidden | kSystem | kDirectory) & ~data->search_attributes) continue;
    data->attributes = uint8_t(attributes);
    data->date_time = PackLocal(st.st_mtime);
    data->size = S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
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
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (access != Access::kRead && IsReadOnly(st, host)) return kAccessDenied;
  int flags = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FromErrno(errno, host);
  return Install(OpenHandle{Kind::kFile, fd, access}, handle);
}

Error CreateFile(std::string_view path, uint16_t attributes, Handle* handle) {
  return Create(path, attributes, false, handle);
}

Error CreateNewFile(std::string_view path, uint16_t attributes, Handle* handle) {
  return Create(path, attributes, true, handle);
}

Error CloseFile(Handle handle) {
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind == Kind::kFile) {
    if (h->date_set) SetModified(h->fd, h->date_time);
    close(h->fd);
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
  FileState& s = S();
  if (s.read_budget >= 0) n = size_t(std::min<int64_t>(int64_t(n), s.read_budget));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (*got < n) {
    ssize_t r = read(h->fd, out + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && *got == 0) return kReadFault;
    if (r <= 0) break;
    *got += size_t(r);
  }
  if (s.read_budget >= 0) s.read_budget -= int64_t(*got);
  return kOk;
}

Error WriteFile(Handle handle, const void* buffer, size_t n, size_t* written) {
  *written = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->access == Access::kRead) return kAccessDenied;
  if (h->kind == Kind::kConsole) return WriteConsole(h->fd, buffer, n, written);
  if (h->kind != Kind::kFile) {
    *written = n;
    return kOk;
  }
  if (n == 0) {
    off_t here = lseek(h->fd, 0, SEEK_CUR);
    return here >= 0 && ftruncate(h->fd, here) == 0 ? kOk : kAccessDenied;
  }
  FileState& s = S();
  if (s.write_budget >= 0) n = size_t(std::min<int64_t>(int64_t(n), s.write_budget));
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  while (*written < n) {
    ssize_t w = write(h->fd, in + *written, n - *written);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && *written == 0 && errno != ENOSPC && errno != EDQUOT) return kWriteFault;
    if (w <= 0) break;  // a full disk: the short count tells the caller
    *written += size_t(w);
  }
  if (s.write_budget >= 0) s.write_budget -= int64_t(*written);
  return kOk;
}

Error SeekFile(Handle handle, int64_t offset, SeekFrom from, uint32_t* position) {
  *position = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kOk;
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t result = lseek(h->fd, off_t(offset), whence);
  if (result < 0) return kInvalidFunction;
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
  return unlink(host.c_str()) == 0 ? kOk : FromErrno(errno, host);
}

Error RenameFile(std::string_view from, std::string_view to) {
  std::string host_from, host_to;
  if (Error e = Locate(from, &host_from)) return e;
  if (Error e = Locate(to, &host_to)) return e;
  struct stat st;
  if (lstat(host_from.c_str(), &st) != 0) return FromErrno(errno, host_from);
  if (host_from == host_to) {
    // The new name differs from the old one in case only: it is made as written.
    size_t start = to.find_last_of("\\/:");
    std::string_view name = to.substr(start == std::string_view::npos ? 0 : start + 1);
    host_to = ParentOf(host_from) + (ParentOf(host_from) == "/" ? "" : "/") +
              *paths::CodePageToUtf8(name);
    if (host_to == host_from) return kOk;
  }
  // DOS never replaces an existing file by renaming onto it.
  if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  if (errno == EEXIST) return kAccessDenied;
  if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno, host_to);
  if (lstat(host_to.c_str(), &st) == 0) return kAccessDenied;
  return rename(host_from.c_str(), host_to.c_str()) == 0 ? kOk : FromErrno(errno, host_to);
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
  std::string host;
  if (Error e = Locate(path, &host)) return e == kFileNotFound ? kPathNotFound : e;
  if (mkdir(host.c_str(), 0777) == 0) return kOk;
  return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
}

Error RemoveDirectory(std::string_view path) {
  std::string host;
  if (Error e = Locate(path, &host)) return e == kFileNotFound ? kPathNotFound : e;
  for (const std::string& current : platform::internal::CurrentHostDirectories()) {
    if (current == host) return kCurrentDirectory;
  }
  if (rmdir(host.c_str()) == 0) return kOk;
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
  std::string_view drive = directory.size() >= 2 && directory[1] == ':' ? directory.substr(0, 1) : "";
  data->at_drive_root = host == paths::DriveRoot(drive.empty() ? paths::CurrentDrive() : drive[0]);
  DIR* dir = opendir(host.c_str());
  if (!dir) return kPathNotFound;
  while (dirent* entry = readdir(dir)) data->entries.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(data->entries.begin(), data->entries.end());
  return NextMatch(data);
}

Error FindNext(FindData* data) { return NextMatch(data); }

Error GetFileLength(Handle handle, uint32_t* length) {
  *length = 0;
  OpenHandle* h = Get(handle);
  if (!h) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kOk;
  struct stat st;
  if (fstat(h->fd, &st) != 0) return kAccessDenied;
  *length = uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  return kOk;
}

}  // namespace dos

namespace platform::internal {

void StartFiles(const Settings& settings) {
  dos::FileState& s = dos::g_files;
  for (dos::OpenHandle& h : s.handles) {
    if (h.kind == dos::Kind::kFile) close(h.fd);
  }
  s = dos::FileState();
  for (int i = 0; i < 3; ++i) {
    s.handles[size_t(i)] = dos::OpenHandle{dos::Kind::kConsole, i, dos::Access::kReadWrite};
  }
  s.handles[3] = dos::OpenHandle{dos::Kind::kNul, -1, dos::Access::kReadWrite};  // AUX
  s.handles[4] = dos::OpenHandle{dos::Kind::kNul, -1, dos::Access::kReadWrite};  // PRN
  if (settings.test) {
    s.write_budget = settings.machine.write_fault_after;
    s.read_budget = settings.machine.read_fault_after;
  }
}

}  // namespace platform::internal
