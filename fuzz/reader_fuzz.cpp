// Arbitrary bytes as an archive file, read through the test back end as the viewer reads
// one: the first-header search behind any prefix, the main header, every member header
// record with its extended headers, and all of them into the store. The first byte chooses
// the way: at start-up (every error ends the program) or with dialogs active (errors come
// back as results). Whatever the bytes, nothing may read or write out of bounds, and every
// member read must lie inside the file with a short name that ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/user_dialogs.h"
#include "platform/machine.h"

namespace {

// The program's ends, turned into an exception that the target catches.
struct ProgramEnded {};

// Answers every box as Esc would, asks for nothing and never cancels.
class FuzzDialogs : public kez::UserDialogs {
 public:
  int MessageBox(int, std::string_view, kez::TextLines, kez::TextLines, int esc_button,
                 int) override {
    if (++boxes > 8) throw ProgramEnded{};  // a loop of questions would never end
    return esc_button;
  }
  int LineEditor(int, std::string_view, kez::TextLines, int, std::string*, bool) override {
    return 1;
  }
  void ProgressBox(int, std::string_view, kez::TextLines, uint32_t, uint32_t) override {}
  void ProgressUpdate(uint32_t, uint32_t) override {}
  void ProgressClose() override {}
  bool CancelRequested() override { return false; }
  int CancelCheck(std::string_view, std::string_view) override { return 0; }
  void OutOfMemoryBox() override {}
  int WriteErrorBox() override { return 2; }
  [[noreturn]] void FatalErrorBox() override { throw ProgramEnded{}; }
  [[noreturn]] void StartupFatal(std::string_view) override { throw ProgramEnded{}; }
  [[noreturn]] void Abort() override { throw ProgramEnded{}; }
  int boxes = 0;
};

class NoPanel : public kez::ReaderPanel {
 public:
  void ReadingStarts(std::string_view) override {}
  void ReadingDone(const kez::ArchiveLines&) override {}
  void Redraw() override {}
};

std::string g_dir;

// Every member in the store lies inside the file and has a short name that ends.
void CheckStore(uint32_t length) {
  for (uint16_t i = 0; i < kez::g_archive.member_count; ++i) {
    const kez::FileEntry* e = kez::RecordAddress(i);
    if (e == nullptr) std::abort();
    if (std::memchr(e->short_name, 0, sizeof e->short_name) == nullptr) std::abort();
    if (e->header_position >= length || e->data_position > length) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The archive is written afresh for every input: in memory where the host has a memory
  // file system, so that the disk does not set the pace.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  pattern += "/kez_reader_fuzz_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  g_dir = pattern;
  std::atexit([] {
    unlink((g_dir + "/A.KEZ").c_str());
    rmdir(g_dir.c_str());
  });
  platform::TestMachine machine;
  machine.drives = {{'C', g_dir}};
  machine.current_drive = 'C';
  platform::InitTest(machine);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kez;
  if (size == 0) return 0;
  const bool active = data[0] & 1;
  {
    std::ofstream file(g_dir + "/A.KEZ", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  FileStoreInitialise();
  g_archive = ArchiveState{};
  g_input_window = InputWindow{};
  g_archive.name = "C:\\A.KEZ";
  FuzzDialogs dialogs;
  NoPanel panel;
  try {
    if (StartupOpen(dialogs)) {
      if (active) {
        g_archive.dialogs_active = true;
        g_archive.length = uint32_t(size - 1);
        int result = ReadAllHeaders(dialogs, panel);
        if (result != 0 && ReadingErrorText(result).empty()) std::abort();
      } else {
        std::string name_buffer;
        StartupReadMembers(dialogs, panel, name_buffer);
      }
      CheckStore(uint32_t(size - 1));
    }
  } catch (const ProgramEnded&) {
  }
  CloseArchive();
  FileStoreReleaseAll();
  return 0;
}
