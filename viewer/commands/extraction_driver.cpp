/*
 * Takes a member from its store record to decoded and judged bytes. An operation loads the member,
 * which also fills g_current_header, then checks it, decodes it and compares the result with those
 * header fields, so these steps must concern the same member and run in that order. The check
 * builds the key in g_extraction and the decode copies it from there. A member that runs on to
 * further volumes goes through a loop that replaces the store with each one. Around all this, the
 * selection walk calls the operation for each marked member and uses its result to clear marks or
 * stop.
 */
#include "viewer/commands/extraction_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/current_header.h"
#include "archive/format.h"

namespace kez {

ExtractionDriver g_extraction;

namespace {

constexpr std::string_view kSkipCancel[] = {" Skip", "Cancel"};

// The refusal boxes of CheckMember: " Skip" is focused and also answers Esc.
CheckOutcome RefusalBox(UserDialogs& d, ReaderPanel& panel, std::string_view title,
                        std::string_view first, std::string_view second,
                        std::string_view third = {}) {
  std::string_view lines[3] = {first, second, third};
  const int answer = d.MessageBox(5, title, TextLines(lines, third.empty() ? 2 : 3),
                                  TextLines(kSkipCancel), 1, 1);
  panel.Redraw();
  // Only the second button stops; every other answer counts as a skip.
  return answer == 2 ? CheckOutcome::kStop : CheckOutcome::kSkip;
}

// "Unknown version of archiver   4 in file NAME.EXT": the number right-aligned in three
// columns behind the words, the name right behind "in file ".
std::string NumberedLine(std::string_view words, unsigned number, std::string_view name) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%3u", number);
  std::string line(words);
  line += ' ';
  line += digits;
  line += " in file ";
  line += name;
  return line;
}

// The name may fill its array without a NUL, hence the bounded length. The view points into the
// member, which must outlive it.
std::string_view ShortName(const FileEntry& member) {
  return std::string_view(member.short_name, strnlen(member.short_name, sizeof member.short_name));
}

// The start position stored in a continued part's header (flag 0x08, first header size of
// at least 34), or false when the header holds none.
bool StoredStartPosition(UserDialogs& d, const FileEntry& part, uint32_t* position) {
  if (!(part.flags & kFlagExtFile) || part.first_header_size < 34) return false;
  uint8_t bytes[4];
  // The position is the last four bytes of the first header, which begins 4 bytes after
  // header_position. For a header at 1000 with a first size of 34, it is read from 1034 to 1037.
  SeekArchive(part.header_position + 4 + part.first_header_size - 4);
  DirectBlock(d, bytes, 4);
  *position = Get32(bytes);
  return true;
}

// The continued part of the member named `name` in the store now read, or kNoRecord.
uint16_t FindContinuedPart(std::string_view name) {
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    const FileEntry* e = RecordAddress(i);
    if (e && (e->flags & kFlagExtFile) && ShortName(*e) == name) return i;
  }
  return kNoRecord;
}

}  // namespace

void ForgetPassword() {
  // The key stays: the continued parts of a member are decoded with the key of its first
  // part after the next volume was read (which forgets the password).
  g_extraction.password.clear();
}

FileEntry LoadMember(uint16_t index) {
  FileEntry member{};
  // An index without a record gives a zeroed member, and the header fields are then loaded from
  // that.
  if (const FileEntry* e = RecordAddress(index)) member = *e;
  LoadHeaderFields(member, &g_current_header);
  return member;
}

