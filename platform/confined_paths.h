// Writing a member of an archive beneath a destination directory, and nowhere else.
//
// A name taken from an archive is hostile input: it may climb out with "..", name a drive
// or a root, hold control characters, or lead through a symbolic link that someone planted
// in the destination beforehand ("UPLINK -> /home/ann"). This service resolves such a name
// beneath a destination directory that is held open, one component at a time, and never
// follows a symbolic link below it: not as a directory on the way, not as the file itself,
// not when the link is reached through a case variant of the name. Components that exist are
// matched without regard to case, as the layer does everywhere (exact name first); missing
// directories are created beneath the destination the same way, one after the other from the
// directory already open, so a deep path costs time linear in its length. The output file is
// created in the final name's directory without any name at all (O_TMPFILE; where the file
// system has no such files, exclusively under a temporary name beside the final name) and
// gets its final name only when the caller says it is complete: linked in when the name is
// free, else renamed over the old file from a temporary name. The old file stays untouched
// until then, a link standing where the file goes is replaced by the rename, never written
// through, and a half-written file never shows under any name that a signal could leave. A run
// of many outputs into the destination's own directory gets its nameless files made ahead,
// and its finished ones closed, by a helper thread (ready_outputs.h).
//
// The extracting programs that link the layer use it (KEZ.EXE x, melt and view, ZU); the
// self-extracting modules carry no library and write their output in sfx/module_output:
//
//   confined::Destination dest;
//   if (confined::OpenDestination("C:\\OUT\\", /*create=*/true, &dest) != confined::kOk) ...
//   std::string relative = confined::RelativeName(member_name);     // drops "C:", "\", ".."
//   confined::OutputFile out;
//   confined::Result r = confined::CreateOutput(dest, relative, /*replace=*/false, &out);
//   if (r != confined::kOk) { report confined::Describe(r) for the member; next member }
//   dos::StreamAttach(&stream, out.handle, dos::StreamMode::kWriteBinary);  // or WriteFile
//   ... write, check the CRC ...
//   dos::StreamClose(&stream);                    // the handle belongs to the stream now
//   r = good ? confined::CommitOutput(&out, date_time, attributes)  // renamed into place
//            : (confined::AbandonOutput(&out), r);                   // temporary file deleted
//   ...
//   confined::CloseDestination(&dest);
//
// While an OutputFile is open, a temporary file it has under a name is registered with the
// signal cleanup (exit_cleanup.h): SIGINT, SIGTERM or SIGHUP remove it; an unnamed one goes
// with the process anyway. Plain records and result codes; nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace platform {
class ReadyOutputs;
}

