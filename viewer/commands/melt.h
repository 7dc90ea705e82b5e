// Melt: the selected members (or the member under the cursor) written to disk, F7 under
// their file names into one directory, Shift+F7 under their full stored names below it,
// with the directories those names hold. Every question of the way (a directory or a file
// in the way, a missing directory, a file from another system, a failed CRC) is a box.
//
// Names from the archive only ever land beneath the destination (see melt_output.h), a
// file that exists is replaced only by a complete file whose CRC passed, and a failure
// leaves no partial file behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/user_dialogs.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

struct MeltOutput;

struct MeltState {
  // The destination directory: ".\" at first, then the last one used (also one edited
  // through " Path"). Kept whole, however long.
  std::string destination = ".\\";
  // " All" in the "Exist" box: existing files are replaced without asking.
  bool overwrite_all = false;
  // " All" in the "Make directory" box: missing directories are made without asking.
  bool make_all = false;
  // The directory part of the last output path found to exist, during one command.
  std::string known_directory;
  // The output being written, for the abort path: a " Quit" or a bad code table ends the
  // program from inside the decode, and what was half written must not stay behind.
  MeltOutput* pending_output = nullptr;
};

extern MeltState g_melt;

// A destination as typed made into a directory path: a host path ("/srv/out") becomes the
// DOS path of that host directory, a drive alone gets ".", and a "\" ends every other
// non-empty text that does not end in "\" or ":".
std::string NormaliseDestination(std::string_view typed);

// F7 (with_paths false) and Shift+F7 (true), called by the main loop: copies the selection
// into the Working marks, asks for the destination, melts, and copies the marks back (done
// members leave the selection), redrawing the panel and its selection summary.
void MeltCommand(bool with_paths, UserDialogs& dialogs, CommandPanel& panel);

// Melts one member into g_melt.destination.
MemberResult MeltMember(uint16_t index, bool with_paths, UserDialogs& dialogs,
                        CommandPanel& panel);

}  // namespace kez
