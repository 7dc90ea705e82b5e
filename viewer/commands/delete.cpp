/*
 * Deletes members by writing a new archive that holds everything except the marked ones. The
 * command first settles what goes, either the selection or the cursor's member, and has it
 * confirmed; the rewrite then runs inside InArchiveOrder, because it walks the store and the file
 * in step. Kept blocks are gathered into runs and copied run by run, and the new file is swapped
 * in only after the last run is written. A failed copy before that returns false without reaching
 * the swap.
 */
#include "viewer/commands/delete.h"

#include <string>

#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "archive/panel_texts.h"
#include "viewer/commands/archive_rewrite.h"

namespace kez {
namespace {

constexpr std::string_view kDeleteCancel[] = {"Delete", "Cancel"};
constexpr std::string_view kOkCancel[] = {"  OK", "Cancel"};
constexpr uint32_t kEndMarkerSize = sizeof kEndMarker;

// The archive's name as the panel's title shows it, cut to 21 characters.
std::string TitleName() {
  constexpr std::string_view kTitleStart = "KEZ View ";
  std::string title = BuildWindowTitle(g_archive.name);
  if (title.starts_with(kTitleStart)) title.erase(0, kTitleStart.size());
  return title.substr(0, 21);
}

bool ConfirmOne(UserDialogs& d, CommandPanel& panel, const FileEntry& member) {
  // The string copies the name part while the full name, a temporary, still exists; a view kept
  // past this statement would dangle.
  const std::string name(FileNamePart(ReadFullName(d, member)));
  const std::string_view lines[] = {"Do you wish to delete", name};
  const int answer = d.MessageBox(5, "Delete", lines, kDeleteCancel, 2, 1);
  panel.Redraw();
  return answer == 1;
}

// Two boxes must both be answered with their first button; anything else in either one cancels.
bool ConfirmSelection(UserDialogs& d, CommandPanel& panel, uint16_t count) {
  const std::string first = "You have selected " + std::to_string(count) + " files.";
  const std::string_view lines1[] = {first};
  const int answer = d.MessageBox(5, "Delete", lines1, kDeleteCancel, 2, 1);
  panel.Redraw();
  if (answer != 1) return false;
  const std::string deleting = "You are DELETING " + std::to_string(count) + " selected files from";
  const std::string name = TitleName();
  const std::string_view lines2[] = {deleting, name};
  const int sure = d.MessageBox(8, "Delete", lines2, kOkCancel, 2, 1);
  panel.Redraw();
  return sure == 1;
}

// The blocks of consecutive kept members lie next to each other in the archive, and so do
// the prologue and the first member, the last member and the end marker: each run of them
// is one span.
struct Span {
  uint32_t from = 0;
  uint32_t count = 0;
  uint32_t end() const { return from + count; }
};

// Extends the pending run when the new block touches it, otherwise writes the run out and starts
// another. With a run of 0 to 150, a deleted block up to 200 and a kept one of 30 bytes at 200,
// bytes 0 to 150 are copied and the run becomes 200 to 230. The last run stays pending, so the
// caller has to copy it.
bool CopySpan(ArchiveRewrite& r, Span* run, uint32_t from, uint32_t count) {
  if (run->end() == from) {
    run->count += count;
    return true;
  }
  const bool copied = run->count == 0 || SpanCopy(r, run->from, run->count) == 0;
  *run = Span{from, count};
  return copied;
}

}  // namespace

bool DeleteMarkedMembers(UserDialogs& d, CommandPanel& panel) {
  if (g_archive.member_count == 0) return false;
  panel.Redraw();
  ArchiveRewrite r(d, panel, kDeleteTexts);
  if (!OpenRewrite(&r)) return false;
  ShowRewriteProgress(r, 5);
  Span run;
  if (!CopySpan(r, &run, 0, g_archive.first_member_position)) return false;
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    const FileEntry* e = RecordAddress(i);
    if (!e || e->working_mark) continue;
    // Headers and packed data together: a header at 500, data at 580 and 1000 packed bytes make a
    // block of 1080.
    const uint32_t block = e->data_position - e->header_position + e->compressed_size;
    if (!CopySpan(r, &run, e->header_position, block)) return false;
  }
  // Anything behind the end marker stays behind.
  if (!CopySpan(r, &run, g_archive.end_marker_position, kEndMarkerSize)) return false;
  // Writes the run that CopySpan still holds; without this the end marker, at least, would be
  // absent from the new archive.
  if (SpanCopy(r, run.from, run.count) != 0) return false;
  return SwapInRewrite(r) == SwapOutcome::kReread;
}

void DeleteCommand(UserDialogs& d, CommandPanel& panel) {
  if (g_archive.member_count == 0) return;
  const uint16_t count = MarkSelection();
  uint16_t cursor_member = kNoRecord;
  if (count == 0) {
    const FileEntry* cursor = RecordAddress(panel.CursorIndex());
    if (!cursor || !ConfirmOne(d, panel, *cursor)) return;
    // Marked only after the confirmation, so cancelling leaves no mark behind. For a selection
    // cursor_member stays kNoRecord.
    cursor_member = MarkCursorMember(panel);
  } else if (!ConfirmSelection(d, panel, count)) {
    return;
  }
  InArchiveOrder(d, panel, cursor_member, [&] { return DeleteMarkedMembers(d, panel); });
}

}  // namespace kez
