// Output files of the modules and ZU. Every member file they create goes through here: the
// member's stored path is resolved beneath the destination one directory at a time without
// following a link, a missing directory is made (after the caller's question), and the data
// goes to an exclusively created temporary file beside the final name that takes the final
// name only when it is complete and its CRC has passed. The old file, if any, stays until
// then.
//
// Two writers implement it: ZU's over the layer's confined service (tool/zu_output.cpp),
// and the modules' own compact one (module_output.cpp), since the layer would make every
// module larger than the viewer can look behind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// The writer's own record of the file being written.
struct OutputState;

struct OutputTarget {
  bool exists = false;         // a file of that name is there already
  uint32_t existing_time = 0;  // its DOS date and time
  uint64_t written = 0;
  OutputState* state = nullptr;
};

enum ResolveResult {
  kOutputReady = 0,
  kOutputUnsafe = 1,       // the name would leave the destination or passes through a link
  kOutputDirRefused = 2,   // the user said N to creating a directory
  kOutputDirFailed = 3,    // a directory could not be made or opened
  kOutputInTheWay = 4,     // a directory stands where the file goes, or a file where a
                           // directory of the path goes
};

// Asked before a missing directory is made, with its path as shown to the user; true makes
// it. nullptr makes every directory without a question.
using DirectoryQuestion = bool (*)(const char* shown_path);

// destination: "" for the current directory, else a directory ("OUT\", "/srv/out/").
// directory: relative names a directory entry of the archive; every component of it is
// made, and no file is created after.
int ResolveOutput(OutputTarget& target, const char* destination, const char* relative,
                  DirectoryQuestion ask, bool directory = false);
// Opens the temporary file.
bool CreateOutput(OutputTarget& target);
bool WriteOutput(OutputTarget& target, const uint8_t* data, size_t n);
// Sets date, time and attributes and gives the file its final name.
bool CommitOutput(OutputTarget& target, uint32_t dos_time, uint16_t attributes);
// Deletes the temporary file; the old file, if any, stays as it was.
void DiscardOutput(OutputTarget& target);
// Releases the directory (after commit or discard).
void ReleaseTarget(OutputTarget& target);

// Deletes the temporary file of every target still open: called on a signal, so that an
// interrupted run leaves nothing behind.
void DiscardAllOutputs();

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT discard the open output, run also (when
// given; it must be async-signal-safe) and end the program with the signal's status.
void WatchSignals(void (*also)());

}  // namespace sfx
