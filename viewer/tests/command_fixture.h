// What the tests of the archive operations share: a machine whose drive C: is a scratch
// directory, an archive written there and read into the store as the viewer reads it, a
// panel that counts what it is asked, and scripted dialogs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tests/support/archive_builder.h"
#include "tests/support/archive_machine_test.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scratch_dir.h"
#include "viewer/commands/extraction_driver.h"
#include "viewer/commands/melt.h"

namespace kez::testing {

class FakeCommandPanel : public CommandPanel {
 public:
  void ReadingStarts(std::string_view) override { ForgetPassword(); }
  void ReadingDone(const ArchiveLines&) override {
    count = 0;
    bytes = 0;
  }
  void Redraw() override {
    ++redraws;
    if (boxes) redrawn_after.push_back(boxes->size());
  }
  uint16_t CursorIndex() const override { return cursor; }
  void Unselected(uint32_t original_size) override {
    --count;
    bytes -= original_size;
  }
  void DrawSelectionTotals() override { ++totals_drawn; }

  uint16_t cursor = 0;
  uint16_t count = 0;  // the selection totals
  uint32_t bytes = 0;
  int redraws = 0;
  int totals_drawn = 0;
  // When set: for each redraw, how many boxes had been asked by then.
  const std::vector<BoxCall>* boxes = nullptr;
  std::vector<size_t> redrawn_after;
};

// Records whether each line editor masked its echo.
class MaskRecordingDialogs : public RecordingDialogs {
 public:
  std::vector<bool> masked;
  int LineEditor(int row, std::string_view title, TextLines lines, int width,
                 std::string* buffer, bool mask) override {
    masked.push_back(mask);
    return RecordingDialogs::LineEditor(row, title, lines, width, buffer, mask);
  }
};

inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Data that compresses, but not to nothing.
inline std::vector<uint8_t> Sample(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t((seed >> 16) % 11 + 'a');
  }
  return v;
}

inline const uint32_t kSampleDate = PackDosDateTime(2001, 7, 14, 10, 30, 20);

class CommandTest : public ArchiveMachineTest {
 protected:
  void Start(platform::TestMachine machine) override {
    ArchiveMachineTest::Start(machine);
    g_melt = MeltState{};
    g_extraction = ExtractionDriver{};
  }

  // Writes the archive as C:\name and reads it as the viewer does once its screen is up.
  void Open(const ArchiveImage& image, const std::string& name = "A.KEZ") {
    const std::string dos_name = Put(image, name);
    CloseArchive();
    g_archive = ArchiveState{};
    g_archive.name = dos_name;
    ASSERT_TRUE(StartupOpen(dialogs_));
    g_archive.dialogs_active = true;
    std::string name_buffer;
    StartupReadMembers(dialogs_, panel_, name_buffer);
    dialogs_.boxes.clear();
  }

  void Select(std::initializer_list<uint16_t> indices) {
    for (uint16_t i : indices) {
      FileEntry* e = RecordAddress(i);
      e->selected = 1;
      ++panel_.count;
      panel_.bytes += e->original_size;
    }
  }
  // Store indices of the selected members.
  std::vector<uint16_t> Selected() const {
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < g_archive.member_count; ++i)
      if (RecordAddress(i)->selected) out.push_back(i);
    return out;
  }

  // F7 or Shift+F7 into the destination typed.
  void Melt(const std::string& destination, bool with_paths = false) {
    dialogs_.edits.push_front({0, destination});
    MeltCommand(with_paths, dialogs_, panel_);
  }

  // The boxes of one title, in order.
  std::vector<BoxCall> Boxes(const std::string& title) const {
    std::vector<BoxCall> out;
    for (const BoxCall& b : dialogs_.boxes)
      if (b.title == title && b.kind != "progress") out.push_back(b);
    return out;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (const BoxCall& b : dialogs_.boxes)
      if (b.kind != "progress") out.push_back(b.title);
    return out;
  }

  // Every name below the scratch directory, links not followed and named as themselves.
  std::vector<std::string> Tree() const {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_.path(), ec); !ec && it != fs::end(it);
         it.increment(ec))
      names.push_back(it->path().lexically_relative(dir_.path()).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The same without the archives.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> out;
    for (const std::string& n : Tree())
      if (n.find(".K") == std::string::npos) out.push_back(n);
    return out;
  }

  // The packed DOS date and time of a file, as the layer reports it.
  uint32_t DateOf(const std::string& dos_path) const {
    dos::Handle h = dos::kNoHandle;
    uint32_t date_time = 0;
    if (dos::OpenFile(dos_path, dos::Access::kRead, &h) != dos::kOk) return 0;
    dos::GetFileDateTime(h, &date_time);
    dos::CloseFile(h);
    return date_time;
  }
  bool Writable(const std::string& name) const {
    struct stat st;
    return stat(dir_.Host(name).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
  }

  MaskRecordingDialogs dialogs_;
  FakeCommandPanel panel_;
};

}  // namespace kez::testing