namespace confined {

enum Result : uint8_t {
  kOk = 0,
  // A symbolic link stands where a directory of the path must be (also through a case
  // variant of the name); nothing was created through it.
  kLinkInTheWay,
  // A component the host cannot hold: a control character (00h-1Fh, 7Fh), a name the host
  // finds too long, or an empty name after the unsafe parts were dropped.
  kNameNotHostable,
  // A file (or a device, a pipe...) stands where a directory of the path must be.
  kFileInTheWay,
  // A directory stands where the file goes.
  kDirectoryInTheWay,
  // The file exists (as a file or a link) and replace was not asked for; it is left alone.
  kExists,
  // The destination is not mapped, is no directory, or could not be created.
  kNoDestination,
  // The host refused to create a directory or the file (permission, full disk, ...).
  kCannotCreate,
  // The finished file could not be put in place; the old file, if any, is as it was.
  kCannotReplace,
};

// A short English text for a result, to follow the member's name in a message
// ("a symbolic link stands in the way").
const char* Describe(Result result);

// A stored name made relative: a drive prefix ("C:"), leading "\" or "/", empty components
// and the components "." and ".." are dropped; the rest keeps its bytes, joined by "\".
// *dropped (when given) tells whether anything was dropped, for a program that refuses such
// names instead of extracting them. An empty result means nothing is left to extract.
std::string RelativeName(std::string_view stored, bool* dropped = nullptr);

// Whether a single component (code-page bytes) can become a host name: no control byte,
// not empty, not "." or "..".
bool IsHostableComponent(std::string_view component);

// The destination directory, held open. Its own path is the user's choice and may lead
// through links; only what lies below it is confined. Keep it for the whole run.
struct Destination {
  int fd = -1;
  std::string dos_path;  // as given, ending in "\" (empty: the current directory)
  bool created = false;  // OpenDestination made the directory itself
  int parent_fd = -1;    // when created: its parent, and its host name there
  std::string own_name;
  // Directories made beneath it by this run, as host paths relative to it, in the order
  // they were made (for RemoveCreatedDirectories).
  std::vector<std::string> made;
  // Outputs created in the directory itself so far; once a run has made a few, nameless
  // files for the next ones are made ahead (ready_outputs.h) until the destination closes.
  int outputs = 0;
  std::shared_ptr<platform::ReadyOutputs> ready;
};

// Opens the destination (a DOS path; empty or "." for the current directory, "D:" for the
// current directory of D:). With create, a missing last component is made (its parent must
// exist). kNoDestination when it is not there or no directory.
Result OpenDestination(std::string_view dos_directory, bool create, Destination* dest);
void CloseDestination(Destination* dest);

// Makes every directory of relative (a name as RelativeName returns it; each component a
// directory) beneath the destination that does not exist yet.
Result MakeDirectories(Destination& dest, std::string_view relative);

// Removes, newest first, the directories this run made beneath the destination (and the
// destination itself when OpenDestination made it) that are empty now; what others put
// there, and every directory that holds anything, stay. For a run that failed.
void RemoveCreatedDirectories(Destination* dest);

// An output file being written beneath the destination.
struct OutputFile {
  dos::Handle handle = dos::kNoHandle;  // open for writing, at position 0
  std::string dos_path;  // the final file as a DOS path (destination + name), for messages
  bool existed = false;  // a file (or link) of the final name was there when it was created
  bool replace = false;  // as CreateOutput was asked
  // Host side, for CommitOutput and AbandonOutput.
  int directory_fd = -1;
  bool owns_directory = false;  // false: it is the destination's own descriptor
  int file_fd = -1;         // the output's descriptor, lent to the handle (attributes, date, link)
  bool made_ahead = false;  // the nameless file was made before this output asked for it
  // The destination's maker of files ahead, which closes this file's descriptor for it.
  std::shared_ptr<platform::ReadyOutputs> closer;
  std::string temp_name;  // empty while the file has no name yet
  std::string final_name;
  int cleanup_token = -1;
};

// Resolves relative beneath the destination, makes its missing parent directories, and
// creates the output file (unnamed, or under a temporary name beside the final name). A
// program that asks before it replaces calls it with replace false, asks on kExists, and
// calls it again with replace true. The final name is the existing entry
// that matches without regard to case, else the name as written (trailing dots dropped as
// DOS does). Without replace an existing file is kExists; with replace it is only replaced
// by CommitOutput. On any result but kOk nothing is left open and no file was created.
Result CreateOutput(Destination& dest, std::string_view relative, bool replace, OutputFile* out);

// The output is complete: closes the handle if the caller has not (a stream over it must
// be closed by the caller first, to learn of a failed last write; a handle number the
// caller closed and that now belongs to another file is left alone), sets the packed DOS date
// and time (0: leave the host's) and the read-only attribute (the other DOS bits have no
// place on the host), and renames the temporary file over the final name. Without replace
// a file that appeared under the final name meanwhile is not replaced (kExists). On failure
// the temporary file is deleted. The OutputFile is closed either way.
Result CommitOutput(OutputFile* out, uint32_t dos_date_time, uint16_t attributes);

// Deletes the temporary file and closes everything; the final name is left as it was.
void AbandonOutput(OutputFile* out);

}  // namespace confined
