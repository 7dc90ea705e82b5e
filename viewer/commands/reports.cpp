#include "viewer/commands/reports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "archive/panel_texts.h"
#include "platform/dos_files.h"
#include "platform/file_replacement.h"
#include "platform/paths.h"
#include "viewer/commands/command_keys.h"
#include "viewer/commands/comments.h"
#include "viewer/commands/extraction_driver.h"
#include "viewer/commands/melt_output.h"
#include "viewer/ui/screen_dialogs.h"

namespace kez {
namespace {

// --- the dBASE III layout ------------------------------------------------------------------

constexpr size_t kHeaderLength = 513;
constexpr size_t kFixedRecordLength = 72;
constexpr size_t kCommentCut = 170;
// The COMMENT field is as wide as the longest comment below the cut, at least 1.
constexpr size_t kLongestCountedComment = kCommentCut - 1;
constexpr uint8_t kDescriptorsEnd = 0x0D, kEndOfFile = 0x1A;

struct Field {
  const char* name;
  char type;
  uint8_t length;  // 0: the COMMENT width
};

constexpr Field kFields[] = {
    {"FILENAME", 'C', 12}, {"ORIGSIZE", 'N', 10}, {"COMPSIZE", 'N', 10}, {"RATIO", 'C', 5},
    {"DATE", 'D', 8},      {"TIME", 'C', 8},      {"CRC", 'C', 8},       {"ATTR", 'C', 4},
    {"T", 'C', 1},         {"P", 'C', 1},         {"M", 'C', 1},         {"G", 'C', 1},
    {"V", 'C', 1},         {"X", 'C', 1},         {"COMMENT", 'C', 0},
};
static_assert(sizeof kFields / sizeof kFields[0] == 15);

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

std::vector<uint8_t> DatabaseHeader(size_t comment_width) {
  std::vector<uint8_t> h(kHeaderLength, 0);
  h[0] = 3;  // dBASE III, no memo
  h[1] = 90;
  h[2] = 9;
  h[3] = 13;
  Put16(&h[8], kHeaderLength);
  Put16(&h[10], uint32_t(kFixedRecordLength + comment_width));
  size_t displacement = 1;  // behind the deletion mark
  uint8_t* d = &h[32];
  for (const Field& f : kFields) {
    const size_t length = f.length ? f.length : comment_width;
    std::memcpy(d, f.name, std::strlen(f.name));
    d[11] = uint8_t(f.type);
    d[12] = uint8_t(displacement);
    d[16] = uint8_t(length);
    displacement += length;
    d += 32;
  }
  h[kHeaderLength - 1] = kDescriptorsEnd;
  return h;
}

// The comment's length as its header gives it: the rest of the basic header behind the name.
size_t CommentLength(const FileEntry& e) {
  const int64_t name_length = int64_t(e.comment_position) - int64_t(e.name_position);
  const int64_t length = int64_t(e.basic_header_size) - e.first_header_size - name_length - 1;
  return length > 0 ? size_t(length) : 0;
}

std::string DatabaseRecord(const FileEntry& e, std::string comment, size_t comment_width) {
  const uint32_t ratio = CompressionRatio(e.compressed_size, e.original_size);
  // The field has room for one digit before the point.
  const uint32_t shown_ratio = std::min<uint32_t>(ratio, 9999);
  const uint32_t t = e.date_time;
  std::string attributes = "---W";
  if (e.attributes & 0x20) attributes[0] = 'A';
  if (e.attributes & 0x04) attributes[1] = 'S';
  if (e.attributes & 0x02) attributes[2] = 'H';
  if (e.attributes & 0x01) attributes[3] = 'R';
  char fixed[kFixedRecordLength + 1];
  std::snprintf(fixed, sizeof fixed,
                " %-12.12s%10u%10u%c.%03u%04u%02u%02u%02u:%02u:%02u%08X%-4s%c%c%c%c%c%c",
                e.short_name, e.original_size, e.compressed_size, char('0' + shown_ratio / 1000),
                unsigned(shown_ratio % 1000), unsigned((t >> 25) + 1980), unsigned((t >> 21) & 15),
                unsigned((t >> 16) & 31), unsigned((t >> 11) & 31), unsigned((t >> 5) & 63),
                unsigned((t & 31) * 2), e.file_crc, attributes.c_str(), "BT?DV"[e.file_type % 5],
                e.file_spec_position > 0 ? '+' : ' ', char('0' + e.method % 5),
                e.flags & kFlagGarbled ? 'G' : ' ', e.flags & kFlagVolume ? 'V' : ' ',
                e.flags & kFlagExtFile ? 'X' : ' ');
  comment.resize(std::min(comment.size(), kCommentCut));
  comment.resize(comment_width, ' ');
  return std::string(fixed, kFixedRecordLength) + comment;
}

// --- the frame both reports share ----------------------------------------------------------

struct ReportTexts {
  std::string_view extension;
  std::string_view exists;  // the question before writing over an old report
  std::string_view cannot_open;
  std::string_view progress_title;
  std::string_view progress_line;
  std::string_view cancel_line;
};

constexpr ReportTexts kDatabaseTexts = {
    ".DBF",
    "DataBase file already exist! Write over it?",
    "Can't open DataBase file",
    "Making DataBase",
    " Writing DBF DataBase file ",
    "Canceled during making DBF file, continue or cancel making?"};
constexpr ReportTexts kListTexts = {".LST",
                                    "List file .LST already exist! Write over it?",
                                    "Can't open List file",
                                    "Making List file",
                                    " Writing .LST List file ",
                                    "Canceled during making LST file, continue or cancel making?"};

constexpr std::string_view kTemporaryName = "~KEZRPT~.$$$";

// The report being written: beside an old one to replace, or new under its own name.
class ReportOutput {
 public:
  ~ReportOutput() { replacement::Abandon(&file_); }

