#include "archive/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "archive/archive_input.h"
#include "archive/archive_name.h"
#include "codec/crc32.h"
#include "archive/current_header.h"
#include "archive/file_store.h"
#include "archive/panel_texts.h"
#include "platform/paths.h"

namespace kez {

uint8_t g_header_buffer[kHeaderBufferSize];

namespace {

constexpr size_t kTypedNameField = 68;
constexpr std::string_view kNotKezArchive = "File is not an KEZ archive!";
constexpr std::string_view kQuitOrReadNew = "Quit or read a new one?";
constexpr std::string_view kQuitOrReadNewArchive = "Quit the program or read a new archive?";
constexpr std::string_view kNoFiles = "There are no files in archive";
constexpr std::string_view kStoreFull = "Number of files exceeded what your system can handle";

// An error box with " Quit" and "Reread"; " Quit" runs the abort path, so it returns only
// when "Reread" was chosen.
void QuitOrReread(UserDialogs& d, int row, std::string_view first, std::string_view second,
                  int focus) {
  if (d.MessageBox(row, "Error", {first, second}, {" Quit", "Reread"}, 2, focus) == 1) d.Abort();
}

// The box stands below the name editor that comes next: the panel is drawn over it first,
// or the editor, a smaller box, would be drawn among what is left of it.
void CannotOpenBox(UserDialogs& d, ReaderPanel& panel) {
  QuitOrReread(d, 9, "Error - Cannot open archive",
               "Read a new one ( possibly reread the old one ) or quit the program?", 2);
  panel.Redraw();
}

bool OpenArchiveFile(const std::string& name) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenFile(name, dos::Access::kRead, &handle) != dos::kOk) return false;
  g_archive.stream = handle;
  return true;
}

uint32_t ArchiveFileLength() {
  uint32_t length = 0;
  dos::GetFileLength(g_archive.stream, &length);
  return length;
}

// Error of a header read: a box result with dialogs active, the end of the program before.
int HeaderError(UserDialogs& d, int result, std::string_view startup_message) {
  if (!g_archive.dialogs_active) d.StartupFatal(startup_message);
  return result;
}

// The short name: the stored name from its file-spec position on. A position outside the
// name cannot come from a valid header; the part behind the last separator stands in.
std::string_view ShortNameOf(std::string_view name, uint16_t spec_position) {
  if (spec_position <= name.size()) return name.substr(spec_position);
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Everything but the data position, which is known once the extended headers are skipped.
void FillEntry(FileEntry* e, uint16_t index, uint32_t basic_position, std::string_view name) {
  const HeaderFields& f = g_current_header.fields;
  StoreHeaderFields(g_current_header, e);
  SetShortName(e, ShortNameOf(name, f.file_spec_position));
  e->name_position = basic_position + f.first_header_size;
  e->selected = 0;
  e->working_mark = 0;
  e->comment_position = uint32_t(basic_position + f.first_header_size + name.size() + 1);
  e->header_position = basic_position - 4;
  e->index = index;
}

// Asked when the progress box's "Cancel" was chosen; returns only to go on reading.
void CancelReadingPrompt(UserDialogs& d) {
  if (d.MessageBox(9, "Cancel Reading", {"Canceled during reading, continue or quit the program?"},
                   {"Contin", " Quit"}, 1, 1) != 2)
    return;
  if (d.MessageBox(11, "Really", {"Do you really to quit the program?"}, {"Contin", " Quit"}, 1,
                   1) == 2)
    d.Abort();
}

void ShowReadingProgress(UserDialogs& d, uint32_t done) {
  d.ProgressBox(5, "Reading", {"Reading content of archive"}, g_archive.length, done);
}

// The name of the member header just read, from the copy of the header in the header
// buffer, for the panel of a wide screen.
void KeepStoredName() {
  ArchiveState& a = g_archive;
  const CurrentHeader& h = g_current_header;
  const size_t size = std::min<size_t>(h.basic_header_size, kHeaderBufferSize);
  const size_t name_at = std::min<size_t>(h.fields.first_header_size, size);
  const char* name = reinterpret_cast<const char*>(g_header_buffer) + name_at;
  a.stored_names.append(name, strnlen(name, size - name_at));
  a.name_starts.push_back(uint32_t(a.stored_names.size()));
}

// Where the stream stands: the buffered input leaves it at the end of its window.
uint32_t StreamPositionBehindWindow() { return g_input_window.start + g_input_window.fill; }

}  // namespace

