/*
 * Reads a comment from the archive by position and length and shows it in a text window. The
 * archive's own comment has both values ready in g_archive, while a member's length is worked out
 * from where its basic header ends. Both ways meet in one reader that caps the length and cuts at
 * the NUL; the key functions supply the screen's dialogs and the cursor's member.
 */
#include "viewer/commands/comments.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_input.h"
#include "archive/archive_state.h"
#include "viewer/commands/command_keys.h"
#include "viewer/ui/screen_dialogs.h"
#include "viewer/ui/text_window.h"

namespace kez {
namespace {

std::string ReadComment(UserDialogs& dialogs, uint32_t position, uint32_t length) {
  // A comment lies inside a basic header: a damaged record cannot make us read more.
  length = std::min<uint32_t>(length, kMaxBasicHeaderSize);
  std::string text(length, '\0');
  if (length > 0) {
    SeekArchive(position);
    DirectBlock(dialogs, reinterpret_cast<uint8_t*>(text.data()), length);
  }
  // Text without a NUL keeps its full length, since the search stops at the buffer's size.
  text.resize(strnlen(text.data(), text.size()));
  return text;
}

void ShowComment(std::string_view title, const std::string& comment) {
  static constexpr std::string_view kOk[] = {"  OK"};
  TextWindow(title, kOk, NormaliseLineEnds(comment));
}

}  // namespace

std::string ReadArchiveComment(UserDialogs& dialogs) {
  return ReadComment(dialogs, g_archive.comment_position, g_archive.comment_length);
}

std::string ReadMemberComment(UserDialogs& dialogs, const FileEntry& member) {
  // From the comment to the end of the basic header.
  const uint64_t end = uint64_t(member.header_position) + 4 + member.basic_header_size;
  // With a header at 1000, a basic size of 60 and the comment at 1050, the end is 1064 and the
  // length 14. A comment position at or past the end gives 0 instead of a wrapped difference. The
  // sum is 64-bit so that it cannot wrap either.
  const uint32_t length =
      end > member.comment_position ? uint32_t(end - member.comment_position) : 0;
  return ReadComment(dialogs, member.comment_position, length);
}

void ArchiveCommentCommand(UserDialogs& dialogs) {
  ShowComment("Comment of the archive", ReadArchiveComment(dialogs));
}

void MemberCommentCommand(UserDialogs& dialogs, uint16_t member_index) {
  const FileEntry* record = RecordAddress(member_index);
  if (!record) return;
  // Copied because a store address may go stale during the archive read that follows.
  const FileEntry member = *record;
  const std::string comment = ReadMemberComment(dialogs, member);
  ShowComment(
      "Comment of the file " +
          std::string(member.short_name, strnlen(member.short_name, sizeof member.short_name)),
      comment);
}

void ArchiveCommentKey() { ArchiveCommentCommand(TheScreenDialogs()); }
void MemberCommentKey() {
  MemberCommentCommand(TheScreenDialogs(), TheCommandPanel().CursorIndex());
}

}  // namespace kez
