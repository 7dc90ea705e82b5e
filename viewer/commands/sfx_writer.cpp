#include "viewer/commands/sfx_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/decoding.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "sfx/image_facts.h"
#include "viewer/commands/sfx_module.h"

namespace kez {
namespace {

constexpr std::string_view kTitle = "Make/Remove SFX";
constexpr uint32_t kChunk = 26000;
constexpr uint32_t kHeaderFrame = 8;  // id, size and CRC-32 around a basic header
constexpr uint32_t kExtendedFrame = 6;  // size and CRC-32 around an extended header

// One member block: its header record, extended headers and packed data.
struct Span {
  uint32_t position;
  uint32_t length;
};

// The output under its temporary name.
struct Output {
  std::string temporary;
  dos::Handle handle = dos::kNoHandle;
  int cleanup = -1;
};

bool CreateOutput(const std::string& final_name, Output* out) {
  for (int n = 0; n < 1000; ++n) {
    out->temporary = final_name + ".~" + std::to_string(n) + "~";
    const dos::Error e = dos::CreateNewFile(out->temporary, 0, &out->handle);
    if (e == dos::kOk) {
      out->cleanup = platform::RegisterTemporaryFile(out->temporary);
      return true;
    }
    if (e != dos::kFileExists) return false;
  }
  return false;
}

void AbandonOutput(Output* out) {
  if (out->handle != dos::kNoHandle) dos::CloseFile(out->handle);
  out->handle = dos::kNoHandle;
  dos::DeleteFile(out->temporary);
  platform::ForgetTemporaryFile(out->cleanup);
  out->cleanup = -1;
}

// A made program gets the execute permission, within the user's umask.
bool PutOutputInPlace(Output* out, const std::string& final_name, bool executable) {
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = (executable ? 0777 : 0666) & ~mask;
  const std::optional<std::string> host = paths::ToHost(out->temporary);
  bool ok = host && chmod(host->c_str(), mode) == 0;
  ok = dos::CloseFile(out->handle) == dos::kOk && ok;
  out->handle = dos::kNoHandle;
  if (!ok || dos::RenameReplacing(out->temporary, final_name) != dos::kOk) {
    AbandonOutput(out);
    return false;
  }
  platform::ForgetTemporaryFile(out->cleanup);
  return true;
}

class Writer {
 public:
  Writer(UserDialogs& dialogs, CommandPanel& panel, SfxWork& work)
      : d_(dialogs), panel_(panel), w_(work), total_(g_archive.length) {}

  // Everything up to the complete file under its temporary name.
  bool Write() {
    if (!CreateOutput(w_.output, &out_)) {
      d_.MessageBox(5, kTitle, {"Cannot create/write output file"}, {"  OK"}, 1, 1);
      return false;
    }
    if (w_.module != 0 &&
        !Put(w_.buffer.get() + kModuleDataOffset, ModuleSize(w_.module))) {
      d_.MessageBox(5, "Make SFX", {"Cannot create/write output file"}, {"  OK"}, 1, 1);
      return false;
    }
    OpenProgress(0);
    const uint32_t start = g_archive.start_offset;
    uint8_t size[2];
    if (!ReadAt(start + 2, size, 2)) return ReadFailed();
    const uint32_t main_record = Get16(size) + kHeaderFrame;
    if (!Copy(start, main_record)) return false;
    if (!w_.routine.block.empty() && !PutCounted(w_.routine.block.data(), w_.routine.block.size()))
      return false;
    if (!CopyExtendedHeaders(start + main_record)) return false;
    for (const Span& s : MemberSpans())
      if (!Copy(s.position, s.length)) return false;
    return Copy(g_archive.end_marker_position, 4);
  }

  bool Finish() {
    d_.ProgressClose();
    return PutOutputInPlace(&out_, w_.output, w_.module != 0);
  }

  void Fail() {
    d_.ProgressClose();
    AbandonOutput(&out_);
  }