bool FindFirstHeader(UserDialogs& d) {
  ArchiveState& a = g_archive;
  const uint32_t length = ArchiveFileLength();
  const uint32_t n = std::min(length, kFirstHeaderSearchLength);
  std::unique_ptr<uint8_t[]> scan(new (std::nothrow) uint8_t[n + 1]);
  if (!scan) {
    // Also at start-up this ends through the abort path: the box is the message.
    d.MessageBox(5, "Error", {"There is not enough memory"}, {"  OK"}, 1, 1);
    d.Abort();
  }
  DirectBlock(d, scan.get(), n);
  for (uint32_t i = 0; i + 3 < n; ++i) {
    if (scan[i] != kHeaderIdLow || scan[i + 1] != kHeaderIdHigh) continue;
    const uint16_t size = Get16(&scan[i + 2]);
    // A record that would run past the end of the file cannot be the first header; reading
    // it would only end in the read-error prompt.
    if (size > kMaxBasicHeaderSize || uint64_t(i) + 4 + size + 4 > length) continue;
    SeekArchive(i + 4);
    uint32_t crc = kCrc32Preset;
    DirectBlock(d, g_header_buffer, size, &crc);
    if (~crc != DirectLong(d)) continue;
    a.start_offset = i;
    a.read_position = i;
    SeekArchive(i);
    return true;
  }
  return false;
}

int ReadHeaderRecord(UserDialogs& d, HeaderMode mode, uint16_t index) {
  ArchiveState& a = g_archive;
  const bool member = mode == HeaderMode::kMember;
  if (InputWord(d) != kHeaderId) {
    if (member) return kHeaderBad;
    return HeaderError(d, kHeaderNotArchive, "File is not an archive");
  }
  const uint16_t size = InputWord(d);
  if (!member) a.main_header_size = size;
  if (size == 0) {
    a.end_marker_position = a.read_position - 4;
    return kHeaderEnd;
  }
  // The store is asked only once the record is known not to be the end marker, so that an
  // archive of exactly as many members as the store can hold is read to its end.
  FileEntry* entry = nullptr;
  if (member && !(entry = RecordAddress(index))) return kHeaderStoreFull;
  if (size > kMaxBasicHeaderSize) return HeaderError(d, kHeaderBad, "Bad header in archive");
  const uint32_t basic_position = a.read_position;
  // The fields and the name are taken from the window when it holds the header and its CRC
  // whole, as it nearly always does: reading back bytes just copied into the header buffer
  // makes the processor wait for the copy. Nothing refills the window before the extended
  // headers.
  const uint8_t* basic = InputWindowSpan(size_t(size) + 4);
  uint32_t crc = kCrc32Preset;
  InputBlock(d, g_header_buffer, size, &crc);
  const uint32_t stored_crc = InputLong(d);
  if (!basic) basic = g_header_buffer;

  CurrentHeader& h = g_current_header;
  h.basic_header_size = size;
  h.header_crc = stored_crc;
  ParseHeaderFields(basic, size, &h.fields);
  // The name runs from the first header size to its NUL, which a damaged header may lack.
  const size_t name_at = std::min<size_t>(h.fields.first_header_size, size);
  const char* name_start = reinterpret_cast<const char*>(basic) + name_at;
  const std::string_view name(name_start, strnlen(name_start, size - name_at));
  if (member) FillEntry(entry, index, basic_position, name);
  // The CRC is checked only now, so that the processor takes the fields while it still
  // computes the CRC. A header that fails has changed nothing that is read afterwards: the
  // current-header variables and a record beyond the member count.
  if (~crc != stored_crc) return HeaderError(d, kHeaderCrcError, "Header CRC Error");

  for (uint16_t ext = InputWord(d); ext != 0; ext = InputWord(d)) SkipInput(uint32_t(ext) + 4);

  if (!member) {
    a.first_member_position = a.read_position;
    const int comment = int(size) - int(name_at) - int(name.size()) - 1;
    a.comment_length = uint16_t(comment > 0 ? comment : 0);
    a.comment_position = basic_position + size - a.comment_length;
    a.backup = (h.fields.flags & kFlagBackup) != 0;
    a.multi_volume = (h.fields.flags & kFlagVolume) != 0;
    a.date_time = h.fields.date_time;
    return kHeaderRead;
  }
  entry->data_position = a.read_position;
  a.total_original += h.fields.original_size;
  a.total_compressed += h.fields.compressed_size;
  return kHeaderRead;
}

