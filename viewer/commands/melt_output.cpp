/*
 * Opens, completes or drops the output file of one member, leaving the work on names and
 * directories to the confined functions and translating their results into OutputStatus.
 * CreateMeltOutput attaches a stream to the new file and the caller writes through it; then
 * FinishMeltOutput commits the file or AbandonMeltOutput discards it. The destination directory
 * stays open in g_destination from one call to the next, until another one is asked for or
 * ForgetMeltDestination closes it.
 */
#include "viewer/commands/melt_output.h"

#include <sys/stat.h>

#include <optional>

#include "archive/archive_state.h"
#include "platform/dos_files.h"
#include "platform/paths.h"

namespace kez {
namespace {

OutputStatus FromConfined(confined::Result r) {
  switch (r) {
    case confined::kOk: return OutputStatus::kOk;
    case confined::kLinkInTheWay: return OutputStatus::kLinkInTheWay;
    case confined::kNameNotHostable: return OutputStatus::kNameNotHostable;
    case confined::kFileInTheWay: return OutputStatus::kFileInTheWay;
    case confined::kDirectoryInTheWay: return OutputStatus::kDirectoryInTheWay;
    case confined::kExists: return OutputStatus::kExists;
    case confined::kNoDestination: return OutputStatus::kCannotCreate;
    case confined::kCannotCreate: return OutputStatus::kCannotCreate;
    case confined::kCannotReplace: return OutputStatus::kCannotReplace;
  }
  // Reached only by a value outside the cases above.
  return OutputStatus::kCannotCreate;
}

// With follow false a symbolic link is described itself, not its target. A path without a host
// form and a failed call both give nothing.
std::optional<struct stat> HostStat(std::string_view dos_path, bool follow) {
  std::optional<std::string> host = paths::ToHost(dos_path);
  struct stat st;
  if (!host || (follow ? stat(host->c_str(), &st) : lstat(host->c_str(), &st)) != 0)
    return std::nullopt;
  return st;
}


// The destination of the members melted last, held open for the next ones: most members
// of a command go to the same one. Closed when a command ends (ForgetMeltDestination).
confined::Destination g_destination;

confined::Result OpenCachedDestination(std::string_view dos_directory) {
  // The key is compared as text, so another spelling of the same directory is opened anew.
  if (g_destination.fd >= 0 && g_destination.dos_path == dos_directory) return confined::kOk;
  confined::Result r = confined::OpenDestination(dos_directory, false, &g_destination);
  // The path as given is the key (OpenDestination may add a "\").
  if (r == confined::kOk) g_destination.dos_path = std::string(dos_directory);
  else confined::CloseDestination(&g_destination);
  return r;
}

}  // namespace

bool IsTheArchive(std::string_view dos_path, bool follow_link) {
  if (g_archive.name.empty()) return false;
  std::optional<struct stat> archive = HostStat(g_archive.name, true);
  std::optional<struct stat> target = HostStat(dos_path, follow_link);
  // Device and inode together identify the file, so a different spelling or a hard link to the
  // archive still matches.
  return archive && target && archive->st_dev == target->st_dev &&
         archive->st_ino == target->st_ino;
}

void ForgetMeltDestination() { confined::CloseDestination(&g_destination); }

std::string RelativeMemberName(std::string_view stored) { return confined::RelativeName(stored); }

bool IsHostableName(std::string_view relative) {
  if (relative.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('\\', start);
    // For the last component end is npos, and substr cuts the huge count down to the rest: "A\B"
    // checks "A", then "B". A trailing "\" leaves an empty component, which is checked too.
    if (!confined::IsHostableComponent(relative.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

OutputKind ProbeOutput(std::string_view destination, std::string_view relative) {
  // Links are not followed, so a link to a directory counts as kFile.
  std::optional<struct stat> st = HostStat(std::string(destination) + std::string(relative), false);
  if (!st) return OutputKind::kNothing;
  return S_ISDIR(st->st_mode) ? OutputKind::kDirectory : OutputKind::kFile;
}

bool IsDirectory(std::string_view dos_path) {
  uint16_t attributes = 0;
  return dos::GetFileAttributes(dos_path, &attributes) == dos::kOk &&
         (attributes & dos::kDirectory);
}

bool MakeUserDirectory(std::string_view dos_path) {
  return dos::MakeDirectory(dos_path) == dos::kOk;
}

OutputStatus MakeMemberDirectories(std::string_view destination, std::string_view relative) {
  confined::Result r = OpenCachedDestination(destination);
  if (r == confined::kOk) r = confined::MakeDirectories(g_destination, relative);
  return FromConfined(r);
}

OutputStatus CreateMeltOutput(std::string_view destination, std::string_view relative,
                              bool replace, bool text, MeltOutput* out) {
  // MemberMelt::Run calls twice with the same output when a file exists; whatever the first call
  // left is dropped here.
  AbandonMeltOutput(out);
  // Members are still being read from the archive, so it must not be replaced by one of them.
  if (replace && IsTheArchive(std::string(destination) + std::string(relative)))
    return OutputStatus::kIsTheArchive;
  confined::Result r = OpenCachedDestination(destination);
  if (r == confined::kOk) r = confined::CreateOutput(g_destination, relative, replace, &out->file);
  if (r != confined::kOk) return FromConfined(r);
  dos::StreamAttach(&out->stream, out->file.handle,
                    text ? dos::StreamMode::kWriteText : dos::StreamMode::kWriteBinary);
  // The stream owns the handle from now on.
  out->file.handle = dos::kNoHandle;
  out->open = true;
  return OutputStatus::kOk;
}

OutputStatus FinishMeltOutput(MeltOutput* out, uint32_t date_time, bool read_only) {
  if (!out->open) return OutputStatus::kWriteFailed;
  // The close comes before the commit because its result tells whether the data was written; a
  // failure here must not replace an existing file.
  const bool written = dos::StreamClose(&out->stream) == dos::kOk;
  if (!written) {
    AbandonMeltOutput(out);
    return OutputStatus::kWriteFailed;
  }
  const confined::Result r =
      confined::CommitOutput(&out->file, date_time, read_only ? dos::kReadOnly : 0);
  // Cleared even when the commit fails, so a later AbandonMeltOutput does not touch the file
  // again.
  out->open = false;
  return FromConfined(r);
}

void AbandonMeltOutput(MeltOutput* out) {
  // The stream owns the handle, so it is closed before the file is discarded. After a finished
  // output open is false and the file stays.
  if (dos::StreamIsOpen(out->stream)) dos::StreamClose(&out->stream);
  if (out->open) confined::AbandonOutput(&out->file);
  out->open = false;
}

}  // namespace kez
