// DOS file, directory and drive services (interrupt 21h). Every path is a DOS path
// ("C:\TMP\A.TXT", ".\", "D:"); paths.h maps it to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_errors.h"

namespace dos {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// File attribute bits.
enum Attribute : uint16_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

enum class Access : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class SeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// 3Dh open an existing file (or the EMS device "EMMXXXX0" when the driver is present).
Error OpenFile(std::string_view path, Access access, Handle* handle);
// Names that the next calls make on the host never hold a control character (00h-1Fh,
// 7Fh): such a name is kAccessDenied, as a name DOS cannot hold.
// 3Ch create or truncate a file.
Error CreateFile(std::string_view path, uint16_t attributes, Handle* handle);
// 5Bh create a new file; fails with kFileExists when the name exists (also as a link).
Error CreateNewFile(std::string_view path, uint16_t attributes, Handle* handle);
// 3Eh close.
Error CloseFile(Handle handle);
// A handle that writes to the host's standard output byte for byte (handle 1, the console,
// shows text through the code page): for data printed as it is, into a pipe too.
Error OpenRawStandardOutput(Handle* handle);
// 3Fh read up to n bytes; *got is what arrived (0 at end of file).
Error ReadFile(Handle handle, void* buffer, size_t n, size_t* got);
// 40h write n bytes; *written below n means the disk is full. n = 0 truncates at the position.
Error WriteFile(Handle handle, const void* buffer, size_t n, size_t* written);
// 42h move the file pointer; *position receives the new position.
Error SeekFile(Handle handle, int64_t offset, SeekFrom from, uint32_t* position);
// 4407h output status: 0xFF (ready) for the EMS device and for files.
Error IoctlOutputStatus(Handle handle, uint8_t* status);
// 68h commit: everything written to the file reaches the disk before this returns.
Error CommitFile(Handle handle);
// 57h get and set the date and time of an open file, packed DOS form (date << 16 | time).
Error GetFileDateTime(Handle handle, uint32_t* date_time);
Error SetFileDateTime(Handle handle, uint32_t date_time);

// 41h delete, 56h rename (also across directories of one drive).
Error DeleteFile(std::string_view path);
Error RenameFile(std::string_view from, std::string_view to);
// 4300h/4301h attributes.
Error GetFileAttributes(std::string_view path, uint16_t* attributes);
Error SetFileAttributes(std::string_view path, uint16_t attributes);

// 39h, 3Ah, 3Bh directories; 47h current directory of a drive (0 = default, 1 = A:),
// returned without drive and leading "\" as DOS does ("SRC\KEZ").
Error MakeDirectory(std::string_view path);
Error RemoveDirectory(std::string_view path);
Error ChangeDirectory(std::string_view path);
Error GetCurrentDirectory(uint8_t drive, std::string* directory);

// 19h current drive (0 = A:); 0Eh select a drive, returning the number of logical drives.
uint8_t GetCurrentDrive();
uint8_t SelectDrive(uint8_t drive);

// 4Eh/4Fh directory search. The DTA is the FindData record.
struct FindData {
  uint8_t reserved[21] = {};  // search state, as DOS keeps it in the DTA
  uint8_t attributes = 0;
  uint32_t date_time = 0;     // date << 16 | time
  uint32_t size = 0;
  std::string name;           // the name in the code page (host names may exceed 8.3)
  uint64_t full_size = 0;     // the host file's size in full (size stops at FFFFFFFFh)
  // Host names (UTF-8) of the directory that would match the pattern but have no form in
  // the code page, so the search passes them over; a program that takes files in names
  // them instead of leaving them out without a word. Filled as the search goes.
  std::vector<std::string> passed_over;
  // Host-side search state: the directory's entries (host names, sorted) read once by
  // FindFirst, the name pattern (code page bytes) and the place of the next entry.
  std::string host_directory;
  std::string pattern;
  uint16_t search_attributes = 0;
  size_t next_index = 0;
  std::vector<std::string> entries;
  bool at_drive_root = false;
};
// Patterns: "*" matches the rest of a name part, "?" one character or the end of the part;
// the name part and the extension part (behind the last ".") match separately, without
// regard to case, so "*.*" matches every name and "*" only names without an extension.
// Directories are found only when the search attributes hold kDirectory.
Error FindFirst(std::string_view pattern, uint16_t attributes, FindData* data);
Error FindNext(FindData* data);
// The search's match of one name (code page bytes, no path). It splits at the last "." and
// cuts nothing, unlike the viewer's 8.3 match of member names (archive/name_pattern.h): a
// host name may be longer than 8.3 and hold several dots, and the search must find it
// whole. Letters of the code page match their other case.
bool NameMatches(std::string_view pattern, std::string_view name);

// Length of an open file (the directory entry's size), stopping at FFFFFFFFh.
Error GetFileLength(Handle handle, uint32_t* length);
// The same in full, for a program that must refuse what a 32-bit length cannot hold.
Error GetFileLength64(Handle handle, uint64_t* length);

// Host service beyond DOS: copies n bytes from the file pointer of from to the file pointer
// of to, moving both, inside the host where it can (copy_file_range, which also lets a file
// system share the blocks) and through memory elsewhere, and starts the disk's writing of
// what it copied (the copy is meant to be kept). *copied is what arrived. kOk when
// all n bytes were copied; kReadFault when the source ended or failed first, kWriteFault
// when the destination refused (a full disk).
Error CopyFileBytes(Handle from, Handle to, uint32_t n, uint32_t* copied);

// Host service beyond DOS: puts the file from in place of the file to in one step (the
// host's rename), replacing it when it exists, so that no moment shows neither. Both on one
// drive; kAccessDenied when to is a directory.
Error RenameReplacing(std::string_view from, std::string_view to);

}  // namespace dos
