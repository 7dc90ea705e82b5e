#include "viewer/commands/archive_rewrite.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "archive/selection.h"
#include "archive/sort.h"
#include "platform/dos_files.h"
#include "platform/paths.h"
#include "viewer/start_options.h"

namespace kez {

const RewriteTexts kDeleteTexts = {
    "Deleting",
    "        Deleting        ",
    4,
    "Cancel Deleting",
    "Canceled during deleting, continue or cancel deleting",
    "Cannot read from archive, no files deleted",
    "Cannot write to temporary file, no files deleted",
    "Can't open temporary file, no files deleted",
    "Archive name too long, no files deleted",
    "The archive is read-only, no files deleted",
    "Technical problem during deleting, no files deleted",
};

const RewriteTexts kRenameTexts = {
    "Renaming",
    "        Wait...         ",
    5,
    "Cancel Renaming",
    "Canceled during renaming, continue or cancel renaming",
    "Cannot read from archive, no files renamed",
    "Cannot write to temporary file, no files renamed",
    "Cannot open temporary file, no files renamed",
    "Archive name too long, no files renamed",
    "The archive is read-only, no files renamed",
    "Technical problem during renaming, no files renamed",
};

namespace {

// The copy goes in pieces of 320 of the classic 26,000-byte chunks: copy_file_range moves a
// piece inside the host at the speed of the disk, and between pieces the cancel key and the
// bar stay live (a gigabyte is some 130 pieces instead of 41,000 chunk round trips).
constexpr uint32_t kCopyPiece = 320 * 26000;

// The rewrite under way, for the program's exit: the abort path (a " Quit" in any box of the
// re-read) must not leave the new file or a backup behind.
ArchiveRewrite* g_active = nullptr;
// Set once the new archive in place was opened, checked and read: from then on it stays.
bool g_new_archive_checked = false;

void EndActiveRewrite() {
  if (!g_active) return;
  replacement::File& f = g_active->output;
  if (f.stage == replacement::Stage::kSwapped && g_new_archive_checked) {
    replacement::DropBackup(&f);
  } else {
    replacement::Abandon(&f);
  }
  g_active = nullptr;
}

void Activate(ArchiveRewrite* r) {
  static const bool registered = std::atexit(EndActiveRewrite) == 0;
  (void)registered;
  g_active = r;
  g_new_archive_checked = false;
}

void ErrorBox(ArchiveRewrite& r, int row, std::string_view line) {
  r.dialogs.MessageBox(row, r.texts.error_title, {line}, {"Cancel"}, 1, 1);
  r.panel.Redraw();
}

// The cancel prompt between pieces: 0 nothing pending, 1 continue, 2 cancel.
int CancelAnswer(ArchiveRewrite& r) {
  const RewriteTexts& t = r.texts;
  if (t.cancel_second_line.empty()) return r.dialogs.CancelCheck(t.cancel_title, t.cancel_line);
  if (!r.dialogs.CancelRequested()) return 0;
  return r.dialogs.MessageBox(t.cancel_row, t.cancel_title, {t.cancel_line, t.cancel_second_line},
                              {"Contin", "Cancel"}, 1, 1) == 2
             ? 2
             : 1;
}

// The boxes after which the program ends (through the abort path; they do not return).
void LeavingBox(ArchiveRewrite& r, std::initializer_list<std::string_view> lines) {
  r.dialogs.MessageBox(11, "Error", lines, {"  OK"}, 1, 1);
  r.dialogs.Abort();
}
void TooMuchProblems(ArchiveRewrite& r) {
  LeavingBox(r, {"Too much technical problems! Read manual for help", "Leaving..."});
}

int CopyFailed(ArchiveRewrite& r, std::string_view line) {
  r.dialogs.ProgressClose();
  ErrorBox(r, 9, line);
  AbandonRewrite(r);
  return 1;
}

bool ReopenArchive() {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenFile(g_archive.name, dos::Access::kRead, &handle) != dos::kOk) return false;
  g_archive.stream = handle;
  return true;
}

// The first member's header id, where the unchanged prologue leaves it.
bool HeaderCheck() {
  uint32_t position = 0;
  uint8_t id[2] = {};
  size_t got = 0;
  return dos::SeekFile(g_archive.stream, g_archive.first_member_position, dos::SeekFrom::kStart,
                       &position) == dos::kOk &&
         dos::ReadFile(g_archive.stream, id, 2, &got) == dos::kOk && got == 2 &&
         id[0] == kHeaderIdLow && id[1] == kHeaderIdHigh;
}

// After a swap that failed the old archive is in place: the store still describes it.
SwapOutcome ReopenOld(ArchiveRewrite& r) {
  if (!ReopenArchive() || !HeaderCheck()) TooMuchProblems(r);
  RepositionInput();
  return SwapOutcome::kUnchanged;
}

// Deletes the archive file: the file a link leads to and the link.
void DeleteArchiveFile() {
  CloseArchive();
  std::optional<std::string> host = paths::ToHost(g_archive.name);
  char resolved[4096];
  if (host && realpath(host->c_str(), resolved)) {
    if (std::optional<std::string> target = paths::FromHost(resolved)) dos::DeleteFile(*target);
  }
  dos::DeleteFile(g_archive.name);
}

// The new archive is under the archive's name: opened, checked and read into the store.
// with_backup: the old archive waits as the backup and goes back when that fails (with /dY
// there is none).
SwapOutcome TakeNewArchive(ArchiveRewrite& r, bool with_backup) {
  UserDialogs& d = r.dialogs;
  replacement::File& f = r.output;
  if (!ReopenArchive()) {
    if (with_backup) replacement::ExchangeBack(&f);
    LeavingBox(r, {"Cannot reopen archive, Leaving"});
  }
  if (!HeaderCheck()) {
    CloseArchive();
    if (with_backup) replacement::ExchangeBack(&f);
    TooMuchProblems(r);
  }
  // Every header is read and checked before the backup goes: a new archive that the reader
  // cannot take is no archive to keep.
  dos::GetFileLength(g_archive.stream, &g_archive.length);
  if (!OpenAndVerify(d) || ReadAllHeaders(d, r.panel) != 0) {
    CloseArchive();
    if (with_backup) replacement::ExchangeBack(&f);
    TooMuchProblems(r);
  }
  g_new_archive_checked = true;
  replacement::DropBackup(&f);
  g_active = nullptr;
  if (g_archive.member_count > 0) {
    r.panel.Redraw();
    return SwapOutcome::kReread;
  }
  const int answer = d.MessageBox(
      9, "Delete",
      {"There are no files in archive after deleting",
       "Quit the program? Delete archive and quit? Read new archive?"},
      {" Quit", "Delete", "Reread"}, 1, 1);
  if (answer == 2) DeleteArchiveFile();
  if (answer != 3) d.Abort();
  r.panel.Redraw();
  std::string name_buffer = g_archive.name;
  ReadNewArchive(d, r.panel, name_buffer, false);
  return SwapOutcome::kReread;
}

// /dY: the new archive lies on another drive and is copied over the archive itself.
SwapOutcome CopyBackFromWorkDrive(ArchiveRewrite& r) {
  replacement::File& f = r.output;
  uint32_t position = 0;
  uint32_t length = 0;
  if (dos::SeekFile(f.handle, 0, dos::SeekFrom::kStart, &position) != dos::kOk ||
      dos::GetFileLength(f.handle, &length) != dos::kOk) {
    ErrorBox(r, 9, r.texts.technical_problem);
    AbandonRewrite(r);
    return ReopenOld(r);
  }
  dos::Handle archive = dos::kNoHandle;
  if (dos::CreateFile(g_archive.name, 0, &archive) != dos::kOk) {
    AbandonRewrite(r);
    LeavingBox(r, {"Cannot reopen archive, Leaving"});
  }
  // From here on the copy on the work drive may be the only complete archive: it stays,
  // whatever ends the program, until the archive has been written in full.
  replacement::Unguard(&f);
  uint32_t copied = 0;
  const dos::Error copy = dos::CopyFileBytes(f.handle, archive, length, &copied);
  const bool committed = copy == dos::kOk && dos::CommitFile(archive) == dos::kOk;
  dos::CloseFile(archive);
  if (!committed) {
    const std::string kept = f.host_path;
    replacement::Keep(&f);
    g_active = nullptr;
    r.dialogs.MessageBox(9, "Error",
                         {copy == dos::kReadFault
                              ? "Cannot read from temporary file, the archive is incomplete"
                              : "Cannot write to archive, the archive is incomplete",
                          "The complete archive is kept in", kept},
                         {"Cancel"}, 1, 1);
    r.dialogs.Abort();
  }
  AbandonRewrite(r);
  return TakeNewArchive(r, false);
}

}  // namespace