std::string ReadFullName(UserDialogs& d, const FileEntry& member) {
  // The name and the comment lie within the basic header, so a sane length is below 2600;
  // a damaged record cannot make us read more.
  const uint32_t length =
      member.comment_position > member.name_position
          ? std::min<uint32_t>(member.comment_position - member.name_position, kMaxBasicHeaderSize)
          : 0;
  std::string name(length, '\0');
  if (length > 0) {
    SeekArchive(member.name_position);
    DirectBlock(d, reinterpret_cast<uint8_t*>(name.data()), length);
  }
  name.resize(strnlen(name.data(), name.size()));
  // With one kind of separator left, FileNamePart needs to look only for "\" and ":".
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// "A:\DIR\X.TXT" gives "X.TXT", and a name ending in a separator gives an empty part. The result
// is a view into the argument.
std::string_view FileNamePart(std::string_view stored_name) {
  const size_t at = stored_name.find_last_of("\\:");
  return at == std::string_view::npos ? stored_name : stored_name.substr(at + 1);
}

// The order of the checks matters: the refusals come first, then members without data leave, and
// only what will really be decoded can raise the password prompt. An empty garbled member
// therefore never asks.
CheckOutcome CheckMember(UserDialogs& d, ReaderPanel& panel, const FileEntry& member) {
  const std::string_view name = ShortName(member);
  if (member.minimum_version > 3)
    return RefusalBox(d, panel, "Unknown version",
                      NumberedLine("Unknown version of archiver", member.minimum_version, name),
                      "Skip this file or cancel operation?");
  if (member.flags & kFlagExtFile)
    return RefusalBox(d, panel, "Extended file", name, "is continued from other volume!",
                      "Use 'Prev' command in menu. Skip or cancel?");
  if (member.method > kMethodFastest ||
      (member.method == kMethodFastest && member.archiver_version == 1))
    return RefusalBox(d, panel, "Unknown method",
                      NumberedLine("Unknown compress method", member.method, name),
                      "Skip this file or cancel operation?");
  switch (member.file_type) {
    case kTypeBinary:
    case kTypeText:
      break;
    case kTypeDirectory:
      return CheckOutcome::kNoData;
    case kTypeVolumeLabel:
      return CheckOutcome::kVolumeLabel;
    default:
      return RefusalBox(d, panel, "Unknown type",
                        NumberedLine("Unknown type of file", member.file_type, name),
                        "Skip this file or cancel operation?");
  }
  if (member.original_size == 0) return CheckOutcome::kNoData;
  if (member.flags & kFlagGarbled) {
    ExtractionDriver& x = g_extraction;
    // A password already given is used again, so a batch asks once and not for each garbled
    // member.
    if (x.password.empty()) {
      const std::string prompt = "Password for " + std::string(name);
      const std::string_view lines[] = {prompt};
      const int key = d.LineEditor(5, "Enter Password", TextLines(lines), int(kMaxPasswordLength),
                                   &x.password, true);
      // This cut bounds the loop below that writes the key.
      if (x.password.size() > kMaxPasswordLength) x.password.resize(kMaxPasswordLength);
      if (key == 1) return CheckOutcome::kStop;
      panel.Redraw();
    }
    if (x.password.empty()) return CheckOutcome::kSkip;
    x.key_length = uint8_t(x.password.size());
    // The key is built anew for each member because the modifier belongs to the member. The sum
    // wraps within a byte: 65 with a modifier of 200 gives 9.
    for (size_t i = 0; i < x.password.size(); ++i)
      x.key[i] = uint8_t(uint8_t(x.password[i]) + member.password_modifier);
  }
  return CheckOutcome::kProceed;
}

// Resets everything in the context that one decode leaves behind, so the same context can serve
// several parts in turn. The output and the progress lines are left as the caller set them.
MemberResult DecodeMember(UserDialogs& d, ReaderPanel& panel, const FileEntry& member,
                          ExtractMode mode, DecodingContext& context) {
  SeekArchive(member.data_position);
  context.archive = g_archive.stream;
  context.crc = kCrc32Preset;
  context.garbled = (member.flags & kFlagGarbled) != 0;
  context.key_length = context.garbled ? g_extraction.key_length : 0;
  std::memcpy(context.key, g_extraction.key, sizeof context.key);
  context.key_position = 0;
  context.mode = mode;
  context.dialogs = &d;
  // This is the one-argument decoder, an overload and not a recursion.
  const int result = DecodeMember(context);
  panel.Redraw();
  switch (result) {
    case 0:
      return kMemberDone;
    case 1:
      return kMemberSkipped;
    default:
      return kMemberStop;
  }
}

// The register is inverted before the comparison, as CRC-32 requires. The expected values come
// from g_current_header, so loading another member between the decode and this call would judge
// against the wrong one.
bool CrcPassed(const DecodingContext& context) {
  return ~context.crc == g_current_header.fields.file_crc &&
         context.decoded == g_current_header.fields.original_size;
}

MemberResult CrcErrorBox(UserDialogs& d, std::string_view name) {
  const std::string_view lines[] = {"CRC Error in file", name,
                                    "Skip this file or cancel the operation?"};
  return d.MessageBox(5, "CRC Error", TextLines(lines), TextLines(kSkipCancel), 2, 1) == 1
             ? kMemberSkipped
             : kMemberStop;
}

// Each pass asks, reads the next volume, finds the part, decodes it and judges it. Every way out
// except the final success discards the output first, so the caller must not go on using it after
// a skip or stop.
MemberResult VolumeContinuation(UserDialogs& d, ReaderPanel& panel, ExtractMode mode,
                                const FileEntry& first_part, ContinuedOutput& output) {
  // Held in its own string because each new volume replaces the store while the name is still
  // needed for the search.
  const std::string name(ShortName(first_part));
  auto discard = [&] {
    if (output.discard) output.discard();
  };
  // Bytes of the member decoded so far: where the next part must say it starts.
  uint64_t decoded = first_part.original_size;
  for (;;) {
    const int answer = d.MessageBox(
        5, "Volume file",
        {"File is continued on next volume!", "Process next volume?",
         "Skip this file? Cancel all files"},
        {"  OK", " Skip", "Cancel"}, 1, 1);
    if (answer != 1) {
      discard();
      return answer == 2 ? kMemberSkipped : kMemberStop;
    }
    panel.Redraw();
    g_extraction.name_buffer = NextVolumeName(g_archive.name);
    ReadNewArchive(d, panel, g_extraction.name_buffer, true);
    const uint16_t index = FindContinuedPart(name);
    if (index == kNoRecord) {
      discard();
      panel.Redraw();
      d.MessageBox(5, "Error", {"In this archive is selected file not continued."}, {"Cancel"}, 1,
                   1);
      return kMemberStop;
    }
    const FileEntry part = LoadMember(index);
    uint32_t start = 0;
    // After a first part of 1000000 bytes, a stored start of 1000000 passes and 900000 does not. A
    // part that stores no start passes this test and is judged by its CRC and size alone.
    const bool in_place = !StoredStartPosition(d, part, &start) || start == decoded;
    const std::string part_name(ShortName(part));
    DecodingContext& context = *output.context;
    context.progress_lines[0] = part_name;
    // CheckMember is not called for a part: it would refuse the continuation flag. The key built
    // for the first part is used as it stands.
    if (DecodeMember(d, panel, part, mode, context) != kMemberDone) {
      discard();
      return kMemberStop;
    }
    // A wrong start is reported only here, after the decode, in the same box as a bad CRC.
    if (!in_place || !CrcPassed(context)) {
      discard();
      const std::string shown = output.crc_error_name ? output.crc_error_name() : part_name;
      const MemberResult r = CrcErrorBox(d, shown);
      panel.Redraw();
      return r;
    }
    // A second part of 400000 bytes after 1000000 makes 1400000 the start required of a third.
    decoded += part.original_size;
    if (!(part.flags & kFlagVolume)) return kMemberDone;
  }
}

// The marks are a working copy that operations can clear one by one. EndSelection writes them
// back, so whatever still has its mark stays selected.
void BeginSelection() {
  for (uint16_t i = 0; i < g_archive.member_count; ++i)
    if (FileEntry* e = RecordAddress(i)) e->working_mark = e->selected;
}

void EndSelection(CommandPanel& panel) {
  for (uint16_t i = 0; i < g_archive.member_count; ++i)
    if (FileEntry* e = RecordAddress(i)) e->selected = e->working_mark;
  panel.Redraw();
  panel.DrawSelectionTotals();
}

void SelectionBatch(CommandPanel& panel,
                    const std::function<MemberResult(uint16_t)>& operation) {
  // Done members leave the selection and its totals.
  auto finished = [&](uint16_t index) {
    // Looked up again by index, since the operation has used the store in the meantime and an
    // older address may be stale.
    FileEntry* e = RecordAddress(index);
    if (!e || !e->working_mark) return;
    e->working_mark = 0;
    panel.Unselected(e->original_size);
  };
  std::vector<uint16_t> marked;
  uint16_t deferred = kNoRecord;
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    const FileEntry* e = RecordAddress(i);
    if (!e || !e->working_mark) continue;
    if (e->flags & kFlagVolume)
      deferred = i;  // a later one replaces an earlier one
    else
      marked.push_back(i);
  }
  // With no marks the operation runs once on the cursor's member, outside any batch, and its
  // result is not needed because there is no mark to clear.
  if (marked.empty() && deferred == kNoRecord) {
    operation(panel.CursorIndex());
    return;
  }
  // The destructor ends the batch on every way out, including the early return on a stop.
  struct Batch {
    CommandPanel& panel;
    explicit Batch(CommandPanel& p) : panel(p) { panel.BatchBegins(); }
    ~Batch() { panel.BatchEnds(); }
  } batch(panel);
  MemberResult last = kMemberSkipped;
  for (uint16_t i : marked) {
    last = operation(i);
    if (last == kMemberStop) return;
    if (last == kMemberDone) finished(i);
  }
  // Reached only if no earlier member stopped the batch. The mark is cleared on done alone: after
  // a continuation the operation returns stop, because the index would then point into another
  // volume's store.
  if (deferred != kNoRecord && operation(deferred) == kMemberDone) finished(deferred);
}

}  // namespace kez
