// View (F3): the member under the cursor extracted into a temporary directory at the root of
// the view drive, shown by the program that the hosting shell's conventions choose, and
// removed again, so that no extracted file stays behind.
//
// The directory may stand where others can write (the host's temporary directory): every
// view makes one of a fresh name ("~KEZ" and four letters or digits, ".~$~") for the user
// alone, so that two viewers showing the same member, a directory left by a viewer that was
// killed or one of another user's never stand in the way; a signal that ends the program
// removes it too. The file is written unnamed and
// gets its name only when it is complete and its CRC passed; from then until it is deleted
// a signal that ends the program removes it, and so do the abort path and every other end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/user_dialogs.h"
#include "platform/confined_paths.h"
#include "platform/dos_stream.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

inline constexpr std::string_view kViewDirectoryPrefix = "~KEZ";
inline constexpr std::string_view kViewDirectoryExtension = ".~$~";
// Where the temporary files go when the view drive's root is closed to the user.
inline constexpr char kTemporaryDrive = 'T';

// One view, from the directory's creation to its removal; also what the abort path reads.
struct ViewState {
  // The drive of the last view: the /vX drive, else settled anew for every view.
  char view_drive = 0;
  std::string directory;       // "D:\~KEZ4Q7Z.~$~"
  std::string file_path;       // the directory, "\" and the file's name
  // Host side of the same, for the ends of the program that no longer go through DOS.
  std::string host_directory;
  std::string host_file;       // set once the file has its name
  // The directory is a usable one of the user's own (made now or found so), held open.
  bool directory_ours = false;
  int directory_token = -1;  // the directory with the signal cleanup
  // The directory a view left because the viewer program put a file into it: the next
  // view on that drive uses it again.
  std::string left_directory;
  std::string left_host_directory;
  confined::Destination destination;
  // The file being written (unnamed until it is complete) and its stream.
  confined::OutputFile file;
  dos::Stream stream;
  bool writing = false;
  int cleanup_token = -1;  // the named file with the signal cleanup
  // Set from the directory's creation to its removal: every end of the program removes
  // what there is of the view.
  bool abort_registered = false;
};

extern ViewState g_view;

// Views the member with that store index.
void ViewMember(uint16_t index, UserDialogs& dialogs, CommandPanel& panel);

// F3 on the screen's panel and dialogs.
void ViewKey();

}  // namespace kez