ArchiveRewrite::~ArchiveRewrite() {
  if (g_active == this) EndActiveRewrite();
  replacement::Abandon(&output);
}

bool OpenRewrite(ArchiveRewrite* r) {
  uint16_t attributes = 0;
  replacement::Result result = replacement::kOk;
  if (dos::GetFileAttributes(g_archive.name, &attributes) == dos::kOk &&
      (attributes & dos::kReadOnly)) {
    result = replacement::kReadOnly;
  } else if (g_start_options.work_drive_given) {
    r->on_work_drive = true;
    const std::string root = std::string(1, g_start_options.work_drive) + ":\\";
    result = replacement::CreateIn(root, kTemporaryArchiveName, g_archive.name, &r->output);
  } else {
    result = replacement::CreateBeside(g_archive.name, kTemporaryArchiveName, &r->output);
  }
  switch (result) {
    case replacement::kOk:
      Activate(r);
      return true;
    case replacement::kReadOnly: ErrorBox(*r, 5, r->texts.read_only); break;
    case replacement::kNoHostPath: ErrorBox(*r, 5, r->texts.name_too_long); break;
    default: ErrorBox(*r, 5, r->texts.cannot_open); break;
  }
  return false;
}

void ShowRewriteProgress(ArchiveRewrite& r, int row) {
  r.progress_row = row;
  r.dialogs.ProgressBox(row, r.texts.progress_title, {r.texts.progress_line}, g_archive.length,
                        r.source_position);
}

