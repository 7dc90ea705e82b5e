// What every command that writes the open archive anew shares (delete, rename, the SFX
// commands): the new file beside the archive (or on the work drive), the span copy from the
// archive into it with its progress box, cancel prompt and messages, and the swap that puts
// the new archive in place of the old one, checks it, and reads it into the store.
//
// The archive is never edited in place. The new file is created exclusively beside the
// archive ("~KEZ~VIE.~_~" when that name is free, else a fresh name), with the archive's
// permission bits, beside the file a link leads to when the archive is a link; it is flushed
// to disk before it goes in, and the swap exchanges the two names in one step where the
// file system can, so the old archive waits as the backup until the new one was opened,
// checked and read, and a failed check puts it back. A signal, a cancel or any failure
// leaves the old or the new archive, complete, under the archive's name, and no temporary
// file.
//
// How a command uses it:
//
//   ArchiveRewrite r{dialogs, panel, kDeleteTexts};
//   if (!OpenRewrite(&r)) return;                  // the box has been shown
//   ShowRewriteProgress(r, 5);
//   if (SpanCopy(r, 0, g_archive.first_member_position) != 0) return;  // abandoned
//   ... more SpanCopy, WriteRewrite ...
//   SwapInRewrite(r);                               // the store holds the new archive
//
// A command that writes a file of its own instead (a new SFX beside the archive) creates
// r.output with replacement::CreateIn, uses ShowRewriteProgress, SpanCopy, WriteRewrite and
// AbandonRewrite the same way, and puts its file in place itself.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "archive/user_dialogs.h"
#include "platform/file_replacement.h"
#include "viewer/commands/extraction_driver.h"

namespace kez {

// The texts of one command; every failure box of the rewrite takes its line from here.
struct RewriteTexts {
  std::string_view progress_title;     // "Deleting"
  std::string_view progress_line;      // "        Deleting        "
  int reopened_progress_row;           // where the progress box stands after "Contin"
  std::string_view cancel_title;       // "Cancel Deleting"
  std::string_view cancel_line;        // "Canceled during deleting, continue or cancel deleting"
  std::string_view cannot_read;        // "Cannot read from archive, no files deleted"
  std::string_view cannot_write;       // "Cannot write to temporary file, no files deleted"
  std::string_view cannot_open;        // "Can't open temporary file, no files deleted"
  std::string_view name_too_long;      // "Archive name too long, no files deleted"
  std::string_view read_only;          // "The archive is read-only, no files deleted"
  std::string_view technical_problem;  // "Technical problem during deleting, no files deleted"
  // The title of the copy's failure boxes.
  std::string_view error_title = "Error";
  // A cancel prompt of two lines (the SFX commands) stands at its own row; with none, the
  // one line goes to CancelCheck.
  std::string_view cancel_second_line = {};
  int cancel_row = 0;
};

extern const RewriteTexts kDeleteTexts;
extern const RewriteTexts kRenameTexts;

// The temporary archive's name beside the archive, when it is free.
inline constexpr std::string_view kTemporaryArchiveName = "~KEZ~VIE.~_~";

// One rewrite in progress.
struct ArchiveRewrite {
  ArchiveRewrite(UserDialogs& d, CommandPanel& p, const RewriteTexts& t)
      : dialogs(d), panel(p), texts(t) {}
  ArchiveRewrite(const ArchiveRewrite&) = delete;
  ArchiveRewrite& operator=(const ArchiveRewrite&) = delete;

  UserDialogs& dialogs;
  CommandPanel& panel;
  const RewriteTexts& texts;
  replacement::File output;  // the new file; its handle is open for writing
  bool on_work_drive = false;  // /dY: the new file lies in the root of drive Y
  uint32_t source_position = 0;  // where the next byte of the archive is read
  int progress_row = 0;          // of the box shown last

  // A rewrite that ends without its swap (a command that returns early) leaves no file.
  ~ArchiveRewrite();
};

// Creates the new file beside the archive, or in the root of the work drive when the
// command line gave /dY. The refusals are boxes at row 5 ("Error", "Cancel"): an archive the
// user may not write, a path the host cannot hold, a directory that refuses the file.
// false when nothing was created.
bool OpenRewrite(ArchiveRewrite* rewrite);

// The progress box at the row, over the archive's length, at the source position.
void ShowRewriteProgress(ArchiveRewrite& rewrite, int row);

// Copies count bytes of the archive from position from into the new file, in pieces, with
// the cancel prompt and the progress bar after each piece. 0 when all bytes were copied;
// 1 when the copy failed (a box has said why) or the user cancelled: the new file is
// already deleted then.
int SpanCopy(ArchiveRewrite& rewrite, uint32_t from, uint32_t count);

// Writes bytes the command made itself (a rewritten header). 0, or 1 after a short write
// (the box has been shown, the new file deleted).
int WriteRewrite(ArchiveRewrite& rewrite, std::span<const uint8_t> bytes);

// Deletes the new file; the archive is as it was.
void AbandonRewrite(ArchiveRewrite& rewrite);

enum class SwapOutcome : uint8_t {
  kUnchanged,  // a failure before the new archive went in: the old one is in place
  kReread,     // the new archive is in place and in the store
};

// The marks and the order around a command that rewrites the archive (after its Working
// marks were set): the store is put in archive order for rewrite(), which returns whether it
// rewrote the archive, and sorted by the current order after it. When it did not, the member
// marked for the cursor (cursor_member, its number in archive order; kNoRecord for none)
// loses its mark again. Every Working mark then goes back into Selected and the panel is
// redrawn with its totals. A store that cannot be put in archive order is not rewritten.
void InArchiveOrder(UserDialogs& dialogs, CommandPanel& panel, uint16_t cursor_member,
                    const std::function<bool()>& rewrite);

// Copies the selection into the Working marks (BeginSelection); how many members it holds.
uint16_t MarkSelection();

// Sets the Working mark of the member under the cursor; its number in archive order.
uint16_t MarkCursorMember(CommandPanel& panel);

// Puts the complete new file in place of the archive and reads it: flush, swap, reopen and
// header check (failures there put the old archive back; where the program cannot go on it
// ends through the abort path), then every header read into the store, the cursor on the
// first member and the selection totals cleared. With no member left, the question of
// "There are no files in archive after deleting" follows. With /dY the archive is written
// over from the new file instead.
SwapOutcome SwapInRewrite(ArchiveRewrite& rewrite);

}  // namespace kez