 private:
  void OpenProgress(uint32_t done) {
    d_.ProgressBox(5, kTitle, {"        Wait...         "}, total_, done);
  }

  bool ReadAt(uint32_t position, void* data, size_t n) {
    uint32_t at = 0;
    size_t got = 0;
    return dos::SeekFile(g_archive.stream, position, dos::SeekFrom::kStart, &at) == dos::kOk &&
           dos::ReadFile(g_archive.stream, data, n, &got) == dos::kOk && got == n;
  }

  bool Put(const uint8_t* data, size_t n) {
    size_t written = 0;
    return dos::WriteFile(out_.handle, data, n, &written) == dos::kOk && written == n;
  }

  bool ReadFailed() {
    d_.MessageBox(9, kTitle, {"Cannot read archive"}, {"Cancel"}, 1, 1);
    return false;
  }
  bool WriteFailed() {
    d_.MessageBox(9, kTitle, {"Cannot create/write output file"}, {"Cancel"}, 1, 1);
    return false;
  }

  // After each piece: the cancel key, then the bar at the input's position.
  bool AfterPiece(uint32_t position) {
    if (d_.CancelRequested()) {
      if (d_.MessageBox(8, "Cancel Making/Removing SFX",
                        {"Canceled during Making/Removing SFX,", "continue or cancel process?"},
                        {"Contin", "Cancel"}, 1, 1) == 2)
        return false;
      panel_.Redraw();
      OpenProgress(position);
    }
    d_.ProgressUpdate(total_, position);
    return true;
  }

  bool PutCounted(const uint8_t* data, size_t n) {
    if (!Put(data, n)) return WriteFailed();
    return true;
  }

  // n bytes of the archive from position on, in pieces of the copy buffer.
  bool Copy(uint32_t position, uint32_t n) {
    uint8_t* buffer = w_.buffer.get();
    while (n > 0) {
      const uint32_t piece = std::min(n, kChunk);
      if (!ReadAt(position, buffer, piece)) return ReadFailed();
      if (!Put(buffer, piece)) return WriteFailed();
      position += piece;
      n -= piece;
      if (!AfterPiece(position)) return false;
    }
    return true;
  }

  // The main header's extended headers, those that carry an installation routine dropped,
  // and the terminator.
  bool CopyExtendedHeaders(uint32_t position) {
    for (;;) {
      uint8_t size[2];
      if (!ReadAt(position, size, 2)) return ReadFailed();
      const uint32_t s = Get16(size);
      if (s == 0) return Copy(position, 2);
      bool tagged = false;
      if (s >= sizeof sfx::kSfxTag) {
        uint8_t tag[sizeof sfx::kSfxTag];
        if (!ReadAt(position + 2, tag, sizeof tag)) return ReadFailed();
        tagged = std::memcmp(tag, sfx::kSfxTag, sizeof tag) == 0;
      }
      if (!tagged && !Copy(position, s + kExtendedFrame)) return false;
      position += s + kExtendedFrame;
    }
  }

  static std::vector<Span> MemberSpans() {
    std::vector<Span> spans;
    spans.reserve(g_archive.member_count);
    for (uint16_t i = 0; i < g_archive.member_count; ++i) {
      const FileEntry* e = RecordAddress(i);
      if (!e) break;
      spans.push_back({e->header_position, e->data_position - e->header_position + e->compressed_size});
    }
    return spans;
  }

  UserDialogs& d_;
  CommandPanel& panel_;
  SfxWork& w_;
  uint32_t total_;
  Output out_;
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
  Writer writer(dialogs, panel, work);
  const bool written = writer.Write();
  if (!written) writer.Fail();
  panel.Redraw();
  if (!written || !writer.Finish()) {
    if (written) dialogs.MessageBox(9, kTitle, {"Cannot create/write output file"}, {"Cancel"}, 1, 1);
    // The archive stays open and usable where it was.
    SeekArchive(resume);
    return;
  }
  work.buffer.reset();
  ReadMadeFile(dialogs, panel, work.output);
}

}  // namespace kez