int SpanCopy(ArchiveRewrite& r, uint32_t from, uint32_t count) {
  uint32_t position = 0;
  if (dos::SeekFile(g_archive.stream, from, dos::SeekFrom::kStart, &position) != dos::kOk)
    return CopyFailed(r, r.texts.cannot_read);
  r.source_position = from;
  while (count > 0) {
    const uint32_t piece = std::min(count, kCopyPiece);
    uint32_t copied = 0;
    const dos::Error e = dos::CopyFileBytes(g_archive.stream, r.output.handle, piece, &copied);
    r.source_position += copied;
    count -= copied;
    if (e == dos::kWriteFault) return CopyFailed(r, r.texts.cannot_write);
    if (e != dos::kOk || copied != piece) return CopyFailed(r, r.texts.cannot_read);
    const int answer = CancelAnswer(r);
    if (answer == 2) {
      r.panel.Redraw();
      AbandonRewrite(r);
      return 1;
    }
    if (answer == 1) {
      r.panel.Redraw();
      ShowRewriteProgress(r, r.texts.reopened_progress_row);
    }
    r.dialogs.ProgressUpdate(g_archive.length, r.source_position);
  }
  return 0;
}

int WriteRewrite(ArchiveRewrite& r, std::span<const uint8_t> bytes) {
  size_t written = 0;
  if (dos::WriteFile(r.output.handle, bytes.data(), bytes.size(), &written) != dos::kOk ||
      written != bytes.size())
    return CopyFailed(r, r.texts.cannot_write);
  return 0;
}

void AbandonRewrite(ArchiveRewrite& r) {
  replacement::Abandon(&r.output);
  if (g_active == &r) g_active = nullptr;
}

void InArchiveOrder(UserDialogs& d, CommandPanel& panel, uint16_t cursor_member,
                    const std::function<bool()>& rewrite) {
  // Spans are copied in store order: any other order than the archive's would reorder the
  // members.
  const bool rewritten = Sort(kOrderArchive, d) && rewrite();
  if (!rewritten && cursor_member != kNoRecord) {
    for (uint16_t i = 0; i < g_archive.member_count; ++i) {
      FileEntry* e = RecordAddress(i);
      if (e && e->index == cursor_member) e->working_mark = 0;
    }
  }
  SortByCurrentOrder(d);
  EndSelection(panel);
}

uint16_t MarkSelection() {
  BeginSelection();
  uint16_t count = 0;
  uint32_t bytes = 0;
  CountSelection(g_archive.member_count, &count, &bytes);
  return count;
}

uint16_t MarkCursorMember(CommandPanel& panel) {
  FileEntry* cursor = RecordAddress(panel.CursorIndex());
  if (!cursor) return kNoRecord;
  cursor->working_mark = 1;
  return cursor->index;
}

SwapOutcome SwapInRewrite(ArchiveRewrite& r) {
  r.dialogs.ProgressClose();
  CloseArchive();
  if (r.on_work_drive) return CopyBackFromWorkDrive(r);
  if (replacement::Complete(&r.output) != replacement::kOk) {
    ErrorBox(r, 9, r.texts.cannot_write);
    AbandonRewrite(r);
    return ReopenOld(r);
  }
  if (replacement::Exchange(&r.output) != replacement::kOk) {
    ErrorBox(r, 9, r.texts.technical_problem);
    AbandonRewrite(r);
    return ReopenOld(r);
  }
  return TakeNewArchive(r, true);
}

}  // namespace kez
