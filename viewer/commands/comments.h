// The comment windows: the archive's comment (F4) and the comment of the member under the
// cursor (Shift+F4), read from the archive, their line ends made single CRs, and shown in
// the text window with one "  OK".
#pragma once

#include <cstdint>
#include <string>

#include "archive/file_store.h"
#include "archive/user_dialogs.h"

namespace kez {

// The comment bytes as they stand in the archive, up to their NUL; read errors go through
// the read-error prompt.
std::string ReadArchiveComment(UserDialogs& dialogs);
std::string ReadMemberComment(UserDialogs& dialogs, const FileEntry& member);

void ArchiveCommentCommand(UserDialogs& dialogs);
void MemberCommentCommand(UserDialogs& dialogs, uint16_t member_index);

// The main loop's keys (the panel is redrawn afterwards).
void ArchiveCommentKey();  // F4
void MemberCommentKey();   // Shift+F4

}  // namespace kez
