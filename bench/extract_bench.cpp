// Extraction timings of KEZ.EXE beside unzip on the same files, in the same run:
//   - 65,535 one-byte members into one directory (the case-insensitive lookup of every new
//     name must not read the whole directory each time);
//   - the same files added back with KEZ.EXE a beside zip (the name checks stay linear);
//   - one member below a deep path (2,561 characters, and its halves, to show that the time
//     grows linearly with the depth).
// Run: build/bin/extract_bench [members [flat|deep]]   (KEZ.EXE is taken from the bench's own
// folder; unzip and zip from PATH, skipped when missing). Nothing here is a test: it prints
// figures.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format.h"
#include "codec/crc32.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string OwnDirectory() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

bool OnPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs the program in the directory with its output thrown away; the exit code, -1 when it
// did not end normally.
int Run(const std::vector<std::string>& argv, const std::string& directory) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(const std::vector<std::string>& argv, const std::string& directory, int* code) {
  Clock::time_point start = Clock::now();
  *code = Run(argv, directory);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// An archive of stored members (name, contents), written byte for byte.
void WriteArchive(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<uint8_t> out;
  kez::HeaderFields main;
  main.file_type = kez::kTypeUnknown;
  main.date_time = kez::PackDosDateTime(2020, 1, 1, 12, 0, 0);
  Append(&out, kez::BuildHeaderRecord(main, "BENCH.KEZ", ""));
  for (const auto& [name, data] : members) {
    kez::HeaderFields f;
    f.method = kez::kMethodStored;
    f.file_type = kez::kTypeBinary;
    f.date_time = main.date_time;
    f.original_size = f.compressed_size = uint32_t(data.size());
    f.file_crc = kez::Crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    size_t slash = name.find_last_of('\\');
    f.file_spec_position = uint16_t(slash == std::string::npos ? 0 : slash + 1);
    Append(&out, kez::BuildHeaderRecord(f, name, ""));
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), std::begin(kez::kEndMarker), std::end(kez::kEndMarker));
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
}

// The same files on disk below root, for zip to pack; directories are made one below the
// other from open descriptors, so that a deep path never meets the host's path limit.
void WriteFiles(const std::string& root,
                const std::vector<std::pair<std::string, std::string>>& members) {
  for (const auto& [name, data] : members) {
    int dir = open(root.c_str(), O_PATH | O_DIRECTORY);
    mkdir(root.c_str(), 0777);
    if (dir < 0) dir = open(root.c_str(), O_PATH | O_DIRECTORY);
    size_t start = 0;
    for (size_t slash = name.find('\\'); slash != std::string::npos;
         slash = name.find('\\', start)) {
      std::string part = name.substr(start, slash - start);
      mkdirat(dir, part.c_str(), 0777);
      int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY);
      close(dir);
      dir = next;
      start = slash + 1;
    }
    int fd = openat(dir, name.substr(start).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (write(fd, data.data(), data.size()) != ssize_t(data.size())) std::perror("write");
    close(fd);
    close(dir);
  }
}

struct Work {
  std::string scratch;
  std::string kez;
  bool unzip = false;
};

// Extracts the same members with KEZ.EXE and unzip and prints both times.
void Compare(const Work& w, const std::string& label,
             const std::vector<std::pair<std::string, std::string>>& members) {
  std::string dir = w.scratch + "/" + label;
  fs::create_directories(dir);
  WriteArchive(dir + "/SET.KEZ", members);
  int code = 0;
  double kez = Seconds({w.kez, "x", "SET.KEZ", "KEZOUT/"}, dir, &code);
  std::printf("%-34s KEZ.EXE x %8.3f s%s", label.c_str(), kez, code == 0 ? "" : " (failed)");
  if (w.unzip) {
    WriteFiles(dir + "/src", members);
    double zip = Seconds({"sh", "-c", "cd src && zip -q -0 -r ../set.zip ."}, dir, &code);
    double unzip = Seconds({"unzip", "-q", "set.zip", "-d", "ZIPOUT"}, dir, &code);
    std::printf("   unzip %8.3f s%s   ratio %.2f", unzip, code == 0 ? "" : " (failed)",
                unzip > 0 ? kez / unzip : 0.0);
    // Adding the same files back: the name checks of a must stay linear as well.
    if (members.size() > 1) {
      double add = Seconds({w.kez, "a", "/m0", "/r", "../ADDED.KEZ", "*.*"}, dir + "/src", &code);
      std::printf("\n%-34s KEZ.EXE a %8.3f s%s   zip   %8.3f s", "", add,
                  code == 0 ? "" : " (failed)", zip);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  fs::remove_all(dir);
}

std::vector<std::pair<std::string, std::string>> Flat(int count) {
  std::vector<std::pair<std::string, std::string>> members;
  char name[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "M%05d.DAT", i);
    members.emplace_back(name, std::string(1, char('a' + i % 26)));
  }
  return members;
}

// One member whose stored name is length characters long: "d\d\...\x".
std::vector<std::pair<std::string, std::string>> Deep(size_t length) {
  std::string name;
  while (name.size() + 3 <= length) name += "d\\";
  name += std::string(length - name.size(), 'x');
  return {{name, "deep"}};
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 65535;
  Work w;
  w.kez = OwnDirectory() + "/KEZ.EXE";
  w.unzip = OnPath("unzip") && OnPath("zip");
  char pattern[] = "/tmp/kez-extract-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  w.scratch = pattern;
  if (!w.unzip) std::printf("unzip or zip is not installed: KEZ.EXE alone\n");
  std::string only = argc > 2 ? argv[2] : "";
  if (only != "deep") {
    for (int n : {count / 4, count})
      Compare(w, std::to_string(n) + " one-byte members, one dir", Flat(n));
  }
  if (only != "flat") {
    for (size_t length : {640, 1280, 2561})
      Compare(w, "deep path of " + std::to_string(length) + " characters", Deep(length));
  }
  fs::remove_all(w.scratch);
  return 0;
}
