// Opening an archive and reading its headers into the file list store: the first-header
// search behind any self-extracting prefix, the main header, every member header, and the
// dialog that reads another archive. Errors end the program while dialogs are inactive
// (start-up) and are boxes once they are active.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_state.h"
#include "archive/format.h"
#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"

namespace kez {

inline constexpr size_t kHeaderBufferSize = kMaxBasicHeaderSize;
// One basic header, as read last.
extern uint8_t g_header_buffer[kHeaderBufferSize];

enum class HeaderMode { kMain, kMember };

// Results of ReadHeaderRecord.
enum HeaderResult : int {
  kHeaderEnd = 0,        // the end marker
  kHeaderRead = 1,       // a header; in member mode its FileEntry is filled, totals updated
  kHeaderNotArchive = 2, // main header, dialogs active: the id is not 0x60 0xEA
  kHeaderBad = 3,        // member: bad id; or, dialogs active, basic header size above 2600
  kHeaderCrcError = 4,   // dialogs active: the header CRC-32 does not match
  kHeaderStoreFull = 5,  // member: the store has no record for this index
};

// Looks for the first header within the first 25,000 bytes of the stream, which must be at
// position 0 with g_archive.read_position 0. On success the archive start offset and the
// read position are the header's position and the stream is there.
bool FindFirstHeader(UserDialogs& dialogs);

// Reads the record at the read position; index is the member's number in member mode.
int ReadHeaderRecord(UserDialogs& dialogs, HeaderMode mode, uint16_t index);

// Reads every member header from the read position to the end marker into the store and
// prepares the panel; 0, or the header result 2, 3 or 4 that stopped it.
int ReadAllHeaders(UserDialogs& dialogs, ReaderPanel& panel);

// The first lines of the box for a failed ReadAllHeaders result.
std::string_view ReadingErrorText(int result);

// With dialogs active, after an archive was opened as g_archive.stream: finds the first
// header and reads the main header. On failure the user has been asked; " Quit" ended the
// program, "Reread" returns false.
bool OpenAndVerify(UserDialogs& dialogs);

// Asks for an archive name (proposing name_buffer, which it edits) until an archive with at
// least one member has been read; with reread_allowed, Esc reopens the old archive instead.
void ReadNewArchive(UserDialogs& dialogs, ReaderPanel& panel, std::string& name_buffer,
                    bool reread_allowed);

// Start-up: opens the archive named in g_archive.name and reads its main header, ending
// the program on every error but one: false means that no first header was found, so the
// caller may pass the file to the default viewer ("File is not an archive" otherwise).
bool StartupOpen(UserDialogs& dialogs);
// Start-up, after StartupOpen (and, once there is a screen, after it was set up and
// dialogs were made active): reads all member headers and draws the panel.
void StartupReadMembers(UserDialogs& dialogs, ReaderPanel& panel, std::string& name_buffer);

// Closes the archive stream, if one is open.
void CloseArchive();

}  // namespace kez
