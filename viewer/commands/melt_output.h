// Where melt puts a member's bytes: beneath the chosen destination and nowhere else, through
// the layer's confined resolution. A planted link below the destination is never followed;
// a file is written under an exclusive temporary name beside its final name and renamed
// over it only when it is complete and its CRC passed, so that a failure, a cancel, the
// abort path or a signal leaves whatever stood there before exactly as it was.
//
// Every file and directory that melt creates is created here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/confined_paths.h"
#include "platform/dos_stream.h"

namespace kez {

enum class OutputStatus : uint8_t {
  kOk,
  kLinkInTheWay,        // a symbolic link stands as one of the member's directories
  kNameNotHostable,     // a control character, or a name the host cannot hold
  kFileInTheWay,        // a file stands where a directory must be
  kDirectoryInTheWay,   // a directory stands where the file goes
  kExists,              // a file (or a link) stands where the file goes; not replaced
  kCannotCreate,        // the destination is missing, or the host refused
  kIsTheArchive,        // the output would replace the archive being read
  kWriteFailed,         // the last bytes could not be written out
  kCannotReplace,       // the finished file could not be put in place
};

// What stands where a path of the destination goes, links not followed below it.
enum class OutputKind : uint8_t { kNothing, kFile, kDirectory };

// A stored name made relative: drive prefix, leading "\" or "/", empty, "." and ".."
// components dropped.
std::string RelativeMemberName(std::string_view stored);
// Whether every component of a relative name can become a host name.
bool IsHostableName(std::string_view relative);

// What stands at destination + relative. A link to a directory counts as a file: it is
// replaced like one.
OutputKind ProbeOutput(std::string_view destination, std::string_view relative);
// Whether the file a DOS path names is the archive being read; with follow_link a link
// there counts as the file it leads to (for an output that replaces a link's target).
bool IsTheArchive(std::string_view dos_path, bool follow_link = false);
// Whether a DOS path names an existing directory (the user's own path: links may lead).
bool IsDirectory(std::string_view dos_path);

// Makes one directory of the user's own path (the destination's components).
bool MakeUserDirectory(std::string_view dos_path);
// Makes every missing directory of relative beneath the (existing) destination.
OutputStatus MakeMemberDirectories(std::string_view destination, std::string_view relative);

// The destination directory is held open from one member to the next; a command closes it
// when it ends, so that a directory made, removed or replaced in between is found anew.
void ForgetMeltDestination();

// A file being melted.
struct MeltOutput {
  dos::Stream stream;  // over the temporary file; text mode for a text member
  confined::OutputFile file;
  bool open = false;
};

// Creates the temporary file for destination + relative, whose directories must exist.
// replace: an existing file of that name is replaced when the output is finished.
OutputStatus CreateMeltOutput(std::string_view destination, std::string_view relative,
                              bool replace, bool text, MeltOutput* out);
// The output is complete and its CRC passed: closes the stream (a failed close is a
// failed write), gives the file the stored date and time (and, when read_only, takes its
// write permission away) and puts it in place. On any failure the temporary file is gone
// and what stood there before is untouched.
OutputStatus FinishMeltOutput(MeltOutput* out, uint32_t date_time, bool read_only);
// Closes and deletes the temporary file; nothing else changes. Safe to call twice.
void AbandonMeltOutput(MeltOutput* out);

}  // namespace kez
