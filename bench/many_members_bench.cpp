// The viewer's Test (F9) and Melt (F7) over an archive of 65,535 one-byte members, beside
// "KEZ.EXE t" on the same archive and unzip on a zip of the same files. Run by hand:
//   many_members_bench [members [runs [work directory]]]
// (defaults 65535, 3, and a fresh directory in $TMPDIR or /tmp, removed afterwards)
//
// The files (one byte each) are made on demand in the work directory, packed by KEZ.EXE and
// by "zip -q"; neither is timed. Then each command is timed the given number of times and
// the fastest run counts (the median is shown beside it), with a warm page cache:
//   KEZ.EXE t     the archiver's test of the archive;
//   viewer F9     KEZVIEW in an 80 x 25 pseudo-terminal, every member selected (Gray *,
//                 Enter), from F9 until the viewer waits for the next key;
//   unzip         "unzip -q -o" of the zip into an emptied directory;
//   viewer F7     as F9, from Enter in the "Melt to" box (an emptied directory typed); the
//                 melted files are counted.
// The viewer's work ends where it stops using the processor (it waits for the next key).
// Processor time (user and system, of every thread of the process) is shown for each run of
// melt and unzip: on a shared machine it varies less than the wall time.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/pty_timing.h"

namespace {

namespace fs = std::filesystem;
using kez::bench::Now;
using kez::bench::ReadUntilQuiet;

constexpr double kQuietMs = 200;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "many_members_bench: %s\n", what.c_str());
  std::exit(1);
}

// The programs built beside this one.
std::string Built(const std::string& name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Fail("cannot find my own directory");
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Wall time and processor time of one command, in milliseconds.
struct Figure {
  double wall = 1e30, user = 0, sys = 0;
};

double Ms(const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; }

// Runs a command line through the shell in a directory.
Figure Timed(const std::string& directory, const std::string& command) {
  std::string line = "cd '" + directory + "' && " + command + " >/dev/null 2>&1";
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  double start = Now();
  int status = std::system(line.c_str());
  double took = Now() - start;
  getrusage(RUSAGE_CHILDREN, &after);
  if (status != 0) Fail("failed: " + command);
  return {took, Ms(after.ru_utime) - Ms(before.ru_utime), Ms(after.ru_stime) - Ms(before.ru_stime)};
}

void Fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

size_t Count(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// Processor time the process has used so far, in milliseconds.
double CpuMs(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return double(ns) / 1e6;
}

// User and system time of the whole process (all its threads) so far, in milliseconds.
void ProcessCpuMs(pid_t pid, double* user, double* sys) {
  *user = *sys = 0;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return;
  char text[1024] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  const char* p = std::strrchr(text, ')');  // the name may hold spaces
  unsigned long long utime = 0, stime = 0;
  if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                       &stime) == 2) {
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    *user = double(utime) * tick;
    *sys = double(stime) * tick;
  }
}

// When the viewer's work after a key ended: it may draw nothing for a while as it works, so
// the end is where it stopped using the processor (less than a tenth of it over 300 ms; the
// timer ticks of an idle viewer take far less). What it writes is read on meanwhile.
double WorkEnd(pid_t child, int master) {
  struct Sample {
    double at, cpu;
  };
  std::vector<Sample> samples;
  const double give_up = Now() + 600000;
  for (;;) {
    ReadUntilQuiet(master, 1, 10, nullptr);
    samples.push_back({Now(), CpuMs(child)});
    if (samples.back().at > give_up) Fail("the viewer did not finish");
    size_t first = samples.size();
    while (first > 0 && samples.back().at - samples[first - 1].at <= 300) --first;
    if (first == 0 || samples.back().at - samples[first].at < 290) continue;
    if (samples.back().cpu - samples[first].cpu < 30) return samples[first].at;
  }
}

