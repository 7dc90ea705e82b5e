// How long reading every header of a 65,535-member archive into the file list store takes,
// against a plain read of the same file. Run by hand:
//   header_read_bench [data bytes per member [runs]]     (defaults 64 and 21)
//
// Plain read: the whole file read once from start to end through dos::ReadFile in 64 KB
// pieces, as any program would read a file it wants whole; this is the yardstick. Header
// reading: what the viewer does at start-up on this archive: open it, search the first
// header, read the main header and every member header into the store through the 2,048-byte
// window, skipping the member data. Each is timed the given number of times with a warm
// page cache, and the fastest run of each is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "codec/crc32.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nothing to show and nothing to ask: any question would mean the archive is damaged.
class SilentDialogs : public kez::ConsoleProgressDialogs {
 public:
  int MessageBox(int, std::string_view, kez::TextLines lines,
                 kez::TextLines, int, int) override {
    Fail(lines.size() ? *lines.begin() : "a question");
  }
  int LineEditor(int, std::string_view title, kez::TextLines, int,
                 std::string*, bool) override {
    Fail(title);
  }
  void OutOfMemoryBox() override { Fail("out of memory"); }
  int WriteErrorBox() override { Fail("write error"); }
  void FatalErrorBox() override { Fail("fatal error"); }
  void StartupFatal(std::string_view message) override { Fail(message); }
  void Abort() override { Fail("abort"); }

 private:
  [[noreturn]] static void Fail(std::string_view what) {
    std::fprintf(stderr, "reading failed: %.*s\n", int(what.size()), what.data());
    std::exit(1);
  }
};

class NoPanel : public kez::ReaderPanel {
 public:
  void ReadingStarts(std::string_view) override {}
  void ReadingDone(const kez::ArchiveLines& l) override { lines = l; }
  void Redraw() override {}
  kez::ArchiveLines lines;
};

std::string WriteArchive(const std::string& host_path, size_t data_bytes) {
  std::vector<uint8_t> out;
  kez::HeaderFields main;
  main.file_type = kez::kTypeUnknown;
  auto record = kez::BuildHeaderRecord(main, "BENCH.KEZ", "");
  out.insert(out.end(), record.begin(), record.end());
  std::vector<uint8_t> data(data_bytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  kez::HeaderFields f;
  f.compressed_size = f.original_size = uint32_t(data.size());
  f.file_crc = kez::Crc32(data.data(), data.size());
  f.attributes = 0x20;
  for (int i = 0; i < 65535; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DIR\\F%05d.DAT", i);
    f.file_spec_position = 4;
    record = kez::BuildHeaderRecord(f, name, "");
    out.insert(out.end(), record.begin(), record.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), kez::kEndMarker, kez::kEndMarker + 4);
  FILE* file = std::fopen(host_path.c_str(), "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size()) std::exit(1);
  std::fclose(file);
  return *paths::FromHost(host_path);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads the whole file once through the DOS layer, in the window's piece size and in
// large pieces.
double PlainRead(const std::string& dos_path, size_t piece) {
  std::vector<uint8_t> buffer(piece);
  const auto start = Clock::now();
  dos::Handle h;
  if (dos::OpenFile(dos_path, dos::Access::kRead, &h) != dos::kOk) std::exit(1);
  size_t got = 0, total = 0;
  while (dos::ReadFile(h, buffer.data(), buffer.size(), &got) == dos::kOk && got > 0) total += got;
  dos::CloseFile(h);
  const double s = Seconds(start);
  if (total == 0) std::exit(1);
  return s;
}

double HeaderRead(const std::string& dos_path, uint16_t* members) {
  SilentDialogs dialogs;
  NoPanel panel;
  const auto start = Clock::now();
  kez::g_archive = kez::ArchiveState{};
  kez::g_archive.name = dos_path;
  if (!kez::StartupOpen(dialogs)) std::exit(1);
  std::string name_buffer;
  kez::StartupReadMembers(dialogs, panel, name_buffer);
  kez::CloseArchive();
  const double s = Seconds(start);
  *members = kez::g_archive.member_count;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t data_bytes = argc > 1 ? size_t(std::atol(argv[1])) : 64;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  platform::InitHost(1, argv);
  kez::FileStoreInitialise();
  char dir_template[] = "/tmp/kez-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string host_path = std::string(dir_template) + "/BENCH.KEZ";
  const std::string dos_path = WriteArchive(host_path, data_bytes);

  // Warm the page cache, then take the fastest of several runs of each, interleaved so that
  // a busy moment of the machine hits all of them alike.
  PlainRead(dos_path, 65536);
  double plain_large = 1e9, plain_window = 1e9, headers = 1e9;
  uint16_t members = 0;
  for (int run = 0; run < runs; ++run) {
    plain_large = std::min(plain_large, PlainRead(dos_path, 65536));
    plain_window = std::min(plain_window, PlainRead(dos_path, kez::kInputWindowSize));
    headers = std::min(headers, HeaderRead(dos_path, &members));
  }
  kez::FileStoreReleaseAll();
  FILE* f = std::fopen(host_path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  std::remove(host_path.c_str());
  rmdir(dir_template);

  std::printf("archive: %u members, %zu data bytes each, %ld bytes; fastest of %d runs\n", members,
              data_bytes, size, runs);
  std::printf("plain read of the file, 64 KB pieces:     %8.2f ms\n", plain_large * 1e3);
  std::printf("plain read of the file, 2,048-byte pieces: %8.2f ms\n", plain_window * 1e3);
  std::printf("all headers into the store:               %8.2f ms  (%.0f ns a member)\n",
              headers * 1e3, headers * 1e9 / members);
  std::printf("header reading / plain read in 64 KB pieces: %.2f\n", headers / plain_large);
  return 0;
}