  bool Open(const std::string& path, bool replacing) {
    replacing_ = replacing;
    if (replacing)
      return replacement::CreateBeside(path, kTemporaryName, &file_) == replacement::kOk;
    const std::optional<std::string> host = paths::ToHost(path);
    if (!host) return false;
    const size_t cut = path.find_last_of("\\:");
    const std::string directory = cut == std::string::npos ? "." : path.substr(0, cut + 1);
    const std::string name = host->substr(host->find_last_of('/') + 1);
    if (replacement::CreateIn(directory, name, "", &file_) != replacement::kOk) return false;
    // Someone made a file of that name meanwhile: it is not ours to replace.
    if (file_.host_path != *host) {
      replacement::Abandon(&file_);
      return false;
    }
    // A new report gets the permissions a new file of the user's gets.
    const mode_t mask = umask(0);
    umask(mask);
    file_.mode = unsigned(0666 & ~mask);
    return true;
  }

  bool Write(const void* data, size_t n) {
    size_t written = 0;
    return dos::WriteFile(file_.handle, data, n, &written) == dos::kOk && written == n;
  }
  bool WriteAt(uint32_t position, const void* data, size_t n) {
    uint32_t at = 0;
    return dos::SeekFile(file_.handle, position, dos::SeekFrom::kStart, &at) == dos::kOk &&
           Write(data, n);
  }

  // The unfinished report goes; an old one stays as it was.
  void Abandon() { replacement::Abandon(&file_); }

  // Brings the report to disk and puts it in place; false when that failed (it is gone).
  bool Finish() {
    if (replacement::Complete(&file_) != replacement::kOk) return false;
    if (!replacing_) {
      replacement::Keep(&file_);
      return true;
    }
    if (replacement::Exchange(&file_) != replacement::kOk) return false;
    replacement::DropBackup(&file_);
    return true;
  }