// The viewer on the archive in a pseudo-terminal, all members selected: keys, then the
// time from the last of them to the last byte before the viewer is quiet.
Figure ViewerCommand(const fs::path& work, const std::string& archive, const std::string& keys,
                     const std::string& last_keys) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) Fail("forkpty");
  if (child == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("DEDID");
    std::string viewer = Built("KEZVIEW.EXE");
    execl(viewer.c_str(), "KEZVIEW.EXE", archive.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (ReadUntilQuiet(master, 500, 60000, nullptr) < 0) Fail("the viewer drew nothing");
  auto send = [&](const std::string& bytes) {
    if (write(master, bytes.data(), bytes.size()) != ssize_t(bytes.size())) Fail("write");
  };
  send("\x1bOj");  // Gray *: every member selected (its mask box answered with Enter)
  ReadUntilQuiet(master, kQuietMs, 60000, nullptr);
  send("\r");
  ReadUntilQuiet(master, kQuietMs, 60000, nullptr);
  if (!keys.empty()) {
    send(keys);
    ReadUntilQuiet(master, kQuietMs, 60000, nullptr);
  }
  double user0 = 0, sys0 = 0, user1 = 0, sys1 = 0;
  ProcessCpuMs(child, &user0, &sys0);
  double sent = Now();
  send(last_keys);
  double end = WorkEnd(child, master);
  ProcessCpuMs(child, &user1, &sys1);
  send("\x1b[21~");  // F10
  ReadUntilQuiet(master, 100, 5000, nullptr);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  close(master);
  return {end - sent, user1 - user0, sys1 - sys0};
}

void Line(const char* what, double ms, const char* peer, double peer_ms) {
  std::printf("%-12s %9.1f ms   %-12s %9.1f ms   ratio %.2f\n", what, ms, peer, peer_ms,
              ms / peer_ms);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
  std::vector<double> wall, user, sys;
  void Add(const Figure& f) {
    wall.push_back(f.wall);
    user.push_back(f.user);
    sys.push_back(f.sys);
  }
  double Fastest() const { return *std::min_element(wall.begin(), wall.end()); }
};

void CpuLine(const char* what, const Figure& f) {
  std::printf("  %-10s %8.1f ms wall, user %6.0f ms, sys %6.0f ms\n", what, f.wall, f.user, f.sys);
}

// The one-byte files and the two archives of them.
void Make(const fs::path& work, int members) {
  Fresh(work / "src");
  for (int i = 0; i < members; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    FILE* f = std::fopen((work / "src" / name).c_str(), "wb");
    if (!f || std::fputc('a' + i % 26, f) == EOF || std::fclose(f) != 0)
      Fail("cannot write the files");
  }
  const std::string src = (work / "src").string();
  fs::remove(work / "A.KEZ");
  fs::remove(work / "A.zip");
  Timed(src, "'" + Built("KEZ.EXE") + "' a ../A.KEZ '*.*'");
  Timed(src, "zip -q ../A.zip *");
}

}  // namespace

int main(int argc, char** argv) {
  const int members = argc > 1 ? std::atoi(argv[1]) : 65535;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const char* tmp = std::getenv("TMPDIR");
  // A work directory named on the command line is kept, and its archives are used again
  // when they are there (for runs one after another while the code changes).
  const bool keep = argc > 3;
  const fs::path work = keep ? fs::path(argv[3])
                             : fs::path(tmp && *tmp ? tmp : "/tmp") /
                                   ("many_members_bench." + std::to_string(getpid()));
  if (!keep || !fs::exists(work / "A.KEZ") || !fs::exists(work / "A.zip")) Make(work, members);
  std::printf("%d one-byte members, fastest of %d runs\n", members, runs);

  Series kez_t, unzip, test, melt;
  for (int r = 0; r < runs; ++r) {
    kez_t.Add(Timed(work.string(), "'" + Built("KEZ.EXE") + "' t A.KEZ"));
    Fresh(work / "unzipped");
    const Figure unzipped = Timed(work.string(), "unzip -q -o A.zip -d unzipped");
    unzip.Add(unzipped);
    test.Add(ViewerCommand(work, "A.KEZ", "", "\x1b[20~"));
    Fresh(work / "melted");
    // F7 opens "Melt to" on ".\"; the field is emptied with Backspace and the directory typed.
    const Figure melted = ViewerCommand(work, "A.KEZ", "\x1b[18~", "\x7f\x7fmelted\r");
    melt.Add(melted);
    if (Count(work / "melted") != size_t(members)) {
      Fail("the viewer melted " + std::to_string(Count(work / "melted")) + " files");
    }
    std::printf("run %d:\n", r + 1);
    CpuLine("unzip", unzipped);
    CpuLine("viewer F7", melted);
  }
  Line("viewer F9", test.Fastest(), "KEZ.EXE t", kez_t.Fastest());
  Line("viewer F7", melt.Fastest(), "unzip", unzip.Fastest());
  std::printf(
      "medians: F9 %.1f ms, KEZ.EXE t %.1f ms (ratio %.2f); F7 %.1f ms, unzip %.1f ms "
      "(ratio %.2f)\n",
      Median(test.wall), Median(kez_t.wall), Median(test.wall) / Median(kez_t.wall),
      Median(melt.wall), Median(unzip.wall), Median(melt.wall) / Median(unzip.wall));
  std::printf("processor medians: F7 user %.0f + sys %.0f ms, unzip user %.0f + sys %.0f ms\n",
              Median(melt.user), Median(melt.sys), Median(unzip.user), Median(unzip.sys));
  if (!keep) fs::remove_all(work);
  return 0;
}