int ReadAllHeaders(UserDialogs& d, ReaderPanel& panel) {
  ArchiveState& a = g_archive;
  panel.ReadingStarts(BuildWindowTitle(a.name));
  a.member_count = 0;
  a.total_original = 0;
  a.total_compressed = 0;
  a.stored_names.clear();
  a.name_starts.assign(1, 0);
  ShowReadingProgress(d, a.read_position);
  for (;;) {
    const int result = ReadHeaderRecord(d, HeaderMode::kMember, a.member_count);
    if (result == kHeaderRead) {
      KeepStoredName();
      SkipInput(g_current_header.fields.compressed_size);
      if (d.CancelRequested()) {
        CancelReadingPrompt(d);
        // The panel covers the prompt before the progress box is drawn again.
        panel.Redraw();
        ShowReadingProgress(d, StreamPositionBehindWindow());
      }
      d.ProgressUpdate(a.length, StreamPositionBehindWindow());
      ++a.member_count;
      continue;
    }
    if (result == kHeaderStoreFull) {
      if (!a.dialogs_active) d.StartupFatal(kStoreFull);
      if (d.MessageBox(5, "Error",
                       {kStoreFull, "continue with a part of archive or quit the program?"},
                       {"Contin", " Quit"}, 1, 1) == 2)
        d.Abort();
      break;
    }
    if (result == kHeaderEnd) break;
    d.ProgressClose();
    return result;
  }
  d.ProgressUpdate(a.length, a.length);
  d.ProgressClose();
  panel.ReadingDone(BuildArchiveLines(a));
  return 0;
}

std::string_view ReadingErrorText(int result) {
  switch (result) {
    case kHeaderNotArchive: return kNotKezArchive;
    case kHeaderBad: return "There is one bad file header in archive";
    default: return "Archive contains crippled file headers";
  }
}

bool OpenAndVerify(UserDialogs& d) {
  SeekArchive(0);
  g_archive.read_position = 0;
  if (!FindFirstHeader(d)) {
    QuitOrReread(d, 5, kNotKezArchive, kQuitOrReadNew, 1);
    return false;
  }
  RepositionInput();
  const int result = ReadHeaderRecord(d, HeaderMode::kMain, 0);
  if (result == kHeaderRead) return true;
  if (result == kHeaderNotArchive) QuitOrReread(d, 5, kNotKezArchive, kQuitOrReadNew, 1);
  else QuitOrReread(d, 5, "Invalid comment header", kQuitOrReadNewArchive, 1);
  return false;
}

void ReadNewArchive(UserDialogs& d, ReaderPanel& panel, std::string& name_buffer,
                    bool reread_allowed) {
  ArchiveState& a = g_archive;
  CloseArchive();
  for (;;) {
    static constexpr std::string_view kPrompt[] = {
        "Please edit the full archive name or enter, if the name is OK"};
    // The field is 68 cells wide; the name in it is kept whole, however long.
    const int key = d.PathEditor(5, "Read new archive", kPrompt, int(kTypedNameField),
                                 &name_buffer);
    const std::string name = ArchiveNameToOpen(paths::TypedPath(name_buffer));
    if (key == 1 && reread_allowed) {
      if (OpenArchiveFile(a.name)) {
        panel.Redraw();
        return;
      }
      CannotOpenBox(d, panel);
      continue;
    }
    if (!OpenArchiveFile(name)) {
      CannotOpenBox(d, panel);
      continue;
    }
    a.name = name;
    a.length = ArchiveFileLength();
    reread_allowed = false;
    if (!OpenAndVerify(d)) {
      CloseArchive();
      continue;
    }
    const int result = ReadAllHeaders(d, panel);
    if (result != 0) {
      CloseArchive();
      QuitOrReread(d, 5, ReadingErrorText(result), kQuitOrReadNew, 1);
      continue;
    }
    if (a.member_count == 0) {
      QuitOrReread(d, 5, kNoFiles, kQuitOrReadNewArchive, 2);
      CloseArchive();
      continue;
    }
    panel.Redraw();
    return;
  }
}

bool StartupOpen(UserDialogs& d) {
  ArchiveState& a = g_archive;
  a.start_offset = 0;
  a.dialogs_active = false;
  a.date_time = 0;
  if (!OpenArchiveFile(a.name)) d.StartupFatal("Can't open " + a.name);
  a.read_position = 0;
  if (!FindFirstHeader(d)) return false;
  RepositionInput();
  if (ReadHeaderRecord(d, HeaderMode::kMain, 0) == kHeaderEnd)
    d.StartupFatal("Invalid comment header");
  return true;
}

void StartupReadMembers(UserDialogs& d, ReaderPanel& panel, std::string& name_buffer) {
  ArchiveState& a = g_archive;
  a.length = ArchiveFileLength();
  const int result = ReadAllHeaders(d, panel);
  if (result != 0 || a.member_count == 0) {
    const std::string_view first = result != 0 ? ReadingErrorText(result) : kNoFiles;
    CloseArchive();
    if (result != 0) QuitOrReread(d, 5, first, kQuitOrReadNew, 1);
    else QuitOrReread(d, 5, first, kQuitOrReadNewArchive, 2);
    name_buffer = a.name;
    ReadNewArchive(d, panel, name_buffer, false);
    return;
  }
  panel.Redraw();
}

void CloseArchive() {
  if (g_archive.stream == dos::kNoHandle) return;
  dos::CloseFile(g_archive.stream);
  g_archive.stream = dos::kNoHandle;
}

}  // namespace kez
