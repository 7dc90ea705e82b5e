// How fast the viewer deletes one member from a large archive, against "zip -d" on the same
// files zipped. Run by hand:
//   delete_bench [runs [work directory]]     (defaults 3 and $TMPDIR or /tmp)
//
// Two cases, their files made on demand in the work directory (and removed afterwards):
//   1 GiB:   16 files of 64 MiB;
//   65,535:  65,535 files of 200 bytes (as many members as the store holds).
// Each is packed stored into a KEZ archive and, with "zip -0", into a zip (neither timed).
// Then, with a warm page cache, the middle member is deleted from a fresh copy of each
// (the copy not timed), the given number of times, and the fastest run counts:
//   delete: the viewer's delete of one marked member, from the rewrite to the new archive
//           read into the store;
//   zip -d: "zip -d -q" of the same member.
// Every result is checked: the member count one less, the archive that many bytes shorter.
// For the 65,535 members, the time of renaming every member with "*.*" follows (every
// header read, rewritten and written; zip has no such command to stand beside it).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "bench/viewer_bench.h"
#include "codec/crc32.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "viewer/commands/delete.h"
#include "viewer/commands/rename.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kez::bench::Fail;
using kez::bench::OpenArchive;

// No box may appear: any would be a failure of the run.
class BenchDialogs : public kez::bench::QuietDialogs {
 public:
  int MessageBox(int, std::string_view title, kez::TextLines lines, kez::TextLines, int,
                 int) override {
    Fail(std::string(title) + ": " + std::string(lines.empty() ? "" : lines[0]));
  }
  int LineEditor(int, std::string_view title, kez::TextLines, int, std::string* buffer,
                 bool) override {
    if (title != "Rename") Fail(title);
    *buffer = "*.*";
    return 0;
  }
};

struct Case {
  const char* label;
  size_t files;
  size_t file_size;
};

std::string FileName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "F%05zu.BIN", i);
  return name;
}

// The files of a case in dir, each its own bytes; packs them stored into archive.
void MakeFiles(const Case& c, const std::string& dir, const std::string& archive) {
  fs::create_directories(dir);
  std::ofstream out(archive, std::ios::binary);
  kez::HeaderFields main;
  main.file_type = kez::kTypeUnknown;
  auto record = kez::BuildHeaderRecord(main, "BENCH.KEZ", "");
  out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
  std::vector<uint8_t> data(c.file_size);
  for (size_t i = 0; i < c.files; ++i) {
    uint32_t seed = uint32_t(i) * 2654435761u + 1;
    for (uint8_t& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = uint8_t(seed >> 16);
    }
    const std::string name = FileName(i);
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    kez::HeaderFields h;
    h.file_type = kez::kTypeBinary;
    h.date_time = kez::PackDosDateTime(2020, 1, 2, 3, 4, 6);
    h.compressed_size = uint32_t(data.size());
    h.original_size = uint32_t(data.size());
    h.file_crc = kez::Crc32(data.data(), data.size());
    record = kez::BuildHeaderRecord(h, name, "");
    out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  out.write(reinterpret_cast<const char*>(kez::kEndMarker), 4);
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) Fail("failed: " + command);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const char* tmp = std::getenv("TMPDIR");
  const std::string work =
      (argc > 2 ? std::string(argv[2]) : std::string(tmp ? tmp : "/tmp")) + "/delete_bench." +
      std::to_string(getpid());
  char* no_args[] = {argv[0], nullptr};
  platform::InitHost(1, no_args);
  kez::FileStoreInitialise();
  BenchDialogs dialogs;
  kez::bench::QuietPanel panel;
  std::printf("deleting the middle member, best of %d runs\n", runs);
  std::printf("%-8s %10s %10s %10s %8s\n", "archive", "size MB", "delete s", "zip -d s", "ratio");
  const Case cases[] = {{"1 GiB", 16, 64u << 20}, {"65,535", 65535, 200}};
  for (const Case& c : cases) {
    const std::string dir = work + "/files";
    const std::string source = work + "/source.kez";
    const std::string zip_source = work + "/source.zip";
    MakeFiles(c, dir, source);
    Shell("cd " + dir + " && zip -0 -q -r " + zip_source + " .");
    const std::string victim = FileName(c.files / 2);
    const uintmax_t size = fs::file_size(source);

    double ours = 1e30;
    for (int run = 0; run < runs; ++run) {
      const std::string archive = work + "/A.KEZ";
      fs::copy_file(source, archive, fs::copy_options::overwrite_existing);
      OpenArchive(archive, dialogs, panel);
      if (kez::g_archive.member_count != c.files) Fail("members missing from the archive");
      for (uint16_t i = 0; i < kez::g_archive.member_count; ++i) {
        kez::FileEntry* e = kez::RecordAddress(i);
        e->working_mark = std::string_view(e->short_name) == victim;
      }
      const auto start = Clock::now();
      kez::DeleteMarkedMembers(dialogs, panel);
      ours = std::min(ours, Seconds(start));
      const uintmax_t block = kez::BuildHeaderRecord(kez::HeaderFields{}, victim, "").size() +
                              c.file_size;
      if (kez::g_archive.member_count != c.files - 1 || fs::file_size(archive) != size - block)
        Fail("the delete gave a wrong archive");
      kez::CloseArchive();
    }

    double zip = 1e30;
    for (int run = 0; run < runs; ++run) {
      const std::string archive = work + "/a.zip";
      fs::copy_file(zip_source, archive, fs::copy_options::overwrite_existing);
      const auto start = Clock::now();
      Shell("zip -d -q " + archive + " " + victim);
      zip = std::min(zip, Seconds(start));
    }
    std::printf("%-8s %10.1f %10.3f %10.3f %7.2fx\n", c.label, double(size) / 1e6, ours, zip,
                zip / ours);
    if (c.files == 65535) {
      double rename = 1e30;
      for (int run = 0; run < runs; ++run) {
        const std::string archive = work + "/A.KEZ";
        fs::copy_file(source, archive, fs::copy_options::overwrite_existing);
        OpenArchive(archive, dialogs, panel);
        for (uint16_t i = 0; i < kez::g_archive.member_count; ++i)
          kez::RecordAddress(i)->working_mark = 1;
        const auto start = Clock::now();
        if (!kez::RenameMarkedMembers(dialogs, panel)) Fail("the rename did not rewrite");
        rename = std::min(rename, Seconds(start));
        if (kez::g_archive.member_count != c.files || fs::file_size(archive) != size)
          Fail("the rename gave a wrong archive");
        kez::CloseArchive();
      }
      std::printf("rename \"*.*\" of all %zu members: %.3f s\n", c.files, rename);
    }
    std::fflush(stdout);
    fs::remove_all(work);
  }
  kez::FileStoreReleaseAll();
  return 0;
}
