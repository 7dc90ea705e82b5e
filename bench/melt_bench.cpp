// How fast the viewer melts and tests a large archive, against unzip on the same files.
// Run by hand:
//   melt_bench [megabytes [runs [work directory]]]     (defaults 100, 3 and $TMPDIR or /tmp)
//
// The files: text (/usr/share, /usr/include) and binaries (/usr/bin, /usr/lib) of this
// machine, about half and half, until the megabytes are reached. For each method 0 to 4 an
// archive of them is packed once (not timed); the zip of the same files is made by
// "zip -9 -q -r". Then, with a warm page cache, each is timed the given number of times and
// the fastest run counts:
//   melt:  the viewer's Shift+F7 over every selected member (the selection batch, the boxes
//          answered as a user would, real files written below an emptied directory);
//   unzip: "unzip -q -o" of the zip into an emptied directory;
//   test:  the viewer's F9 over every selected member;
//   unzip -t: "unzip -tq" of the zip.
// Every melted file is compared with its original once, so a fast wrong answer shows.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "archive/archive_reader.h"
#include "archive/archive_state.h"
#include "archive/file_store.h"
#include "archive/format.h"
#include "bench/viewer_bench.h"
#include "codec/crc32.h"
#include "codec/huffman_encoder.h"
#include "codec/method4_encoder.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "viewer/commands/melt.h"
#include "viewer/commands/test.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kez::bench::Fail;
using kez::bench::OpenArchive;

// Answers as a user melting into a fresh directory would: " All" for the missing
// directories; anything else is a failure of the run.
class BenchDialogs : public kez::bench::QuietDialogs {
 public:
  std::string destination;
  int MessageBox(int, std::string_view title, kez::TextLines lines, kez::TextLines, int,
                 int) override {
    if (title == "Make directory") return 2;
    Fail(std::string(title) + ": " + std::string(lines.empty() ? "" : lines[0]) +
         (lines.size() > 1 ? " " + std::string(lines[1]) : ""));
  }
  int LineEditor(int, std::string_view title, kez::TextLines, int, std::string* buffer,
                 bool) override {
    if (title.starts_with("Melt")) {
      *buffer = destination;
      return 0;
    }
    Fail(title);
  }
};

class BenchPanel : public kez::bench::QuietPanel {
 public:
  void ReadingStarts(std::string_view) override { kez::ForgetPassword(); }
};

struct SourceFile {
  std::string host_path;
  std::string name;  // relative, "/" between components
  bool text;
};

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool LooksLikeText(const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < std::min<size_t>(data.size(), 4096); ++i)
    if (data[i] == 0 || data[i] > 126 || (data[i] < 32 && data[i] != '\n' && data[i] != '\t' &&
                                         data[i] != '\r'))
      return false;
  return true;
}

// Regular files below the roots, in a stable order, until the wanted bytes of each kind.
// Names are compared without regard to case, as DOS compares them: two host files whose
// names differ only in case would be one member melted twice.
void Collect(const std::vector<std::string>& roots, bool text, uint64_t wanted,
             std::vector<SourceFile>* files, uint64_t* total, std::set<std::string>* seen) {
  uint64_t got = 0;
  for (const std::string& root : roots) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::end(it); it.increment(ec)) {
      if (it->is_symlink() || !it->is_regular_file()) continue;
      const uintmax_t size = it->file_size();
      if (size == 0 || size > 8u << 20) continue;
      found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) {
      if (got >= wanted) break;
      const std::string name = path.substr(1);
      std::string folded = name;
      for (char& c : folded) c = char(std::toupper(uint8_t(c)));
      if (seen->count(folded)) continue;
      // Names the archive keeps as they are: plain ASCII (archive names are code page bytes).
      if (name.find_first_of(" \\:*?\"<>|") != std::string::npos ||
          std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; }))
        continue;
      std::vector<uint8_t> data = ReadWhole(path);
      if (data.empty() || LooksLikeText(data) != text) continue;
      files->push_back({path, name, text});
      seen->insert(folded);
      got += data.size();
    }
  }
  *total += got;
}

// Packs the files with one method into a KEZ archive.
void Pack(const std::vector<SourceFile>& files, uint8_t method, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  kez::HeaderFields main;
  main.file_type = kez::kTypeUnknown;
  auto record = kez::BuildHeaderRecord(main, "BENCH.KEZ", "");
  out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
  for (const SourceFile& f : files) {
    const std::vector<uint8_t> data = ReadWhole(f.host_path);
    std::vector<uint8_t> packed;
    switch (method) {
      case kez::kMethodStored: packed = data; break;
      case kez::kMethodFastest: packed = kez::Method4Encode(data); break;
      default: packed = kez::HuffmanEncode(data, method); break;
    }
    kez::HeaderFields h;
    h.method = method;
    h.file_type = kez::kTypeBinary;
    h.date_time = kez::PackDosDateTime(2020, 1, 2, 3, 4, 6);
    h.compressed_size = uint32_t(packed.size());
    h.original_size = uint32_t(data.size());
    h.file_crc = kez::Crc32(data.data(), data.size());
    std::string name = f.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    h.file_spec_position = uint16_t(name.rfind('\\') + 1);
    record = kez::BuildHeaderRecord(h, name, "");
    if (record.empty()) Fail("a name too long for a header: " + name);
    out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
  }
  out.write(reinterpret_cast<const char*>(kez::kEndMarker), 4);
}

