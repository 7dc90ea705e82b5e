// Replacing a whole file that others know by its name (an archive that a command rewrites):
// the new file is written beside the old one under a name of its own, flushed to disk, and
// put in its place in one step, so that the old file's name never stands empty and never
// names a half-written file.
//
// The new file is created exclusively in the directory of the file it replaces, never
// through a link, under the preferred name when that is free and else under a fresh name
// beside it; no file of anyone else is ever opened, truncated or deleted. A symbolic link to
// the file stays a link: the file it leads to is the one replaced, in its own directory. The
// new file gets the old one's permission bits. Where the file system exchanges two names in
// one step (renameat2 with RENAME_EXCHANGE), the new file and the old one change places and
// the old one waits under the new file's name as the backup; elsewhere the old file gets a
// second name as the backup (a hard link, or a rename where the file system has no links)
// and the new file is renamed over the old name. Until the caller drops the backup it can
// put the old file back the same way.
//
// Whatever exists under the new file's name or the backup name is registered with the
// signal cleanup (exit_cleanup.h), so SIGINT, SIGTERM or SIGHUP at any moment leave either
// the old or the new file, complete, under the old name, and nothing else.
//
//   replacement::File f;
//   if (replacement::CreateBeside("C:\\A.KEZ", "~KEZ~VIE.~_~", &f) != replacement::kOk) ...
//   ... dos::WriteFile(f.handle, ...) or dos::CopyFileBytes(archive, f.handle, ...) ...
//   if (replacement::Complete(&f) != kOk || replacement::Exchange(&f) != kOk) {
//     replacement::Abandon(&f);  // the old file is as it was
//   }
//   ... open and check the new file under the old name; on failure ExchangeBack(&f) ...
//   replacement::DropBackup(&f);
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace replacement {

enum Result : uint8_t {
  kOk = 0,
  kReadOnly,      // the user may not write the file to be replaced
  kNoHostPath,    // the path has no host form, or the host cannot hold it
  kNotAFile,      // nothing, a directory or a device stands under the name
  kCannotCreate,  // the directory refused the new file
  kCannotFlush,   // the new file could not be brought to disk
  kCannotSwap,    // the names could not be changed; nothing changed
};

enum class Stage : uint8_t {
  kNone,       // nothing open
  kWriting,    // the new file exists under its own name
  kSwapped,    // the new file stands under the old name, the old one under the backup name
  kOwnFile,    // CreateIn: a file of its own, not put in place of another
};

struct File {
  dos::Handle handle = dos::kNoHandle;  // the new file, open for reading and writing
  std::string host_path;   // the new file's host path, for messages (CreateIn: where it lies)
  Stage stage = Stage::kNone;
  // Host side.
  int directory_fd = -1;
  std::string directory;     // host path of that directory
  int fd = -1;
  std::string name;          // the new file's name there
  std::string target_name;   // the replaced file's name there
  std::string backup_name;   // after the swap: the old file's name (the new file's name
                             // when the names were exchanged)
  unsigned mode = 0600;      // permission bits to give the new file
  int name_token = -1;       // signal cleanup of name and of backup_name
  int backup_token = -1;
};

// Creates the new file beside the file at target (a DOS path) as described above.
Result CreateBeside(std::string_view target, std::string_view preferred_name, File* f);
// Creates a file of its own in a directory (a DOS path, "Y:\"), exclusively, under the
// preferred name when it is free; with the permission bits of the file at mode_of. It is
// removed on a signal until Keep.
Result CreateIn(std::string_view dos_directory, std::string_view preferred_name,
                std::string_view mode_of, File* f);

// The new file is complete: it gets its permission bits and is flushed to disk.
Result Complete(File* f);
// Puts the new file under the old name and the old file under the backup name, in one step
// where the file system can. On failure nothing changed.
Result Exchange(File* f);
// Puts the old file back under its name; the new file is deleted. Afterwards the File is
// closed.
Result ExchangeBack(File* f);
// Deletes the old file (the backup) and closes everything.
void DropBackup(File* f);
// Before the swap: closes and deletes the new file; nothing else changes. After the swap:
// as ExchangeBack. Safe to call on a closed File.
void Abandon(File* f);
// The file stays where it is, however the program ends from now on: no longer removed on a
// signal (a copy that must survive while another file is written over from it).
void Unguard(File* f);
// A file of CreateIn stays where it is: closed, no longer removed on a signal.
void Keep(File* f);
// A complete file of CreateIn takes a name of its own in the same directory (host name),
// in one step, replacing a file or link of that name (never a directory); then as Keep.
// On failure nothing changed and the file is still the CreateIn file.
Result PutInPlace(File* f, std::string_view host_name);

}  // namespace replacement