 private:
  replacement::File file_;
  bool replacing_ = false;
};

// One line written per member, or a record: what a report does with a selected member.
// False when the write failed.
using WriteMember = bool (*)(UserDialogs& dialogs, ReportOutput& out, const FileEntry& member,
                             size_t comment_width);

bool FileExists(const std::string& path) {
  uint16_t attributes = 0;
  return dos::GetFileAttributes(path, &attributes) == dos::kOk;
}

void WriteFailed(UserDialogs& dialogs, ReaderPanel& panel, ReportOutput& out, int row) {
  out.Abandon();
  panel.Redraw();
  dialogs.MessageBox(row, "Error", {"Can't write to the output file! Disk is full?"}, {"Cancel"}, 1,
                     1);
}

// The frame of both reports: the name, the question, the file, the progress box with its
// cancel prompt, the members in the panel's order, the end. header is what the database
// writes before its records, its record count patched at the end (the list has none).
void WriteReport(UserDialogs& dialogs, ReaderPanel& panel, const ReportTexts& texts,
                 const std::vector<uint8_t>& header, size_t comment_width, WriteMember write) {
  panel.Redraw();
  const std::string path = ReportName(g_archive.name, texts.extension);
  const bool exists = FileExists(path);
  // An archive named like a report (ARC.DBF) is never written over by its own report.
  if (exists && IsTheArchive(path, true)) {
    dialogs.MessageBox(5, "Error", {"Error - The file is the archive being read", path}, {"  OK"},
                       1, 1);
    return;
  }
  if (exists) {
    if (dialogs.MessageBox(5, "Exist", {texts.exists}, {" Over", "Cancel"}, 2, 1) != 1) return;
    panel.Redraw();
  }
  ReportOutput out;
  if (!out.Open(path, exists)) {
    dialogs.MessageBox(5, "Error", {texts.cannot_open}, {"  OK"}, 1, 1);
    return;
  }
  const uint16_t count = g_archive.member_count;
  dialogs.ProgressBox(4, texts.progress_title, {texts.progress_line}, count, 0);
  if (!header.empty() && !out.Write(header.data(), header.size())) {
    dialogs.ProgressClose();
    WriteFailed(dialogs, panel, out, 4);
    return;
  }
  uint32_t records = 0;
  for (uint16_t i = 0; i < count; ++i) {
    dialogs.ProgressUpdate(count, i);
    const FileEntry* record = RecordAddress(i);
    if (record && record->selected) {
      const FileEntry member = *record;
      if (!write(dialogs, out, member, comment_width)) {
        dialogs.ProgressClose();
        WriteFailed(dialogs, panel, out, 5);
        return;
      }
      ++records;
    }
    if (dialogs.CancelRequested()) {
      if (dialogs.MessageBox(8, "Cancel", {texts.cancel_line}, {"Contin", "Cancel"}, 1, 1) == 2) {
        dialogs.ProgressClose();
        return;
      }
      panel.Redraw();
      dialogs.ProgressBox(4, texts.progress_title, {texts.progress_line}, count, i);
    }
  }
  bool written = true;
  if (!header.empty()) {
    uint8_t count_bytes[4];
    Put32(count_bytes, records);
    written = out.Write(&kEndOfFile, 1) && out.WriteAt(4, count_bytes, 4);
  }
  dialogs.ProgressUpdate(count, count);
  dialogs.ProgressClose();
  if (!written || !out.Finish()) WriteFailed(dialogs, panel, out, 5);
}

bool WriteRecord(UserDialogs& dialogs, ReportOutput& out, const FileEntry& member,
                 size_t comment_width) {
  const std::string record =
      DatabaseRecord(member, ReadMemberComment(dialogs, member), comment_width);
  return out.Write(record.data(), record.size());
}

bool WriteLine(UserDialogs& dialogs, ReportOutput& out, const FileEntry& member, size_t) {
  // The whole file-name part: the archiver reads the list back.
  const std::string line = std::string(FileNamePart(ReadFullName(dialogs, member))) + "\r\n";
  return out.Write(line.data(), line.size());
}

// The COMMENT width over the selected members, or the cursor member's alone when none is.
size_t CommentWidth(uint16_t cursor_index) {
  size_t width = 1;
  bool any = false;
  auto count = [&width](const FileEntry& e) {
    const size_t length = CommentLength(e);
    if (length <= kLongestCountedComment) width = std::max(width, length);
  };
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    const FileEntry* e = RecordAddress(i);
    if (e && e->selected) {
      any = true;
      count(*e);
    }
  }
  if (!any)
    if (const FileEntry* e = RecordAddress(cursor_index)) count(*e);
  return width;
}

}  // namespace

std::string ReportName(std::string_view archive_path, std::string_view extension) {
  const size_t name_start = archive_path.find_last_of("\\:") + 1;  // npos + 1 is 0
  const size_t dot = archive_path.rfind('.');
  std::string name(archive_path);
  if (dot == std::string_view::npos || dot < name_start) return name + std::string(extension);
  if (dot == name_start) return name.substr(0, name_start) + "N" + std::string(extension);
  return name.substr(0, dot) + std::string(extension);
}

void DatabaseCommand(UserDialogs& dialogs, ReaderPanel& panel, uint16_t cursor_index) {
  const size_t width = CommentWidth(cursor_index);
  WriteReport(dialogs, panel, kDatabaseTexts, DatabaseHeader(width), width, WriteRecord);
}

void ListCommand(UserDialogs& dialogs, ReaderPanel& panel) {
  WriteReport(dialogs, panel, kListTexts, {}, 0, WriteLine);
}

void DatabaseKey() {
  DatabaseCommand(TheScreenDialogs(), TheCommandPanel(), TheCommandPanel().CursorIndex());
}
void ListKey() { ListCommand(TheScreenDialogs(), TheCommandPanel()); }

}  // namespace kez
