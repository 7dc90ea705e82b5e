#include "viewer/commands/rename.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "viewer/commands/archive_rewrite.h"
#include "viewer/commands/rename_names.h"

namespace kez {

RenameState g_rename;

namespace {

constexpr int kPatternField = 12;
constexpr uint32_t kEndMarkerSize = sizeof kEndMarker;

// One member as pass 1 settles it.
struct Renamed {
  std::string directory;  // the stored name up to its file-spec position, "\" between parts
  std::string old_name;   // the stored name from there on
  std::string new_name;
  bool renamable = true;  // the file-spec position lies within the stored name
  bool kept = true;       // goes into the new archive
  std::string Path() const { return directory + new_name; }
};

void ShowNamesProgress(UserDialogs& d, uint16_t done) {
  d.ProgressBox(5, kRenameTexts.progress_title, {kRenameTexts.progress_line},
                g_archive.member_count, done);
}

// The name and directory of a member's stored name.
Renamed Stored(UserDialogs& d, const FileEntry& member) {
  const std::string full = ReadFullName(d, member);
  Renamed r;
  const size_t split = std::min<size_t>(member.file_spec_position, full.size());
  r.renamable = member.file_spec_position <= full.size();
  r.directory = full.substr(0, split);
  r.old_name = full.substr(split);
  r.new_name = r.old_name;
  return r;
}

// A new name is taken only when it is a name and its header stays within the format's
// limit; otherwise the member keeps its old one.
std::string SettledName(const FileEntry& member, const Renamed& r, std::string_view pattern) {
  std::string mapped = MapName(pattern, r.old_name);
  const size_t size = member.basic_header_size - r.old_name.size() + mapped.size();
  // "." and ".." name the directory itself: no file could be melted under them.
  const bool no_name = mapped.empty() || mapped == "." || mapped == "..";
  if (no_name || size > kMaxBasicHeaderSize) return r.old_name;
  return mapped;
}

enum ClashAnswer { kOver = 1, kDelete = 2, kKeep = 3, kCancel = 4 };

int ClashBox(UserDialogs& d, const std::string& name) {
  const std::string_view lines[] = {"The following file exist", name,
                                    "Do you wish to write over the old file?",
                                    "Do you wish to delete this file?",
                                    "Do you wish to keep this name?"};
  static constexpr std::string_view kButtons[] = {" Over", "Delete", " Keep", "Cancel"};
  return d.MessageBox(9, "Error", lines, kButtons, kCancel, kOver);
}

// Pass 1: every member's new name, clashes settled. False when the user cancelled.
bool SettleNames(UserDialogs& d, CommandPanel& panel, std::string_view pattern,
                 std::vector<Renamed>* members) {
  const uint16_t count = g_archive.member_count;
  members->resize(count);
  // The paths of the members that go into the new archive: at most one member holds each.
  std::unordered_map<std::string, uint16_t> paths;
  ShowNamesProgress(d, 0);
  for (uint16_t i = 0; i < count; ++i) {
    const int answer = d.CancelCheck(kRenameTexts.cancel_title, kRenameTexts.cancel_line);
    if (answer == 2) return false;
    if (answer == 1) {
      panel.Redraw();
      ShowNamesProgress(d, i);
    }
    d.ProgressUpdate(count, i);
    const FileEntry member = *RecordAddress(i);
    Renamed& r = (*members)[i] = Stored(d, member);
    if (member.working_mark && r.renamable) r.new_name = SettledName(member, r, pattern);
    for (;;) {
      const auto clash = paths.find(r.Path());
      if (clash == paths.end()) break;
      const int choice = ClashBox(d, r.new_name);
      if (choice == kCancel) return false;
      panel.Redraw();
      ShowNamesProgress(d, i);
      if (choice == kOver) {
        (*members)[clash->second].kept = false;
        paths.erase(clash);
        break;
      }
      if (choice == kDelete) {
        r.kept = false;
        break;
      }
      r.new_name = r.old_name;  // " Keep", and the old name is looked at again
    }
    if (r.kept) paths.emplace(r.Path(), i);
  }
  d.ProgressClose();
  return true;
}

// Pass 2: the prologue, every kept member with its header renamed, the end marker.
bool WriteRenamed(UserDialogs& d, CommandPanel& panel, const std::vector<Renamed>& members) {
  ArchiveRewrite r(d, panel, kRenameTexts);
  if (!OpenRewrite(&r)) return false;
  panel.Redraw();
  ShowRewriteProgress(r, 5);
  if (SpanCopy(r, 0, g_archive.first_member_position) != 0) return false;
  std::vector<uint8_t> header;
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    if (!members[i].kept) continue;
    const FileEntry member = *RecordAddress(i);
    header.resize(member.data_position - member.header_position);
    uint32_t position = 0;
    size_t got = 0;
    if (dos::SeekFile(g_archive.stream, member.header_position, dos::SeekFrom::kStart,
                      &position) != dos::kOk ||
        dos::ReadFile(g_archive.stream, header.data(), header.size(), &got) != dos::kOk ||
        got != header.size()) {
      d.ProgressClose();
      d.MessageBox(9, "Error", {kRenameTexts.cannot_read}, {"Cancel"}, 1, 1);
      panel.Redraw();
      return false;
    }
    const std::vector<uint8_t> renamed =
        RenamedHeader(header, members[i].old_name.size(), members[i].new_name);
    if (WriteRewrite(r, renamed) != 0) return false;
    if (SpanCopy(r, member.data_position, member.compressed_size) != 0) return false;
  }
  if (SpanCopy(r, g_archive.end_marker_position, kEndMarkerSize) != 0) return false;
  return SwapInRewrite(r) == SwapOutcome::kReread;
}

}  // namespace

bool RenameMarkedMembers(UserDialogs& d, CommandPanel& panel) {
  if (g_archive.member_count == 0) return false;
  static constexpr std::string_view kPrompt[] = {"Rename the files to"};
  // The field is 12 cells, as an 8.3 pattern needs; a longer pattern for host names scrolls.
  const int key = d.PathEditor(5, "Rename", kPrompt, kPatternField, &g_rename.pattern);
  panel.Redraw();
  if (key == 1) return false;
  if (g_rename.pattern.empty()) g_rename.pattern = "*.*";
  if (!IsNamePattern(g_rename.pattern)) {
    d.MessageBox(5, "Error", {"A name pattern cannot hold \\ / : or control characters"},
                 {"Cancel"}, 1, 1);
    panel.Redraw();
    return false;
  }
  std::vector<Renamed> members;
  if (!SettleNames(d, panel, g_rename.pattern, &members)) {
    d.ProgressClose();
    panel.Redraw();
    return false;
  }
  return WriteRenamed(d, panel, members);
}

void RenameCommand(UserDialogs& d, CommandPanel& panel) {
  if (g_archive.member_count == 0) return;
  const uint16_t cursor_member = MarkSelection() == 0 ? MarkCursorMember(panel) : kNoRecord;
  InArchiveOrder(d, panel, cursor_member, [&] { return RenameMarkedMembers(d, panel); });
}

}  // namespace kez
