// The viewer's panel with the largest archive the store can hold: reading 65,535 member
// headers up to the drawn panel, sorting them by every order, paging from the first member
// to the last, and what a terminal is sent for a cursor step, a page step and a full redraw.
// Runs on the test console; prints its figures and the targets beside them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "archive/sort.h"
#include "platform/machine.h"
#include "platform/real_memory.h"
#include "platform/terminal_render.h"
#include "platform/test_console.h"
#include "platform/video.h"
#include "viewer/main_loop.h"
#include "viewer/screen/screen.h"
#include "viewer/start_options.h"
#include "viewer/ui/panel.h"
#include "viewer/ui/screen_dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An archive of 65,535 empty stored members with names in a scrambled order.
std::vector<uint8_t> LargeArchive() {
  std::vector<uint8_t> bytes;
  kez::HeaderFields main;
  main.file_type = kez::kTypeUnknown;
  const std::vector<uint8_t> head = kez::BuildHeaderRecord(main, "BIG.KEZ", "");
  bytes.insert(bytes.end(), head.begin(), head.end());
  for (uint32_t i = 0; i < kez::kMaxRecords; ++i) {
    kez::HeaderFields f;
    // An odd multiplier modulo 65,536 gives a permutation, so no two members share a k: i = 1
    // gives 40503 and i = 2 gives 81006 - 65536 = 15470.
    const uint32_t k = (i * 40503u) % 65536u;
    // 13 and 100000 share no factor, so the sizes all differ too, but they wrap round: k = 7693
    // gives 9.
    f.original_size = k * 13 % 100000;
    // The date repeats every 840 values of k, the least common multiple of the five divisors, so
    // about 78 members share each one. Days stop at 28, which every month has.
    f.date_time = kez::PackDosDateTime(1990 + int(k % 30), 1 + int(k % 12), 1 + int(k % 28),
                                       int(k % 24), int(k % 60), 0);
    char name[16];
    std::snprintf(name, sizeof name, "M%05u.%c%c", k, 'A' + int(k % 26), 'A' + int(k / 26 % 26));
    const std::vector<uint8_t> record = kez::BuildHeaderRecord(f, name, "");
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.insert(bytes.end(), std::begin(kez::kEndMarker), std::end(kez::kEndMarker));
  return bytes;
}

const uint8_t* Video() { return realmem::At(bios::kColourVideoSegment, 0); }

size_t FrameBytes(platform::TerminalRenderer& renderer) {
  std::string out;
  renderer.Frame(Video(), kez::g_screen.columns, kez::g_screen.last_row + 1, -1, -1, &out);
  return out.size();
}

}  // namespace

// With --save DIR it writes the archive to DIR/BIG.KEZ and measures nothing, so that the
// viewer itself can be timed on it in a terminal (pty_bench).
int main(int argc, char** argv) {
  const bool save = argc == 3 && std::string(argv[1]) == "--save";
  const std::filesystem::path dir = save ? std::filesystem::path(argv[2])
                                         : std::filesystem::temp_directory_path() /
                                               ("kez_panel_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    const std::vector<uint8_t> archive = LargeArchive();
    FILE* f = std::fopen((dir / "BIG.KEZ").c_str(), "wb");
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }
  if (save) return 0;
  platform::TestMachine machine;
  machine.drives = {{'C', dir.string()}};
  machine.current_drive = 'C';
  machine.mouse = true;  // as on a terminal with mouse reports: every write hides the pointer
  platform::InitTest(machine);
  kez::FileStoreInitialise();
  kez::g_start_options = kez::StartOptions{};
  kez::g_start_options.archive_name = "C:\\BIG.KEZ";

  Clock::time_point start = Clock::now();
  kez::StartupReading();
  std::printf("open 65,535 members to the drawn panel: %8.1f ms\n", MillisecondsSince(start));
  std::printf("  (members read: %u)\n", unsigned(kez::g_archive.member_count));

  for (uint8_t order = 1; order <= kez::kOrderCount; ++order) {
    start = Clock::now();
    kez::Sort(order, kez::TheScreenDialogs());
    std::printf("sort by order %u:                       %8.1f ms   (target < 100 ms)\n",
                unsigned(order), MillisecondsSince(start));
  }
  kez::Sort(kez::kOrderNameAscending, kez::TheScreenDialogs());

  kez::GoFirst();
  int pages = 0;
  start = Clock::now();
  while (kez::g_panel.cursor + 1u < kez::g_archive.member_count) {
    kez::PageDown();
    ++pages;
  }
  const double paging = MillisecondsSince(start);
  std::printf("page from the first to the last member:  %8.1f ms   (%d pages, %.3f ms each)\n",
              paging, pages, paging / pages);

  constexpr int kRedraws = 2000;
  start = Clock::now();
  for (int i = 0; i < kRedraws; ++i) kez::DrawPanel(kez::g_panel.first);
  std::printf("full redraw of the panel:                %8.4f ms   (target < 1 ms)\n",
              MillisecondsSince(start) / kRedraws);

  // What a terminal is sent, in the 16 colours and in 24-bit colour, on the classic screen
  // and on a wide one.
  for (const int columns : {80, 132}) {
    if (columns != kez::g_screen.columns) {
      platform::test::ResizeScreen(columns, 25);
      kez::FollowScreenChange();
    }
    for (const bool true_colour : {false, true}) {
      platform::RenderOptions options;
      options.true_colour = true_colour;
      platform::TerminalRenderer renderer(options);
      kez::GoFirst();
      kez::RedrawScreen();
      const size_t full = FrameBytes(renderer);
      kez::LineDown();
      const size_t step = FrameBytes(renderer);
      kez::PageDown();
      const size_t page = FrameBytes(renderer);
      renderer.Invalidate();
      kez::RedrawScreen();
      const size_t redraw = FrameBytes(renderer);
      // The targets are for 80 columns: a wider line costs its width.
      std::printf("bytes to the terminal, %d columns, %s: first frame %zu, cursor step %zu "
                  "(target on 80 columns < %d), page step %zu, full redraw %zu\n",
                  columns, true_colour ? "24-bit colour" : "16 colours", full, step,
                  true_colour ? 300 : 200, page, redraw);
    }
  }

  kez::ScreenClose();
  kez::CloseArchive();
  kez::FileStoreReleaseAll();
  std::filesystem::remove_all(dir);
  return 0;
}