void SelectAll() {
  for (uint16_t i = 0; i < kez::g_archive.member_count; ++i) kez::RecordAddress(i)->selected = 1;
}

size_t SelectedCount() {
  size_t n = 0;
  for (uint16_t i = 0; i < kez::g_archive.member_count; ++i) n += kez::RecordAddress(i)->selected;
  return n;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

template <typename F>
double Fastest(int runs, F&& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, run());
  return best;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) Fail("failed: " + command);
}

void Empty(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* tmp = std::getenv("TMPDIR");
  const std::string work =
      (argc > 3 ? std::string(argv[3]) : std::string(tmp ? tmp : "/tmp")) + "/melt_bench." +
      std::to_string(getpid());
  char* no_args[] = {argv[0], nullptr};
  platform::InitHost(1, no_args);
  kez::FileStoreInitialise();
  fs::create_directories(work);

  std::vector<SourceFile> files;
  uint64_t total = 0;
  const uint64_t wanted = megabytes << 20;
  std::set<std::string> seen;
  Collect({"/usr/share", "/usr/include"}, true, wanted / 2, &files, &total, &seen);
  Collect({"/usr/bin", "/usr/lib"}, false, wanted - total, &files, &total, &seen);
  std::printf("%zu files, %.1f MB (text and binaries of this machine), best of %d runs\n",
              files.size(), double(total) / 1e6, runs);

  // The zip of the same files, from a list so that both hold exactly these.
  const std::string list = work + "/files.lst";
  {
    std::ofstream l(list);
    for (const SourceFile& f : files) l << f.name << "\n";
  }
  const std::string zip = work + "/bench.zip";
  Shell("cd / && zip -9 -q " + zip + " -@ < " + list);
  const std::string out = work + "/out";
  const double unzip = Fastest(runs, [&] {
    Empty(out);
    const auto start = Clock::now();
    Shell("unzip -q -o " + zip + " -d " + out);
    return Seconds(start);
  });
  const double unzip_test = Fastest(runs, [&] {
    const auto start = Clock::now();
    Shell("unzip -tq " + zip + " > /dev/null");
    return Seconds(start);
  });
  std::printf("zip -9: %.1f MB; unzip %.3f s (%.0f MB/s), unzip -t %.3f s (%.0f MB/s)\n",
              double(fs::file_size(zip)) / 1e6, unzip, double(total) / 1e6 / unzip, unzip_test,
              double(total) / 1e6 / unzip_test);
  std::printf("%-6s %9s %9s %8s %9s %8s\n", "method", "size MB", "melt s", "vs unzip", "test s",
              "vs -t");

  BenchDialogs dialogs;
  dialogs.destination = out;
  BenchPanel panel;
  for (uint8_t method = 0; method <= 4; ++method) {
    const std::string archive = work + "/bench" + std::to_string(method) + ".kez";
    Pack(files, method, archive);
    OpenArchive(archive, dialogs, panel);
    if (kez::g_archive.member_count != files.size()) Fail("members missing from the archive");
    const double melt = Fastest(runs, [&] {
      Empty(out);
      SelectAll();
      const auto start = Clock::now();
      kez::MeltCommand(true, dialogs, panel);
      const double s = Seconds(start);
      if (SelectedCount() != 0) Fail("members left selected after melting");
      return s;
    });
    for (const SourceFile& f : files)
      if (ReadWhole(out + "/" + f.name) != ReadWhole(f.host_path))
        Fail("melted wrongly: " + f.name);
    const double test = Fastest(runs, [&] {
      SelectAll();
      const auto start = Clock::now();
      kez::TestCommand(dialogs, panel);
      const double s = Seconds(start);
      if (SelectedCount() != 0) Fail("members failed the test");
      return s;
    });
    std::printf("%-6d %9.1f %9.3f %7.2fx %9.3f %7.2fx\n", method,
                double(fs::file_size(archive)) / 1e6, melt, unzip / melt, test, unzip_test / test);
    std::fflush(stdout);
    kez::CloseArchive();
    fs::remove(archive);
  }
  fs::remove_all(work);
  kez::FileStoreReleaseAll();
  return 0;
}
