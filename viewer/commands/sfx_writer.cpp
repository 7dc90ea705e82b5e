#include "viewer/commands/sfx_writer.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/decoding.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/file_replacement.h"
#include "platform/paths.h"
#include "sfx/image_facts.h"
#include "viewer/commands/archive_rewrite.h"
#include "viewer/commands/sfx_module.h"

namespace kez {
namespace {

constexpr std::string_view kTitle = "Make/Remove SFX";
constexpr std::string_view kCannotWrite = "Cannot create/write output file";
// The output's temporary name beside its final name.
constexpr std::string_view kTemporaryName = "~KEZ~SFX.~_~";
constexpr uint32_t kHeaderFrame = 8;    // id, size and CRC-32 around a basic header
constexpr uint32_t kExtendedFrame = 6;  // size and CRC-32 around an extended header

const RewriteTexts kSfxTexts = {
    kTitle,
    "        Wait...         ",
    5,
    "Cancel Making/Removing SFX",
    "Canceled during Making/Removing SFX,",
    "Cannot read archive",
    kCannotWrite,
    kCannotWrite,
    kCannotWrite,
    kCannotWrite,
    kCannotWrite,
    kTitle,
    "continue or cancel process?",
    8,
};

// One member block: its header record, extended headers and packed data.
struct Span {
  uint32_t position;
  uint32_t length;
};

std::vector<Span> MemberSpans() {
  std::vector<Span> spans;
  spans.reserve(g_archive.member_count);
  for (uint16_t i = 0; i < g_archive.member_count; ++i) {
    const FileEntry* e = RecordAddress(i);
    if (!e) break;
    spans.push_back(
        {e->header_position, e->data_position - e->header_position + e->compressed_size});
  }
  return spans;
}

bool ReadAt(uint32_t position, void* data, size_t n) {
  uint32_t at = 0;
  size_t got = 0;
  return dos::SeekFile(g_archive.stream, position, dos::SeekFrom::kStart, &at) == dos::kOk &&
         dos::ReadFile(g_archive.stream, data, n, &got) == dos::kOk && got == n;
}

// Where the output goes: its directory (a DOS path) and its name there as the host has it
// (an existing file found without regard to case is the one replaced).
struct Place {
  std::string directory;
  std::string host_name;
};

std::optional<Place> PlaceOf(const std::string& output) {
  const std::optional<std::string> host = paths::ToHost(output);
  if (!host) return std::nullopt;
  const size_t slash = host->rfind('/');
  const size_t name = output.find_last_of("\\/:");
  Place p;
  p.directory = name == std::string::npos ? std::string(".\\") : output.substr(0, name + 1);
  p.host_name = slash == std::string::npos ? *host : host->substr(slash + 1);
  return p;
}

// The made file under its temporary name, then in place.
class Writer {
 public:
  Writer(UserDialogs& dialogs, CommandPanel& panel, SfxWork& work)
      : d_(dialogs), w_(work), r_(dialogs, panel, kSfxTexts) {}

  bool Create() {
    place_ = PlaceOf(w_.output);
    if (!place_ || replacement::CreateIn(place_->directory, kTemporaryName, "", &r_.output) !=
                       replacement::kOk) {
      d_.MessageBox(5, kTitle, {kCannotWrite}, {"  OK"}, 1, 1);
      return false;
    }
    // A made program is executable, as a compiler's output is: within the user's umask.
    const mode_t mask = umask(0);
    umask(mask);
    r_.output.mode = unsigned((w_.module != 0 ? 0777 : 0666) & ~mask);
    return true;
  }

  bool WriteImage() {
    if (w_.module == 0) return true;
    const size_t n = ModuleSize(w_.module);
    size_t written = 0;
    if (dos::WriteFile(r_.output.handle, w_.buffer.get() + kModuleDataOffset, n, &written) ==
            dos::kOk &&
        written == n)
      return true;
    d_.MessageBox(5, "Make SFX", {kCannotWrite}, {"  OK"}, 1, 1);
    AbandonRewrite(r_);
    return false;
  }

