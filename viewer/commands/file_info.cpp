#include "viewer/commands/file_info.h"

#include "archive/archive_input.h"
#include "archive/format.h"
#include "viewer/commands/command_keys.h"
#include "viewer/commands/extraction_driver.h"
#include "viewer/ui/screen_dialogs.h"

namespace kez {

FileInfo ReadFileInfo(UserDialogs& dialogs, uint16_t member_index) {
  FileInfo info;
  const FileEntry* record = RecordAddress(member_index);
  if (!record) return info;
  info.member = *record;
  // The whole stored name, also for a member without a path: the short name may be cut.
  info.name = ReadFullName(dialogs, info.member);
  // The start position is the last field of the fixed part, just in front of the name.
  if ((info.member.flags & kFlagExtFile) && info.member.name_position >= 4) {
    SeekArchive(info.member.name_position - 4);
    info.start_position = DirectLong(dialogs);
  }
  return info;
}

void InfoKey() {
  if (!RecordAddress(TheCommandPanel().CursorIndex())) return;
  InfoWindow(ReadFileInfo(TheScreenDialogs(), TheCommandPanel().CursorIndex()));
}

}  // namespace kez