  // The archive from its main header on, cleaned. false: a box has said why (or the user
  // cancelled) and the output is gone.
  bool WriteArchive() {
    ShowRewriteProgress(r_, 5);
    const uint32_t start = g_archive.start_offset;
    uint8_t size[2];
    if (!ReadAt(start + 2, size, 2)) return ReadFailed();
    const uint32_t main_record = Get16(size) + kHeaderFrame;
    if (SpanCopy(r_, start, main_record) != 0) return false;
    if (!w_.routine.block.empty() && WriteRewrite(r_, w_.routine.block) != 0) return false;
    if (!CopyExtendedHeaders(start + main_record)) return false;
    for (const Span& s : MemberSpans())
      if (SpanCopy(r_, s.position, s.length) != 0) return false;
    return SpanCopy(r_, g_archive.end_marker_position, 4) == 0;
  }

  // The complete file goes in place; false when it could not (it is gone then).
  bool PutInPlace() {
    d_.ProgressClose();
    if (replacement::Complete(&r_.output) == replacement::kOk &&
        replacement::PutInPlace(&r_.output, place_->host_name) == replacement::kOk)
      return true;
    d_.MessageBox(9, kTitle, {kCannotWrite}, {"Cancel"}, 1, 1);
    AbandonRewrite(r_);
    return false;
  }

 private:
  bool ReadFailed() {
    d_.ProgressClose();
    d_.MessageBox(9, kTitle, {kSfxTexts.cannot_read}, {"Cancel"}, 1, 1);
    AbandonRewrite(r_);
    return false;
  }

  // The main header's extended headers, those that carry an installation routine dropped,
  // and the terminator.
  bool CopyExtendedHeaders(uint32_t position) {
    for (;;) {
      uint8_t size[2];
      if (!ReadAt(position, size, 2)) return ReadFailed();
      const uint32_t s = Get16(size);
      if (s == 0) return SpanCopy(r_, position, 2) == 0;
      bool tagged = false;
      if (s >= sizeof sfx::kSfxTag) {
        uint8_t tag[sizeof sfx::kSfxTag];
        if (!ReadAt(position + 2, tag, sizeof tag)) return ReadFailed();
        tagged = std::memcmp(tag, sfx::kSfxTag, sizeof tag) == 0;
      }
      if (!tagged && SpanCopy(r_, position, s + kExtendedFrame) != 0) return false;
      position += s + kExtendedFrame;
    }
  }

  UserDialogs& d_;
  SfxWork& w_;
  ArchiveRewrite r_;
  std::optional<Place> place_;
};

// The new file becomes the archive shown; a file that cannot be opened ends the program.
void ReadMadeFile(UserDialogs& dialogs, CommandPanel& panel, const std::string& name) {
  CloseArchive();
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenFile(name, dos::Access::kRead, &handle) != dos::kOk) {
    dialogs.MessageBox(11, "Error", {"Cannot reopen archive, Leaving"}, {"  OK"}, 1, 1);
    dialogs.Abort();
  }
  g_archive.stream = handle;
  g_archive.name = name;
  std::string name_buffer = name;
  if (!OpenAndVerify(dialogs)) {
    ReadNewArchive(dialogs, panel, name_buffer, false);
    return;
  }
  StartupReadMembers(dialogs, panel, name_buffer);
}

}  // namespace

void WriteSfxFile(UserDialogs& dialogs, CommandPanel& panel, SfxWork& work) {
  const uint32_t resume = ArchiveStreamPosition();
  bool done = false;
  {
    Writer writer(dialogs, panel, work);
    done = writer.Create() && writer.WriteImage() && writer.WriteArchive() && writer.PutInPlace();
  }
  panel.Redraw();
  if (!done) {
    // The archive stays open and usable where it was.
    SeekArchive(resume);
    return;
  }
  work.buffer.reset();
  ReadMadeFile(dialogs, panel, work.output);
}

}  // namespace kez
